/*
 * Builds the page of a past meeting: for each section the entry announces, a tab whose stack holds
 * a loading page, an error page and, once data has come, a content page. load fetches one section
 * into its optional member or records an error, fillContent turns the data into widgets, and show
 * picks the page from errors_ and the data. Recording downloads keep their state in running_,
 * apart from the row widgets, so the rows can be rebuilt while a download goes on. The slow work
 * runs in coroutines, so after a wait the page must be known to be alive before its members are
 * touched.
 */
#include "tesmo_meet/src/home/meet_history_screen.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <cmath>
#include <QJsonObject>
#include <QJsonDocument>
#include <QJsonArray>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>
#include <qcoro/qcoronetworkreply.h>

#include "platform/log.h"
#include "tesmo_meet/src/core/tesmo_meet_attachment_delegate.h"
#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/controllers/meet_chat_controller.h"
#include "tesmo_meet/src/views/meet_chat_links.h"
#include "tesmo_meet/src/views/meet_chat_panel.h"
#include "tesmo_meet/src/views/meet_plain_label.h"
#include "tesmo_meet/src/whiteboard/whiteboard_painter.h"
#include "tesmo_meet/src/views/meet_texts.h"
#include "tesmo_meet/src/core/meet_async.h"

namespace tesmo::meet {
namespace {

const platform::Logger log(QStringLiteral("Tesmo Meet"));

// Alpha first: FF is opaque, then 248, 250, 252 for red, green and blue.
constexpr QRgb kBoardBackground = 0xFFF8FAFC;

// The order here is the order of the tabs. The constructor and changeEvent walk this list, so a
// section left out of it would get no tab even if the entry announces it.
const MeetHistoryScreen::Section kSections[] = {
    MeetHistoryScreen::Section::chat,       MeetHistoryScreen::Section::whiteboard, MeetHistoryScreen::Section::recordings,
    MeetHistoryScreen::Section::transcript, MeetHistoryScreen::Section::summary,    MeetHistoryScreen::Section::reviews};

// Looks the words up on each call, so retext gets them in the present language simply by calling
// it again.
QString tabTitle(MeetHistoryScreen::Section section) {
  switch (section) {
    case MeetHistoryScreen::Section::chat: return meetText("Chat");
    case MeetHistoryScreen::Section::whiteboard: return meetText("Whiteboard");
    case MeetHistoryScreen::Section::recordings: return meetText("Recordings");
    case MeetHistoryScreen::Section::transcript: return meetText("Transcript");
    case MeetHistoryScreen::Section::summary: return meetText("Summary");
    case MeetHistoryScreen::Section::reviews: return meetText("Reviews");
  }
  return {};
}

// A numeric string such as "12" does not count, since isDouble looks at the JSON type. The finite
// test also keeps NaN and infinity away from the painter.
bool isNumber(const QJsonValue& value) { return value.isDouble() && std::isfinite(value.toDouble()); }

}  // namespace

// Works on the document's JSON form, where a wrong type can still be seen. An element with points
// [[1,2],[3]] is dropped because its second point has one value; [[1,2,0.5]] passes, as only the
// first two values of a point are looked at. A missing colour is accepted, but a null one is not,
// because the key is there and holds no number.
MeetBoardDocument meetHistoryBoardDocument(const MeetBoardDocument& stored) {
  const QJsonObject document = QJsonDocument::fromJson(stored.toJsonText()).object();
  const QJsonObject elements = document.value(QLatin1String("elements")).toObject();
  QJsonObject kept;
  for (auto it = elements.begin(); it != elements.end(); ++it) {
    const QJsonObject element = it.value().toObject();
    bool usable = true;
    // A colour that is there but not a number, or a point whose place is not two numbers: the
    // element is not the drawing its author made, so it is left out whole.
    if (element.contains(QLatin1String("color")) && !isNumber(element.value(QLatin1String("color")))) usable = false;
    // An element without "points" gives an empty array here, so the loop does not run and the
    // element stays usable.
    for (const QJsonValue& point : element.value(QLatin1String("points")).toArray()) {
      const QJsonArray pair = point.toArray();
      if (!point.isArray() || pair.size() < 2 || !isNumber(pair.at(0)) || !isNumber(pair.at(1))) usable = false;
    }
    if (usable) kept.insert(it.key(), it.value());
  }
  // kept holds only entries taken from elements, so equal sizes mean nothing was left out and the
  // stored document can be returned as it is.
  if (kept.size() == elements.size()) return stored;
  // The stored stacking order is kept: the left-out entries are erased from a copy.
  MeetBoardDocument filtered = stored;
  // QJsonObject walks its keys in sorted order, which is not a drawing order, so kept serves only
  // for its count and for this lookup and is not turned back into a document.
  QJsonArray erase;
  for (auto it = elements.begin(); it != elements.end(); ++it)
    if (!kept.contains(it.key())) erase.append(it.key());
  filtered.apply(QJsonObject{{QStringLiteral("type"), QStringLiteral("erase")}, {QStringLiteral("elementIds"), erase}});
  return filtered;
}

namespace {

// Shared by the view on the page and by the exported image, so both show the same drawing and
// differ only in size.
void paintBoard(QPainter& painter, const MeetBoardDocument& document, QSizeF size) {
  // Opaque, whatever was under it (the exported image has no transparent pixels).
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  // Must cover the whole area: the QImage that renderBoard passes in starts with uninitialised
  // pixels. The mode goes back to SourceOver afterwards so that translucent strokes blend with the
  // background instead of replacing it.
  painter.fillRect(QRectF(QPointF(0, 0), size), QColor::fromRgba(kBoardBackground));
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  MeetBoardDocumentPainter board;
  board.elements = document.elements();
  board.version = document.revision();
  board.paint(painter, size);
}

// The whiteboard of the meeting, drawn to the widget's size.
class HistoryBoardView : public QWidget {
 public:
  HistoryBoardView(const MeetBoardDocument& document, QWidget* parent) : QWidget(parent), document_(document) {
    setObjectName(QStringLiteral("meetHistoryBoard"));
    setMinimumHeight(200);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBoard(painter, document_, size());
  }

 private:
  // A member held by value, so painting does not depend on board_, which a later load may replace
  // while this view is still shown.
  MeetBoardDocument document_;
};

QListWidget* listOf(QWidget* parent, const QString& name) {
  auto* list = new QListWidget(parent);
  list->setObjectName(name);
  list->setFrameShape(QFrame::NoFrame);
  list->setWordWrap(true);
  return list;
}

QLabel* centred(const QString& text, QWidget* parent) {
  QLabel* label = meetPlainLabel(text, parent, 14);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

}  // namespace

// Untranslated on purpose of use: these words become part of object names, which have to stay the
// same in every language, unlike tabTitle.
QString MeetHistoryScreen::sectionKey(Section section) {
  switch (section) {
    case Section::chat: return QStringLiteral("chat");
    case Section::whiteboard: return QStringLiteral("whiteboard");
    case Section::recordings: return QStringLiteral("recordings");
    case Section::transcript: return QStringLiteral("transcript");
    case Section::summary: return QStringLiteral("summary");
    case Section::reviews: return QStringLiteral("reviews");
  }
  return {};
}

// Builds the widgets first and starts the loads last. A QCoro task runs at once up to its first
// real wait, and a load ends in fillContent and show, which both need the section's entry in
// slots_.
MeetHistoryScreen::MeetHistoryScreen(MeetApiService api, MeetHostAuth auth, MeetCollaborationHistoryEntry entry,
                                     QPointer<TesmoMeetAttachmentDelegate> delegate, QWidget* parent)
    : QWidget(parent), api_(std::move(api)), auth_(std::move(auth)), entry_(std::move(entry)), delegate_(std::move(delegate)) {
  setObjectName(QStringLiteral("meetHistoryScreen"));
  files_ = new MeetChatFileSaver([this] { return this; }, 16, this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 12, 16, 16);
  auto* header = new QHBoxLayout;
  back_ = new QPushButton(QStringLiteral("←"), this);
  back_->setObjectName(QStringLiteral("meetHistoryBack"));
  back_->setFlat(true);
  connect(back_, &QPushButton::clicked, this, &MeetHistoryScreen::closeRequested);
  header->addWidget(back_);
  heading_ = meetPlainLabel(QString(), this, 17, true);
  heading_->setObjectName(QStringLiteral("meetHistoryTitle"));
  header->addWidget(heading_, 1);
  column->addLayout(header);
  notice_ = meetPlainLabel(QString(), this, 13);
  notice_->setObjectName(QStringLiteral("meetHistoryNotice"));
  notice_->hide();
  column->addWidget(notice_);
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("meetHistoryTabs"));
  column->addWidget(tabs_, 1);

  bool any = false;
  for (Section section : kSections) {
    if (!announced(section)) continue;
    any = true;
    Slot slot;
    slot.stack = new QStackedWidget(tabs_);
    slot.stack->setObjectName(QStringLiteral("meetHistorySection-") + sectionKey(section));
    // The order of the addWidget calls matters: this page gets index 0 and the error page index 1,
    // and show selects them by those numbers. The content page is added later by fillContent.
    slot.stack->addWidget(centred(QStringLiteral("…"), slot.stack));  // loading
    auto* failed = new QWidget(slot.stack);
    auto* box = new QVBoxLayout(failed);
    box->addStretch(1);
    slot.errorText = centred(QString(), failed);
    box->addWidget(slot.errorText);
    box->addSpacing(12);
    slot.retry = new QPushButton(meetText("Retry"), failed);
    slot.retry->setObjectName(QStringLiteral("meetHistoryRetry-") + sectionKey(section));
    connect(slot.retry, &QPushButton::clicked, this, [this, section] { meetDetach(retry(section), this); });
    box->addWidget(slot.retry, 0, Qt::AlignHCenter);
    box->addStretch(1);
    slot.stack->addWidget(failed);
    // Stores a copy of the pointers, so the slot has to be filled in before this line; only
    // content is set later, through slots_ itself.
    slots_.insert(section, slot);
    tabs_->addTab(slot.stack, tabTitle(section));
  }
  if (!any) tabs_->addTab(centred(meetText("No retained collaboration."), tabs_), meetText("Collaboration"));
  retext();
  tabs_->setDocumentMode(true);
  tabs_->tabBar()->setDrawBase(false);
  tabs_->tabBar()->setExpanding(false);
  restyle();
  // Every section on its own, all at once.
  for (Section section : kSections)
    if (announced(section)) meetDetach(load(section), this);
}

void MeetHistoryScreen::retext() {
  back_->setToolTip(meetText("Back"));
  heading_->setText(entry_.title.trimmed().isEmpty() ? meetText("Recent meeting") : entry_.title);
  for (auto it = slots_.begin(); it != slots_.end(); ++it) {
    tabs_->setTabText(tabs_->indexOf(it->stack), tabTitle(it.key()));
    it->retry->setText(meetText("Retry"));
  }
}

// Handles two separate matters: new words on a change of language, new colours on a change of
// palette or parent.
void MeetHistoryScreen::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) {
    // The page stays open across a change of language: its words and the sections shown are
    // written again in the new one.
    retext();
    // Sections that failed or have no data yet are passed over. fillContent reads the section's
    // optional without testing it, so the loaded check is needed; a section still loading gets its
    // content in the new language when its answer comes.
    for (Section section : kSections) {
      if (!slots_.contains(section) || errors_.contains(section) || !loaded(section)) continue;
      fillContent(section);
      show(section);
    }
  }
  // The theme around the page is known once it is placed, and changes with the program's.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) restyle();
}

// The background colour stands for the whole theme: when it is the one last applied, nothing is
// written again. It is remembered before setStyleSheet is called, so a palette event caused by the
// new style sheet ends at the early return instead of styling the page over and over.
void MeetHistoryScreen::restyle() {
  const MeetColors c = MeetTheme::colors(this);
  if (styledBackground_ == c.background) return;
  styledBackground_ = c.background;
  // Writes a colour in the form style sheets read, with alpha from 0 to 255: 0xFFF44336 becomes
  // "rgba(244, 67, 54, 255)".
  const auto css = [](QRgb rgb) {
    const QColor colour = QColor::fromRgba(rgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(colour.red()).arg(colour.green()).arg(colour.blue()).arg(colour.alpha());
  };
  // Without this attribute a plain QWidget subclass does not paint the background its style sheet
  // gives it.
  setAttribute(Qt::WA_StyledBackground, true);
  // The numbered places follow the order of the arguments below: %1 background, %2 text, %3
  // border, %4 muted text, %5 accent, %6 the notice's red, %7 the fill for hover and selection. A
  // new colour goes at the end, or the numbers shift.
  setStyleSheet(
      QStringLiteral(
          "#meetHistoryScreen { background: %1; }"
          "#meetHistoryScreen QLabel { color: %2; background: transparent; }"
          "#meetHistoryNotice { color: %6; }"
          "#meetHistoryBack { color: %2; background: transparent; border: none; border-radius: 8px;"
          " font-size: 20px; min-width: 36px; min-height: 36px; }"
          "#meetHistoryBack:hover { background: %7; }"
          "QTabWidget::pane { border: none; border-top: 1px solid %3; background: transparent; }"
          "QTabBar { background: transparent; }"
          "QTabBar::tab { background: transparent; color: %4; border: none; border-bottom: 2px solid transparent;"
          " padding: 8px 16px; margin-right: 4px; font-weight: 600; }"
          "QTabBar::tab:selected { color: %5; border-bottom: 2px solid %5; }"
          "QTabBar::tab:hover:!selected { color: %2; }"
          "QStackedWidget { background: transparent; }"
          "QListWidget { background: transparent; color: %2; border: none; outline: 0px; }"
          "QListWidget::item { padding: 10px 4px; border-bottom: 1px solid %3; }"
          "QListWidget::item:selected { background: %7; color: %2; }"
          "#meetHistoryRecordings { background: transparent; }")
          .arg(css(c.background), css(c.text), css(c.border), css(c.textMuted), css(c.accent), css(0xFFF44336),
               css(c.controlFill)));
}

// The constructor makes a slot only where this is true, and entry_ is not changed afterwards, so
// an announced section has an entry in slots_ for the life of the page. retry relies on that.
bool MeetHistoryScreen::announced(Section section) const {
  switch (section) {
    case Section::chat: return entry_.hasChat;
    case Section::whiteboard: return entry_.hasWhiteboard;
    case Section::recordings: return entry_.hasRecordings;
    case Section::transcript: return entry_.hasTranscript;
    case Section::summary: return entry_.hasSummary;
    case Section::reviews: return entry_.hasReviews;
  }
  return false;
}

QStringList MeetHistoryScreen::tabTitles() const {
  QStringList out;
  for (int i = 0; i < tabs_->count(); ++i) out << tabs_->tabText(i);
  return out;
}

// True once an answer has been stored. A later load that fails leaves the earlier data in place,
// so a section can be loaded and have an error at once; show therefore looks at the error first.
bool MeetHistoryScreen::loaded(Section section) const {
  switch (section) {
    case Section::chat: return chat_.has_value();
    case Section::whiteboard: return board_.has_value();
    case Section::recordings: return recordings_.has_value();
    case Section::transcript: return transcript_.has_value();
    case Section::summary: return summary_.has_value();
    case Section::reviews: return reviews_.has_value();
  }
  return false;
}

std::optional<QString> MeetHistoryScreen::error(Section section) const {
  if (!errors_.contains(section)) return std::nullopt;
  return errors_.value(section);
}

// For a section without a tab, value() gives a default Slot, so this and retryButton return null
// rather than adding an entry.
QWidget* MeetHistoryScreen::sectionPage(Section section) const { return slots_.value(section).stack; }
QPushButton* MeetHistoryScreen::retryButton(Section section) const { return slots_.value(section).retry; }
QPushButton* MeetHistoryScreen::downloadButton(const QString& recordingId) const { return downloads_.value(recordingId); }

// The error is removed before show, which would otherwise pick the error page again. The user then
// sees the loading page while the answer is awaited, or the earlier content if the section had
// loaded before.
QCoro::Task<void> MeetHistoryScreen::retry(Section section) {
  if (!announced(section)) co_return;
  errors_.remove(section);
  show(section);
  co_await load(section);
}

QCoro::Task<void> MeetHistoryScreen::load(Section section) {
  // Each load takes the next number for its section. If a first load holds 1 and a retry raises
  // the count to 2, the first finds 1 != 2 when its answer arrives and is stale. Sections count
  // separately, so they do not disturb each other.
  const quint64 generation = ++generations_[section];
  // A newer load of the section took over: this answer is dropped.
  const auto stale = [this, section, generation] { return generation != generations_[section]; };
  loadsStarted_[section] += 1;
  const QString id = entry_.meetingId;
  // What the answer says went wrong, when it failed: the service's message, else a plain one.
  std::optional<QString> failure;
  // Tests an answer and, when it failed, also fills in failure, which decides below between the
  // error and the content. It is generic because each request has its own answer type. A blank
  // message from the service counts as none.
  auto failed = [&failure](const auto& answer) {
    if (answer.ok()) return false;
    const MeetFailure* f = answer.failure();
    failure = f && !f->message.trimmed().isEmpty() ? f->message : meetText("Could not load this section.");
    return true;
  };
  switch (section) {
    case Section::chat: {
      // An empty result ends the load here, before any member is touched: either the page or this
      // load's turn is over, and a newer load writes the state itself. The other cases follow the
      // same pattern.
      const auto answer = co_await meetGuarded(this, api_.chatMessages(auth_, id), stale);
      if (!answer) co_return;
      if (!failed(*answer)) chat_ = answer->value();
      break;
    }
    case Section::whiteboard: {
      const auto answer = co_await meetGuarded(this, api_.whiteboard(auth_, id), stale);
      if (!answer) co_return;
      if (!failed(*answer)) {
        // The board is filtered once, on arrival, so the view on the page and the exported PNG
        // both work from the same filtered document.
        board_ = answer->value();
        board_->document = meetHistoryBoardDocument(board_->document);
      }
      break;
    }
    case Section::recordings: {
      const auto answer = co_await meetGuarded(this, api_.recordings(id), stale);
      if (!answer) co_return;
      if (!failed(*answer)) recordings_ = answer->value();
      break;
    }
    case Section::transcript: {
      const auto answer = co_await meetGuarded(this, api_.transcript(id), stale);
      if (!answer) co_return;
      if (!failed(*answer)) transcript_ = answer->value();
      break;
    }
    case Section::summary: {
      const auto answer = co_await meetGuarded(this, api_.meetingSummary(id), stale);
      if (!answer) co_return;
      if (!failed(*answer)) summary_ = answer->value();
      break;
    }
    case Section::reviews: {
      const auto answer = co_await meetGuarded(this, api_.reviews(id), stale);
      if (!answer) co_return;
      if (!failed(*answer)) reviews_ = answer->value();
      break;
    }
  }
  // Data from an earlier load is left alone on failure; the entry in errors_ is enough to bring up
  // the error page. On success the error goes first, then the content is built, and show comes
  // last because it needs slot.content.
  if (failure) {
    errors_.insert(section, *failure);
  } else {
    errors_.remove(section);
    fillContent(section);
  }
  show(section);
}

// Chooses the visible page from the present state alone, so it can be called after any change. An
// error wins over data, and data without a built widget still counts as loading. sectionChanged is
// sent on each call that finds a tab, also when the page stays the same.
void MeetHistoryScreen::show(Section section) {
  const Slot slot = slots_.value(section);
  if (!slot.stack) return;
  if (errors_.contains(section)) {
    slot.errorText->setText(errors_.value(section));
    slot.stack->setCurrentIndex(1);
  } else if (!loaded(section) || !slot.content) {
    slot.stack->setCurrentIndex(0);
  } else {
    slot.stack->setCurrentWidget(slot.content);
  }
  Q_EMIT sectionChanged(section);
}

// Needs the section to be loaded and to have a slot: the optionals are read without a test, and
// slots_[section] would add an entry with a null stack. load and changeEvent see to that. It
// replaces the content but does not bring it to the front; show does.
void MeetHistoryScreen::fillContent(Section section) {
  Slot& slot = slots_[section];
  // The old widget leaves the stack now but is deleted only from the event loop, so a handler of
  // its own that is still running can return first.
  if (slot.content) {
    slot.stack->removeWidget(slot.content);
    slot.content->deleteLater();
    slot.content = nullptr;
  }
  QWidget* parent = slot.stack;
  QWidget* content = nullptr;
  switch (section) {
    case Section::chat: {
      if (chat_->messages.isEmpty()) {
        content = centred(meetText("No retained messages."), parent);
        break;
      }
      // The room's own chat list, read only: the same bubbles, attachments and links.
      auto* chat = new MeetChatController(parent);
      MeetChatPanelInputs in;
      in.archive = true;
      in.canChat = false;
      // These callbacks are plain functions without a receiver, so Qt does not cut them off when
      // the page goes, as it does for a connect with this as context. Hence the guarded pointer
      // and the test in each.
      QPointer<MeetHistoryScreen> self(this);
      in.onOpenLink = [self](const QUrl& link) {
        if (self) meetDetach(self->openLink(link), self.data());
      };
      // Files are saved as the room saves them; without a place to save to they are only shown.
      if (delegate_) {
        in.onOpenAttachment = [self](const MeetChatAttachment& attachment) {
          if (self) meetDetach(self->downloadAttachment(attachment), self.data());
        };
      }
      auto* panel = new MeetChatPanel(chat, std::move(in), parent);
      // The panel needs the controller to be constructed, so the controller starts under the stack
      // and is handed over here. From then on it is deleted together with the panel whenever the
      // content is rebuilt.
      chat->setParent(panel);
      chat->applyPage(*chat_);
      chatPanel_ = panel;
      content = panel;
      break;
    }
    case Section::whiteboard: {
      content = new QWidget(parent);
      auto* box = new QVBoxLayout(content);
      box->setContentsMargins(0, 0, 0, 0);
      // The former button belongs to the content being deleted, so exportButton() must not go on
      // returning it; without a delegate it stays null.
      export_ = nullptr;
      if (delegate_) {
        export_ = new QPushButton(meetText("Export PNG"), content);
        export_->setObjectName(QStringLiteral("meetHistoryExport"));
        connect(export_, &QPushButton::clicked, this, [this] { meetDetach(exportBoard(), this); });
        box->addWidget(export_, 0, Qt::AlignRight);
      }
      box->addWidget(new HistoryBoardView(board_->document, content), 1);
      break;
    }
    case Section::recordings: {
      // Cleared before the test for an empty list, since the entries point into the old rows.
      // running_ is deliberately not cleared: downloads go on while their rows are replaced.
      downloads_.clear();
      progress_.clear();
      cancels_.clear();
      if (recordings_->isEmpty()) {
        content = centred(meetText("No recordings."), parent);
        break;
      }
      content = new QWidget(parent);
      content->setObjectName(QStringLiteral("meetHistoryRecordings"));
      auto* box = new QVBoxLayout(content);
      for (const MeetRecording& r : *recordings_) {
        auto* row = new QHBoxLayout;
        auto* text = meetPlainLabel(r.fileName + QLatin1Char('\n') + r.status, content, 13);
        row->addWidget(text, 1);
        // Only a finished recording can be fetched.
        const bool finished = r.status == QLatin1String("complete") || r.status == QLatin1String("ready");
        if (finished && delegate_) {
          auto* download = new QPushButton(meetText("Download"), content);
          download->setObjectName(QStringLiteral("meetHistoryDownload"));
          download->setToolTip(meetText("Download recording"));
          // The recording is captured by value because a later load replaces the list that r
          // refers to.
          connect(download, &QPushButton::clicked, this, [this, r] { meetDetach(downloadRecording(r), this); });
          downloads_.insert(r.id, download);
          row->addWidget(download);
          // While it downloads: how far it is, and "Cancel".
          auto* progress = new QProgressBar(content);
          progress->setObjectName(QStringLiteral("meetHistoryDownloadProgress"));
          progress->setTextVisible(false);
          progress->setFixedWidth(140);
          progress->setFixedHeight(6);
          row->addWidget(progress);
          progress_.insert(r.id, progress);
          auto* cancel = new QPushButton(meetText("Cancel"), content);
          cancel->setObjectName(QStringLiteral("meetHistoryDownloadCancel"));
          // Looks the download up at the time of the click. The entry is not removed here;
          // downloadRecording does that when the transfer ends.
          connect(cancel, &QPushButton::clicked, this, [this, id = r.id] {
            if (const auto it = running_.constFind(id); it != running_.constEnd() && it->cancel) it->cancel->cancel();
          });
          row->addWidget(cancel);
          cancels_.insert(r.id, cancel);
          // Comes after the three inserts, because it finds the widgets through those maps. It
          // hides what does not apply, and for a download already under way it shows the bar and
          // "Cancel" again at the last known fraction.
          showDownload(r.id);
        }
        box->addLayout(row);
      }
      box->addStretch(1);
      break;
    }
    case Section::transcript: {
      if (transcript_->isEmpty()) {
        content = centred(meetText("No transcript."), parent);
        break;
      }
      QListWidget* list = listOf(parent, QStringLiteral("meetHistoryTranscript"));
      // "Ana", "en" and "Hello" give "Ana · EN" with "Hello" on the line below. All three go into
      // one arg call, which fills the places in a single pass, so a "%3" inside a name is left as
      // text.
      for (const MeetTranscriptSegment& s : *transcript_)
        list->addItem(QStringLiteral("%1 · %2\n%3").arg(s.participantName, s.language.toUpper(), s.text));
      content = list;
      break;
    }
    case Section::summary: {
      // Three cases: text that is not blank is shown as it is, a summary with status "ready" but
      // no text says so, and any other status is named. The view takes it as plain text, so markup
      // in it is not rendered.
      QString text;
      if (summary_->plainText && !summary_->plainText->trimmed().isEmpty())
        text = *summary_->plainText;
      else if (summary_->status == QLatin1String("ready"))
        text = meetText("The summary is ready but contains no text.");
      else
        text = meetText("Summary status: %1").arg(summary_->status);
      auto* view = new QTextEdit(parent);
      view->setObjectName(QStringLiteral("meetHistorySummary"));
      view->setReadOnly(true);
      view->setPlainText(text);
      content = view;
      break;
    }
    case Section::reviews: {
      if (reviews_->isEmpty()) {
        content = centred(meetText("No reviews."), parent);
        break;
      }
      QListWidget* list = listOf(parent, QStringLiteral("meetHistoryReviews"));
      for (const MeetReview& r : *reviews_) {
        const QString comment = r.comment.isEmpty() ? meetText("No comment") : r.comment;
        // A rating of 4 from a reviewer without a name reads "Participant · 4/5", with the comment
        // or "No comment" below it.
        list->addItem(QStringLiteral("%1 · %2/5\n%3").arg(r.participantName.value_or(meetText("Participant")), QString::number(r.rating), comment));
      }
      content = list;
      break;
    }
  }
  // slot is a reference into slots_, so this is what show will read. Nothing may insert into
  // slots_ between taking the reference and this line, as a growing hash can move its entries.
  slot.content = content;
  slot.stack->addWidget(content);
}

// Draws at the size asked for, whatever the size of the view on the page. Before the board has
// loaded it paints an empty document, which gives just the background.
QImage MeetHistoryScreen::renderBoard(QSize size) const {
  QImage image(size, QImage::Format_ARGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  paintBoard(painter, board_ ? board_->document : MeetBoardDocument(), QSizeF(size));
  // The painter has to let go of the image before the image is returned.
  painter.end();
  return image;
}

MeetChatPanel* MeetHistoryScreen::chatPanel() const { return chatPanel_.data(); }

// The link is taken by value so that the coroutine has its own copy while the question is open.
// The page may be closed in that time, so self is tested before anything else. A refused link is
// explained in the notice; a user who says no gets no message.
QCoro::Task<void> MeetHistoryScreen::openLink(QUrl link) {
  QPointer<MeetHistoryScreen> self(this);
  QString refused;
  const bool agreed = co_await meetConfirmChatLink(this, link, &refused);
  if (!self) co_return;
  if (!refused.isEmpty()) {
    showNotice(refused);
    co_return;
  }
  if (!agreed) co_return;
  if (openLink_) {
    openLink_(link);
  } else {
    QDesktopServices::openUrl(link);
  }
}

// The notice is hidden only at the start; once shown, it stays until a later text takes its place.
void MeetHistoryScreen::showNotice(const QString& text) {
  notice_->setText(text);
  notice_->show();
}

// Encodes the PNG in memory and hands the bytes to the delegate. Without a loaded board or a
// delegate it does nothing.
QCoro::Task<void> MeetHistoryScreen::exportBoard() {
  if (!board_ || !delegate_) co_return;
  const QImage image = renderBoard(QSize(kExportWidth, kExportHeight));
  QByteArray png;
  QBuffer buffer(&png);
  // The three ways encoding can fail share one message: the buffer does not open, the PNG writer
  // reports an error, or no bytes came out.
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG") || png.isEmpty()) {
    showNotice(meetText("Could not export the whiteboard."));
    co_return;
  }
  QPointer<MeetHistoryScreen> self(this);
  // For a meeting id "abc" the suggested name is "tesmo-whiteboard-abc.png". The callback may run
  // after the page has gone, so it goes through self.
  delegate_->saveBytes(png, QStringLiteral("tesmo-whiteboard-") + entry_.meetingId + QStringLiteral(".png"), this, [self] {
    if (self) self->showNotice(meetText("Could not save the whiteboard."));
  });
}

QCoro::Task<void> MeetHistoryScreen::downloadAttachment(MeetChatAttachment attachment) {
  if (!delegate_) co_return;
  QPointer<MeetHistoryScreen> self(this);
  const bool agreed = co_await MeetChatFileSaver::confirm(this, attachment);
  if (!self || !agreed) co_return;
  // The meeting is over: the file's link is asked for with the page's own credential.
  const std::optional<QString> failure =
      co_await MeetChatFileSaver::save(files_, api_, auth_, entry_.meetingId, attachment, delegate_);
  if (self && failure) showNotice(*failure);
}

// The cancel object is shared with the coroutine of the download, so it stays valid there after
// running_ is destroyed.
MeetHistoryScreen::~MeetHistoryScreen() {
  for (const Download& download : std::as_const(running_))
    if (download.cancel) download.cancel->cancel();
}

// Brings one row in line with running_: the download button when idle, the bar and "Cancel" when
// running. Widgets that are not there are passed over, so it can be called for a recording whose
// row is not shown.
void MeetHistoryScreen::showDownload(const QString& recordingId) {
  const auto it = running_.constFind(recordingId);
  const bool running = it != running_.constEnd();
  if (QPushButton* download = downloads_.value(recordingId)) download->setVisible(!running);
  if (QProgressBar* bar = progress_.value(recordingId)) {
    bar->setVisible(running);
    // The bar counts in thousandths: a fraction of 0.4567 gives lround(456.7), so 457 of 1000.
    if (running && it->fraction) {
      bar->setRange(0, 1000);
      bar->setValue(int(std::lround(*it->fraction * 1000)));
    } else if (running) {
      bar->setRange(0, 0);  // the length is not known: it only says something is coming
    }
  }
  if (QPushButton* cancel = cancels_.value(recordingId)) cancel->setVisible(running);
}

// Goes through the link, the place to save and the transfer, in that order, so a missing link is
// reported before the user is asked for a place. The page or the delegate may disappear during
// each wait, so both are held by guarded pointers and tested again.
QCoro::Task<void> MeetHistoryScreen::downloadRecording(MeetRecording recording) {
  if (!delegate_ || running_.contains(recording.id)) co_return;
  QPointer<MeetHistoryScreen> self(this);
  QPointer<TesmoMeetAttachmentDelegate> delegate = delegate_;
  // The link is https (or the control plane's own), or the client refuses it.
  const auto link = co_await api_.recordingLink(entry_.meetingId, recording.id);
  if (!self) co_return;
  if (!link.ok()) {
    log(QStringLiteral("no recording link: %1").arg(link.errorText()));
    showNotice(meetText("Could not download the recording."));
    co_return;
  }
  if (!delegate || !delegate->network()) {
    showNotice(meetText("Could not download the recording."));
    co_return;
  }
  // Where it goes is asked first: the recording is then written there as it comes, never held
  // whole in memory (recordings are large).
  const std::optional<QString> target = co_await delegate->askWhereToSave(recording.saveFileName(), this);
  // The id is tested a second time because it enters running_ only below: until then the button
  // stays visible, and a second click could have started the same download while the dialog was
  // open. Choosing no place ends it without a notice.
  if (!self || !target || running_.contains(recording.id)) co_return;
  if (!delegate || !delegate->network()) {
    showNotice(meetText("Could not download the recording."));
    co_return;
  }
  const QString id = recording.id;
  auto cancel = std::make_shared<MeetTransferCancel>();
  running_.insert(id, Download{cancel, std::nullopt});
  showDownload(id);
  const std::optional<QString> failure = co_await meetSaveDownload(
      delegate->network(), link.value(), *target,
      [self, id](std::optional<double> fraction) {
        // The contains test must come first, since running_[id] would add an entry for a download
        // that has already ended and its row would look busy again.
        if (!self || !self->running_.contains(id)) return;
        self->running_[id].fraction = fraction;
        self->showDownload(id);
      },
      cancel);
  if (!self) co_return;
  // The entry goes before showDownload, which reads it to decide that the download button comes
  // back. The detailed reason is written to the log, while the page shows a plain sentence.
  running_.remove(id);
  showDownload(id);
  if (failure) {
    log(QStringLiteral("recording download failed: %1").arg(*failure));
    showNotice(meetText("Could not download the recording."));
  }
}

}  // namespace tesmo::meet
