/*
 * Builds the widgets of the waiting page in the constructor; from then on rebuild() rewrites them
 * from the waiting state. Control runs in a circle: a button calls an operation of the state, the
 * state's changed signal runs rebuild(), and rebuild() copies the state's values back into the
 * widgets. A language change takes the same path, since the text callback ends in rebuild(). The
 * state is held by a weak pointer that is checked before use, so the view may outlive it and then
 * simply stops updating. One card serves wide and narrow pages.
 */
#include "tesmo_meet/src/home/meet_waiting_view.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "tesmo_meet/src/home/meet_webinar_views.h"
#include "tesmo_meet/src/views/meet_lobby_page.h"
#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/views/meet_plain_label.h"
#include "tesmo_meet/src/views/meet_spinner.h"
#include "tesmo_meet/src/views/meet_texts.h"
#include "tesmo_meet/src/core/meet_async.h"

namespace tesmo::meet {
namespace {

// Restyles a set of labels in the meeting theme's muted colour when the theme around changes.
class MutedLabels : public QObject {
 public:
  // Takes its own list, so labels added to the caller's list afterwards are not restyled. The
  // first apply() colours the labels without waiting for an event.
  MutedLabels(QWidget* owner, QList<QLabel*> labels) : QObject(owner), owner_(owner), labels_(std::move(labels)) {
    owner->installEventFilter(this);
    apply();
  }
  // Returns false so that the owner still gets the event. A change of parent counts too, because
  // the colours are looked up from the owner and a new parent can bring another theme.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == owner_ && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)) apply();
    return false;
  }

 private:
  void apply() {
    const QString sheet = QStringLiteral("color: %1; background: transparent;").arg(QColor::fromRgba(MeetTheme::colors(owner_).textMuted).name(QColor::HexArgb));
    // A label that already carries this sheet is left alone, which spares Qt a needless restyle.
    for (QLabel* l : std::as_const(labels_))
      if (l->styleSheet() != sheet) l->setStyleSheet(sheet);
  }
  QWidget* owner_;
  QList<QLabel*> labels_;
};

}  // namespace

MeetWaitingView::MeetWaitingView(MeetWaitingState* state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("meetWaitingView"));
  // Without a state the page is still built, with no title and with buttons that do nothing.
  const std::optional<QString> title = state_ ? state_->params().title : std::nullopt;

  card_ = new MeetLobbyCard(nullptr, 20);
  card_->setObjectName(QStringLiteral("meetWaitingCard"));
  QVBoxLayout* column = card_->body();

  // The heading in the card: only on a wide page (a narrow one has it above the preview).
  headingBlock_ = new QWidget(card_);
  {
    auto* box = new QVBoxLayout(headingBlock_);
    box->setContentsMargins(0, 0, 0, 18);
    heading_ = new MeetMeetingInformation(title, false, headingBlock_);
    box->addWidget(heading_);
  }
  column->addWidget(headingBlock_);

  // A local is enough: after this block only the text callback at the end of the constructor uses
  // it.
  QLabel* waitingTitle = nullptr;
  waiting_ = new QWidget(card_);
  {
    auto* box = new QVBoxLayout(waiting_);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    // A turning ring in the accent colour.
    auto* spinner = new MeetSpinner(20, 2.2, 2, {50, 30}, waiting_);
    spinner->followAccent();
    head->addWidget(spinner, 0, Qt::AlignVCenter);
    waitingTitle = meetPlainLabel(QString(), waiting_, 15, true);
    waitingTitle->setObjectName(QStringLiteral("meetWaitingHeading"));
    head->addWidget(waitingTitle, 1);
    box->addLayout(head);
    box->addSpacing(8);
    line_ = meetPlainLabel(QString(), waiting_, 13);
    line_->setObjectName(QStringLiteral("meetWaitingLine"));
    mutedLabels_ << line_;
    box->addWidget(line_);
    // The webinar's presenter, start time and countdown, by the server's clock.
    const MeetWaitingParams* params = state_ ? &state_->params() : nullptr;
    // Decided once, from the params as they are now; for a meeting without lobby content webinar_
    // stays null.
    if (params && params->lobby && params->lobby->hasContent()) {
      std::optional<QUrl> photo;
      if (params->lobby->photo && !params->lobbyCode.isEmpty())
        photo = params->api.lobbyPhotoUri(params->lobbyCode, params->lobby->photo->sha256);
      // Adding the skew turns the device's time into the server's: 12:00:00 on the device with a
      // skew of 5000 ms gives 12:00:05. One reading is enough, because the countdown keeps the
      // difference and runs on by itself.
      const QDateTime deviceNow = params->now ? params->now() : QDateTime::currentDateTimeUtc();
      box->addSpacing(16);
      webinar_ = new MeetWebinarDetails(*params->lobby, photo, deviceNow.addMSecs(params->serverSkewMs), true, waiting_);
      box->addWidget(webinar_);
    }
    box->addSpacing(16);
    identity_ = new MeetParticipantIdentity(waiting_);
    box->addWidget(identity_);
    trouble_ = new MeetLobbyNotice(QStringLiteral("\u26A0"), QString(), MeetLobbyNoticeTone::warning, waiting_);
    trouble_->setObjectName(QStringLiteral("meetWaitingTrouble"));
    box->addSpacing(16);
    box->addWidget(trouble_);
    controls_ = new QWidget(waiting_);
    auto* row = new QHBoxLayout(controls_);
    row->setContentsMargins(0, 16, 0, 0);
    microphone_ = new QPushButton(controls_);
    microphone_->setObjectName(QStringLiteral("meetWaitingMicrophone"));
    camera_ = new QPushButton(controls_);
    camera_->setObjectName(QStringLiteral("meetWaitingCamera"));
    // A checkable button flips itself on a click, but rebuild() sets it again from the state,
    // which has the last word. setChecked() does not emit clicked, so this does not call the
    // toggles again.
    for (QPushButton* b : {microphone_, camera_}) {
      b->setCheckable(true);
      b->setMinimumHeight(44);
      row->addWidget(b, 1);
    }
    connect(microphone_, &QPushButton::clicked, this, [this] {
      if (state_) state_->toggleMicrophone();
    });
    connect(camera_, &QPushButton::clicked, this, [this] {
      if (state_) state_->toggleCamera();
    });
    box->addWidget(controls_);
    box->addSpacing(20);
    cancel_ = new QPushButton(waiting_);
    cancel_->setObjectName(QStringLiteral("meetWaitingCancel"));
    cancel_->setMinimumSize(48, 48);
    // The slot returns while leave() may still be waiting for an answer. rebuild() keeps the
    // button disabled as long as the state says it is leaving.
    connect(cancel_, &QPushButton::clicked, this, [this] {
      // The state reports its own failures; nothing escapes the slot.
      if (state_) meetDetach(state_->leave(), this);
    });
    box->addWidget(cancel_);
  }
  column->addWidget(waiting_);

  // Shares the card with waiting_; rebuild() shows one of the two and hides the other.
  outcomePanel_ = new QWidget(card_);
  {
    auto* box = new QVBoxLayout(outcomePanel_);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    outcomeTitle_ = meetPlainLabel(QString(), outcomePanel_, 17, true);
    outcomeTitle_->setObjectName(QStringLiteral("meetWaitingOutcomeTitle"));
    box->addWidget(outcomeTitle_);
    box->addSpacing(10);
    outcomeDetail_ = meetPlainLabel(QString(), outcomePanel_, 13);
    outcomeDetail_->setObjectName(QStringLiteral("meetWaitingOutcomeDetail"));
    box->addWidget(outcomeDetail_);
    box->addSpacing(22);
    back_ = new QPushButton(outcomePanel_);
    back_->setObjectName(QStringLiteral("meetWaitingBack"));
    back_->setMinimumSize(48, 48);
    connect(back_, &QPushButton::clicked, this, [this] {
      if (state_) state_->backToLobby();
    });
    box->addWidget(back_);
  }
  column->addWidget(outcomePanel_);
  // Takes up the spare height, so the content stays at the top of a taller card.
  column->addStretch(1);
  // Has to come after the last label was added to mutedLabels_. The view owns it as its parent.
  new MutedLabels(this, mutedLabels_);

  // The page: fixed proportions (not the embedding's), the compact heading above the preview
  // when the page is narrow.
  pageHeading_ = new MeetMeetingInformation(title, true);
  pageHeading_->setObjectName(QStringLiteral("meetWaitingPageHeading"));
  // The layout's callback holds this weak pointer, so a call after the view is gone gets null. The
  // callback also uses headingBlock_ and card_, which is why both are made before the layout.
  QPointer<MeetWaitingView> self(this);
  layout_ = new MeetLobbyLayout(
      nullptr,
      [self](bool wide) -> QWidget* {
        if (!self) return nullptr;
        // The same card is handed back for either width, so its widgets keep their contents when
        // the page changes between wide and narrow.
        self->headingBlock_->setVisible(wide);
        return self->card_;
      },
      pageHeading_, MeetLobbyLayoutOptions{}, this);
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->addWidget(layout_);

  if (state_) connect(state_, &MeetWaitingState::changed, this, &MeetWaitingView::rebuild);
  // The fixed texts, and what the state shows, in the language of the moment.
  followMeetTexts(this, [this, waitingTitle] {
    // These widgets were created without words and get them here. rebuild() comes last for the
    // texts that depend on the state; without it a new language would reach the waiting line and
    // the switches only at the next changed signal.
    waitingTitle->setText(meetText("Waiting for the host to let you in"));
    trouble_->setMessage(meetText("Trouble reaching the meeting server. Still trying — check your internet connection."));
    cancel_->setText(meetText("Cancel and leave"));
    back_->setText(meetText("Back to the lobby"));
    outcomeTitle_->setAccessibleDescription(meetText("Alert"));
    rebuild();
  });
}

QWidget* MeetWaitingView::card() const { return card_; }

QWidget* MeetWaitingView::previewColumn() const { return layout_->previewColumn(); }

// A null column, or one offered while the layout already has one, is ignored and stays with the
// caller. rebuild() has to follow, because the card's own microphone and camera buttons are hidden
// once a preview column is there.
void MeetWaitingView::setPreviewColumn(QWidget* column) {
  if (!column || layout_->previewColumn()) return;
  layout_->setPreviewColumn(column);
  rebuild();
}

// Writes the values in full without comparing them to what is shown, so it can be called
// repeatedly. It uses layout_ and the card's widgets unchecked and therefore must not run before
// the constructor has made them.
void MeetWaitingView::rebuild() {
  if (!state_) return;
  const MeetWaitingState& s = *state_;
  const bool settled = s.outcome().has_value();
  waiting_->setVisible(!settled);
  outcomePanel_->setVisible(settled);
  line_->setText(s.waitingLine());
  const QString seed = s.params().avatarSeed.isEmpty() ? s.params().displayName : s.params().avatarSeed;
  identity_->setIdentity(s.params().displayName, seed, s.params().avatarUrl, meetText("Your request has been sent"), true);
  trouble_->setVisible(s.showTrouble());
  controls_->setVisible(!settled && !layout_->previewColumn());
  microphone_->setChecked(s.microphoneOn());
  microphone_->setText(s.microphoneOn() ? meetText("Microphone on") : meetText("Microphone off"));
  camera_->setChecked(s.cameraOn());
  camera_->setText(s.cameraOn() ? meetText("Camera on") : meetText("Camera off"));
  cancel_->setEnabled(!s.leaving());
  // The stored outcome is the fallback for a request that ended without a code; settled guarantees
  // that it holds a value.
  if (settled) {
    // Written from its cause each time, so that it reads in the language of the moment.
    const MeetWaitingOutcome outcome = s.outcomeCode() ? meetWaitingOutcome(*s.outcomeCode()) : *s.outcome();
    outcomeTitle_->setText(outcome.title);
    outcomeDetail_->setText(outcome.detail);
  }
}

}  // namespace tesmo::meet
