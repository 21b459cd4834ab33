/*
 * Builds modal bottom sheets over the room and keeps them in the meeting theme's colours while
 * they are open. A sheet is created first, then filled, then placed, because its height comes from
 * the content's size hint. When the theme changes, the content widget is thrown away and the same
 * fill function runs again, so a fill function has to capture what it needs and must not rely on
 * rows it made earlier. The reaction picker goes through these steps and takes its last row from
 * the shared row builder.
 */
#include "tesmo_meet/src/room/sheets/meet_room_sheets.h"
#include "tesmo_meet/src/room/sheets/meet_tap_frame.h"

#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

#include "tesmo_meet/src/models/meet_interaction_records.h"
#include "tesmo_meet/src/room/state/meet_room_media.h"
#include "tesmo_meet/src/room/state/meet_room_state.h"
#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/views/meet_icons.h"
#include "tesmo_meet/src/views/meet_plain_label.h"
#include "tesmo_meet/src/views/meet_texts.h"
#include "tesmo_meet/src/core/meet_async.h"

namespace tesmo::meet {
namespace {

constexpr QRgb kOrange = 0xFFF97316;

// Watches a window for palette changes and tells its owner when the meeting theme's colours
// around it are no longer the ones it was drawn with.
class ThemeFollower : public QObject {
 public:
  // The follower becomes the window's child, so it is deleted with the window and window_ needs no
  // guard. drawn_ starts with the colours of this moment, so the follower belongs right where the
  // window is drawn.
  ThemeFollower(QWidget* window, std::function<void()> restyle)
      : QObject(window), window_(window), restyle_(std::move(restyle)), drawn_(MeetTheme::colors(window)) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange ||
                               event->type() == QEvent::StyleChange) && !queued_) {
      // After the theme scope around the room has taken the new palette.
      queued_ = true;
      // Until check() clears queued_, further events are ignored, so a burst of palette and style
      // events costs one comparison.
      QMetaObject::invokeMethod(this, [this] { check(); }, Qt::QueuedConnection);
    }
    // The event is only watched; false lets the window handle it as usual.
    return false;
  }

 private:
  void check() {
    queued_ = false;
    const MeetColors now = MeetTheme::colors(window_);
    // This comparison ends the cycle: a restyle sets style sheets, the resulting StyleChange event
    // queues one more check, and that check finds the colours equal to drawn_ and stops.
    if (now == drawn_) return;
    drawn_ = now;
    if (restyle_) restyle_();
  }

  QWidget* window_;
  std::function<void()> restyle_;
  MeetColors drawn_;
  bool queued_ = false;
};

QString sheetStyle(const QString& name, QWidget* room) {
  // The selector carries the dialog's object name, which keeps the background and the rounded
  // corners off its child widgets. A name that differs from the dialog's objectName would leave
  // the sheet unstyled.
  return QStringLiteral("QDialog#%1 { background: %2; border-top-left-radius: 16px; border-top-right-radius: 16px; }")
      .arg(name, meetCss(MeetTheme::colors(room).surface));
}

// A modal bottom sheet over the room on the panel colour.
QDialog* sheet(QWidget* room, const QString& name) {
  auto* dialog = new QDialog(room, Qt::Dialog | Qt::FramelessWindowHint);
  dialog->setObjectName(name);
  dialog->setModal(true);
  // Closing deletes the dialog together with its content and its theme follower, so code that
  // keeps the pointer for later needs a QPointer.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setStyleSheet(sheetStyle(name, room));
  return dialog;
}

void placeAtBottom(QDialog* dialog, QWidget* room) {
  dialog->adjustSize();
  // At most 560 px wide and centred: a room 1000 px wide gives width 560 and x = (1000 - 560) / 2
  // = 220, a room 400 px wide gives width 400 and x = 0.
  const int width = std::min(room->width(), 560);
  dialog->resize(width, dialog->sizeHint().height());
  // The dialog is a top-level window, so move() needs screen coordinates and not the room's own.
  const QPoint bottom = room->mapToGlobal(QPoint((room->width() - width) / 2, room->height() - dialog->height()));
  dialog->move(bottom);
}

}  // namespace

// Ownership goes to the window through the QObject parent. Each call installs one more follower,
// so one call per window is enough.
void meetFollowTheme(QWidget* window, std::function<void()> restyle) { new ThemeFollower(window, std::move(restyle)); }

QDialog* meetBottomSheet(QWidget* room, const QString& name) { return sheet(room, name); }
void meetPlaceSheet(QDialog* dialog, QWidget* room) { placeAtBottom(dialog, room); }

void meetFillSheet(QDialog* dialog, std::function<void(QWidget* content)> fill) {
  auto* outer = new QVBoxLayout(dialog);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  // The raw pointers stay valid for as long as this lambda can run: the follower that stores it is
  // a child of the dialog, and the layout belongs to the dialog too.
  const auto build = [dialog, outer, fill] {
    auto* content = new QWidget(dialog);
    content->setObjectName(QStringLiteral("meetSheetContent"));
    if (fill) fill(content);
    outer->addWidget(content);
  };
  build();
  meetFollowTheme(dialog, [dialog, outer, build] {
    dialog->setStyleSheet(sheetStyle(dialog->objectName(), dialog));
    // Only direct children are searched, so a widget of the same name deeper inside the content is
    // not mistaken for it.
    if (auto* old = dialog->findChild<QWidget*>(QStringLiteral("meetSheetContent"), Qt::FindDirectChildrenOnly)) {
      outer->removeWidget(old);
      // Hiding takes the old rows off the screen at once, while deleteLater() waits for the event
      // loop, so a row whose handler is still running is not destroyed under it.
      old->hide();
      old->deleteLater();
    }
    build();
  });
}

QWidget* meetMoreAction(const MeetMoreIcon& icon, const QString& label, const QString& subtitle, int badge, bool active,
                        bool enabled, std::function<void()> onTap, QWidget* parent) {
  // The colours are read once, from the parent, so the parent must already sit inside the themed
  // tree. The row keeps them until its sheet is filled again.
  const MeetColors colors = MeetTheme::colors(parent);
  auto* row = new MeetTapFrame(std::move(onTap), enabled, parent);
  row->setObjectName(QStringLiteral("meetMoreAction"));
  row->setAccessibleName(label);
  row->setMinimumHeight(56);
  const QRgb content = enabled ? colors.text : colors.textMuted;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(16, 6, 16, 6);
  line->setSpacing(16);
  const QRgb iconColor = active ? colors.accent : content;
  // An empty name gives a null icon, and a null icon makes the label below show the glyph as text;
  // otherwise the text stays empty and the pixmap is set.
  const QIcon drawn = icon.name.isEmpty() ? QIcon() : meetIcon(icon.name, QColor::fromRgba(iconColor));
  auto* glyph = meetPlainLabel(drawn.isNull() ? icon.glyph : QString(), row, 22);
  glyph->setObjectName(QStringLiteral("meetMoreActionIcon"));
  glyph->setWordWrap(false);
  glyph->setFixedWidth(30);
  glyph->setAlignment(Qt::AlignCenter);
  // The device pixel ratio keeps the icon sharp on scaled displays: at ratio 2, the 22 px icon is
  // drawn with 44 x 44 device pixels.
  if (!drawn.isNull()) glyph->setPixmap(drawn.pixmap(QSize(22, 22), row->devicePixelRatioF()));
  glyph->setStyleSheet(QStringLiteral("color: %1;").arg(meetCss(iconColor)));
  line->addWidget(glyph);
  if (badge >= 1) {
    // A child of the glyph label and not an item of the layout, so the badge overlaps the icon
    // without pushing the title aside. It sets its own colour because the label's style sheet also
    // applies to its children.
    auto* count = meetPlainLabel(QString::number(badge), glyph, 10, true);
    count->setObjectName(QStringLiteral("meetMoreActionBadge"));
    count->setWordWrap(false);
    count->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 7px; padding: 0 4px;").arg(meetCss(kOrange)));
    count->move(14, 0);
  }
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  auto* title = meetPlainLabel(label, row, 15);
  title->setObjectName(QStringLiteral("meetMoreActionTitle"));
  QFont f = title->font();
  f.setWeight(QFont::DemiBold);
  title->setFont(f);
  title->setStyleSheet(QStringLiteral("color: %1;").arg(meetCss(content)));
  texts->addWidget(title);
  if (!subtitle.isEmpty()) {
    auto* sub = meetPlainLabel(subtitle, row, 12);
    sub->setObjectName(QStringLiteral("meetMoreActionSubtitle"));
    sub->setStyleSheet(QStringLiteral("color: %1;").arg(meetCss(colors.textMuted)));
    texts->addWidget(sub);
  }
  line->addLayout(texts, 1);
  return row;
}

QWidget* openMeetReactionPicker(QWidget* room, MeetRoomState* state, MeetRoomMedia* media) {
  if (!state || !state->interactions() || !media) return nullptr;
  QDialog* dialog = sheet(room, QStringLiteral("meetReactionPicker"));
  // The tap handlers run later, when the room's media object or the sheet may be gone, so both are
  // reached through guarded pointers.
  const QPointer<MeetRoomMedia> handlers(media);
  const QPointer<QDialog> picker(dialog);
  // The hand as it was when the sheet opened.
  const bool raised = media->ownHandRaised();
  // raised is captured by value, so a refill after a theme change shows the same hand row as
  // before.
  meetFillSheet(dialog, [picker, handlers, raised](QWidget* content) {
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    auto* tiles = new QHBoxLayout();
    tiles->setSpacing(8);
    tiles->addStretch();
    const MeetColors colors = MeetTheme::colors(content);
    for (const MeetReaction reaction : meetReactions()) {
      auto* tile = new QToolButton(content);
      tile->setObjectName(QStringLiteral("meetReaction_") + meetReactionWire(reaction));
      tile->setText(meetReactionGlyph(reaction));
      tile->setAccessibleName(meetReactionDescription(reaction));
      tile->setToolTip(meetReactionDescription(reaction));
      tile->setFixedSize(56, 56);
      tile->setStyleSheet(QStringLiteral("QToolButton { font-size: 26px; border: none; border-radius: 12px; background: %1; }")
                              .arg(meetCss(colors.controlFill)));
      QObject::connect(tile, &QToolButton::clicked, content, [picker, handlers, reaction] {
        // close() only schedules the deletion, so the lambda and its captures are still alive for
        // the next statement.
        if (picker) picker->close();
        if (handlers) meetDetach(handlers->sendReaction(reaction), handlers.data());
      });
      tiles->addWidget(tile);
    }
    tiles->addStretch();
    column->addLayout(tiles);
    auto* separator = new QFrame(content);
    separator->setFrameShape(QFrame::HLine);
    column->addWidget(separator);
    // One call covers both states: raised selects the icon, the label and the accent colour.
    // U+FE0E asks for the text form of the emoji, which sets the lowered hand's fallback apart
    // from the raised one. The empty subtitle and the badge count of 0 leave both parts out of the
    // row.
    QWidget* hand = meetMoreAction(MeetMoreIcon{raised ? QStringLiteral("back_hand") : QStringLiteral("back_hand_outlined"),
                                                raised ? QStringLiteral("\u270B") : QStringLiteral("\u270B\uFE0E")},
                                   raised ? meetText("Lower my hand") : meetText("Raise my hand"), QString(), 0,
                                   raised, true, [picker, handlers] {
                                     if (picker) picker->close();
                                     if (handlers) meetDetach(handlers->toggleOwnHand(), handlers.data());
                                   }, content);
    hand->setObjectName(QStringLiteral("meetReactionHand"));
    column->addWidget(hand);
  });
  placeAtBottom(dialog, room);
  // open() returns at once, so the caller receives the sheet while it is still showing.
  dialog->open();
  return dialog;
}

}  // namespace tesmo::meet
