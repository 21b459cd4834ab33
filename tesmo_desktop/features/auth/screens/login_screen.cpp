/*
 * Shows the sign-in form and carries a user from typed credentials, or from a check of saved ones,
 * to the signed-in shell. Input goes from the fields through validate and submit into the sign-in
 * controller, and results come back as its signals, which set the busy state, refill the host
 * list, show a message or replace the navigation stack. The controller's signals are connected
 * before it is started, so an early result is not missed. The recent-hosts list hangs on one flag,
 * the focus of the host field and the busy state, and updateSuggestions weighs them together.
 * Texts, colours and gaps are applied by separate passes that can run again on a live screen.
 */
#include "tesmo_desktop/features/auth/screens/login_screen.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QTimerEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/log.h"
#include "tesmo_desktop/core/widgets/root_frame.h"
#include "tesmo_desktop/core/widgets/navigator.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/telephony/sip_service_engine_control.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/core/theme/system_appearance.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/branded_logo.h"
#include "tesmo_desktop/core/widgets/focus_ring.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/core/widgets/snack_bar.h"
#include "tesmo_desktop/features/auth/services/sign_in_controller.h"
#include "tesmo_desktop/features/meetings/screens/guest_meet_join_screen.h"
#include "tesmo_desktop/features/shell/screens/app_shell.h"
#include "tesmo_desktop/features/shell/widgets/title_bar.h"
#include "tesmo_desktop/features/tutorial/screens/tutorial_modal.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("LoginScreen"));

// Gives the colour as #AARRGGBB, a form Qt style sheets read with its alpha, so white at alpha 128
// becomes #80ffffff. A plain name() would drop the transparency.
QString rgba(const QColor& c) { return c.name(QColor::HexArgb); }

// Without a theme service the layout counts as not compact, so callers need no null check of their
// own.
bool ultraCompact(const AppServices& services) { return services.theme && services.theme->isUltraCompact(); }

}  // namespace

// --- BusyRing ---------------------------------------------------------------------------

BusyRing::BusyRing(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("loginBusyRing"));
  setFixedSize(20, 20);
  // The ring lies on top of the sign-in button, so mouse events have to pass through it to the
  // button.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Draws three quarters of a circle, turned by angle_.
void BusyRing::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(Qt::white, 2.2);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  // The inset keeps the stroke inside the widget: the 2.2 px pen reaches 1.1 px to either side of
  // the arc, less than the 2 px left free.
  const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
  // Qt counts arc angles in sixteenths of a degree and anticlockwise, hence the factor 16 and the
  // minus sign that makes a growing angle_ turn the ring clockwise.
  p.drawArc(box, -angle_ * 16, 270 * 16);
}

void BusyRing::timerEvent(QTimerEvent* event) {
  if (event->timerId() != timer_) return;
  // A full turn takes 360 / 12 = 30 ticks, about 480 ms at the 16 ms interval. The modulo keeps
  // the angle between 0 and 348.
  angle_ = (angle_ + 12) % 360;
  update();
}

void BusyRing::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A timer id of 0 means that none is running, so a second show event starts no second timer.
  // With reduced motion no timer starts and the arc is drawn standing still.
  if (!timer_ && !SystemAppearance::instance().reducedMotion()) timer_ = startTimer(16);
}

void BusyRing::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Stopping here means a hidden ring costs no wake-ups. The id must go back to 0, or the next
  // show would take the timer for a running one and the ring would stand still.
  if (timer_) killTimer(timer_);
  timer_ = 0;
}

// --- HostSuggestions --------------------------------------------------------------------

HostSuggestions::HostSuggestions(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("loginHostSuggestions"));
  auto* layout = new QVBoxLayout(this);
  // Room for the surface's border above and its shadow below.
  layout->setContentsMargins(1, kGapAbove + 1, 1, kShadowBelow + 1);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The list shows only while the host field has the focus, so the scroll area must not take it
  // when clicked or scrolled.
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  layout->addWidget(scroll_);
}

// Builds all rows anew and sizes the widget to them. Colours, text scale and the remove tooltip
// are read while a row is made, so a change of theme or language reaches the rows through another
// call, even with the same hosts.
void HostSuggestions::setHosts(const QStringList& hosts) {
  hosts_ = hosts;
  rows_ = new QWidget();
  rows_->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(rows_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const QString text = rgba(AppColors::textPrimaryOf());
  for (int i = 0; i < hosts.size(); ++i) {
    // A copy for the lambdas below, which run long after this loop has ended.
    const QString host = hosts.at(i);
    if (i > 0) {
      auto* divider = new QWidget(rows_);
      divider->setFixedHeight(1);
      divider->setStyleSheet(QStringLiteral("background: %1;").arg(rgba(AppColors::dividerOf())));
      column->addWidget(divider);
    }
    auto* row = new QWidget(rows_);
    row->setObjectName(QStringLiteral("hostSuggestionRow"));
    row->setFixedHeight(kRowHeight);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 4, 0);
    line->setSpacing(0);
    // Rows take no focus, so a click keeps the host field focused and the list open.
    auto* pick = new QPushButton(host, row);
    pick->setObjectName(QStringLiteral("hostSuggestion"));
    pick->setFocusPolicy(Qt::NoFocus);
    pick->setFlat(true);
    pick->setCursor(Qt::PointingHandCursor);
    pick->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0 12px; border: none; color: %1;"
                                       " background: transparent; font-size: %2pt; }"
                                       "QPushButton:hover { background: %3; }")
                            .arg(text)
                            .arg(13 * AppTheme::textScale())
                            .arg(rgba(AppColors::withOpacity(AppColors::brand(), 0.12))));
    connect(pick, &QPushButton::clicked, this, [this, host] { Q_EMIT chosen(host); });
    line->addWidget(pick, 1);
    auto* remove = new QToolButton(row);
    remove->setObjectName(QStringLiteral("hostSuggestionRemove"));
    remove->setFocusPolicy(Qt::NoFocus);
    remove->setAutoRaise(true);
    remove->setIcon(appIcon(QStringLiteral("close"), ColorRole::textMuted));
    remove->setIconSize(QSize(16, 16));
    remove->setToolTip(removeTooltip_);
    remove->setAccessibleName(removeTooltip_);
    remove->setFixedSize(28, 28);
    remove->setStyleSheet(QStringLiteral("QToolButton { border: none; }"));
    connect(remove, &QToolButton::clicked, this, [this, host] { Q_EMIT removeRequested(host); });
    line->addWidget(remove);
    column->addWidget(row);
  }
  // The scroll area takes ownership of the new rows and deletes the widget it held before, so the
  // old rows and their connections go with it.
  scroll_->setWidget(rows_);
  // Rows, the 1 px dividers between them and 2 px for the border above and below. Three hosts give
  // 3 * kRowHeight + 2 + 2; for an empty list the max keeps the divider count at 0 instead of -1.
  const int content = hosts.size() * kRowHeight + std::max<int>(0, int(hosts.size()) - 1) + 2;
  // Past kMaxHeight the widget stops growing and the rows scroll. The gap above and the shadow
  // below are added after the limit, so they do not take room from the rows.
  setFixedHeight(std::min(content, kMaxHeight) + kGapAbove + kShadowBelow);
}

// The visible panel without the gap above and the shadow room below. The half pixels put the
// centre of the 1 px border on pixel centres, so it is drawn sharp and not spread over two rows of
// pixels.
QRectF HostSuggestions::surfaceRect() const {
  return QRectF(rect()).adjusted(0.5, kGapAbove + 0.5, -0.5, -kShadowBelow - 0.5);
}

void HostSuggestions::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF surface = surfaceRect();
  // A soft shadow under the surface: layered rounded rectangles fading outwards.
  const double shadowAlpha = AppColors::isDark() ? 0.40 : 0.10;
  p.setPen(Qt::NoPen);
  // Goes from the outermost layer inwards. The outermost has t = 1 and so alpha 0; halfway in, a
  // dark theme gives 0.40 * 0.5 * 0.5 = 0.10. The layers overlap, so the shadow gets denser
  // towards the panel. The lower edge moves down by at most 0.8 * kShadowBelow, which stays within
  // the room reserved below.
  for (int i = kShadowBelow; i >= 1; --i) {
    const double t = double(i) / kShadowBelow;
    p.setBrush(AppColors::withOpacity(Qt::black, shadowAlpha * (1 - t) * 0.5));
    p.drawRoundedRect(surface.adjusted(1, i * 0.6, -1, i * 0.8), 10 + i * 0.5, 10 + i * 0.5);
  }
  // Its own surface: the raised surface colour, a hairline border.
  p.setPen(QPen(AppColors::isDark() ? AppColors::withOpacity(Qt::white, 0.14) : QColor::fromRgba(0xFFE2E8F0), 1));
  p.setBrush(AppColors::isDark() ? AppColors::surfaceLightOf() : AppColors::surfaceOf());
  p.drawRoundedRect(surface, 10, 10);
}

// --- LoginScreen ------------------------------------------------------------------------

LoginScreen::LoginScreen(const AppServices& services, std::function<void()> onAutoLoginChecked, QWidget* parent)
    : QWidget(parent), services_(services), onAutoLoginChecked_(std::move(onAutoLoginChecked)) {
  setObjectName(QStringLiteral("loginScreen"));
  setAttribute(Qt::WA_TranslucentBackground);

  // Without a SIP service engineControl_ stays null, and the controller is given that null
  // pointer.
  if (SipService* engine = services_.sipService) engineControl_ = std::make_unique<SipServiceEngineControl>(engine);
  // The controller holds a plain pointer to engineControl_, so it has to be destroyed before that
  // member; the destructor sees to it.
  controller_ = new SignInController(engineControl_.get(), services_.meet, services_.deepLinks, this);

  // The column: at most 400 px wide, centred, scrolling when the window is short.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("loginScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  scroll_->viewport()->setAutoFillBackground(false);
  // The area never takes the focus itself: a click on the recent hosts keeps it in the host
  // field, and Tab goes from field to field.
  scroll_->setFocusPolicy(Qt::NoFocus);
  outer->addWidget(scroll_);
  auto* page = new QWidget();
  page->setAutoFillBackground(false);
  pageRow_ = new QHBoxLayout(page);
  auto* pageRow = pageRow_;
  // The top margin keeps the form clear of the title bar's height. fitTitle later changes the left
  // and right margins and leaves this one as it is.
  pageRow->setContentsMargins(kSideMargin, TitleBar::kHeight, kSideMargin, 0);
  pageRow->addStretch(1);
  column_ = new QWidget(page);
  column_->setObjectName(QStringLiteral("loginColumn"));
  column_->setMaximumWidth(kMaxColumnWidth);
  column_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // The column has 100 of the 102 stretch shares, so it takes nearly all the width until it
  // reaches its maximum; after that the two side stretches share the rest equally and centre it.
  pageRow->addWidget(column_, 100);
  pageRow->addStretch(1);
  scroll_->setWidget(page);

  columnLayout_ = new QVBoxLayout(column_);
  columnLayout_->setContentsMargins(0, 40, 0, 40);
  columnLayout_->setSpacing(0);
  // Together with the stretch at the end of the column this centres the form vertically while
  // there is height to spare; in a short window both shrink to nothing and the page scrolls.
  columnLayout_->addStretch(1);
  logo_ = new BrandedLogo(BrandedLogoKind::logo, std::nullopt, ultraCompact(services_) ? 36 : 48);
  logo_->setObjectName(QStringLiteral("loginLogo"));
  columnLayout_->addWidget(logo_, 0, Qt::AlignHCenter);
  columnLayout_->addSpacing(16);
  title_ = kitLabel(QString(), kTitlePoints, QFont::Bold, AppColors::textPrimaryOf());
  title_->setObjectName(QStringLiteral("loginTitle"));
  title_->setAlignment(Qt::AlignCenter);
  // One line: in a narrow window the title's type gets smaller instead (fitTitle).
  title_->setWordWrap(false);
  title_->setMinimumWidth(0);
  // With the width hint ignored, a long title cannot widen the column; it gets the width there is
  // and fitTitle fits the type to that.
  title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  columnLayout_->addWidget(title_);
  columnLayout_->addSpacing(4);
  subtitle_ = kitLabel(QString(), 13, QFont::Normal, AppColors::textMutedOf());
  subtitle_->setObjectName(QStringLiteral("loginSubtitle"));
  subtitle_->setAlignment(Qt::AlignCenter);
  subtitle_->setWordWrap(true);
  columnLayout_->addWidget(subtitle_);
  columnLayout_->addSpacing(40);  // the gap above the form (applyGaps)

  host_ = makeField(columnLayout_, QStringLiteral("loginHost"), QStringLiteral("dns_outlined"));
  hostArrow_ = new QToolButton(host_.box);
  hostArrow_->setObjectName(QStringLiteral("loginHostArrow"));
  hostArrow_->setFocusPolicy(Qt::NoFocus);
  hostArrow_->setAutoRaise(true);
  hostArrow_->setIcon(appIcon(QStringLiteral("arrow_drop_down"), ColorRole::textMuted));
  hostArrow_->setIconSize(QSize(22, 22));
  hostArrow_->setFixedSize(32, 32);
  hostArrow_->hide();
  host_.box->layout()->addWidget(hostArrow_);
  connect(hostArrow_, &QToolButton::clicked, this, [this] {
    // The flag can be set while nothing shows, for example when no saved host matched the typed
    // text. So the arrow closes the list only when it is really visible: set and visible gives
    // false, every other combination gives true.
    suggestionsOpen_ = !suggestionsOpen_ || !suggestions_->isVisible();
    // The focus has to come before the update, because updateSuggestions shows the list only while
    // the host field has it.
    host_.editor->setFocus(Qt::MouseFocusReason);
    updateSuggestions();
  });
  username_ = makeField(columnLayout_, QStringLiteral("loginUsername"), QStringLiteral("person_outline"));
  username_.editor->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
  password_ = makeField(columnLayout_, QStringLiteral("loginPassword"), QStringLiteral("lock_outlined"));
  password_.editor->setEchoMode(QLineEdit::Password);
  password_.editor->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
  eye_ = new QToolButton(password_.box);
  eye_->setObjectName(QStringLiteral("loginPasswordToggle"));
  eye_->setFocusPolicy(Qt::NoFocus);
  eye_->setAutoRaise(true);
  eye_->setCheckable(true);
  eye_->setFixedSize(32, 32);
  eye_->setIconSize(QSize(20, 20));
  password_.box->layout()->addWidget(eye_);
  connect(eye_, &QToolButton::toggled, this, [this](bool shown) {
    password_.editor->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    // The icon and the tooltip of the eye follow its checked state, and applyStyles sets both.
    applyStyles();
  });
  columnLayout_->addSpacing(8);

  signIn_ = new QPushButton(column_);
  signIn_->setObjectName(QStringLiteral("loginSignInButton"));
  signIn_->setFixedHeight(48);
  signIn_->setCursor(Qt::PointingHandCursor);
  // A layout inside the button keeps the ring centred at any button width. The button's own text
  // is blanked while the ring shows (setBusy).
  auto* ringBox = new QHBoxLayout(signIn_);
  ringBox->setContentsMargins(0, 0, 0, 0);
  ring_ = new BusyRing(signIn_);
  ring_->hide();
  ringBox->addWidget(ring_, 0, Qt::AlignCenter);
  columnLayout_->addWidget(signIn_);
  connect(signIn_, &QPushButton::clicked, this, &LoginScreen::submit);
  columnLayout_->addSpacing(12);

  // Joining a meeting as a guest, on the server typed above when a bare code is pasted.
  joinMeeting_ = new QPushButton(column_);
  joinMeeting_->setObjectName(QStringLiteral("loginJoinMeetingButton"));
  joinMeeting_->setFixedHeight(48);
  connect(joinMeeting_, &QPushButton::clicked, this, [this] {
    if (isBusy()) return;
    pushGuestMeetJoin(services_.meet, host_.editor->text().trimmed(), QString());
  });
  joinMeeting_->setIcon(appIcon(QStringLiteral("videocam_outlined"), ColorRole::textPrimary));
  joinMeeting_->setIconSize(QSize(20, 20));
  columnLayout_->addWidget(joinMeeting_);
  columnLayout_->addSpacing(8);

  // The tutorial's topics for users who have not signed in yet.
  help_ = new QPushButton(column_);
  help_->setObjectName(QStringLiteral("loginHelpButton"));
  help_->setFlat(true);
  help_->setCursor(Qt::PointingHandCursor);
  connect(help_, &QPushButton::clicked, this, [this] {
    if (tutorialOpen_) return;
    TutorialModal* tutorial = TutorialModal::show(this, true);
    // The flag and the button change only once a modal exists; if none opened, the help button
    // stays usable.
    if (!tutorial) return;
    tutorialOpen_ = true;
    help_->setEnabled(false);
    QPointer<LoginScreen> self(this);
    connect(tutorial, &GlassModal::finished, this, [self] {
      if (!self) return;
      self->tutorialOpen_ = false;
      self->help_->setEnabled(true);
    });
  });
  help_->setIcon(appIcon(QStringLiteral("help_outline"), ColorRole::brand));
  help_->setIconSize(QSize(18, 18));
  columnLayout_->addWidget(help_, 0, Qt::AlignHCenter);
  columnLayout_->addStretch(1);

  // The recent hosts open in the column under the host field and push the rest of the form
  // down, so they never cover the next label.
  suggestions_ = new HostSuggestions(column_);
  suggestions_->hide();
  // Inserted at this late point because the position depends on where the host box ended up. The
  // list comes directly after the box and so above the field's error label.
  columnLayout_->insertWidget(columnLayout_->indexOf(host_.box) + 1, suggestions_);
  connect(suggestions_, &HostSuggestions::chosen, this, [this](const QString& host) {
    // setText does not emit textEdited, so filling in the chosen host does not open the list again
    // through the handler below.
    host_.editor->setText(host);
    suggestionsOpen_ = false;
    updateSuggestions();
    username_.editor->setFocus(Qt::OtherFocusReason);
  });
  connect(suggestions_, &HostSuggestions::removeRequested, this,
          [this](const QString& host) { controller_->removeHost(host); });
  // textEdited reports only the user's own changes. With textChanged, a host filled in by code
  // would open the list too.
  connect(host_.editor, &QLineEdit::textEdited, this, [this] {
    suggestionsOpen_ = true;
    updateSuggestions();
  });
  for (Field* f : {&host_, &username_, &password_}) f->editor->installEventFilter(this);

  for (Field* f : {&host_, &username_, &password_}) {
    // The lambda keeps a pointer to a Field member of this screen, which stays valid because the
    // connection ends with the screen. Typing hides the error; emptying the field again does not
    // bring it back before the next validate.
    connect(f->editor, &QLineEdit::textChanged, this, [f](const QString& text) {
      if (!text.isEmpty()) f->error->hide();
    });
    connect(f->editor, &QLineEdit::returnPressed, this, &LoginScreen::submit);
  }

  connect(controller_, &SignInController::busyChanged, this, &LoginScreen::setBusy);
  connect(controller_, &SignInController::savedHostsChanged, this, &LoginScreen::onSavedHostsChanged);
  connect(controller_, &SignInController::signedIn, this, &LoginScreen::onSignedIn);
  connect(controller_, &SignInController::signInFailed, this, &LoginScreen::onSignInFailed);
  // Reported after the current event: the check may finish while the root is still being built.
  connect(
      controller_, &SignInController::autoLoginChecked, this,
      [this] {
        // The callback is moved out and the member cleared before the call, so it runs at most
        // once even if the check is reported again.
        if (!onAutoLoginChecked_) return;
        auto callback = std::move(onAutoLoginChecked_);
        onAutoLoginChecked_ = nullptr;
        callback();
      },
      Qt::QueuedConnection);
  // The texts need the controller, for the saved hosts, and every widget built above, so these
  // passes come last, before the controller starts.
  applyTexts();
  applyStyles();
  applyGaps();
  // Loads the saved hosts, runs the saved-credential check and takes the auto-login links.
  controller_->start();
}

LoginScreen::~LoginScreen() {
  // The controller goes first: nothing it still reports may reach a half-destroyed screen.
  delete controller_;
  // isBusy tests this pointer, so it must not be left pointing at the deleted controller.
  controller_ = nullptr;
}

// Looks for the nearest translations: those around this screen, then those of the root frame, then
// English. The result is a reference into whichever was found, so callers use it at once and do
// not keep it over a change of language.
const AppLocalizations& LoginScreen::texts() const {
  // Before the navigator holds the screen, the texts are those of the root frame.
  if (AppLocalizationsScope* scope = AppLocalizationsScope::find(this)) return scope->table();
  if (AppLocalizationsScope* scope = AppLocalizationsScope::find(RootFrame::widget())) return scope->table();
  // Made on first need and kept in a member, since the caller receives a reference that has to
  // outlive this call.
  if (!fallbackTexts_) fallbackTexts_ = lookupAppLocalizations(QLocale(QLocale::English));
  return *fallbackTexts_;
}

bool LoginScreen::isBusy() const { return controller_ && controller_->busy(); }
bool LoginScreen::isPasswordHidden() const { return password_.editor->echoMode() == QLineEdit::Password; }

// Adds label, input box and hidden error line to the column, in that order, and returns pointers
// to them. The widgets belong to their Qt parents, so a Field can be copied freely and deletes
// nothing. The object names derived from name are also what the style sheet of the box selects by.
LoginScreen::Field LoginScreen::makeField(QVBoxLayout* column, const QString& name, const QString& icon) {
  Field f;
  f.label = kitLabel(QString(), 12, QFont::DemiBold, AppColors::textMutedOf(), column_);
  f.label->setObjectName(name + QStringLiteral("Label"));
  column->addWidget(f.label);
  column->addSpacing(6);
  f.box = new QWidget(column_);
  f.box->setObjectName(name + QStringLiteral("Box"));
  f.box->setAttribute(Qt::WA_StyledBackground);
  f.box->setFixedHeight(44);
  auto* row = new QHBoxLayout(f.box);
  row->setContentsMargins(10, 0, 6, 0);
  row->setSpacing(6);
  f.icon = new QLabel(f.box);
  f.icon->setObjectName(icon);  // the icon's design name; drawn by applyStyles in the theme's colours
  f.icon->setFixedWidth(22);
  f.icon->setAlignment(Qt::AlignCenter);
  row->addWidget(f.icon);
  f.editor = new QLineEdit(f.box);
  f.editor->setObjectName(name + QStringLiteral("Field"));
  f.editor->setFrame(false);
  row->addWidget(f.editor, 1);
  column->addWidget(f.box);
  f.error = kitLabel(QString(), 11, QFont::Normal, AppColors::missedRedOf(), column_);
  f.error->setObjectName(name + QStringLiteral("Error"));
  f.error->hide();
  column->addWidget(f.error);
  column->addSpacing(14);
  return f;
}

void LoginScreen::applyTexts() {
  const AppLocalizations& l10n = texts();
  // Saved hosts are the sign of a returning user: with at least one the greeting welcomes them
  // back, with none it greets a newcomer. So this has to run again whenever the host list changes.
  const bool returning = !controller_->savedHosts().isEmpty();
  title_->setText(returning ? l10n.loginWelcomeBack() : l10n.loginWelcome());
  // Has to follow the new title, as it measures the text the label holds now.
  fitTitle();
  subtitle_->setText(returning ? l10n.loginSubtitleReturning() : l10n.loginSubtitleNew());
  host_.label->setText(l10n.loginHostLabel());
  host_.editor->setPlaceholderText(l10n.loginHostHint());
  username_.label->setText(l10n.loginUsernameLabel());
  username_.editor->setPlaceholderText(l10n.loginUsernameHint());
  password_.label->setText(l10n.loginPasswordLabel());
  password_.editor->setPlaceholderText(l10n.loginPasswordHint());
  for (Field* f : {&host_, &username_, &password_}) f->error->setText(l10n.loginFieldRequired());
  // While a sign-in runs the label stays empty, so a change of language in the middle does not
  // write text under the ring.
  signIn_->setText(isBusy() ? QString() : l10n.loginSignInButton());
  joinMeeting_->setText(l10n.loginJoinMeetingButton());
  help_->setText(l10n.loginNeedHelp());
  eye_->setToolTip(eye_->isChecked() ? l10n.frameHidePassword() : l10n.frameShowPassword());
  eye_->setAccessibleName(eye_->toolTip());
  suggestions_->setRemoveTooltip(l10n.frameRemoveHost());
}

// Writes all colours and sizes into the style sheets as fixed values, so it has to run again after
// each change they depend on: theme and text scale, the focus moving between fields, and the eye
// being toggled.
void LoginScreen::applyStyles() {
  const QString text = rgba(AppColors::textPrimaryOf());
  const QString muted = rgba(AppColors::textMutedOf());
  const QString border = rgba(AppColors::borderOf());
  const QString fill = rgba(AppColors::withOpacity(AppColors::surfaceLightOf(), AppColors::isDark() ? 0.55 : 0.8));
  const QString brand = AppColors::brand().name();
  const double scale = AppTheme::textScale();
  for (Field* f : {&host_, &username_, &password_}) {
    // Selecting by object name keeps the border on the box itself; without the selector its child
    // widgets would inherit the rule and draw borders too.
    f->box->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 10px; }")
                              .arg(f->box->objectName(), fill, f->editor->hasFocus() ? brand : border));
    f->icon->setPixmap(appIcon(f->icon->objectName(), f->editor->hasFocus() ? ColorRole::brand : ColorRole::textMuted)
                           .pixmap(20, 20));
    f->editor->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: %1;"
                                            " font-size: %2pt; selection-background-color: %3; }")
                                 .arg(text)
                                 .arg(14 * scale)
                                 .arg(brand));
    setLabelColor(f->label, AppColors::textMutedOf());
    setLabelColor(f->error, AppColors::missedRedOf());
  }
  setLabelColor(title_, AppColors::textPrimaryOf());
  setLabelColor(subtitle_, AppColors::textMutedOf());
  const QString tool = QStringLiteral("QToolButton { color: %1; border: none; font-size: 15px; }").arg(muted);
  hostArrow_->setStyleSheet(tool);
  eye_->setStyleSheet(tool);
  eye_->setIcon(appIcon(eye_->isChecked() ? QStringLiteral("visibility_off_outlined") : QStringLiteral("visibility_outlined"),
                        ColorRole::textMuted));
  eye_->setToolTip(eye_->isChecked() ? texts().frameHidePassword() : texts().frameShowPassword());
  eye_->setAccessibleName(eye_->toolTip());
  // Each arg call fills the lowest marker still left, so the values must come in the order of
  // their numbers, not of their places in the text. Here brand fills %1, the lighter brand %2, the
  // font size %3 (15 at scale 1), the faded brand %4, the text colour %5 and the faded white %6.
  signIn_->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 12px;"
                     " font-size: %3pt; font-weight: 600; }"
                     "QPushButton:hover { background: %2; }"
                     "QPushButton:focus { border: 2px solid %5; }"
                     "QPushButton:disabled { background: %4; color: %6; }")
          .arg(brand, AppColors::brand().lighter(110).name())
          .arg(15 * scale)
          .arg(rgba(AppColors::withOpacity(AppColors::brand(), 0.45)), text,
               rgba(AppColors::withOpacity(Qt::white, 0.75))));
  // Disabled: hint-coloured text and icon on a dashed outline, so it reads as not usable.
  joinMeeting_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2;"
                                             " border-radius: 12px; font-size: %3pt; }"
                                             "QPushButton:focus { border: 2px solid %6; }"
                                             "QPushButton:disabled { color: %4; border: 1px dashed %5; }")
                                  .arg(text, rgba(AppColors::withOpacity(AppColors::textPrimaryOf(), 0.25)))
                                  .arg(14 * scale)
                                  .arg(rgba(AppColors::textHintOf()),
                                       rgba(AppColors::withOpacity(AppColors::textPrimaryOf(), 0.18)), brand));
  help_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: none; font-size: %2pt;"
                                      " padding: 6px 10px; border-radius: 8px; }"
                                      "QPushButton:focus { border: 2px solid %1; }"
                                      "QPushButton:disabled { color: %3; }")
                           .arg(brand)
                           .arg(12 * scale)
                           .arg(rgba(AppColors::textHintOf())));
  for (QWidget* w : {static_cast<QWidget*>(signIn_), static_cast<QWidget*>(joinMeeting_), static_cast<QWidget*>(help_)})
    drawsOwnFocusRing(w);
  // The icons of the disabled buttons fade with their text.
  joinMeeting_->setIcon(appIcon(QStringLiteral("videocam_outlined"), ColorRole::textPrimary));
  help_->setIcon(appIcon(QStringLiteral("help_outline"), ColorRole::brand));
}

void LoginScreen::applyGaps() {
  // Ultra-compact: 20 px above and below the form instead of 40.
  const bool compact = ultraCompact(services_);
  const int gap = compact ? 20 : 40;
  columnLayout_->setContentsMargins(0, gap, 0, gap);
  // The spacer item after the subtitle is the gap above the form.
  const int subtitleIndex = columnLayout_->indexOf(subtitle_);
  // The gap is found by its place right after the subtitle. Anything inserted between the two
  // would make this test fail, and the gap would then keep its old size.
  if (QLayoutItem* item = columnLayout_->itemAt(subtitleIndex + 1); item && item->spacerItem()) {
    item->spacerItem()->changeSize(0, gap, QSizePolicy::Minimum, QSizePolicy::Fixed);
  }
  const int logoHeight = compact ? 36 : 48;
  // The logo's height is given when it is made, so a new height needs a new widget; the comparison
  // avoids replacing it when the height already fits.
  if (logo_->sizeHint().height() != logoHeight) {
    auto* logo = new BrandedLogo(BrandedLogoKind::logo, std::nullopt, logoHeight);
    logo->setObjectName(QStringLiteral("loginLogo"));
    delete columnLayout_->replaceWidget(logo_, logo);  // the old logo's layout item is ours to free
    logo_->deleteLater();
    logo_ = logo;
  }
  // A layout does not notice changeSize on a spacer by itself; without this the old gap would stay
  // until something else caused a new layout.
  columnLayout_->invalidate();
}

// Brings a live screen up to date with language, theme and density. The texts go first, so the
// remove tooltip is current when the rows are made again. A hidden list can wait, as
// updateSuggestions builds its rows anew before showing it.
void LoginScreen::rebuild() {
  applyTexts();
  applyStyles();
  applyGaps();
  if (suggestions_->isVisible()) suggestions_->setHosts(suggestions_->hosts());
}

bool LoginScreen::validate() {
  bool ok = true;
  // Text made only of spaces counts as filled.
  for (Field* f : {&host_, &username_, &password_}) {
    const bool empty = f->editor->text().isEmpty();
    f->error->setVisible(empty);
    // Goes on after the first empty field so that all missing ones are marked together: with only
    // the host filled in, both username and password show their error.
    ok = ok && !empty;
  }
  return ok;
}

void LoginScreen::submit() {
  // Return in a field and a click on the button both end here. The test stops a second attempt
  // while one is running, or after a success while the shell is about to replace this screen.
  if (isBusy() || leaving_) return;
  suggestionsOpen_ = false;
  updateSuggestions();
  if (!validate()) return;
  // The outcome arrives through the controller's signals.
  QCoro::connect(controller_->login(host_.editor->text(), username_.editor->text(), password_.editor->text()), this,
                 [](const SignInOutcome&) {});
}

void LoginScreen::setBusy(bool busy) {
  signIn_->setEnabled(!busy);
  joinMeeting_->setEnabled(!busy);
  joinMeeting_->setEnabled(false);  // no guest join screen in this build (see constructor)
  // Showing the ring also starts its animation, and hiding it stops the timer, through its show
  // and hide events.
  ring_->setVisible(busy);
  signIn_->setText(busy ? QString() : texts().loginSignInButton());
}

void LoginScreen::onSavedHostsChanged(const QStringList& hosts) {
  // The first load puts the most recent host into an empty field.
  if (!hostsLoadedOnce_) {
    // Set even if the first list is empty. A host saved later is then not put into a field that
    // the user may have cleared on purpose.
    hostsLoadedOnce_ = true;
    if (!hosts.isEmpty() && host_.editor->text().isEmpty()) {
      host_.editor->setText(hosts.first());
      // The host is filled now: the focus moves on to the first empty field, unless the user
      // has started typing elsewhere.
      QWidget* focused = QApplication::focusWidget();
      // Someone typing a username keeps the focus: that field lies inside the screen and is not
      // the host field. With no focus at all, focus still on the host field or focus outside this
      // screen, it may move.
      if (!focused || focused == host_.editor || !isAncestorOf(focused)) {
        // Before the first show this is left to showEvent, which places the focus once the window
        // has settled.
        if (focusPlaced_) focusFirstEmptyField();
      }
    }
  }
  hostArrow_->setVisible(!hosts.isEmpty());
  applyTexts();
  updateSuggestions();
}

void LoginScreen::onSignedIn() {
  if (leaving_) return;
  // Blocks a second navigation if success is reported again, and keeps submit and the delayed
  // focus from acting on a screen that is going away.
  leaving_ = true;
  // After the current event: the screen may still be under construction, or not yet placed.
  QTimer::singleShot(0, this, [this] {
    Navigator* navigator = nullptr;
    // Takes the nearest navigator among the parents. A screen not placed in one yet falls back to
    // the root frame's.
    for (QWidget* w = parentWidget(); w && !navigator; w = w->parentWidget()) navigator = qobject_cast<Navigator*>(w);
    if (!navigator) navigator = RootFrame::navigator();
    if (!navigator) {
      log(QStringLiteral("Widget not mounted after SIP connect, aborting navigation"));
      return;
    }
    navigator->pushAndRemoveAll(new AppShell(services_));
  });
}

void LoginScreen::onSignInFailed(const SignInOutcome& outcome) {
  using Kind = SignInOutcome::Kind;
  switch (outcome.kind) {
    case Kind::refused:
    case Kind::linkExpired:
    case Kind::autoLoginFailed:
      // These messages are shown as they arrive, while the next two cases take their wording from
      // the translations.
      showSnack(outcome.message);
      break;
    case Kind::failed:
      showSnack(texts().loginError(outcome.message));
      break;
    case Kind::timedOut:
      showSnack(texts().loginTimedOut());
      break;
    case Kind::invalidForm:
      // The controller turned the form down, so the empty fields are marked in the form itself and
      // no message pops up.
      validate();
      break;
    case Kind::signedIn:
    // Neither outcome is an error to report: success has its own signal, and a dropped attempt
    // ends silently.
    case Kind::dropped:
      break;
  }
}

void LoginScreen::showSnack(const QString& text) {
  SnackBarHost* host = RootFrame::snackBarFor(this);
  // Without a place to show it, the message goes to the log so that it is not lost.
  if (!host) {
    log(QStringLiteral("No place for the message: %1").arg(text));
    return;
  }
  host->show(text, kSnackMs);
}

// Decides whether the list shows and with which hosts. Callers set suggestionsOpen_ and then call
// this, because the flag is only a wish: the host field must also have the focus, at least one
// host must match its text and no sign-in may be running.
void LoginScreen::updateSuggestions() {
  const QStringList hosts = controller_->hostSuggestions(host_.editor->text());
  const bool show = suggestionsOpen_ && host_.editor->hasFocus() && !hosts.isEmpty() && !isBusy();
  if (show) {
    // A visible list with the same hosts keeps its rows, so typing that does not change the
    // matches causes no rebuild. A hidden one is always rebuilt, as its colours may be out of
    // date.
    if (hosts != suggestions_->hosts() || !suggestions_->isVisible()) suggestions_->setHosts(hosts);
    suggestions_->show();
  } else {
    suggestions_->hide();
  }
}

void LoginScreen::fitTitle() {
  // Before the page has been given its size its width means nothing (the texts are applied as
  // it is made): its first resize fits the title.
  if (!testAttribute(Qt::WA_Resized)) return;
  // The compact window is 290 wide: the sides narrow to 16 there, and the title's type
  // shrinks until it fits on one line.
  const int side = width() < kNarrowWidth ? kNarrowSideMargin : kSideMargin;
  const QMargins m = pageRow_->contentsMargins();
  if (m.left() != side) pageRow_->setContentsMargins(side, m.top(), side, m.bottom());
  // The scroll bar's width is taken off even when no bar shows, so the title does not change size
  // as the bar comes and goes. At 290 px with sides of 16 and a bar of 14, for example, 290 - 32 -
  // 14 = 244 px are left.
  const int available = std::min(kMaxColumnWidth, std::max(0, width() - 2 * side - scroll_->verticalScrollBar()->sizeHint().width()));
  const double largest = kTitlePoints * AppTheme::textScale();
  QFont font = title_->font();
  // Measuring starts from the full size and not from the present one, so a title made smaller in a
  // narrow window grows back when the window widens.
  font.setPointSizeF(largest);
  const double widest = QFontMetricsF(font).horizontalAdvance(title_->text());
  if (widest > available && largest > kTitleMinPoints) {
    font.setPointSizeF(titlePointsToFit(title_->text(), font, available, largest, widest));
  }
  // Setting a font triggers a new layout, so it is done only when the size really changed.
  if (font != title_->font()) title_->setFont(font);
}

// Expects that the text does not fit at the largest size and that this size is above
// kTitleMinPoints, as fitTitle has checked. The font is a copy, so trying sizes on it leaves the
// caller's untouched.
double LoginScreen::titlePointsToFit(const QString& text, QFont font, double available, double largest, double widest) {
  // The largest size in half points below `largest` at which the text fits, or the first such
  // size at or under the smallest. Every size measured makes a font of its own (slow): the
  // width grows with the size, so the search starts at the size the full-size width points to
  // and moves a step or two from there.
  const auto size = [largest](int steps) { return largest - 0.5 * steps; };
  const auto fits = [&](int steps) {
    font.setPointSizeF(size(steps));
    return QFontMetricsF(font).horizontalAdvance(text) <= available;
  };
  // The number of half-point steps down to the smallest size. From 24 to 14 that is 20; from 23.8
  // it is 19.6, rounded up to 20, which ends at 13.8, just under the smallest. Taking off 1e-9
  // keeps rounding noise from turning an exact 20 into 21.
  const int most = std::max(1, int(std::ceil((largest - kTitleMinPoints) * 2 - 1e-9)));
  const double estimate = widest > 0 ? largest * available / widest : kTitleMinPoints;
  // With 24 points, 300 px of text and 240 px of room the estimate is 24 * 240 / 300 = 19.2
  // points, so the search starts at ceil(9.6) = 10 steps, or 19 points. At least one step is
  // taken, since the full size is known not to fit.
  int steps = std::clamp(int(std::ceil((largest - estimate) * 2 - 1e-9)), 1, most);
  if (!fits(steps)) {
    // Moves to smaller sizes until one fits or the last step is reached; that last size is
    // returned even if the text is still too wide.
    while (steps < most && !fits(++steps)) {
    }
  } else {
    while (steps > 1 && fits(steps - 1)) --steps;
  }
  return size(steps);
}

void LoginScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitTitle();
}

void LoginScreen::focusFirstEmptyField() {
  for (Field* f : {&host_, &username_, &password_}) {
    if (f->editor->text().isEmpty()) {
      f->editor->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
  // With all three fields filled the button takes the focus, so the keyboard can sign in at once.
  signIn_->setFocus(Qt::OtherFocusReason);
}

void LoginScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first show places the focus; when the window is hidden and shown again, the focus is
  // left where the user had it.
  if (focusPlaced_) return;
  focusPlaced_ = true;
  // After the show has settled (the window takes its focus first).
  QTimer::singleShot(0, this, [this] {
    // The fields are looked at when this runs, not when it is queued. If the saved hosts have
    // filled in the host by then, the focus goes straight to the username.
    if (!leaving_) focusFirstEmptyField();
  });
}

// Watches the three editors. Any change of focus restyles the fields, because the border and icon
// of the focused one take the brand colour; the host field's events also open and close the recent
// hosts.
bool LoginScreen::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) applyStyles();
  if (watched == host_.editor) {
    switch (event->type()) {
      case QEvent::FocusIn:
        suggestionsOpen_ = true;
        updateSuggestions();
        break;
      case QEvent::FocusOut:
        // Clicks on the rows do not come through here, as the rows take no focus, so a host can be
        // picked before the list closes.
        suggestionsOpen_ = false;
        updateSuggestions();
        break;
      case QEvent::KeyPress:
        // Escape is used up only when it closes a visible list; otherwise it goes on to whatever
        // else handles it.
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && suggestions_->isVisible()) {
          suggestionsOpen_ = false;
          updateSuggestions();
          return true;
        }
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tesmo
