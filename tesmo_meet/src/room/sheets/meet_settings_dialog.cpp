/*
 * Shows the meeting's settings in audio, video and general tabs and reports choices through the
 * callbacks in its inputs. Refreshing means replacing: a tab click, a session change, a theme
 * change or a new feed position leads to rebuild(), which makes the current tab's section anew and
 * swaps it into the scroll area. Signals share one queued rebuild through rebuildQueued_. The
 * video tab also keeps a private camera preview while the meeting is not using the camera; it
 * outlives single sections and is disposed on leaving the tab, on going live or with the dialog.
 * openMeetSettings() connects all this to the room.
 */
#include "tesmo_meet/src/room/sheets/meet_settings_dialog.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QtMath>
#include <QToolButton>
#include <algorithm>

#include "tesmo_meet/src/media/meet_lobby_media.h"
#include "tesmo_meet/src/room/chrome/meet_device_tray.h"
#include "tesmo_meet/src/views/meet_video_view.h"
#include "tesmo_meet/src/session/meet_room_session.h"
#include "tesmo_meet/src/room/sheets/meet_room_sheets.h"
#include "tesmo_meet/src/room/state/meet_room_state.h"
#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/views/meet_plain_label.h"
#include "tesmo_meet/src/views/meet_texts.h"
#include "tesmo_meet/src/core/meet_async.h"

namespace tesmo::meet {
namespace {

constexpr QRgb kOrange = 0xFFF97316;
constexpr QRgb kGreen = 0xFF22C55E;
constexpr int kMaxWidth = 680;
constexpr int kRailWidth = 168;
// Compared with the dialog's width less 40 px for its two side margins, so the rail appears from a
// dialog width of 560 px.
constexpr int kRailFrom = 520;

// A device choice sized as Qt's AdjustToMinimumContentsLengthWithIcon sizes a combo box: room for
// twelve characters and an icon, whatever the device names. Qt makes a combo box's pop-up as soon
// as that policy is set (to start its resize timer on it), and Qt 6.4 leaves a few hundred bytes
// behind for every pop-up made under a style sheet; the lobby makes its choices anew whenever a
// device, a choice or the busy state changes, so the pop-up is left to the first time one opens.
class MeetDeviceChoice : public QComboBox {
 public:
  explicit MeetDeviceChoice(QWidget* parent) : QComboBox(parent) {}
  QSize sizeHint() const override { return sized(); }
  // The minimum equals the preferred size, so a long device name cannot force the dialog wider;
  // extra width comes from the stretch in the row's layout.
  QSize minimumSizeHint() const override { return sized(); }

 private:
  static constexpr int kCharacters = 12;
  QSize sized() const {
    const QFontMetrics fm = fontMetrics();
    const QSize icon = iconSize();
    // With an X 8 px wide, a font 15 px high and a 16 x 16 icon, the width is 12 * 8 + 16 + 4 =
    // 116. The height is max(15, 14) + 2 = 17 and is then raised to the icon's 16 + 2 = 18.
    QSize size(kCharacters * fm.horizontalAdvance(QLatin1Char('X')) + icon.width() + 4,
               std::max(qCeil(QFontMetricsF(fm).height()), 14) + 2);
    size.setHeight(std::max(size.height(), icon.height() + 2));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The style adds its own frame and arrow around the contents size, so the result matches the
    // look in use.
    return style()->sizeFromContents(QStyle::CT_ComboBox, &option, size, this);
  }
};



QLabel* sectionLabel(const QString& text, QWidget* parent) {
  const MeetColors colors = MeetTheme::colors(parent);
  QLabel* label = meetPlainLabel(text.toUpper(), parent, 11, true);
  QFont f = label->font();
  f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
  label->setFont(f);
  label->setStyleSheet(QStringLiteral("color: %1; margin-bottom: 4px;").arg(meetCss(colors.textMuted)));
  return label;
}

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("background: %1;").arg(meetCss(MeetTheme::colors(parent).border)));
  return line;
}

// A switch with its title and subtitle.
QCheckBox* switchRow(QVBoxLayout* column, QWidget* parent, const QString& name, const QString& title,
                     const QString& subtitle, bool value) {
  const MeetColors colors = MeetTheme::colors(parent);
  auto* box = new QCheckBox(title, parent);
  box->setObjectName(name);
  // Set before the caller connects to toggled, so the initial value is not reported as a change by
  // the user.
  box->setChecked(value);
  box->setStyleSheet(QStringLiteral("QCheckBox { color: %1; font-weight: 600; }").arg(meetCss(colors.text)));
  column->addWidget(box);
  QLabel* sub = meetPlainLabel(subtitle, parent, 12);
  sub->setStyleSheet(QStringLiteral("color: %1; margin-left: 24px;").arg(meetCss(colors.textMuted)));
  column->addWidget(sub);
  return box;
}

QString positionLabel(MeetScreenShareFeedPosition p) {
  // There is no default branch, which lets the compiler warn when a position is added to the enum
  // but not here.
  switch (p) {
    case MeetScreenShareFeedPosition::top:
      return meetText("Top");
    case MeetScreenShareFeedPosition::right:
      return meetText("Right");
    case MeetScreenShareFeedPosition::bottom:
      return meetText("Bottom");
    case MeetScreenShareFeedPosition::left:
      return meetText("Left");
  }
  return {};
}

}  // namespace

// Compares what was asked for with what is reported. A mismatch is orange: applied but not
// requested reads "still active", requested but not applied reads "not applied on this computer".
// Busy is tested first, because the reported state may be about to change. Colour 0 means no
// colour of its own, and audioSection() then uses the muted text colour.
MeetAppliedStatus meetAppliedStatus(bool busy, MeetAudioProcessingState applied, bool requested) {
  if (busy) return {meetText("updating\u2026"), 0};
  if (applied == MeetAudioProcessingState::applied)
    return requested ? MeetAppliedStatus{QStringLiteral("active"), kGreen}
                     : MeetAppliedStatus{meetText("still active"), kOrange};
  if (applied == MeetAudioProcessingState::notApplied)
    return requested ? MeetAppliedStatus{meetText("not applied on this computer"), kOrange}
                     : MeetAppliedStatus{QStringLiteral("inactive"), 0};
  return {meetText("not reported"), 0};
}

// A window 600 px high gives 400; one of 300 px would give 100 and is raised to 180; one of 900 px
// would give 700 and is cut to 440.
int meetSettingsSectionHeight(int windowHeight) { return std::clamp(windowHeight - 200, 180, 440); }

MeetDeviceSection::MeetDeviceSection(const MeetDeviceState& devices, QList<MeetDeviceKind> kinds, bool busy,
                                     std::function<void(MeetDevicePick)> onPick, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("meetDeviceSection"));
  const MeetColors colors = MeetTheme::colors(parent ? parent : this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  // The rows' handlers share one copy of the callback, which lives until the last of their
  // connections is gone.
  auto pick = std::make_shared<std::function<void(MeetDevicePick)>>(std::move(onPick));
  // The rows keep this order whatever the order in kinds.
  for (const MeetDeviceKind kind : {MeetDeviceKind::microphone, MeetDeviceKind::speaker, MeetDeviceKind::camera}) {
    const QList<MeetMediaDevice>& list = devices.devicesOf(kind);
    // A kind gets no row when the caller did not ask for it or no such device exists, so the
    // section can end up empty; rows_ counts the rows actually made.
    if (!kinds.contains(kind) || list.isEmpty()) continue;
    ++rows_;
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    QLabel* label = meetPlainLabel(meetDeviceKindLabel(kind), this, 12);
    label->setFixedWidth(84);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(meetCss(colors.textMuted)));
    row->addWidget(label);
    auto* combo = new MeetDeviceChoice(this);
    combo->setObjectName(QStringLiteral("meetDeviceChoice_") + meetDeviceKindName(kind));
    combo->setAccessibleName(meetDeviceKindLabel(kind));
    combo->setEnabled(!busy);
    combo->setPlaceholderText(meetText("System default"));
    for (int i = 0; i < list.size(); ++i) {
      QString text = list.at(i).canonicalLabel();
      // Devices without a label are told apart by their position in the list, counted from 1: the
      // second entry gets the kind's label followed by 2.
      if (text.isEmpty()) text = meetDeviceKindLabel(kind) + QLatin1Char(' ') + QString::number(i + 1);
      combo->addItem(text, list.at(i).id);
    }
    const auto chosen = devices.selected(kind);
    // findData() returns -1 for an id that is not in the list, so a chosen device that has been
    // unplugged shows the "System default" placeholder, just as no choice does.
    combo->setCurrentIndex(chosen ? combo->findData(chosen->id) : -1);
    // activated fires only when the user picks an entry, so filling the box and setting its index
    // above report nothing. It also fires when the current entry is picked again.
    connect(combo, &QComboBox::activated, this, [combo, kind, pick](int index) {
      if (index < 0 || !*pick) return;
      (*pick)(MeetDevicePick{kind, combo->itemData(index).toString()});
    });
    row->addWidget(combo, 1);
    column->addLayout(row);
  }
}

MeetSettingsDialog::MeetSettingsDialog(MeetSettingsInputs inputs, QWidget* parent)
    : QDialog(parent), in_(std::move(inputs)) {
  setObjectName(QStringLiteral("meetSettingsDialog"));
  setWindowTitle(meetText("Settings"));
  setModal(true);
  tab_ = in_.initialTab;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 16, 20, 20);
  column->setSpacing(8);
  auto* header = new QHBoxLayout();
  title_ = meetPlainLabel(meetText("Settings"), this, 18, true);
  header->addWidget(title_, 1);
  close_ = new QToolButton(this);
  close_->setObjectName(QStringLiteral("meetSettingsClose"));
  close_->setText(QStringLiteral("\u2715"));
  close_->setToolTip(meetText("Close settings"));
  close_->setAccessibleName(close_->toolTip());
  connect(close_, &QToolButton::clicked, this, &QDialog::reject);
  header->addWidget(close_);
  column->addLayout(header);

  auto* bodyBox = new QBoxLayout(QBoxLayout::LeftToRight);
  // resizeEvent() finds this layout and the tabs' layout by name and turns them, so the names here
  // and there must agree.
  bodyBox->setObjectName(QStringLiteral("meetSettingsBody"));
  auto* tabs = new QBoxLayout(QBoxLayout::TopToBottom);
  tabs->setObjectName(QStringLiteral("meetSettingsTabs"));
  tabs->setSpacing(4);
  // rebuild() marks the button whose index equals int(tab_), so this order must match the enum's
  // values: audio 0, video 1, general 2.
  const QList<std::pair<MeetSettingsTab, QString>> names{{MeetSettingsTab::audio, meetText("Audio")},
                                                         {MeetSettingsTab::video, meetText("Video")},
                                                         {MeetSettingsTab::general, meetText("General")}};
  for (const auto& [tab, name] : names) {
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("meetSettingsTab_") + name.toLower());
    button->setText(name);
    button->setAccessibleName(name);
    button->setCheckable(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // A plain copy, because a structured binding cannot be captured by a lambda before C++20.
    const MeetSettingsTab which = tab;
    connect(button, &QToolButton::clicked, this, [this, which] { select(which); });
    tabs->addWidget(button);
    tabButtons_.append(button);
  }
  tabs->addStretch();
  bodyBox->addLayout(tabs);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("meetSettingsSection"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The sections lie on the dialog's own colour.
  scroll_->setStyleSheet(QStringLiteral("QScrollArea#meetSettingsSection, QScrollArea#meetSettingsSection > QWidget > QWidget "
                                        "{ background: transparent; }"));
  bodyBox->addWidget(scroll_, 1);
  column->addLayout(bodyBox, 1);

  // The device lists are read again when the dialog opens; either session's change redraws it.
  if (in_.session && in_.session->media()) {
    meetDetach(in_.session->media()->refreshDevices(), this);
    // The first change sets the flag and queues a rebuild, and later ones are dropped until
    // rebuild() clears it. Queuing also lets the handler that caused the change return before its
    // section is replaced.
    connect(in_.session, &MeetRoomSession::changed, this, [this] {
      if (rebuildQueued_) return;
      rebuildQueued_ = true;
      QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
    });
  }
  if (parent) {
    // The parent's width less 32, kept between 320 and 680: a parent of 1000 px gives 680, one of
    // 500 px gives 468 and one of 300 px gives 320.
    const int width = std::min(kMaxWidth, std::max(320, parent->width() - 32));
    // The section's height plus 140 for the rest of the dialog, limited by the parent. If the
    // parent is itself a window 800 px high, that is min(768, 440 + 140) = 580.
    resize(width, std::min(parent->height() - 32, meetSettingsSectionHeight(parent->window()->height()) + 140));
  }
  // Both calls use title_, close_, scroll_ and the tab buttons, so they have to come after all of
  // these are made.
  applyColors();
  rebuild();
  // A theme changed while the dialog is open redraws it in the new colours.
  meetFollowTheme(this, [this] {
    applyColors();
    rebuild();
  });
}

// Covers closing the dialog on the video tab, where the private preview is still held.
MeetSettingsDialog::~MeetSettingsDialog() { disposePreviewMedia(); }

// Colours only the parts that survive a rebuild. The tab buttons and the section take their
// colours in rebuild(), so a theme change needs both calls.
void MeetSettingsDialog::applyColors() {
  const MeetColors colors = MeetTheme::colors(this);
  setStyleSheet(QStringLiteral("QDialog#meetSettingsDialog { background: %1; }").arg(meetCss(colors.surface)));
  title_->setStyleSheet(QStringLiteral("color: %1;").arg(meetCss(colors.text)));
  close_->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; border-radius: 14px; padding: 4px 8px; "
                                       "font-size: 15px; } QToolButton:hover { background: %2; }")
                            .arg(meetCss(colors.textMuted), meetCss(colors.surfaceRaised)));
}

// Rebuilds even when the tab is already chosen: clicking a checked button unchecks it, and
// rebuild() checks it again.
void MeetSettingsDialog::select(MeetSettingsTab tab) {
  tab_ = tab;
  rebuild();
}

void MeetSettingsDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // The rail from 520 px of body width; narrower, a strip of tabs above the section.
  const bool rail = width() - 40 >= kRailFrom;
  if (auto* body = findChild<QBoxLayout*>(QStringLiteral("meetSettingsBody")))
    body->setDirection(rail ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  if (auto* tabs = findChild<QBoxLayout*>(QStringLiteral("meetSettingsTabs")))
    tabs->setDirection(rail ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
  for (QToolButton* b : std::as_const(tabButtons_)) {
    // setFixedWidth() sets the minimum and the maximum, so going back to the strip has to undo
    // both.
    if (rail) b->setFixedWidth(kRailWidth);
    else b->setMinimumWidth(0), b->setMaximumWidth(QWIDGETSIZE_MAX);
  }
  // The limit follows the height of the window around the parent, not the dialog's own height,
  // which counts only when there is no parent.
  const int limit = meetSettingsSectionHeight(window() ? (parentWidget() ? parentWidget()->window()->height() : height()) : height());
  scroll_->setMaximumHeight(limit);
  // The minimum must not pass the maximum: with a limit of 180 both are 180, with a limit of 440
  // the minimum is 250.
  scroll_->setMinimumHeight(std::min(250, limit));
}

void MeetSettingsDialog::rebuild() {
  // Cleared before the section is built, so a change signalled during the build can queue another
  // rebuild.
  rebuildQueued_ = false;
  const MeetColors colors = MeetTheme::colors(this);
  for (int i = 0; i < tabButtons_.size(); ++i) {
    const bool selected = int(tab_) == i;
    QToolButton* b = tabButtons_.at(i);
    b->setChecked(selected);
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 16px; padding: 8px 14px; text-align: left; "
                                    "background: %1; color: %2; font-weight: %3; font-size: 13px; }")
                         .arg(selected ? meetCss(colors.surfaceRaised) : QStringLiteral("transparent"),
                              meetCss(selected ? colors.text : colors.textMuted))
                         .arg(selected ? 600 : 400));
  }
  // On the video tab the preview is kept across rebuilds, so a redraw does not start the camera
  // again.
  if (tab_ != MeetSettingsTab::video) disposePreviewMedia();
  QWidget* section = nullptr;
  switch (tab_) {
    case MeetSettingsTab::audio:
      section = audioSection();
      break;
    case MeetSettingsTab::video:
      section = videoSection();
      break;
    case MeetSettingsTab::general:
      section = generalSection();
      break;
  }
  section->setObjectName(QStringLiteral("meetSettingsSectionContent"));
  // setWidget() would delete the previous section at once. Taking it out first allows
  // deleteLater(), which matters when the click being handled comes from a widget inside that
  // section.
  QWidget* old = scroll_->takeWidget();
  scroll_->setWidget(section);
  if (old) {
    old->hide();
    old->deleteLater();
  }
}

QWidget* MeetSettingsDialog::audioSection() {
  auto* section = new QWidget(this);  // the theme is looked up through its parents
  const MeetColors colors = MeetTheme::colors(this);
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  // Without a session the section is still built, from default values: no device rows, and the
  // switch and status rows at their defaults.
  MeetSessionMedia* session = in_.session ? in_.session->media() : nullptr;
  const MeetDeviceState devices = session ? session->devices() : MeetDeviceState{};
  if (!devices.microphones.isEmpty() || !devices.speakers.isEmpty()) {
    auto* deviceRows = new MeetDeviceSection(devices, {MeetDeviceKind::microphone, MeetDeviceKind::speaker},
                                             session && session->deviceBusy(), in_.onSelectDevice, section);
    column->addWidget(deviceRows);
    column->addSpacing(6);
    column->addWidget(divider(section));
    column->addSpacing(10);
  }
  column->addWidget(sectionLabel(meetText("Voice processing"), section));
  const MeetAudioProcessingOptions options = session ? session->audioProcessing() : MeetAudioProcessingOptions{};
  const bool busy = session && session->audioProcessingBusy();
  QCheckBox* ns = switchRow(column, section, QStringLiteral("meetSettingsNoiseSuppression"),
                            meetText("Noise suppression and echo cancellation"),
                            meetText("Cleans up background noise and stops your speakers echoing back. Turn it off "
                                     "for music, or on a headset that already does this."),
                            options.ns);
  // Locked while an earlier change is being carried out, so a second one cannot be started on top
  // of it.
  ns->setEnabled(!busy);
  // The handler only passes the wish on. What the switch shows after the next rebuild comes from
  // the session's options again.
  connect(ns, &QCheckBox::toggled, this, [this](bool on) {
    if (in_.onNoiseSuppressionChanged) in_.onNoiseSuppressionChanged(on);
  });
  column->addSpacing(12);
  // options holds what was requested and applied what is reported back; each row below sets one
  // pair side by side.
  const MeetAppliedAudioProcessing applied = session ? session->appliedAudioProcessing() : MeetAppliedAudioProcessing{};
  const QList<std::tuple<QString, MeetAudioProcessingState, bool>> rows{
      {meetText("Noise suppression"), applied.ns, options.ns},
      {meetText("Echo cancellation"), applied.ec, options.ec},
      {meetText("Automatic gain"), applied.agc, options.agc}};
  for (const auto& [label, state, requested] : rows) {
    const MeetAppliedStatus status = meetAppliedStatus(busy, state, requested);
    auto* row = new QWidget(section);
    row->setObjectName(QStringLiteral("meetAppliedRow"));
    // Label and status are joined so that a screen reader gets the whole row as one phrase.
    row->setAccessibleName(label + QLatin1Char(' ') + status.text);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 3, 0, 3);
    line->setSpacing(8);
    QLabel* name = meetPlainLabel(label, row, 12);
    name->setStyleSheet(QStringLiteral("color: %1;").arg(meetCss(colors.text)));
    line->addWidget(name, 1);
    QLabel* value = meetPlainLabel(status.text, row, 12);
    value->setObjectName(QStringLiteral("meetAppliedStatus"));
    value->setWordWrap(false);
    value->setStyleSheet(QStringLiteral("color: %1;").arg(meetCss(status.color ? status.color : colors.textMuted)));
    line->addWidget(value);
    column->addWidget(row);
  }
  if (busy) {
    column->addSpacing(12);
    auto* line = new QHBoxLayout();
    auto* spinner = new QProgressBar(section);
    // A range from 0 to 0 turns the bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(14, 14);
    line->addWidget(spinner);
    line->addSpacing(10);
    QLabel* text = meetPlainLabel(meetText("Reopening the microphone\u2026"), section, 12);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(meetCss(colors.textMuted)));
    line->addWidget(text, 1);
    column->addLayout(line);
  }
  column->addStretch();
  return section;
}

void MeetSettingsDialog::disposePreviewMedia() {
  if (!previewMedia_) return;
  // Disconnected before dispose(), so a changed signal sent during shutdown cannot queue a rebuild
  // of this dialog.
  previewMedia_->disconnect(this);
  previewMedia_->dispose();
  previewMedia_.reset();
  // Forgotten along with the preview, so the next one records the camera chosen at that time.
  previewCameraId_.reset();
}

// Brings the private preview in line with the meeting each time the video section is built: none
// while the camera is live, otherwise one on the chosen camera. If it cannot be made,
// previewMedia_ stays null and cameraPreview() shows nothing.
void MeetSettingsDialog::updatePreviewMedia() {
  if (!in_.preview) return;
  const bool live = in_.preview->isLive && in_.preview->isLive();
  if (live) {
    // The private preview is given up before cameraPreview() builds the live picture, so the two
    // are not held together.
    disposePreviewMedia();
    return;
  }
  MeetSessionMedia* session = in_.session ? in_.session->media() : nullptr;
  const std::optional<QString> chosen = session ? session->devices().selectedCameraId : std::nullopt;
  if (!previewMedia_) {
    if (!in_.preview->createMedia) return;
    previewMedia_ = in_.preview->createMedia();
    if (!previewMedia_) return;
    previewCameraId_ = chosen;
    // Connected before start(), so no change it signals is missed. Changes that arrive while
    // another tab is showing need no redraw and are dropped.
    connect(previewMedia_.get(), &MeetLobbyMedia::changed, this, [this] {
      if (rebuildQueued_ || tab_ != MeetSettingsTab::video) return;
      rebuildQueued_ = true;
      QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
    });
    meetDetach(previewMedia_->start(true, false), this);
    return;
  }
  // A new choice switches the running preview instead of making another. The id is stored before
  // the request, so rebuilds that happen while the switch is still under way do not ask again.
  // With no camera chosen, the preview stays as it is.
  if (chosen && chosen != previewCameraId_) {
    previewCameraId_ = chosen;
    meetDetach(previewMedia_->selectDevice(MeetDeviceKind::camera, *chosen), this);
  }
}

// Returns null when there is neither a live camera nor a private preview, and videoSection() then
// leaves the whole box out. updatePreviewMedia() must run first, because it decides whether
// previewMedia_ exists.
QWidget* MeetSettingsDialog::cameraPreview() {
  if (!in_.preview) return nullptr;
  updatePreviewMedia();
  const MeetColors colors = MeetTheme::colors(this);
  const bool live = in_.preview->isLive && in_.preview->isLive();
  if (!live && !previewMedia_) return nullptr;
  auto* box = new QWidget(this);
  box->setObjectName(QStringLiteral("meetSettingsPreview"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  QWidget* picture = live ? (in_.preview->buildLive ? in_.preview->buildLive(box) : nullptr) : previewMedia_->buildPreview(box);
  // A blank widget takes the place of a missing picture, so the box keeps its height and its
  // caption.
  if (!picture) picture = new QWidget(box);
  picture->setObjectName(live ? QStringLiteral("meetSettingsLiveCamera") : QStringLiteral("meetSettingsPrivateCamera"));
  // Lifts any size limits the picture came with before fixing its height, which leaves the width
  // free to follow the dialog.
  picture->setMinimumSize(0, 0);
  picture->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  picture->setFixedHeight(200);
  // Only a MeetVideoView can be mirrored; any other widget, such as the blank one, is left alone.
  if (auto* view = qobject_cast<MeetVideoView*>(picture)) view->setMirrored(in_.mirrorSelfView);
  picture->setStyleSheet(QStringLiteral("background: black; border-radius: 16px;"));
  column->addWidget(picture);
  // Picture and caption depend on the same live value, so the text about who can see the camera
  // always belongs to the picture above it.
  QLabel* caption = meetPlainLabel(live ? meetText("This is the camera the meeting is seeing.")
                                        : meetText("Only you can see this. Nobody in the meeting can."),
                                   box, 12);
  caption->setObjectName(QStringLiteral("meetSettingsPreviewCaption"));
  caption->setStyleSheet(QStringLiteral("color: %1;").arg(meetCss(colors.textMuted)));
  column->addWidget(caption);
  return box;
}

QWidget* MeetSettingsDialog::videoSection() {
  auto* section = new QWidget(this);  // the theme is looked up through its parents
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  if (QWidget* preview = cameraPreview()) {
    // The box was made as the dialog's child; moving it into the section means it is deleted with
    // the section on the next rebuild.
    preview->setParent(section);
    column->addWidget(preview);
    column->addSpacing(14);
  }
  MeetSessionMedia* session = in_.session ? in_.session->media() : nullptr;
  const MeetDeviceState devices = session ? session->devices() : MeetDeviceState{};
  if (!devices.cameras.isEmpty()) {
    column->addWidget(new MeetDeviceSection(devices, {MeetDeviceKind::camera}, session && session->deviceBusy(),
                                            in_.onSelectDevice, section));
    column->addSpacing(6);
    column->addWidget(divider(section));
    column->addSpacing(10);
  }
  column->addWidget(sectionLabel(meetText("Self view"), section));
  QCheckBox* mirror = switchRow(column, section, QStringLiteral("meetSettingsMirror"), meetText("Mirror my video"),
                                meetText("Only changes how you see yourself. Everyone else always sees your camera the right "
                                         "way round."),
                                in_.mirrorSelfView);
  connect(mirror, &QCheckBox::toggled, this, [this](bool on) {
    // Kept in in_ because later rebuilds set the switch and the new picture from it.
    in_.mirrorSelfView = on;
    if (in_.onMirrorSelfViewChanged) in_.onMirrorSelfViewChanged(on);
    // The pictures are flipped in place, which spares a rebuild of the whole section.
    for (MeetVideoView* view : findChildren<MeetVideoView*>()) view->setMirrored(on);
  });
  column->addStretch();
  return section;
}

QWidget* MeetSettingsDialog::generalSection() {
  auto* section = new QWidget(this);  // the theme is looked up through its parents
  const MeetColors colors = MeetTheme::colors(this);
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(sectionLabel(meetText("Layout"), section));
  QLabel* explain = meetPlainLabel(meetText("Where the other video feeds sit while somebody is sharing their screen."),
                                   section, 12);
  explain->setStyleSheet(QStringLiteral("color: %1;").arg(meetCss(colors.textMuted)));
  column->addWidget(explain);
  column->addSpacing(12);
  auto* pills = new QHBoxLayout();
  pills->setSpacing(8);
  for (const MeetScreenShareFeedPosition p : {MeetScreenShareFeedPosition::top, MeetScreenShareFeedPosition::right,
                                              MeetScreenShareFeedPosition::bottom, MeetScreenShareFeedPosition::left}) {
    auto* pill = new QToolButton(section);
    pill->setObjectName(QStringLiteral("meetFeedPosition_") + meetScreenShareFeedPositionName(p));
    pill->setText(positionLabel(p));
    pill->setAccessibleName(positionLabel(p));
    pill->setCheckable(true);
    // shareFeedPosition is optional. While it is unset it equals none of the four, so no pill is
    // checked and the hint below is shown.
    const bool selected = in_.shareFeedPosition == p;
    pill->setChecked(selected);
    pill->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 16px; padding: 6px 16px; font-size: 13px; "
                                       "background: %1; color: %2; }")
                            .arg(meetCss(selected ? colors.accent : colors.surfaceRaised),
                                 meetCss(selected ? colors.text : colors.textMuted)));
    // A tap reports the position, also when it is already chosen (the room saves it again).
    connect(pill, &QToolButton::clicked, this, [this, p] {
      // Stored before the rebuild reads it: that rebuild checks the new pill, unchecks the former
      // one and drops the hint.
      in_.shareFeedPosition = p;
      if (in_.onShareFeedPositionChanged) in_.onShareFeedPositionChanged(p);
      if (!rebuildQueued_) {
        rebuildQueued_ = true;
        // Queued because the rebuild replaces the very pill whose click is being handled.
        QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
      }
    });
    pills->addWidget(pill);
  }
  pills->addStretch();
  column->addLayout(pills);
  if (!in_.shareFeedPosition) {
    column->addSpacing(10);
    QLabel* hint = meetPlainLabel(meetText("Until you choose, the feeds follow the shape of the window."), section, 12);
    hint->setObjectName(QStringLiteral("meetFeedPositionHint"));
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(meetCss(colors.textFaint)));
    column->addWidget(hint);
  }
  column->addStretch();
  return section;
}

MeetSettingsDialog* openMeetSettings(QWidget* room, MeetRoomState* state, MeetRoomMedia* media, MeetSettingsTab tab) {
  // Nothing is opened without a room state, its session and the media handlers; the caller gets
  // null.
  if (!state || !media || !state->session()) return nullptr;
  // The callbacks stay with the dialog and may run after the media object is gone, so each of them
  // tests this pointer first.
  QPointer<MeetRoomMedia> handlers(media);
  MeetSettingsInputs in;
  in.session = media->mediaSession();
  in.onNoiseSuppressionChanged = [handlers](bool on) {
    if (handlers) meetDetach(handlers->setNoiseSuppression(on), handlers.data());
  };
  // The mirror setting and the feed position are copied once, on opening, and the dialog then
  // keeps its own values. Devices and audio options are read from the session at each rebuild.
  in.mirrorSelfView = state->mirrorSelfView();
  in.onMirrorSelfViewChanged = [handlers](bool on) {
    if (handlers) handlers->setMirrorSelfView(on);
  };
  in.onSelectDevice = [handlers](MeetDevicePick pick) {
    if (handlers) meetDetach(handlers->selectDevice(pick), handlers.data());
  };
  in.shareFeedPosition = media->shareFeedPosition();
  in.onShareFeedPositionChanged = [handlers](MeetScreenShareFeedPosition p) {
    if (handlers) handlers->setShareFeedPosition(p);
  };
  in.initialTab = tab;
  // Without a media session in.preview stays unset, and the video tab has no picture at all.
  if (in.session) {
    MeetSettingsPreview preview;
    QPointer<MeetRoomSession> session = in.session;
    // Copied out of the room's parameters, so the factory call below does not need the state
    // object later on.
    const std::shared_ptr<MeetDeviceCatalog> devices = state->params().previewDevices;
    // The private preview's capture comes from whoever opened the room; none: no private preview.
    const MeetLobbyMediaFactory makePreview = state->params().previewMedia;
    // Without a factory createMedia stays empty and updatePreviewMedia() stops there; the live
    // picture still works.
    if (makePreview)
      preview.createMedia = [session, devices, makePreview]() -> std::unique_ptr<MeetLobbyMedia> {
        MeetLobbyMediaOptions options;
        // Read when the preview is made and not when the dialog opens, so it starts on the camera
        // chosen by then.
        options.preferredCameraId = session && session->media() ? session->media()->devices().selectedCameraId : std::nullopt;
        options.devices = devices;
        return makePreview(options);
      };
    // Asked anew at every build of the video section. A session that has gone counts as not live.
    preview.isLive = [session] { return session && session->media() && session->media()->cameraEnabled(); };
    preview.buildLive = [session](QWidget* parent) -> QWidget* {
      // A blank widget is returned when the session has gone, and likewise below when the local
      // participant is not in the list.
      if (!session || !session->media()) return new QWidget(parent);
      for (const MeetRoomParticipant& p : session->participants())
        if (p.isLocal) return meetVideoViewOf(session->media(), p, MeetVideoSource::camera, parent);
      return new QWidget(parent);
    };
    preview.name = state->params().displayName;
    in.preview = preview;
  }
  auto* dialog = new MeetSettingsDialog(std::move(in), room);
  // The dialog deletes itself on close, so the returned pointer is good only until then; open()
  // does not wait for the user.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
  return dialog;
}

}  // namespace tesmo::meet
