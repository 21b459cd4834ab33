/*
 * Builds the meetings home once as a fixed tree of cards, then redraws it from the state object
 * each time that object reports a change. Input goes one way: a click or keystroke calls a setter
 * or starts an operation on the state, and what comes of it is read back in the redraw. The redraw
 * sets texts, visibility and enabled flags of the fixed widgets directly, while the
 * running-meeting rows, the history items and the webinar card are made anew only when a
 * remembered copy of what they show differs. The order inside a redraw counts: field visibility is
 * settled before the field errors are shown. The text callback drops the remembered copies and
 * redraws, so a language change reaches the generated widgets too.
 */
#include "tesmo_meet/src/views/meet_button_row.h"
#include "tesmo_meet/src/views/meet_plain_label.h"
#include "tesmo_meet/src/home/meet_home_view.h"

#include <QEvent>
#include <QMetaObject>
#include <QPalette>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <utility>

#include "platform/log.h"
#include "tesmo_meet/src/home/meet_home_policy_view.h"
#include "tesmo_meet/src/home/meet_webinar_views.h"
#include "tesmo_meet/src/views/meet_lobby_page.h"
#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/views/meet_avatar.h"
#include "tesmo_meet/src/views/meet_texts.h"
#include "tesmo_meet/src/core/meet_async.h"

namespace tesmo::meet {
namespace {

const platform::Logger log(QStringLiteral("Tesmo Meet"));

MeetLobbyCard* card(QWidget* parent, const QString& name, int padding = 20) {
  auto* c = new MeetLobbyCard(nullptr, padding, parent);
  c->setObjectName(name);
  return c;
}

QLineEdit* field(QWidget* parent, const QString& name) {
  auto* f = new QLineEdit(parent);
  f->setObjectName(name);
  f->setMinimumHeight(36);
  return f;
}

}  // namespace

// Creates every fixed widget first and connects to the state last, because a redraw uses the
// cards, fields and buttons without testing them for null. Fixed texts are left empty here and
// filled by the text callback at the end.
MeetHomeView::MeetHomeView(MeetHomeState* state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("meetHomeView"));
  // Declared ahead of the card blocks because the text callback at the end captures both pointers
  // by value; by then the blocks have set them.
  QLabel* activeTitle = nullptr;
  QLabel* historyTitle = nullptr;
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // The join panel: the cards, one under the other.
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("meetHomeContent"));
  auto* panel = new QVBoxLayout(content);
  panel->setContentsMargins(0, 0, 0, 0);
  panel_ = panel;
  panel->setSpacing(16);
  // The desktop's lobby: side by side from 760 px, the preview taking 58 parts, 20 px apart.
  MeetLobbyLayoutOptions options;
  options.padding = QMargins(20, 40, 20, 20);
  options.breakpoint = 760;
  options.previewShare = 58;
  options.gap = 20;
  // The builder ignores its flag and returns the same panel for either layout, so the cards and
  // whatever is typed in them are not duplicated. The layout also serves as the scroll area that
  // brings a wrong field into view.
  layout_ = new MeetLobbyLayout(nullptr, [content](bool) { return content; }, nullptr, options, this);
  scroll_ = layout_;
  outer->addWidget(layout_);

  // Running meetings.
  activeCard_ = card(content, QStringLiteral("meetActiveMeetingsCard"));
  {
    QVBoxLayout* box = activeCard_->body();
    box->setSpacing(6);
    auto* head = new QHBoxLayout;
    activeTitle = meetPlainLabel(QString(), activeCard_, 15, true);
    head->addWidget(activeTitle, 1);
    activeRefresh_ = new QPushButton(activeCard_);
    activeRefresh_->setObjectName(QStringLiteral("meetActiveRefresh"));
    // Refresh and Retry start the same load and ask for the loading state to be shown. Both
    // buttons are disabled in the redraw while a load is running.
    connect(activeRefresh_, &QPushButton::clicked, this, [this] {
      if (state_) launch(state_->loadActiveMeetings(true));
    });
    head->addWidget(activeRefresh_);
    box->addLayout(head);
    auto* errorRow = new QHBoxLayout;
    activeError_ = meetPlainLabel(QString(), activeCard_, 13);
    activeRetry_ = new QPushButton(activeCard_);
    activeRetry_->setObjectName(QStringLiteral("meetActiveRetry"));
    activeRetry_->setFlat(true);
    connect(activeRetry_, &QPushButton::clicked, this, [this] {
      if (state_) launch(state_->loadActiveMeetings(true));
    });
    errorRow->addWidget(activeError_, 1);
    errorRow->addWidget(activeRetry_);
    box->addLayout(errorRow);
    activeRows_ = new QVBoxLayout;
    activeRows_->setSpacing(12);
    box->addLayout(activeRows_);
  }
  panel->addWidget(activeCard_);

  // The main card, top to bottom: the mode switch and 18 (a host only), the identity, 16, the
  // start or join fields, 18, the waiting-ahead notice and 12 (when someone waits), the primary
  // action, and in start mode 18, a divider, 8 and the meeting controls.
  MeetLobbyCard* main = card(content, QStringLiteral("meetHomeMainCard"));
  {
    QVBoxLayout* box = main->body();
    box->setSpacing(0);
    modeRow_ = new QWidget(main);
    modeRow_->setObjectName(QStringLiteral("meetHomeModeSwitch"));
    auto* modes = new QHBoxLayout(modeRow_);
    // The 18 px below the switch belong to the row itself, so hiding the row for a user who cannot
    // host removes the gap with it. The waiting notice, the media row and the policy block carry
    // their gaps the same way; spacing added to the box directly would remain.
    modes->setContentsMargins(0, 0, 0, 18);
    modes->setSpacing(0);
    startMode_ = new QPushButton(modeRow_);
    joinMode_ = new QPushButton(modeRow_);
    startMode_->setObjectName(QStringLiteral("meetHomeModeStart"));
    joinMode_->setObjectName(QStringLiteral("meetHomeModeJoin"));
    for (QPushButton* b : {startMode_, joinMode_}) {
      b->setCheckable(true);
      b->setMinimumHeight(34);
      modes->addWidget(b, 1);
    }
    // The redraw is called here directly because a checkable button flips its own check mark on
    // each click. Pressing Start while already in start mode would otherwise leave it unchecked
    // whenever the state sees no change to report.
    connect(startMode_, &QPushButton::clicked, this, [this] {
      if (state_) state_->setMode(MeetHomeMode::start);
      rebuild();
    });
    connect(joinMode_, &QPushButton::clicked, this, [this] {
      if (state_) state_->setMode(MeetHomeMode::join);
      rebuild();
    });
    box->addWidget(modeRow_);
    identity_ = new MeetParticipantIdentity(main);
    box->addWidget(identity_);
    box->addSpacing(16);

    startFields_ = new QWidget(main);
    auto* startBox = new QVBoxLayout(startFields_);
    startBox->setContentsMargins(0, 0, 0, 0);
    titleField_ = field(startFields_, QStringLiteral("meetHomeTitleField"));
    startBox->addWidget(titleField_);
    box->addWidget(startFields_);
    // textEdited fires for the user's typing but not for setText, so text the redraw writes into
    // the title, name or e-mail field does not travel back to the state.
    connect(titleField_, &QLineEdit::textEdited, this, [this](const QString& t) {
      if (state_) state_->setTitleText(t);
    });
    // The primary button is disabled while busy, but Return in a field still arrives, so the busy
    // test is needed here to keep a second start from being launched.
    connect(titleField_, &QLineEdit::returnPressed, this, [this] {
      if (state_ && !state_->busy()) launch(state_->startMeeting());
    });

    joinFields_ = new QWidget(main);
    auto* joinBox = new QVBoxLayout(joinFields_);
    joinBox->setContentsMargins(0, 0, 0, 0);
    joinBox->setSpacing(12);
    awaitingHost_ = meetPlainLabel(QString(), joinFields_, 13);
    awaitingHost_->setObjectName(QStringLiteral("meetHomeAwaitingHost"));
    joinBox->addWidget(awaitingHost_);
    webinarSlot_ = new QVBoxLayout;
    webinarSlot_->setContentsMargins(0, 0, 0, 4);
    joinBox->addLayout(webinarSlot_);
    nameField_ = field(joinFields_, QStringLiteral("meetHomeNameField"));
    emailField_ = field(joinFields_, QStringLiteral("meetHomeEmailField"));
    linkField_ = field(joinFields_, QStringLiteral("meetHomeLinkField"));
    // The name and the e-mail are required, and their labels say so before anything is pressed;
    // what a join finds wrong shows under its field.
    nameLabel_ = meetPlainLabel(QString(), joinFields_, 13, true);
    nameLabel_->setObjectName(QStringLiteral("meetHomeNameLabel"));
    emailLabel_ = meetPlainLabel(QString(), joinFields_, 13, true);
    emailLabel_->setObjectName(QStringLiteral("meetHomeEmailLabel"));
    nameLabel_->setBuddy(nameField_);
    emailLabel_->setBuddy(emailField_);
    // Each field gets a group of its own: label, field, error line, 4 px apart. The link field has
    // no label, so its group begins with the field. The error is named after its field, for
    // example meetHomeNameFieldError, and is kept in a map by field for showing errors and for
    // colouring them.
    const std::pair<QLineEdit*, QLabel*> labelled[] = {{nameField_, nameLabel_}, {emailField_, emailLabel_}, {linkField_, nullptr}};
    for (const auto& [f, label] : labelled) {
      auto* group = new QVBoxLayout;
      group->setContentsMargins(0, 0, 0, 0);
      group->setSpacing(4);
      if (label) group->addWidget(label);
      group->addWidget(f);
      auto* error = meetPlainLabel(QString(), joinFields_, 12);
      error->setObjectName(f->objectName() + QStringLiteral("Error"));
      error->setWordWrap(true);
      error->hide();
      fieldErrors_.insert(f, error);
      group->addWidget(error);
      joinBox->addLayout(group);
    }
    connect(nameField_, &QLineEdit::textEdited, this, [this](const QString& t) {
      if (state_) state_->setNameText(t);
    });
    connect(emailField_, &QLineEdit::textEdited, this, [this](const QString& t) {
      if (state_) state_->setEmailText(t);
    });
    // Unlike the other fields this one listens to textChanged, which also fires for setText, so a
    // link put in by code reaches the state as typed text does. The comparison in the redraw ends
    // the round trip: once field and state agree, the field is not written again.
    connect(linkField_, &QLineEdit::textChanged, this, [this](const QString& t) {
      if (state_) state_->setLinkText(t);
    });
    connect(linkField_, &QLineEdit::returnPressed, this, [this] {
      if (state_ && !state_->busy()) launch(state_->joinMeeting());
    });
    lookupNotice_ = meetPlainLabel(QString(), joinFields_, 13);
    lookupNotice_->setObjectName(QStringLiteral("meetHomeLookupNotice"));
    joinBox->addWidget(lookupNotice_);
    box->addWidget(joinFields_);
    box->addSpacing(18);

    waitingAhead_ = meetPlainLabel(QString(), main, 13);
    waitingAhead_->setObjectName(QStringLiteral("meetHomeWaitingAhead"));
    waitingAhead_->setContentsMargins(0, 0, 0, 12);
    box->addWidget(waitingAhead_);

    // Join with the microphone and the camera on or off (while no preview column holds them).
    mediaRow_ = new QWidget(main);
    auto* media = new QHBoxLayout(mediaRow_);
    media->setContentsMargins(0, 0, 0, 12);
    microphone_ = new QPushButton(mediaRow_);
    camera_ = new QPushButton(mediaRow_);
    microphone_->setObjectName(QStringLiteral("meetHomeMicrophone"));
    camera_->setObjectName(QStringLiteral("meetHomeCamera"));
    for (QPushButton* b : {microphone_, camera_}) {
      b->setCheckable(true);
      media->addWidget(b, 1);
    }
    // The new value is derived from the state, not from the button's own check mark; the redraw
    // then sets the mark to match the state.
    connect(microphone_, &QPushButton::clicked, this, [this] {
      if (state_) state_->setMicrophoneOn(!state_->microphoneOn());
    });
    connect(camera_, &QPushButton::clicked, this, [this] {
      if (state_) state_->setCameraOn(!state_->cameraOn());
    });
    box->addWidget(mediaRow_);

    primary_ = new MeetJoinAction(QString(), main);
    primary_->setObjectName(QStringLiteral("meetHomePrimary"));
    // One button serves both modes, so the mode is read at the moment of the click rather than
    // fixed when the button is connected.
    connect(primary_, &QPushButton::clicked, this, [this] {
      if (!state_ || state_->busy()) return;
      if (state_->mode() == MeetHomeMode::start)
        launch(state_->startMeeting());
      else
        launch(state_->joinMeeting());
    });
    box->addWidget(primary_);
    // What the next meeting allows, set before starting it.
    policyBlock_ = new QWidget(main);
    auto* policyBox = new QVBoxLayout(policyBlock_);
    policyBox->setContentsMargins(0, 18, 0, 0);
    policyBox->setSpacing(0);
    policyDivider_ = new QFrame(policyBlock_);
    policyDivider_->setFrameShape(QFrame::HLine);
    policyDivider_->setObjectName(QStringLiteral("meetHomePolicyDivider"));
    policyBox->addWidget(policyDivider_);
    policyBox->addSpacing(8);
    policy_ = new MeetHomePolicyDisclosure(state_, policyBlock_);
    policyBox->addWidget(policy_);
    box->addWidget(policyBlock_);
  }
  panel->addWidget(main);
  mainCard_ = main;

  // Recent meeting content.
  historyCard_ = card(content, QStringLiteral("meetHistoryCard"));
  {
    QVBoxLayout* box = historyCard_->body();
    box->setSpacing(6);
    auto* head = new QHBoxLayout;
    historyTitle = meetPlainLabel(QString(), historyCard_, 15, true);
    head->addWidget(historyTitle, 1);
    historyRefresh_ = new QPushButton(historyCard_);
    historyRefresh_->setObjectName(QStringLiteral("meetHistoryRefresh"));
    head->addWidget(historyRefresh_);
    box->addLayout(head);
    historyLoad_ = new QPushButton(historyCard_);
    historyLoad_->setObjectName(QStringLiteral("meetHistoryLoad"));
    historyLoad_->setFlat(true);
    box->addWidget(historyLoad_);
    // Both buttons run the same load. The flat one shows until a first load has succeeded in
    // marking the history as loaded; the one in the header stays for later refreshes.
    for (QPushButton* b : {historyRefresh_, historyLoad_}) {
      connect(b, &QPushButton::clicked, this, [this] {
        if (state_) launch(state_->loadHistory());
      });
    }
    historyEmpty_ = meetPlainLabel(QString(), historyCard_, 13);
    box->addWidget(historyEmpty_);
    historyList_ = new QListWidget(historyCard_);
    historyList_->setObjectName(QStringLiteral("meetHistoryList"));
    historyList_->setFrameShape(QFrame::NoFrame);
    historyList_->setMinimumHeight(120);
    // Rows fit the card's width: long titles and summaries wrap (a word longer than the row is
    // cut with an ellipsis), the list never scrolls sideways.
    historyList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    historyList_->setWordWrap(true);
    historyList_->setTextElideMode(Qt::ElideRight);
    historyList_->setResizeMode(QListView::Adjust);
    // The item carries its meeting id in the user role, put there when the list is filled, because
    // the visible text alone does not identify a meeting.
    connect(historyList_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
      if (item) Q_EMIT historyEntryChosen(item->data(Qt::UserRole).toString());
    });
    box->addWidget(historyList_);
  }
  panel->addWidget(historyCard_);

  if (state_) connect(state_, &MeetHomeState::changed, this, &MeetHomeView::rebuild);
  applyColors();
  // The fixed texts, and everything the state shows, in the language of the moment.
  followMeetTexts(this, [this, activeTitle, historyTitle] {
    activeTitle->setText(meetText("Active meetings"));
    activeRefresh_->setText(meetText("Refresh"));
    activeRefresh_->setToolTip(meetText("Refresh active meetings"));
    activeError_->setText(meetText("Could not load active meetings."));
    activeRetry_->setText(meetText("Retry"));
    startMode_->setText(meetText("Start"));
    joinMode_->setText(meetText("Join"));
    awaitingHost_->setText(meetText("Waiting for the host to start the meeting.\nYou'll join automatically as soon as it opens."));
    awaitingHost_->setAccessibleName(awaitingHost_->text());
    const std::pair<QLineEdit*, const char*> hints[] = {{titleField_, "Meeting title (optional)"},
                                                        {nameField_, "Your name"},
                                                        {emailField_, "Your email"},
                                                        {linkField_, "Meeting link or code"}};
    for (const auto& [f, hint] : hints) {
      f->setPlaceholderText(meetText(hint));
      f->setAccessibleName(f->placeholderText());
    }
    // The fields' own words, marked required.
    nameLabel_->setText(meetText("Your name") + QStringLiteral(" *"));
    emailLabel_->setText(meetText("Your email") + QStringLiteral(" *"));
    // These two replace the accessible names the loop above took from the placeholders, so they
    // must come after it: a screen reader then hears the label with its required mark.
    nameField_->setAccessibleName(nameLabel_->text());
    emailField_->setAccessibleName(emailLabel_->text());
    historyTitle->setText(meetText("Recent meeting content"));
    historyRefresh_->setText(meetText("Refresh"));
    historyRefresh_->setToolTip(meetText("Refresh recent meetings"));
    historyLoad_->setText(meetText("Load recent meeting content"));
    historyEmpty_->setText(meetText("No retained meeting content."));
    // The rows and the list are made anew with their texts.
    shownKey_.clear();
    // The key of the running-meeting rows holds ids, titles and numbers but no translated words,
    // so a language change alone would not alter it. An emptied key can never match, as a fresh
    // one has at least three entries, and the redraw below therefore makes the rows again.
    shownHistory_.clear();
    rebuild();
  });
}

// Signal handlers cannot wait for a task, so they hand it over here and return at once; progress
// and results reach the view through the state's changed signal.
void MeetHomeView::launch(QCoro::Task<void>&& task) {
  // The operations report their own failures; a fault past them ends here, not in Qt.
  meetDetach(std::move(task), this);
}

// Replaces the extra card; null just removes it. The given widget becomes a child of its frame, so
// deleting the frame at the next call deletes that widget as well: one handed over earlier must
// not be kept or passed again.
void MeetHomeView::setExtraCard(QWidget* extra) {
  if (extraFrame_) {
    delete extraFrame_.data();
  }
  extraCard_ = extra;
  if (!extra) return;
  // No padding, so the given widget fills the card up to its edges and brings its own margins.
  MeetLobbyCard* frame = card(mainCard_->parentWidget(), QStringLiteral("meetExtraCard"), 0);
  extra->setParent(frame);
  frame->body()->addWidget(extra);
  extraFrame_ = frame;
  // First in the join panel, above the running meetings and the main card.
  panel_->insertWidget(0, frame);
  applyColors();
  frame->show();
}

void MeetHomeView::setPreviewColumn(QWidget* column) {
  layout_->setPreviewColumn(column);
  // The preview's own buttons stand for the card's microphone and camera choices.
  microphone_->setVisible(!column);
  camera_->setVisible(!column);
  // The row is hidden along with its buttons because it holds a 12 px bottom margin that would
  // otherwise remain above the primary button. Passing a null column brings all three back.
  mediaRow_->setVisible(!column);
}

QPushButton* MeetHomeView::primaryButton() const { return primary_; }

QWidget* MeetHomeView::previewColumn() const { return layout_->previewColumn(); }

bool MeetHomeView::sideBySide() const { return layout_->wide(); }

// Null for an id that has no row, which includes every id while the load error is shown. The rows
// are replaced on changes, so the pointer should not be kept.
QWidget* MeetHomeView::activeMeetingRow(const QString& meetingId) const { return rowsById_.value(meetingId); }

// A new parent can bring another theme just as a palette change can. The colours are set on child
// widgets and not on the view itself, so applying them does not set off this event again.
void MeetHomeView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) applyColors();
}

// Null for the title and link fields, which are described by their placeholder and have no label.
QLabel* MeetHomeView::fieldLabel(QLineEdit* field) const {
  if (field == nameField_) return nameLabel_;
  if (field == emailField_) return emailLabel_;
  return nullptr;
}

// Shows the error under its field and clears the lines of the others. An error for a hidden field
// is not shown, as with the name when the identity is already complete. Visibility is asked
// relative to the join fields, so it does not depend on the window being on screen, but the caller
// must have shown or hidden the fields beforehand.
void MeetHomeView::showFieldError(const std::optional<MeetHomeFieldError>& error) {
  QLineEdit* wrong = nullptr;
  if (error) {
    switch (error->field) {
      case MeetHomeField::name: wrong = nameField_; break;
      case MeetHomeField::email: wrong = emailField_; break;
      case MeetHomeField::link: wrong = linkField_; break;
    }
  }
  for (auto it = fieldErrors_.cbegin(); it != fieldErrors_.cend(); ++it) {
    QLabel* label = it.value();
    const bool shown = it.key() == wrong && wrong->isVisibleTo(joinFields_);
    label->setText(shown ? error->text : QString());
    label->setVisible(shown);
    if (shown) label->setAccessibleName(error->text);
  }
  // A new error takes the user to its field, scrolled into view.
  const std::optional<MeetHomeFieldError> shownBefore = std::exchange(shownFieldError_, error);
  // Redraws come for many reasons with the same error still set, and only a different one may move
  // the focus; otherwise a user who left the e-mail field to correct the name would be pulled
  // back. A cleared error is remembered as none, so the same mistake made again takes the user
  // there again.
  if (!error || !wrong || shownBefore == error) return;
  QPointer<QLineEdit> field(wrong);
  QPointer<QLabel> label(fieldErrors_.value(wrong));
  // Queued because the error line has only just been shown and has no final place until the layout
  // has run. The guarded pointers cover a field or label destroyed before the call arrives.
  QMetaObject::invokeMethod(
      this,
      [this, field, label] {
        if (!field || !scroll_) return;
        // The label is scrolled to first and the field second, so when both do not fit the field
        // is the one that ends up in view.
        if (label && label->isVisible()) scroll_->ensureWidgetVisible(label, 16, 16);
        scroll_->ensureWidgetVisible(field, 16, 16);
        field->setFocus(Qt::OtherFocusReason);
      },
      Qt::QueuedConnection);
}

void MeetHomeView::applyColors() {
  const MeetColors colors = MeetTheme::colors(this);
  for (QLineEdit* f : {titleField_, nameField_, emailField_, linkField_}) {
    if (!f) continue;
    QPalette palette = f->palette();
    palette.setColor(QPalette::PlaceholderText, QColor(colors.textFaint));
    f->setPalette(palette);
  }
  // A red that reads on the card of either theme.
  const bool darkCard = QColor(colors.surface).lightnessF() < 0.5;
  // A surface lightness below 0.5 counts as dark and gets the paler red: #202020 has about 0.13
  // and takes #ff8a80, white has 1.0 and takes #c62828.
  const QString errorStyle =
      QStringLiteral("color: %1; background: transparent;").arg(darkCard ? QStringLiteral("#ff8a80") : QStringLiteral("#c62828"));
  for (QLabel* error : std::as_const(fieldErrors_)) error->setStyleSheet(errorStyle);
  // A webinar's card takes the theme's colours when it is made: made anew in the new ones.
  if (webinar_ && state_) {
    // Hidden at once so that the old card is not seen beside the new one until the event loop
    // deletes it. Clearing the pointer is what makes the rebuild below create a new card, since
    // the lobby itself has not changed.
    webinar_->hide();
    webinar_->deleteLater();
    webinar_ = nullptr;
    rebuildWebinar();
  }
}

// Brings every widget in line with the state and may run any number of times. The null test here
// also covers the helpers for the webinar, the rows and the history, which use the state without a
// test of their own.
void MeetHomeView::rebuild() {
  if (!state_) return;
  const MeetHomeState& s = *state_;
  const bool start = s.mode() == MeetHomeMode::start;

  modeRow_->setVisible(s.canHost());
  startMode_->setChecked(start);
  joinMode_->setChecked(!start);
  startMode_->setEnabled(!s.busy());
  joinMode_->setEnabled(!s.busy());
  identity_->setIdentity(s.displayName(), s.lobbyAvatarSeed(), s.lobbyAvatarUrl(), std::nullopt, !s.canHost());

  startFields_->setVisible(start);
  joinFields_->setVisible(!start);
  // Written only when different, because setText moves the cursor to the end and drops the
  // selection, which would disturb typing in the middle of a text on every redraw.
  if (titleField_->text() != s.titleText()) titleField_->setText(s.titleText());
  if (linkField_->text() != s.linkText()) linkField_->setText(s.linkText());
  if (nameField_->text() != s.nameText()) nameField_->setText(s.nameText());
  if (emailField_->text() != s.emailText()) emailField_->setText(s.emailText());
  nameField_->setVisible(s.needsIdentityFields());
  emailField_->setVisible(s.needsIdentityFields());
  nameLabel_->setVisible(s.needsIdentityFields());
  emailLabel_->setVisible(s.needsIdentityFields());
  // Must follow the visibility calls above, since an error is shown only under a field that is
  // itself shown.
  showFieldError(s.fieldError());

  const std::optional<RoomLookup>& lookup = s.lookup();
  // True both while the state is waiting for the host of a room and when the look-up alone says
  // the host has not started. It shows the waiting line, silences the look-up notice and hides the
  // join button.
  const bool awaiting = s.awaitingHost() || (lookup && lookup->awaitingHost());
  awaitingHost_->setVisible(awaiting);
  QString notice;
  // Without a look-up result the notice stays empty. Otherwise the order of the tests matters: a
  // room that exists but is not joinable is taken as ended, and only one that does not exist is
  // reported as unknown.
  if (lookup && !awaiting) {
    if (lookup->exists && lookup->joinable())
      notice = meetText("You'll enter the meeting when the host admits you.");
    else if (lookup->exists)
      notice = meetText("This meeting has ended. Ask the organizer for a new link.");
    else
      notice = meetText("No meeting matches that link or code. Check it and try again.");
  }
  rebuildWebinar();
  lookupNotice_->setText(notice);
  lookupNotice_->setVisible(!notice.isEmpty());

  // An unknown count is treated like zero and hides the line. A count of 1 takes the singular
  // text, 3 gives "3 people are waiting to join".
  const int ahead = s.waitingAhead().value_or(0);
  waitingAhead_->setVisible(ahead > 0);
  waitingAhead_->setText(ahead == 1 ? meetText("1 person is waiting to join")
                                    : meetText("%1 people are waiting to join", ahead));

  microphone_->setChecked(s.microphoneOn());
  microphone_->setText(s.microphoneOn() ? meetText("Microphone on") : meetText("Microphone off"));
  camera_->setChecked(s.cameraOn());
  camera_->setText(s.cameraOn() ? meetText("Camera on") : meetText("Camera off"));

  if (start) {
    primary_->setVisible(true);
    primary_->setGlyph(QStringLiteral("\u25B6"));
    primary_->setAction(meetText("Start meeting"), meetText("Starting…"), s.busy());
    primary_->setEnabled(!s.busy());
  } else {
    // Hidden while waiting for the host, as the join then follows without a press.
    primary_->setVisible(!awaiting);
    primary_->setGlyph(QStringLiteral("\u2192"));
    primary_->setAction(meetText("Ask to join"), meetText("Asking to join…"), s.busy());
    // A missing look-up result does not block the button, so a user can press it before the
    // look-up has answered; only a result that says the room is not joinable disables it.
    primary_->setEnabled(!s.busy() && !(lookup && !lookup->joinable()));
  }

  const bool policyShown = start && s.canHost() && s.supports(QStringLiteral("hostPrivacyControls"));
  policyBlock_->setVisible(policyShown);
  policyDivider_->setVisible(policyShown);
  policy_->setVisible(policyShown);

  // The card also appears for a failed load with no meetings known, so that the error and Retry
  // can be seen; an empty list without an error keeps it hidden.
  activeCard_->setVisible(s.showActiveMeetings());
  activeRefresh_->setEnabled(!s.activeMeetingsLoading());
  activeError_->setVisible(s.activeMeetingsError().has_value());
  activeRetry_->setVisible(s.activeMeetingsError().has_value());
  activeRetry_->setEnabled(!s.activeMeetingsLoading());
  rebuildActiveRows();

  historyCard_->setVisible(s.historyEnabled());
  historyRefresh_->setEnabled(!s.historyLoading());
  // Exactly one of three things shows below the header: the load button before the history is
  // loaded, the empty text when it is loaded without entries, or the list.
  historyLoad_->setVisible(!s.historyLoaded());
  historyLoad_->setEnabled(!s.historyLoading());
  historyEmpty_->setVisible(s.historyLoaded() && s.history().isEmpty());
  historyList_->setVisible(s.historyLoaded() && !s.history().isEmpty());
  rebuildHistory();
}

// The address of the looked-up room's banner or photo, built from the room code and the image's
// hash. There is none without a lobby, a code or that image, or when the backend is not the API
// one, since the addresses come from its API object; the cast also yields null for a missing
// backend.
std::optional<QUrl> meetHomeLobbyImage(const MeetHomeState& state, bool banner) {
  const std::optional<RoomLookup>& lookup = state.lookup();
  if (!lookup || !lookup->lobby || !state.lookupCode()) return std::nullopt;
  const std::optional<MeetLobbyImage>& image = banner ? lookup->lobby->banner : lookup->lobby->photo;
  auto* api = dynamic_cast<const MeetApiHomeBackend*>(state.config().backend.get());
  if (!image || !api) return std::nullopt;
  return banner ? api->api().lobbyBannerUri(*state.lookupCode(), image->sha256)
                : api->api().lobbyPhotoUri(*state.lookupCode(), image->sha256);
}

// Keeps the webinar card while its lobby content is equal, and removes it when the content is gone
// or different. It is called by the redraw and after a colour change, where the pointer has been
// cleared to force a new card.
void MeetHomeView::rebuildWebinar() {
  const MeetHomeState& s = *state_;
  const std::optional<RoomLookup>& lookup = s.lookup();
  std::optional<MeetWebinarLobby> lobby;
  if (lookup && lookup->lobby && lookup->lobby->hasContent()) lobby = lookup->lobby;
  if (webinar_ && (!lobby || webinar_->lobby() != *lobby)) {
    webinar_->hide();
    webinar_->deleteLater();
    webinar_ = nullptr;
  }
  if (!lobby) return;
  // The countdown follows the server's clock as the last look-up measured it.
  const QDateTime serverNow = s.now().addMSecs(s.serverSkewMs());
  // The skew is server minus local, so adding it turns local time into server time: at 12:00:00
  // local with a skew of -2500 ms the card is given 11:59:57.5.
  if (!webinar_) {
    webinar_ = new MeetWebinarDetails(*lobby, meetHomeLobbyImage(s, false), serverNow, false, joinFields_);
    webinarSlot_->addWidget(webinar_);
    webinarSkewMs_ = s.serverSkewMs();
  } else if (webinarSkewMs_ != s.serverSkewMs()) {
    // An existing card is given the time again only when the measured skew has moved, not on each
    // redraw.
    webinarSkewMs_ = s.serverSkewMs();
    webinar_->setServerTime(serverNow);
  }
}

// Compares a flat list of everything a row depends on with the one of the last pass and makes all
// rows anew on a difference. A timer's starting point is part of it but its running display is
// not, so passing seconds do not replace the rows while a newly measured anchor does.
void MeetHomeView::rebuildActiveRows() {
  const MeetHomeState& s = *state_;
  // Nothing to do when nothing a row shows has changed.
  QStringList key{s.activeMeetingsError() ? QStringLiteral("error") : QString(), s.rejoiningMeetingId().value_or(QString()),
                  s.endingMeetingId().value_or(QString())};
  for (const ActiveMeeting& m : s.activeMeetings()) {
    const MeetEvent t = s.activeTimers().value(m.meetingId);
    key << m.meetingId << m.title << m.meetingCode << QString::number(m.participantCount) << QString::number(m.hostPresent)
        << QString::number(t.elapsedMs) << t.measuredAt.toString(Qt::ISODateWithMs);
  }
  // The second half asks whether rows exist exactly when meetings do. With an error set and
  // meetings still in the list there are no rows, so the pass goes on and ends at the error test
  // below.
  if (key == shownKey_ && !rowsById_.isEmpty() == !s.activeMeetings().isEmpty()) return;
  shownKey_ = key;
  // Rows are made anew from the list; the old ones go at the next turn (a click may still run
  // in one of their buttons).
  for (QWidget* row : std::as_const(rowsById_)) {
    row->hide();
    row->deleteLater();
  }
  rowsById_.clear();
  // The old rows are already gone at this point, so an error leaves the card with its message
  // alone even if the state still holds meetings.
  if (s.activeMeetingsError()) return;
  for (const ActiveMeeting& m : s.activeMeetings()) {
    auto* row = new QWidget(activeCard_);
    row->setObjectName(QStringLiteral("activeMeetingRow_") + m.meetingId);
    auto* box = new QVBoxLayout(row);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(6);
    auto* head = new QHBoxLayout;
    // A title that is empty or only spaces gives way to the meeting code, so a row is never
    // without a heading.
    QLabel* title = meetPlainLabel(m.title.trimmed().isEmpty() ? m.meetingCode : m.title.trimmed(), row, 14, true);
    title->setObjectName(QStringLiteral("activeMeetingTitle"));
    head->addWidget(title, 1);
    head->addWidget(meetPlainLabel(meetText("Live"), row, 11, true));
    // Tested separately because reading a missing timer yields a default event, which would be
    // drawn as if it had been measured.
    if (s.activeTimers().contains(m.meetingId)) {
      auto* timer = new MeetElapsedTimer(row);
      timer->setObjectName(QStringLiteral("active_meeting_timer_") + m.meetingId);
      timer->setEvent(s.activeTimers().value(m.meetingId));
      head->addWidget(timer);
    }
    box->addLayout(head);
    QLabel* detail = meetPlainLabel(meetActiveMeetingDetail(m), row, 12);
    detail->setObjectName(QStringLiteral("activeMeetingDetail"));
    box->addWidget(detail);
    // The buttons keep their whole text: side by side while the card is wide enough, else
    // one under the other.
    auto* actions = new MeetButtonRowLayout(6);
    // An unset id equals no meeting id, so no row is marked when nothing is under way. Only the
    // button of the running action in that one row is disabled.
    const bool rejoining = s.rejoiningMeetingId() == m.meetingId;
    const bool ending = s.endingMeetingId() == m.meetingId;
    auto* rejoin = new QPushButton(rejoining ? meetText("Rejoining…") : meetText("Rejoin"), row);
    rejoin->setObjectName(QStringLiteral("rejoin"));
    rejoin->setEnabled(!rejoining);
    auto* copy = new QPushButton(meetText("Copy link"), row);
    copy->setObjectName(QStringLiteral("copyLink"));
    auto* end = new QPushButton(ending ? meetText("Ending…") : meetText("End meeting"), row);
    end->setObjectName(QStringLiteral("end"));
    end->setToolTip(meetText("End meeting"));
    end->setEnabled(!ending);
    end->setStyleSheet(QStringLiteral("QPushButton { color: #d93025; }"));
    for (QPushButton* b : {rejoin, copy, end}) {
      b->setMinimumHeight(40);
      actions->addWidget(b);
    }
    box->addLayout(actions);
    // Each handler keeps its own copy of the meeting, so a click still works on the meeting the
    // row showed even if the state's list has been replaced since.
    connect(rejoin, &QPushButton::clicked, this, [this, m] {
      if (state_) launch(state_->rejoinMeeting(m));
    });
    connect(copy, &QPushButton::clicked, this, [this, m] {
      if (state_) launch(state_->copyActiveMeetingLink(m));
    });
    connect(end, &QPushButton::clicked, this, [this, m] {
      if (state_) launch(state_->endMeeting(m));
    });
    activeRows_->addWidget(row);
    // Rows are removed through this map, so a row left out of it would stay on the card after the
    // next pass.
    rowsById_.insert(m.meetingId, row);
  }
}

// Composes the full text of each entry before touching the list: title or "Meeting", the date line
// if there is one, then the summary, as in "Weekly", "Today · 14:05", "Recording · Transcript". As
// the date is part of the compared text, the first redraw after midnight turns "Today" into
// "Yesterday" and refreshes the list.
void MeetHomeView::rebuildHistory() {
  const MeetHomeState& s = *state_;
  const QDateTime now = s.now();
  QList<std::pair<QString, QString>> rows;  // meeting id, text
  for (const MeetCollaborationHistoryEntry& e : s.history()) {
    QStringList lines{e.title.isEmpty() ? meetText("Meeting") : e.title};
    const QString date = meetHistoryEntryDate(e, now);
    if (!date.isEmpty()) lines << date;
    lines << meetHistoryEntrySummary(e);
    rows.append({e.meetingId, lines.join(QLatin1Char('\n'))});
  }
  // The items stay while what they show is the same: the home changes for many other reasons,
  // and an item made anew between a press and its release loses the click.
  if (rows == shownHistory_) return;
  shownHistory_ = rows;
  historyList_->clear();
  for (const auto& [id, text] : std::as_const(rows)) {
    // Constructing the item with the list as its parent appends it, so the order of the history is
    // kept; clear() above has deleted the earlier items.
    auto* item = new QListWidgetItem(text, historyList_);
    item->setData(Qt::UserRole, id);
  }
}

}  // namespace tesmo::meet
