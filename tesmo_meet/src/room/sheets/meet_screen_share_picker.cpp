/*
 * Lets the user choose an X11 screen or window as an awaitable step before a share starts.
 * prepare() lists the sources, opens the dialog, suspends until it finishes and turns the selected
 * item's id into the returned pick. The dialog appears at once with grey placeholders, while a
 * single pool task grabs the pictures in source order and posts each one back to the GUI thread. A
 * source's index in the list is also its row in the widget, which is how a picture finds its item.
 */
#include "tesmo_meet/src/room/sheets/meet_screen_share_picker.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>
#include <qcoro/qcorosignal.h>
#include <QVBoxLayout>

#include "tesmo_meet/src/views/meet_plain_label.h"
#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {

namespace {
const QSize kThumbnail(192, 108);
// Item data role that carries the source id, kept apart from the title because titles need not be
// unique.
const int kSourceRole = Qt::UserRole + 1;
}  // namespace

bool meetWaylandSession() {
  // Both signs are needed: a Qt program running through XWayland reports an X11 platform although
  // the session itself is Wayland. The prefix test also accepts variants such as "wayland-egl".
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return true;
  return qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
}

// The caller can tell the outcomes apart: a pick sets selection, a failure sets only message, and
// a cancelled dialog leaves both empty.
QCoro::Task<MeetScreenSharePick> MeetScreenSharePickerDelegate::prepare(QWidget* context) {
  // The display named for this delegate is used as given; only the program's own display says
  // whether the session is Wayland.
  if (display_.isEmpty() && meetWaylandSession())
    co_return MeetScreenSharePick{std::nullopt,
                                  meetText("Screen sharing is not available in a Wayland session yet. Sign in to "
                                           "an X11 (Xorg) session to share your screen.")};
  const QList<MeetScreenSource> sources = listX11ScreenSources(display_);
  if (sources.isEmpty()) co_return MeetScreenSharePick{std::nullopt, meetText("There is no screen or window to share.")};
  // The context widget may be destroyed during the wait and take the dialog with it, hence the
  // QPointer and the tests after co_await.
  QPointer<MeetScreenSharePicker> dialog = new MeetScreenSharePicker(sources, context);
  dialog->open();
  const int result = co_await qCoro(dialog.data(), &QDialog::finished);
  MeetScreenSharePick pick;
  if (dialog && result == QDialog::Accepted) {
    if (const std::optional<QString> id = dialog->pickedId()) pick.selection = MeetScreenShareSelection{*id};
  }
  // The dialog does not delete itself on close, so its selection can still be read above.
  // deleteLater() is used since this coroutine may be resumed from inside the dialog's own signal.
  if (dialog) dialog->deleteLater();
  co_return pick;
}

MeetScreenSharePicker::MeetScreenSharePicker(const QList<MeetScreenSource>& sources, QWidget* parent, Grabber grab)
    : QDialog(parent), sources_(sources) {
  setObjectName(QStringLiteral("meetScreenSharePicker"));
  setWindowTitle(meetText("Share your screen"));
  setModal(true);
  resize(720, 480);
  auto* column = new QVBoxLayout(this);
  column->addWidget(meetPlainLabel(meetText("Choose what to share"), this, 16, true));
  column->addWidget(meetPlainLabel(meetText("Everyone in the meeting will see it."), this, 13));
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("meetScreenShareSources"));
  list_->setViewMode(QListView::IconMode);
  list_->setIconSize(kThumbnail);
  // Each cell is 192 + 24 = 216 px wide and 108 + 48 = 156 px high, which leaves room for the
  // title under the picture.
  list_->setGridSize(QSize(kThumbnail.width() + 24, kThumbnail.height() + 48));
  list_->setResizeMode(QListView::Adjust);
  list_->setMovement(QListView::Static);
  list_->setWordWrap(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  QPixmap blank(kThumbnail);
  blank.fill(QColor(0x30, 0x30, 0x30));
  for (const MeetScreenSource& s : sources_) {
    // Titles come from other programs' windows: shown as the item's plain text.
    auto* item = new QListWidgetItem(QIcon(blank), s.title, list_);
    item->setData(kSourceRole, s.id);
    item->setToolTip(meetPlainToolTip(s.window ? meetText("Window: %1").arg(s.title) : s.title));
    item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
  }
  column->addWidget(list_, 1);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* cancel = new QPushButton(meetText("Cancel"), this);
  cancel->setObjectName(QStringLiteral("meetScreenShareCancel"));
  share_ = new QPushButton(meetText("Share"), this);
  share_->setObjectName(QStringLiteral("meetScreenShareStart"));
  // Stays disabled until the selection handler below sees a picked item.
  share_->setEnabled(false);
  share_->setDefault(true);
  buttons->addWidget(cancel);
  buttons->addWidget(share_);
  column->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(share_, &QPushButton::clicked, this, [this] {
    if (pickedId()) accept();
  });
  connect(list_, &QListWidget::itemSelectionChanged, this, [this] { share_->setEnabled(pickedId().has_value()); });
  connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    // The item is made current first because prepare() asks pickedId() after accept(), and that
    // reads the list's selection.
    list_->setCurrentItem(item);
    accept();
  });
  // Comes last because pictures are matched to items by row, so the list must be complete. Without
  // a grabber of the caller's, screenSourceThumbnail is used.
  grabThumbnails(grab ? std::move(grab) : Grabber(&screenSourceThumbnail));
}

// The destructor does not wait for the worker. The flag is shared, so the worker can still read it
// once the dialog is gone.
MeetScreenSharePicker::~MeetScreenSharePicker() { closed_->store(true); }

std::optional<QString> MeetScreenSharePicker::pickedId() const {
  const QList<QListWidgetItem*> picked = list_->selectedItems();
  if (picked.isEmpty()) return std::nullopt;
  return picked.first()->data(kSourceRole).toString();
}

void MeetScreenSharePicker::grabThumbnails(Grabber grab) {
  QStringList ids;
  for (const MeetScreenSource& s : sources_) ids << s.id;
  if (ids.isEmpty()) return;
  // The worker holds only values and the closed flag; each picture comes back as a queued call
  // on the application object, which shows it only while the picker still exists.
  QPointer<MeetScreenSharePicker> self(this);
  std::shared_ptr<std::atomic_bool> closed = closed_;
  QThreadPool::globalInstance()->start([ids, grab = std::move(grab), closed, self] {
    for (int index = 0; index < ids.size(); ++index) {
      if (closed->load()) return;
      QImage picture = grab(ids[index], kThumbnail);
      // A null picture leaves that source's placeholder in place and the loop goes on to the next
      // one. If the picker has closed, the next pass returns.
      if (picture.isNull() || closed->load()) continue;
      // self is tested only inside the queued call. That runs on the GUI thread, where widgets are
      // destroyed too, so the picker cannot vanish between the test and showThumbnail().
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [self, index, picture = std::move(picture)] {
            if (self) self->showThumbnail(index, picture);
          },
          Qt::QueuedConnection);
    }
  });
}

void MeetScreenSharePicker::showThumbnail(int index, const QImage& picture) {
  // Centred on the thumbnail's box, so every item keeps the same size.
  QPixmap boxed(kThumbnail);
  boxed.fill(QColor(0x30, 0x30, 0x30));
  QPainter painter(&boxed);
  // A picture that already fits is drawn unscaled: 100 x 50 lands at x = 46, y = 29. A larger one
  // is scaled down in proportion: 1080 x 1080 becomes 108 x 108 and lands at x = (192 - 108) / 2 =
  // 42, y = 0.
  const QImage fitted = picture.size().boundedTo(kThumbnail) == picture.size()
                            ? picture
                            : picture.scaled(kThumbnail, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  painter.drawImage((kThumbnail.width() - fitted.width()) / 2, (kThumbnail.height() - fitted.height()) / 2, fitted);
  painter.end();
  if (QListWidgetItem* item = list_->item(index)) {
    item->setIcon(QIcon(boxed));
    ++thumbnailsShown_;
  }
}

}  // namespace tesmo::meet
