/*
 * Shows a collapsible card of scheduled meetings and runs the actions on them: start, copy link,
 * edit, export to a calendar file and delete. load() stores the server's answer in meetings_, and
 * rebuild() then turns the current state into widgets, with one ScheduleRow per meeting shown. A
 * row only calls the callbacks it was given, which lead back into the card's coroutines; creating,
 * editing and deleting end in another load(). Code that resumes after a wait checks the shared
 * alive_ flag before it touches the card, and generation_ separates the loads of one tenant host
 * from those of the next.
 */
#include "tesmo_desktop/features/meetings/scheduling/schedule_section.h"
#include "platform/log.h"

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include "platform/preferences.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/meet/meet_service.h"
#include "tesmo_desktop/core/session/meet_schedule_access.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/flow_layout.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/widgets/glass_dialog.h"
#include "tesmo_desktop/core/widgets/root_frame.h"
#include "tesmo_desktop/core/widgets/snack_bar.h"
#include "tesmo_desktop/features/app_services.h"
#include "tesmo_desktop/features/meetings/scheduling/schedule_fields.h"
#include "tesmo_desktop/features/meetings/scheduling/schedule_helpers.h"
#include "tesmo_desktop/features/meetings/scheduling/schedule_meeting_dialog.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"

namespace tesmo {

namespace {

constexpr QRgb kStartGreen = 0xFF2E7D32;

// Writes the colour as #AARRGGBB, which style sheets read with its alpha; QColor(0, 0, 0, 20)
// becomes #14000000. The plain name() would drop the alpha and turn the tinted backgrounds opaque.
QString css(const QColor& c) { return c.name(QColor::HexArgb); }

// Blocks in the file dialog until the user decides. An empty result means cancelled, and
// addToCalendar() then stops without a notice.
QString askForSavePath(QWidget* parent, const QString& suggested) {
  return QFileDialog::getSaveFileName(parent, AppLocalizations::of(parent).scheduleIcsSaveTitle(),
                                      QDir::home().filePath(suggested), QStringLiteral("iCalendar (*.ics)"));
}

// One picker for the whole process, held in a function static so that it is set up on first use.
// It returns a reference because setSavePathPicker() assigns through it.
ScheduleSection::SavePathPicker& savePathPicker() {
  static ScheduleSection::SavePathPicker picker = askForSavePath;
  return picker;
}

// Titles, names and addresses are user data. With QLabel's default automatic format a title such
// as <b>x</b> would be rendered as markup; here it is shown as typed. The label has no parent
// until a layout takes it in.
QLabel* plainLabel(const QString& text = {}) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// The delete confirmation: a tap outside the surface closes it with false.
class ScheduleConfirmDialog : public GlassDialog {
 public:
  ScheduleConfirmDialog(QWidget* window, QWidget* content) : GlassDialog(window, content, 420) {}

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    // A press outside the surface counts as Cancel: reject() makes confirmDelete() return false.
    // The event is not passed on, since the dialog is already closing.
    if (!surface()->geometry().contains(event->position().toPoint())) {
      reject();
      return;
    }
    GlassDialog::mousePressEvent(event);
  }
};

}  // namespace

// Builds the request that starts a meeting's room. The room id, the type "scheduled" and the
// policy are the same values that copyLink() hands to createRoom(), so keep the two in step. An
// empty title is left unset rather than sent as an empty string.
meet::MeetLaunchRequest scheduledLaunchRequest(const ScheduledMeeting& meeting) {
  meet::MeetLaunchRequest request;
  request.kind = meet::MeetLaunchKind::start;
  if (!meeting.title.isEmpty()) request.title = meeting.title;
  request.externalReference = meeting.tesmomeetId;
  request.meetType = QStringLiteral("scheduled");
  request.policy = scheduleMeetPolicy(meeting.row);
  request.autoRun = true;
  return request;
}

// ---- row -----------------------------------------------------------------------------------

std::optional<QString> ScheduleRow::foreignZone(const std::optional<QString>& zone) {
  // Gives the zone's name only when it is worth showing: no zone, an unknown one, or one whose
  // offset equals this computer's current offset yields nothing. Offsets are compared, not names,
  // so two differently named zones with the same offset count as equal. For America/New_York the
  // last part is taken and the underscore replaced, giving "New York".
  if (!zone) return std::nullopt;
  const auto offset = scheduleZoneOffset(*zone);
  if (!offset || *offset == QDateTime::currentDateTime().offsetFromUtc()) return std::nullopt;
  QString name = zone->section(QLatin1Char('/'), -1);
  name.replace(QLatin1Char('_'), QLatin1Char(' '));
  return name;
}

// A meeting whose start equals its end is treated as all day, even without the flag, and then no
// zone is added. Otherwise 09:00 to 10:30 in New York, seen from another offset in US English,
// reads "9:00 AM – 10:30 AM · New York".
QString ScheduleRow::timeText(const ScheduledMeeting& meeting, const QString& allDayText, const QLocale& locale) {
  if (meeting.allDay || meeting.startTime == meeting.endTime) return allDayText;
  const auto s = scheduleTimeOfDay(meeting.startTime);
  const auto e = scheduleTimeOfDay(meeting.endTime);
  QString text = locale.toString(QTime(s.hour, s.minute), QLocale::ShortFormat) + QStringLiteral(" – ") +
                 locale.toString(QTime(e.hour, e.minute), QLocale::ShortFormat);
  if (const auto zone = foreignZone(meeting.timezone)) text += QStringLiteral(" · ") + *zone;
  return text;
}

// Lays out one meeting for the width the card had when it was made. A row does not adapt later:
// the card makes new rows when the language, theme, options or compact state change.
ScheduleRow::ScheduleRow(const ScheduledMeeting& meeting, bool compact, bool canStart, Actions actions, QWidget* parent)
    : QWidget(parent), meeting_(meeting), actions_(std::move(actions)) {
  const AppLocalizations& l10n = AppLocalizations::of(parent ? static_cast<QObject*>(parent) : this);
  setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(12);

  auto* dateBox = new QLabel;
  dateBox->setFixedSize(52, 52);
  dateBox->setAlignment(Qt::AlignCenter);
  dateBox->setTextFormat(Qt::PlainText);
  // Dates and times in the window's language (the process's own locale may be C, which writes
  // seconds).
  const AppLocalizationsScope* scope = AppLocalizationsScope::find(parent ? static_cast<QObject*>(parent) : this);
  const QLocale locale = scope ? scope->locale().toQLocale() : QLocale();
  // Day over month in the window's language: 5 March gives "5" above "MAR" in English.
  dateBox->setText(locale.toString(meeting.date, QStringLiteral("d")) + QLatin1Char('\n') +
                   locale.toString(meeting.date, QStringLiteral("MMM")).toUpper());
  dateBox->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 10px; font-weight: bold;")
                             .arg(css(AppColors::withOpacity(AppColors::brand(), 0.12)), css(AppColors::brand())));
  row->addWidget(dateBox, 0, Qt::AlignTop);

  auto* col = new QVBoxLayout;
  col->setSpacing(6);
  title_ = plainLabel(meeting.title.isEmpty() ? l10n.scheduleUntitled() : meeting.title);
  title_->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 14px;"));
  // The Ignored policy keeps a long title from setting the row's minimum width; the label takes
  // the width that is left instead. The invitees label below uses the same policy for the same
  // reason.
  title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  time_ = plainLabel(timeText(meeting, l10n.scheduleAllDay(), locale));
  // This must stay the same test as in timeText(), or the all-day colour and the all-day text
  // could disagree.
  const bool allDay = meeting.allDay || meeting.startTime == meeting.endTime;
  const QColor timeColor = allDay ? QColor::fromRgba(AppColors::isDark() ? 0xFFFCD34D : 0xFFB45309) : AppColors::brand();
  time_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(css(timeColor)));
  if (compact) {
    col->addWidget(title_);
    col->addWidget(time_);
  } else {
    auto* line = new QHBoxLayout;
    line->addWidget(title_, 1);
    line->addWidget(time_);
    col->addLayout(line);
  }

  QStringList invitees;
  for (const ScheduleInternalUser& user : meeting.internalUsers) {
    // An internal user without a name is listed by email address. The meeting's other addresses
    // follow, so the line might read "Name, a second user's address, a guest's address".
    invitees << (user.name().isEmpty() ? user.userEmail : user.name());
  }
  invitees << meeting.emails();
  invitees_ = plainLabel(invitees.join(QStringLiteral(", ")));
  invitees_->setStyleSheet(QStringLiteral("color: %1;").arg(css(AppColors::textMutedOf())));
  invitees_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  invitees_->setVisible(!invitees.isEmpty());
  col->addWidget(invitees_);

  auto* pills = new QWidget;
  auto* flow = new FlowLayout(pills, 8, 8);
  // When starting is not permitted the pill stays visible but gets an empty callback and a text
  // saying that it is unavailable.
  startPill_ = new ScheduleActionPill(QStringLiteral("play_arrow"), l10n.scheduleStartMeet(), QColor::fromRgba(kStartGreen),
                                      true, canStart ? actions_.onStart : std::function<void()>{},
                                      canStart ? std::nullopt : std::optional<QString>(l10n.scheduleStartMeetUnavailable()));
  flow->addWidget(startPill_);
  // Copy link has one place per layout: a pill here when there is room, or the first menu entry
  // when compact. In a compact row copyPill_ is therefore not created.
  if (!compact) {
    copyPill_ = new ScheduleActionPill(QStringLiteral("content_copy"), l10n.scheduleCopyLink(), AppColors::brand(), false,
                                       actions_.onCopyLink);
    flow->addWidget(copyPill_);
  }
  more_ = new QPushButton;
  more_->setFlat(true);
  more_->setIcon(appIcon(QStringLiteral("more_vert"), ColorRole::textMuted));
  more_->setToolTip(l10n.scheduleMoreActions());
  more_->setFixedSize(36, 36);
  auto* menu = new QMenu(more_);
  // The callback is copied into the connection, and the row is the connection's context, so the
  // entry stops firing once the row is destroyed. An empty callback leaves the entry visible but
  // without effect.
  const auto item = [this, menu](const QString& icon, ColorRole role, const QString& text, std::function<void()> run) {
    QAction* action = menu->addAction(appIcon(icon, role), text);
    connect(action, &QAction::triggered, this, [run] {
      if (run) run();
    });
  };
  if (compact) item(QStringLiteral("content_copy"), ColorRole::textPrimary, l10n.scheduleCopyLink(), actions_.onCopyLink);
  item(QStringLiteral("edit"), ColorRole::textPrimary, l10n.scheduleEdit(), actions_.onEdit);
  item(QStringLiteral("event"), ColorRole::textPrimary, l10n.scheduleAddToCalendar(), actions_.onAddToCalendar);
  menu->addSeparator();
  item(QStringLiteral("delete"), ColorRole::missedRed, l10n.scheduleDelete(), actions_.onDelete);
  more_->setMenu(menu);
  flow->addWidget(more_);
  col->addWidget(pills);
  row->addLayout(col, 1);
}

QStringList ScheduleRow::menuTexts() const {
  QStringList texts;
  for (QAction* action : more_->menu()->actions()) {
    if (!action->isSeparator()) texts << action->text();
  }
  return texts;
}

// The index counts entries without the separator, in the same order as menuTexts(). In a wide row
// 0 is edit, 1 calendar and 2 delete; in a compact row copy link comes first and moves the others
// up by one. An index out of range does nothing.
void ScheduleRow::triggerMenu(int index) {
  int i = 0;
  for (QAction* action : more_->menu()->actions()) {
    if (action->isSeparator()) continue;
    if (i++ == index) {
      action->trigger();
      return;
    }
  }
}

// A left click on the row opens the edit form. The release must fall inside the row, so pressing
// and dragging out cancels it. Labels let mouse events through to the row, while the pills and the
// menu button are controls of their own.
void ScheduleRow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && actions_.onEdit) {
    actions_.onEdit();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void ScheduleRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // The outline is one pixel wide and centred on the path. Moving the path in by half a pixel
  // keeps the whole stroke inside the widget, where the outer half would otherwise be clipped.
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  const bool dark = AppColors::isDark();
  p.fillPath(path, dark ? QColor(255, 255, 255, 10) : QColor(0, 0, 0, 5));
  p.strokePath(path, QPen(dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 20), 1));
}

// ---- card ----------------------------------------------------------------------------------

ScheduleSection::ScheduleSection(ScheduleSectionOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), service_(std::make_shared<ScheduleService>(options_.host)) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  // The header is itself a button with the two other buttons laid out inside it. A click on one of
  // those is handled there and does not fold the card. A click also flips a checkable button's own
  // state, so rebuild() sets both toggles back to match expanded_ and showPast_.
  header_ = new QPushButton(this);
  header_->setCheckable(true);
  header_->setMinimumHeight(52);
  header_->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; }"));
  auto* head = new QHBoxLayout(header_);
  head->setContentsMargins(16, 8, 12, 8);
  arrow_ = new QLabel;
  title_ = plainLabel();
  title_->setStyleSheet(QStringLiteral("font-weight: 800; letter-spacing: 1px;"));
  count_ = plainLabel();
  count_->hide();
  pastToggle_ = new QPushButton;
  pastToggle_->setCheckable(true);
  connect(pastToggle_, &QPushButton::clicked, this, [this] { setShowPast(!showPast_); });
  create_ = new QPushButton;
  create_->setIcon(appIcon(QStringLiteral("add"), QColor(Qt::white)));
  connect(create_, &QPushButton::clicked, this, [this] { QCoro::connect(openForm(std::nullopt), this, [] {}); });
  head->addWidget(arrow_);
  head->addWidget(title_);
  head->addWidget(count_);
  head->addStretch(1);
  head->addWidget(pastToggle_);
  head->addWidget(create_);
  col->addWidget(header_);
  connect(header_, &QPushButton::clicked, this, [this] { toggleExpanded(); });

  errorStrip_ = new QWidget(this);
  auto* strip = new QHBoxLayout(errorStrip_);
  strip->setContentsMargins(16, 4, 12, 4);
  errorIcon_ = new QLabel;
  errorText_ = plainLabel();
  retry_ = new QPushButton;
  retry_->setFlat(true);
  connect(retry_, &QPushButton::clicked, this, [this] { QCoro::connect(load(), this, [] {}); });
  strip->addWidget(errorIcon_);
  strip->addWidget(errorText_, 1);
  strip->addWidget(retry_);
  errorStrip_->hide();
  col->addWidget(errorStrip_);

  body_ = new QWidget(this);
  auto* bodyCol = new QVBoxLayout(body_);
  bodyCol->setContentsMargins(12, 0, 12, 12);
  divider_ = new QFrame;
  divider_->setFixedHeight(1);
  bodyCol->addWidget(divider_);
  spinner_ = new QWidget;
  spinner_->setFixedHeight(96);
  auto* spinLayout = new QHBoxLayout(spinner_);
  auto* bar = new QProgressBar;
  // An empty range turns the bar into Qt's busy indicator, as the length of a load is not known.
  bar->setRange(0, 0);
  bar->setFixedWidth(48);
  bar->setTextVisible(false);
  spinLayout->addWidget(bar, 0, Qt::AlignCenter);
  bodyCol->addWidget(spinner_);
  empty_ = plainLabel();
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setWordWrap(true);
  empty_->setMinimumHeight(72);
  bodyCol->addWidget(empty_);
  scroll_ = new QScrollArea;
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  list_ = new QWidget;
  listLayout_ = new QVBoxLayout(list_);
  listLayout_->setContentsMargins(0, 8, 0, 0);
  listLayout_->setSpacing(8);
  scroll_->setWidget(list_);
  bodyCol->addWidget(scroll_);
  col->addWidget(body_);
  col->addStretch(1);

  // The stored state has to be read before the first rebuild(), which shows or hides the body by
  // it. The widgets above must also exist by now, because the language and theme handlers
  // registered below work on them.
  expanded_ = platform::Preferences::instance().getBool(QLatin1String(kExpandedKey), false);
  followLanguage(this, [this](const AppLocalizations&) { applyTexts(); });
  lastCompact_ = compact();
  applyColors();
  rebuild();
  // The colours are set as style sheets and drawn icons: set again for a new theme, and the rows
  // (made in the theme of the time) made anew.
  onThemeApplied(this, [this] {
    applyColors();
    rebuild();
  });
  // Started last, so that an answer finds a complete card. Until then rebuild() shows the spinner,
  // since meetings_ is still unset.
  QCoro::connect(load(), this, [] {});
}

// Running coroutines hold their own copy of the pointer, so the flag can still be read after the
// card is gone and tells them to stop.
ScheduleSection::~ScheduleSection() { *alive_ = false; }

// An empty picker restores the file dialog. The change applies to every card in the process, not
// to one instance.
void ScheduleSection::setSavePathPicker(SavePathPicker picker) {
  savePathPicker() = picker ? std::move(picker) : SavePathPicker(askForSavePath);
}

void ScheduleSection::setOptions(ScheduleSectionOptions options) {
  // Only a new host makes the loaded meetings invalid. Other changes, such as a new time zone or
  // start permission, redraw the meetings already held without asking the server again.
  const bool newHost = options.host != options_.host;
  options_ = std::move(options);
  if (newHost) {
    // Loads still running belong to the old tenant: their answers are dropped.
    ++generation_;
    service_ = std::make_shared<ScheduleService>(options_.host);
    // Unset is not the same as an empty list: unset hides the count and brings back the spinner,
    // while an empty list says that there are no meetings.
    meetings_.reset();
    loadFailed_ = false;
    rebuild();
    QCoro::connect(load(), this, [] {});
    return;
  }
  rebuild();
}

QList<ScheduleRow*> ScheduleSection::rows() const { return list_->findChildren<ScheduleRow*>(Qt::FindDirectChildrenOnly); }

// Fetches the meetings and redraws the card. The service pointer is copied because setOptions()
// may replace service_ during the wait, and the running request must keep its own alive. The alive
// check has to come before the generation check, which already reads a member.
QCoro::Task<void> ScheduleSection::load() {
  const quint64 generation = generation_;
  const std::shared_ptr<bool> alive = alive_;
  const std::shared_ptr<const ScheduleService> service = service_;
  const auto result = co_await service->fetchSchedules();
  if (!*alive) co_return;
  if (generation != generation_) {
    qDebug() << "ScheduleSection: dropped the meetings of an earlier tenant host";
    co_return;
  }
  if (result.ok()) {
    meetings_ = result.value();
    loadFailed_ = false;
  } else {
    // meetings_ is kept on failure, so a failed reload shows the error strip above the rows from
    // before. If the first load fails there are no rows, and the strip with its retry button
    // stands alone.
    loadFailed_ = true;
  }
  rebuild();
  // Emitted after a failure too, and after the redraw, so a listener finds the new rows. A dropped
  // answer emits nothing.
  Q_EMIT loaded();
}

void ScheduleSection::toggleExpanded() {
  expanded_ = !expanded_;
  rebuild();
  platform::Preferences::instance().setBool(QLatin1String(kExpandedKey), expanded_);
}

void ScheduleSection::setShowPast(bool show) {
  showPast_ = show;
  rebuild();
}

void ScheduleSection::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Rebuilding recreates the rows, so it happens only when the width crosses the compact limit and
  // not on each resize step.
  if (compact() != lastCompact_) {
    lastCompact_ = compact();
    rebuild();
  }
}

void ScheduleSection::applyTexts() { rebuild(); }

void ScheduleSection::applyColors() {
  count_->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 9px; padding: 1px 7px; font-size: 11px;")
                            .arg(css(AppColors::brand())));
  create_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                                        " padding: 6px 12px; }")
                             .arg(css(AppColors::brand())));
  errorIcon_->setPixmap(appIcon(QStringLiteral("error_outline"), ColorRole::missedRed).pixmap(18, 18));
  errorText_->setStyleSheet(QStringLiteral("color: %1;").arg(css(AppColors::missedRedOf())));
  divider_->setStyleSheet(QStringLiteral("background: %1;").arg(css(AppColors::dividerOf())));
  empty_->setStyleSheet(QStringLiteral("color: %1; border: 1px dashed %2; border-radius: 12px; padding: 12px;")
                            .arg(css(AppColors::textMutedOf()), css(AppColors::borderOf())));
}

// Brings the widgets in line with the state and may be called at any time. With the card expanded,
// the body shows one of these: the spinner while nothing has arrived, nothing after a failed first
// load, the empty text, or the rows.
void ScheduleSection::rebuild() {
  const AppLocalizations& l10n = AppLocalizations::of(this);
  const bool isCompact = compact();
  header_->setChecked(expanded_);
  header_->setAccessibleName(expanded_ ? l10n.scheduleCollapse() : l10n.scheduleExpand());
  arrow_->setPixmap(appIcon(expanded_ ? QStringLiteral("expand_more") : QStringLiteral("chevron_right"), ColorRole::textMuted)
                        .pixmap(20, 20));
  title_->setText(l10n.scheduleSectionTitle().toUpper());
  // Counts the loaded meetings, including those that the past filter hides. With five meetings and
  // none left to show, the badge says 5 and the empty text is the one for past meetings.
  const int count = meetings_ ? int(meetings_->size()) : 0;
  count_->setText(QString::number(count));
  count_->setVisible(meetings_.has_value());

  pastToggle_->setChecked(showPast_);
  pastToggle_->setToolTip(showPast_ ? l10n.scheduleHidePastTooltip() : l10n.scheduleShowPastTooltip());
  pastToggle_->setIcon(appIcon(showPast_ ? QStringLiteral("history_toggle_off") : QStringLiteral("history"),
                               showPast_ ? AppColors::brand() : AppColors::textMutedOf()));
  pastToggle_->setText(isCompact ? QString() : l10n.scheduleShowPast());
  pastToggle_->setAccessibleName(l10n.scheduleShowPast());
  pastToggle_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1px solid %2; border-radius: 8px; padding: 6px 10px; }")
                                 .arg(css(showPast_ ? AppColors::brand() : AppColors::textMutedOf()),
                                      css(showPast_ ? AppColors::brand() : AppColors::borderOf())));
  // Compact buttons are fixed at 32 by 32 with the icon alone. The wide case must also reset the
  // maximum, or a button that was once compact would stay 32 wide and cut off its text.
  const auto square = [isCompact](QPushButton* button) {
    button->setMinimumSize(isCompact ? QSize(32, 32) : QSize(0, 32));
    button->setMaximumSize(isCompact ? QSize(32, 32) : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
  };
  square(pastToggle_);
  create_->setText(isCompact ? QString() : l10n.scheduleCreateButton());
  create_->setToolTip(l10n.scheduleCreateButton());
  square(create_);

  errorText_->setText(l10n.scheduleLoadFailed());
  retry_->setText(l10n.commonRetry());
  errorStrip_->setVisible(loadFailed_);

  body_->setVisible(expanded_);
  // Rows are detached at once so that rows() no longer finds them, but deleted later, because a
  // rebuild can be triggered from within a row's own click handler. The loop that follows clears
  // what the layout still holds, such as the stretch from the last build.
  for (ScheduleRow* row : rows()) {
    row->hide();
    row->setParent(nullptr);
    row->deleteLater();
  }
  while (QLayoutItem* item = listLayout_->takeAt(0)) delete item;
  const QList<ScheduledMeeting> shown = scheduleRows(meetings_.value_or(QList<ScheduledMeeting>{}), showPast_);
  spinner_->setVisible(!meetings_ && !loadFailed_);
  if (!meetings_) {
    empty_->hide();
    scroll_->hide();
    return;
  }
  spinner_->hide();
  if (shown.isEmpty()) {
    empty_->setText(count > 0 ? l10n.scheduleEmptyAllPast(count) : l10n.scheduleEmptyNone());
    empty_->show();
    scroll_->hide();
    return;
  }
  empty_->hide();
  for (const ScheduledMeeting& m : shown) {
    ScheduleRow::Actions actions;
    // Each callback keeps its own copy of the meeting, so it still works after a load replaces
    // meetings_. The card is held weakly, and a callback that fires after the card has gone does
    // nothing.
    QPointer<ScheduleSection> self(this);
    actions.onStart = [self, m] { if (self) self->start(m); };
    actions.onCopyLink = [self, m] { if (self) QCoro::connect(self->copyLink(m), self.data(), [] {}); };
    actions.onEdit = [self, m] { if (self) QCoro::connect(self->openForm(m), self.data(), [] {}); };
    actions.onAddToCalendar = [self, m] { if (self) QCoro::connect(self->addToCalendar(m), self.data(), [] {}); };
    actions.onDelete = [self, m] { if (self) QCoro::connect(self->remove(m), self.data(), [] {}); };
    auto* row = new ScheduleRow(m, isCompact, options_.canStart, std::move(actions), list_);
    row->setObjectName(m.identity());
    listLayout_->addWidget(row);
  }
  listLayout_->addStretch(1);
  list_->adjustSize();
  scroll_->setMaximumHeight(options_.maxListHeight);
  // The list is as tall as its rows up to the limit, then scrolls. With a limit of 300, rows of
  // 180 give a height of 180 and rows of 900 give 300.
  scroll_->setMinimumHeight(std::min(options_.maxListHeight, list_->sizeHint().height()));
  scroll_->show();
}

QCoro::Task<void> ScheduleSection::openForm(std::optional<ScheduledMeeting> meeting) {
  const std::shared_ptr<bool> alive = alive_;
  // Read before the meeting is moved into showDialog(); afterwards the optional can no longer tell
  // an edit from a new meeting.
  const bool editing = meeting.has_value();
  const bool saved = co_await ScheduleMeetingDialog::showDialog(this, std::move(meeting), options_.timezone, service_);
  if (!saved || !*alive) co_return;
  const AppLocalizations& l10n = AppLocalizations::of(this);
  toast(editing ? l10n.scheduleUpdated() : l10n.scheduleCreated());
  co_await load();
}

// Asks the meeting service for the room with the stored id and puts its link on the clipboard. The
// meeting is taken by value, as are those of the other actions that wait, because the row that
// held it may be deleted meanwhile.
QCoro::Task<void> ScheduleSection::copyLink(ScheduledMeeting meeting) {
  const std::shared_ptr<bool> alive = alive_;
  const QString roomId = meeting.tesmomeetId;
  if (roomId.isEmpty()) {
    toast(AppLocalizations::of(this).scheduleNoRoom(), true);
    co_return;
  }
  // Host and client function are copied before the first wait, since setOptions() may replace
  // options_ in between. The fallback link then still names the host the request began with.
  const QString host = options_.host;
  auto resolve = options_.client;
  std::shared_ptr<meet::TesmoMeetClient> client;
  if (resolve) client = co_await resolve();
  QString error;
  QString link;
  if (!client) {
    error = QStringLiteral("no meeting service for this account");
  } else {
    const auto created = co_await client->createRoom(meeting.title.isEmpty() ? std::nullopt : std::optional<QString>(meeting.title),
                                                     QStringLiteral("scheduled"), roomId, scheduleMeetPolicy(meeting.row));
    if (!created.ok()) {
      error = created.errorText();
    } else {
      link = created->joinUrl.trimmed();
      // A room without a join address gets a link built from the host and the returned meeting id.
      if (link.isEmpty()) link = QStringLiteral("https://") + host + QStringLiteral("/meet/m/") + created->meetingId;
    }
  }
  if (error.isEmpty()) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
      clipboard->setText(link);
    } else {
      error = QStringLiteral("no clipboard");
    }
  }
  // Everything up to here uses local values, so the link reaches the clipboard even if the card
  // was closed during the wait. Only the notices below need the card.
  if (!*alive) co_return;
  if (!error.isEmpty()) {
    qDebug().noquote() << "ScheduleSection: could not resolve a meeting link:" << platform::logSafe(error);
    toast(AppLocalizations::of(this).scheduleLinkFailed(), true);
    co_return;
  }
  toast(AppLocalizations::of(this).scheduleLinkCopied());
}

QCoro::Task<void> ScheduleSection::addToCalendar(ScheduledMeeting meeting) {
  const QString text = scheduleIcs(meeting, scheduleResolvedTimezone(options_.timezone));
  const QString path = savePathPicker()(this, scheduleIcsFileName(meeting));
  if (path.isEmpty()) co_return;
  // Written beside the target and moved into place, so a failed write leaves no half file.
  QSaveFile file(path);
  QString error;
  if (!file.open(QIODevice::WriteOnly)) {
    error = file.errorString();
  } else {
    file.write(text.toUtf8());
    // The result of write() needs no check of its own: after a failed write commit() returns false
    // and leaves the target file as it was.
    if (!file.commit()) error = file.errorString();
  }
  if (!error.isEmpty()) {
    qDebug().noquote() << "ScheduleSection: could not save an .ics:" << platform::logSafe(error);
    toast(AppLocalizations::of(this).scheduleIcsFailed(), true);
    co_return;
  }
  toast(AppLocalizations::of(this).scheduleIcsSaved());
}

// The meeting is a reference, which holds because it is read only before the wait and remove()
// keeps its copy while it waits. After the wait no member is used, so the caller has to check
// whether the card still exists.
QCoro::Task<bool> ScheduleSection::confirmDelete(const ScheduledMeeting& meeting) {
  const AppLocalizations& l10n = AppLocalizations::of(this);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("scheduleDeleteConfirmation"));
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(24, 24, 24, 24);
  col->setSpacing(12);
  auto* tile = new QLabel;
  tile->setFixedSize(44, 44);
  tile->setAlignment(Qt::AlignCenter);
  tile->setPixmap(appIcon(QStringLiteral("delete"), ColorRole::missedRed).pixmap(22, 22));
  tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;")
                          .arg(css(AppColors::withOpacity(AppColors::missedRedOf(), 0.12))));
  col->addWidget(tile);
  auto* title = plainLabel(l10n.scheduleDeleteTitle());
  title->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: bold;"));
  col->addWidget(title);
  auto* message = plainLabel(l10n.scheduleDeleteMessage(meeting.title.isEmpty() ? l10n.scheduleUntitled() : meeting.title));
  message->setWordWrap(true);
  message->setObjectName(QStringLiteral("scheduleDeleteMessage"));
  col->addWidget(message);
  auto* buttons = new QHBoxLayout;
  auto* cancel = new QPushButton(l10n.commonCancel());
  cancel->setObjectName(QStringLiteral("scheduleDeleteCancel"));
  cancel->setMinimumHeight(48);
  auto* confirm = new QPushButton(l10n.scheduleDelete());
  confirm->setObjectName(QStringLiteral("scheduleDeleteConfirm"));
  confirm->setMinimumHeight(48);
  confirm->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px; }")
                             .arg(css(AppColors::missedRedOf())));
  buttons->addWidget(cancel, 1);
  buttons->addWidget(confirm, 1);
  col->addLayout(buttons);
  auto* dialog = new ScheduleConfirmDialog(window(), content);
  connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->reject(); });
  connect(confirm, &QPushButton::clicked, dialog, [dialog] { dialog->accept(); });
  QPointer<ScheduleConfirmDialog> guard(dialog);
  dialog->open();
  const int result = co_await qCoro(dialog, &GlassModal::finished);
  // The dialog may already have been destroyed along with its window, hence the guard. It is
  // deleted later because this code can resume while the dialog is still emitting finished.
  if (guard) guard->deleteLater();
  co_return result == GlassModal::Accepted;
}

// Asks first, then deletes on the server. Both waits are followed by an alive check, as the card
// can vanish during either.
QCoro::Task<void> ScheduleSection::remove(ScheduledMeeting meeting) {
  const std::shared_ptr<bool> alive = alive_;
  const bool confirmed = co_await confirmDelete(meeting);
  if (!confirmed || !*alive) co_return;
  const std::shared_ptr<const ScheduleService> service = service_;
  const auto result = co_await service->remove(meeting);
  if (!*alive) co_return;
  const AppLocalizations& l10n = AppLocalizations::of(this);
  if (result.ok()) {
    toast(l10n.scheduleDeleted());
  } else {
    toast(result.failure().kind == ScheduleFailureKind::network ? l10n.scheduleNetworkError() : l10n.scheduleDeleteFailed(),
          true);
  }
  // Reloads after a failure as well, so the list shows what the server really holds, for example
  // when the meeting was already gone.
  co_await load();
}

void ScheduleSection::start(const ScheduledMeeting& meeting) {
  if (meeting.tesmomeetId.isEmpty()) {
    toast(AppLocalizations::of(this).scheduleNoRoom(), true);
    return;
  }
  if (options_.onStart) options_.onStart(meeting);
}

// The text and the error flag are stored and signalled even when the window has no snack bar host,
// so a listener hears of each notice.
void ScheduleSection::toast(const QString& text, bool error) {
  lastToast_ = text;
  lastToastError_ = error;
  Q_EMIT toastShown(text, error);
  if (SnackBarHost* host = RootFrame::snackBarFor(this)) host->show(text, 4000, true);
}

// ---- factory -------------------------------------------------------------------------------

namespace {

// A coroutine of its own that takes the pointer by value: it lives in the coroutine's frame and
// does not depend on the lambda that made the call. If the service is gone the client is empty,
// which copyLink() reports as a failed link.
QCoro::Task<std::shared_ptr<meet::TesmoMeetClient>> sharedMeetClient(QPointer<MeetService> service) {
  if (!service) co_return std::shared_ptr<meet::TesmoMeetClient>();
  co_return co_await service->client();
}

}  // namespace

// Fills the options from the preferences and the current schedule access, then keeps the time zone
// up to date. The host is read once, here.
ScheduleSection* createScheduleSection(const AppServices& services, std::function<void(const ScheduledMeeting&)> onStart,
                                       bool canStart, int maxListHeight, QWidget* parent) {
  ScheduleSectionOptions options;
  options.host = platform::Preferences::instance().getString(QStringLiteral("sip_domain"));
  QPointer<MeetService> meetService(services.meet);
  options.client = [meetService] { return sharedMeetClient(meetService); };
  options.canStart = canStart;
  options.maxListHeight = maxListHeight;
  options.onStart = std::move(onStart);
  options.timezone = MeetScheduleAccess::instance().value().timezone;
  auto* section = new ScheduleSection(options, parent);
  QObject::connect(&MeetScheduleAccess::instance(), &MeetScheduleAccess::changed, section,
                   [section](const ScheduleAccess& access) {
                     // Starts from the card's present options and changes only the zone. The host
                     // stays equal, so setOptions() redraws without a new load.
                     ScheduleSectionOptions next = section->options();
                     next.timezone = access.timezone;
                     section->setOptions(next);
                   });
  return section;
}

}  // namespace tesmo
