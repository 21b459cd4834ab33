/*
 * Runs the dialer page around one string, number_. The keypad, the keyboard, a paste, the match
 * chip and prefill requests all change it, and refreshNumber then brings the display, the
 * backspace button, the watermark and the match line into step. handleCall dials it through the
 * SIP service, or recalls the last dialed number when it is empty. options_.active decides whether
 * the page takes keys, focus and prefill requests, and confirm_, the open question about a web
 * link, holds back the focus. Deferred callbacks reach the screen through guarded pointers, as it
 * can be replaced while they wait.
 */
#include "tesmo_desktop/features/dialer/screens/dialer_screen.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "platform/log.h"
#include "tesmo_desktop/core/alerting/audio_service.h"
#include "tesmo_desktop/core/desktop/key_binding_service.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/core/telephony/dial_prefix_service.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/telephony/softphone.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/branded_logo.h"
#include "tesmo_desktop/core/widgets/focus_ring.h"
#include "tesmo_desktop/core/widgets/glass_dialog.h"
#include "tesmo_desktop/features/aux_codes/widgets/aux_code_dropdown.h"
#include "tesmo_desktop/features/blf/services/blf_service.h"
#include "tesmo_desktop/features/call/widgets/call_parking_panel.h"
#include "tesmo_desktop/features/call/widgets/dialpad.h"
#include "tesmo_desktop/features/dialer/services/company_contact_lookup.h"
#include "tesmo_desktop/features/dialer/services/dialer_prefill_controller.h"
#include "tesmo_desktop/features/dialer/widgets/outbound_did_selector.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"

namespace tesmo {
namespace {
const platform::Logger log(QStringLiteral("DialerScreen"));
}  // namespace

// The green call button: a 60 circle with a white phone, darker while hovered, smaller while
// pressed, over a soft green shadow.
class DialCallButton : public QAbstractButton {
 public:
  static constexpr int kSize = 60;
  explicit DialCallButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("dialCallButton"));
    // Room around the circle for its shadow (6 down).
    setFixedSize(kSize + 16, kSize + 14);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    drawsOwnFocusRing(this);
    setAttribute(Qt::WA_Hover);
  }

 protected:
  // Only points within 30 of the circle's centre count as the button, so the widget's corners and
  // the shadow margin don't react.
  bool hitButton(const QPoint& pos) const override {
    return QLineF(pos, circle().center()).length() <= kSize / 2.0;
  }
  void enterEvent(QEnterEvent* e) override {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(e);
  }
  void leaveEvent(QEvent* e) override {
    hovered_ = false;
    // Drops the pressed state as well, so the circle is drawn at full size again once the pointer
    // has gone.
    setDown(false);
    update();
    QAbstractButton::leaveEvent(e);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor green = QColor::fromRgba(hovered_ ? 0xFF079455 : 0xFF17B26A);
    const QRectF c = circle();
    // Scaled about the centre: while pressed, the 60 circle is drawn 56.4 wide and stays in place.
    const double scale = isDown() ? 0.94 : 1.0;
    const QRectF body(c.center().x() - c.width() * scale / 2, c.center().y() - c.height() * scale / 2, c.width() * scale,
                      c.height() * scale);
    // The shadow: the green at 55 %, 6 down, blurred by stacked rings.
    p.setPen(Qt::NoPen);
    // Eight discs laid over each other, from 4 larger on each side down to 3 smaller. Each adds
    // about 5 % of the green (0.55 * 0.09), so the shadow is densest in the middle and fades at
    // the edge.
    for (int i = 0; i < 8; ++i) {
      const double grow = 8.0 - i - 4;  // spread -4, blur 16 spread over the rings
      p.setBrush(AppColors::withOpacity(green, 0.55 * 0.09));
      p.drawEllipse(body.translated(0, 6).adjusted(-grow, -grow, grow, grow));
    }
    p.setBrush(green);
    p.drawEllipse(body);
    paintAppIcon(p, QRectF(body.center().x() - 13, body.center().y() - 13, 26, 26), QStringLiteral("phone"), Qt::white);
    if (hasFocus()) paintFocusRing(p, body.adjusted(-2, -2, 2, 2), kSize / 2.0 + 2);
  }

 private:
  // In the 76 by 74 widget the circle covers x 8 to 68 and y 2 to 62. The lowest shadow ring ends
  // at 72 (62 + 6 + 4), still inside the widget. Hit test and painting share this rectangle.
  QRectF circle() const { return QRectF((width() - kSize) / 2.0, 2, kSize, kSize); }
  bool hovered_ = false;
};

// The backspace button: a 44 circle with the backspace icon; a long press clears the number.
class DialBackspaceButton : public QAbstractButton {
 public:
  static constexpr int kSize = 44;
  DialBackspaceButton(std::function<void()> onTap, std::function<void()> onLongPress, QWidget* parent)
      : QAbstractButton(parent), onTap_(std::move(onTap)), onLongPress_(std::move(onLongPress)) {
    setObjectName(QStringLiteral("dialBackspace"));
    setFixedSize(kSize, kSize);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    drawsOwnFocusRing(this);
    setAttribute(Qt::WA_Hover);
    longPress_.setSingleShot(true);
    longPress_.setInterval(DialpadKey::kLongPressMs);
    // Sets the flag before calling back, so the click that ends a long press can tell that the
    // press has already been used.
    connect(&longPress_, &QTimer::timeout, this, [this] {
      longPressed_ = true;
      if (onLongPress_) onLongPress_();
    });
    // Every press starts afresh: the flag from the last long press is cleared here, not on
    // release, because clicked comes after released and still has to read it.
    connect(this, &QAbstractButton::pressed, this, [this] {
      longPressed_ = false;
      longPress_.start();
    });
    // Dragging off the button also emits released, so a press that has left the circle never turns
    // into a long press.
    connect(this, &QAbstractButton::released, this, [this] { longPress_.stop(); });
    // A short tap removes one character. After a long press the number is already cleared and the
    // click does nothing.
    connect(this, &QAbstractButton::clicked, this, [this] {
      if (!longPressed_ && onTap_) onTap_();
    });
  }

 protected:
  void enterEvent(QEnterEvent* e) override {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(e);
  }
  void leaveEvent(QEvent* e) override {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(e);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(hovered_ ? AppColors::dialKeyHoverOf() : QColor(Qt::transparent));
    p.drawEllipse(QRectF(rect()));
    paintAppIcon(p, QRectF(12, 12, 20, 20), QStringLiteral("backspace_outlined"),
                 hovered_ ? AppColors::textPrimaryOf() : AppColors::textMutedOf());
    if (hasFocus()) paintFocusRing(p, rect(), kSize / 2.0);
  }

 private:
  std::function<void()> onTap_;
  std::function<void()> onLongPress_;
  QTimer longPress_;
  bool longPressed_ = false;
  bool hovered_ = false;
};

namespace {

// The call controls, on the keypad's own columns: an empty cell, the call button under "0"
// and the backspace button under "#".
class CallControlsRow : public QWidget {
 public:
  // Takes both buttons over as children and places them by hand, since they must follow the
  // keypad's columns and not a layout of their own.
  CallControlsRow(bool ultraCompact, QWidget* call, QWidget* backspace, QWidget* parent)
      : QWidget(parent), ultraCompact_(ultraCompact), call_(call), backspace_(backspace) {
    call->setParent(this);
    backspace->setParent(this);
    setFixedHeight(DialCallButton::kSize + 14);
  }

 protected:
  // The metrics come from the same source as the keypad's and must be asked with the same compact
  // flag, or the columns drift apart. With keys of 70 and gaps of 20 in a width of 300, the row is
  // 250 wide and starts at 25; the middle column centres on 150 and the right one on 240.
  void resizeEvent(QResizeEvent*) override {
    const DialpadMetrics m = DialpadMetrics::of(ultraCompact_, double(width()));
    const double key = m.keySize;
    const double rowWidth = 3 * key + 2 * m.columnGap;
    // A row wider than the widget starts at the left edge instead of at a negative position.
    const double left = std::max(0.0, (width() - rowWidth) / 2);
    const double middle = left + key + m.columnGap + key / 2;
    const double right = left + 2 * (key + m.columnGap) + key / 2;
    call_->move(int(middle - call_->width() / 2.0), 0);
    // Lines up the two circles: the backspace button sits at y 10 (2 + (60 - 44) / 2), so its
    // centre is at 32, the same as the call circle's.
    backspace_->move(int(right - backspace_->width() / 2.0), 2 + (DialCallButton::kSize - backspace_->height()) / 2);
  }

 private:
  bool ultraCompact_;
  QWidget* call_;
  QWidget* backspace_;
};

// The branded logo as a faint watermark where the number goes; it gives way to the number (and
// to a dial prefix) so that the two are never drawn over each other.
class LogoAndNumber : public QWidget {
 public:
  static constexpr int kLogoHeight = 110;
  explicit LogoAndNumber(QWidget* parent) : QWidget(parent) {
    // 110 high where there is room; a short rail gives up some of the watermark first.
    setMinimumHeight(56);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  }
  QSize sizeHint() const override { return {200, kLogoHeight}; }
  // Takes a new display in; the caller has to dispose of the one before. The explicit show is
  // needed because a child added to a visible parent stays hidden otherwise.
  void setDisplay(QWidget* display) {
    display_ = display;
    display->setParent(this);
    display->show();
    place();
  }
  void setWatermarkShown(bool shown) {
    // Remembered as well as applied, because place() may build a new logo later and has to give it
    // the same visibility.
    watermarkShown_ = shown;
    if (logo_) logo_->setVisible(shown);
  }
  QWidget* watermark() const { return logo_; }

 protected:
  void resizeEvent(QResizeEvent*) override { place(); }

 private:
  // The tightest of three limits sets the logo's height: at 320 by 90 they are 110, 90 and 100, so
  // it is 90; at 200 by 110 the width allows only 62. The floor of 16 covers a widget that has no
  // real size yet.
  void place() {
    // The watermark at 110 high, smaller when the width or the height has no room for it.
    const int logoHeight = std::max(16, std::min({kLogoHeight, height(), int(width() / 3.2)}));
    // The logo gets its height when it is built, so another height means a new one. A resize that
    // leaves the height alone only moves it.
    if (!logo_ || logo_->height() != logoHeight) {
      delete logo_;
      logo_ = new BrandedLogo(BrandedLogoKind::logo, std::nullopt, logoHeight, 0.1, this);
      logo_->setAttribute(Qt::WA_TransparentForMouseEvents);
      logo_->setObjectName(QStringLiteral("dialerWatermark"));
      logo_->setVisible(watermarkShown_);
      // A new child is stacked on top, so the logo is sent behind the number.
      logo_->lower();
    }
    const QSize logo = logo_->sizeHint();
    logo_->setGeometry((width() - logo.width()) / 2, (height() - logo.height()) / 2, logo.width(), logo.height());
    if (display_) {
      // The display spans the full width at its own preferred height, centred on the same middle
      // as the logo.
      const int h = display_->sizeHint().height();
      display_->setGeometry(0, (height() - h) / 2, width(), h);
      display_->raise();
    }
  }
  BrandedLogo* logo_ = nullptr;
  // Guarded, because the screen owns the exchange of displays and deletes the old one.
  QPointer<QWidget> display_;
  bool watermarkShown_ = true;
};

const QColor kBrand = QColor::fromRgba(0xFF359DD9);

// Exactly one character out of 0 to 9, "*", "#" and "+". The limit of 128 is needed because
// isDigit also accepts the digits of other scripts, such as U+0663. An empty text, as from a bare
// Shift, fails on its size before at(0) is read.
bool isDialKey(const QString& text) {
  return text.size() == 1 && (text.at(0).isDigit() || text == QLatin1String("*") || text == QLatin1String("#") ||
                              text == QLatin1String("+")) &&
         text.at(0).unicode() < 128;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The screen
// ---------------------------------------------------------------------------------------

DialerScreen::DialerScreen(const AppServices& services, DialerPrefillController* prefill, Options options, QWidget* parent)
    : QWidget(parent), services_(services), prefill_(prefill), options_(options) {
  setObjectName(QStringLiteral("dialerScreen"));
  // The screen itself holds the keyboard focus and gets the digits in keyPressEvent; the number
  // display is not a precondition for typing.
  setFocusPolicy(Qt::StrongFocus);
  // Shared with the keypad below: a digit typed on the keyboard is pushed here so that its key
  // lights up.
  flashes_ = new KeyHighlights(this);
  QPointer<SipStatusSource> status(services.sip);
  lookup_ = new CompanyContactLookup(
      [status]() { return status ? status->domain() : QString(); }, {}, nullptr, this);
  // Directory results may come after the digits were typed, so the current number is matched again
  // when they change.
  connect(lookup_, &CompanyContactLookup::resultsChanged, this, &DialerScreen::rebuildMatchLine);

  const bool compact = ultraCompact();
  // The page scrolls rather than overlaps when the window is too short for it (a banner above).
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("dialerScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  // Makes the content fill the viewport, which gives the stretches below some height to share out.
  // Without it the column would stay at its preferred size.
  scroll->setWidgetResizable(true);
  // A scroll area accepts focus by default and would then take keys meant for the dialer.
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  scroll->setWidget(content);
  outer->addWidget(scroll);
  auto* column = new QVBoxLayout(content);
  const int top = options.embedded ? 16 : (compact ? 12 : 24);
  column->setContentsMargins(16, top, 16, 0);
  column->setSpacing(0);

  // Park slots. A parked call can be brought back only while no call is current, so the slots
  // are read again at every change of a call (a slot parked during a call is offered at its end).
  QPointer<CallEventSource> calls(services.sip);
  auto* parking = new CallParkingPanel(services.socket, QString(), [calls] { return calls && calls->hasCurrentCall(); }, this);
  if (calls) connect(calls, &CallEventSource::callEvent, parking, &CallParkingPanel::rebuild);
  if (!options.embedded) column->addSpacing(8);
  column->addWidget(parking);

  // Caller ID and the agent's status, side by side.
  column->addSpacing(8);
  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  header->addWidget(new OutboundDidSelector(services.outboundDids, this), 1);
  auto* pill = new AuxCodeDropdown(services.auxCodes, services.callProfiles, this);
  // The status takes the width of its name; the caller ID (cut with "…" when narrow) the rest.
  pill->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  header->addWidget(pill, 0);
  column->addLayout(header);

  numberBox_ = new LogoAndNumber(this);
  chip_ = new DialedMatchChip(this);
  // Tapping the chip only fills the number in; the user still has to press call.
  connect(chip_, &DialedMatchChip::tapped, this, &DialerScreen::setNumber);
  auto* matchLine = new QWidget(this);
  matchLine->setObjectName(QStringLiteral("dialerMatchLine"));
  // The line keeps its height while the chip is hidden, so the keypad doesn't jump when a match
  // appears or goes.
  matchLine->setFixedHeight(22);
  auto* matchRow = new QHBoxLayout(matchLine);
  matchRow->setContentsMargins(0, 0, 0, 0);
  matchRow->addWidget(chip_, 0, Qt::AlignCenter);

  QPointer<DialerScreen> self(this);
  // The first callback types the key it is given; the second types "+", which has no key of its
  // own and shares "0".
  dialpad_ = new Dialpad([this](const QString& key) { handleKeyPress(key); }, flashes_, compact,
                         [this] { handleKeyPress(QStringLiteral("+")); }, nullptr, this);
  call_ = new DialCallButton(this);
  connect(call_, &QAbstractButton::clicked, this, &DialerScreen::handleCall);
  backspace_ = new DialBackspaceButton([this] { handleBackspace(); }, [this] { handleBackspaceLongPress(); }, this);
  controls_ = new CallControlsRow(compact, call_, backspace_, this);

  if (options.embedded) {
    // The space above the number gives way first when the rail is short.
    column->addItem(new QSpacerItem(0, 24, QSizePolicy::Minimum, QSizePolicy::Preferred));
    column->addWidget(numberBox_);
    column->addSpacing(2);
    column->addWidget(matchLine);
    column->addSpacing(14);
    column->addWidget(dialpad_);
    column->addSpacing(10);
    column->addWidget(controls_);
    // All spare height collects at the bottom, so the embedded dialer stays at the top of its
    // rail.
    column->addStretch(1);
  } else {
    column->addStretch(1);
    column->addWidget(numberBox_);
    column->addWidget(matchLine);
    column->addSpacing(compact ? 6 : 12);
    column->addWidget(dialpad_);
    column->addWidget(controls_);
    column->addSpacing(8);
    // With space reserved, the stretch above is the only one and pushes the dialer down to just
    // above the reserved 56 or 88. Otherwise an equal stretch below centres it.
    if (options.reserveBottomSpace) {
      column->addSpacing(compact ? 56 : 88);
    } else {
      column->addStretch(1);
    }
  }

  // Has to come after the number box, the chip, the lookup and the buttons exist, since these two
  // calls use all of them without checking.
  buildNumberDisplay();
  refreshNumber();
  // The match line is rebuilt too, because the chip's tooltip and its "Ext" text are translated.
  followLanguage(this, [this](const AppLocalizations&) {
    call_->setToolTip(AppLocalizations::of(this).dialLinkConfirmCall());
    call_->setAccessibleName(call_->toolTip());
    rebuildMatchLine();
  });

  // The prefix is part of the number display, so a change rebuilds that; a change in the extension
  // list touches only the match line.
  if (services.dialPrefix) connect(services.dialPrefix, &DialPrefixService::changed, this, &DialerScreen::rebuild);
  if (services.blf) connect(services.blf, &BlfService::changed, this, &DialerScreen::rebuildMatchLine);
  if (prefill) connect(prefill, &DialerPrefillController::changed, this, &DialerScreen::onPrefillRequested);
  connect(qApp, &QApplication::focusChanged, this, &DialerScreen::onGlobalFocusChanged);
  // An application-wide filter, so that digits typed while another control on the page has the
  // focus still reach the number.
  qApp->installEventFilter(this);
  // The display gets its text colour when it is built, so a new theme means a new display.
  onThemeApplied(this, [this] { rebuild(); });
  // After the first frame: the focus, and a request that waited for a dialer.
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    if (self->options_.active) self->requestFocus();
    self->applyPrefill();
  });
}

DialerScreen::~DialerScreen() {
  // Both ties to the application are cut before the members go. The child widgets are deleted
  // later, in the base destructor, and the focus changes this can cause must not call into a
  // dialer that is half destroyed.
  qApp->removeEventFilter(this);
  disconnect(qApp, &QApplication::focusChanged, this, nullptr);
  // A confirmation still asking stays open when its dialer goes (the window laid out anew
  // under it): it belongs to the window, and a yes dials through the dialer that follows.
}

// Without a theme service the normal size applies. The keypad and the margins take this once, at
// construction; the number display asks again at each rebuild.
bool DialerScreen::ultraCompact() const { return services_.theme && services_.theme->isUltraCompact(); }

QWidget* DialerScreen::callButton() const { return call_; }
QWidget* DialerScreen::backspaceButton() const { return backspace_; }

// Replaces the number display, whose prefix, font size and colour are fixed when it is created.
// The digits live in number_, not in the widget, so they survive the exchange.
void DialerScreen::buildNumberDisplay() {
  if (display_) {
    // Hidden at once, because deleteLater leaves the old display alive until the event loop runs
    // and the two would show together.
    display_->hide();
    display_->deleteLater();
  }
  const QString prefix = services_.dialPrefix ? services_.dialPrefix->prefix() : QString();
  QPointer<DialerScreen> self(this);
  display_ = new DialerNumberDisplay(
      [self](const QString& number) {
        if (self) self->setNumber(number);
      },
      services_.audio,
      [self] {
        if (self) self->handleBackspaceLongPress();
      },
      ultraCompact() ? 24 : 28, AppColors::textPrimaryOf(), QFont::DemiBold, prefix);
  display_->setObjectName(QStringLiteral("dialerNumber"));
  static_cast<LogoAndNumber*>(numberBox_)->setDisplay(display_);
  display_->setNumber(number_);
}

// refreshNumber is needed as well: when a prefix has just appeared or gone, the watermark must
// change although the number did not.
void DialerScreen::rebuild() {
  buildNumberDisplay();
  refreshNumber();
  update();
}

// Must follow every change of number_. With nothing typed the backspace button is hidden, and the
// watermark shows only if there is no dial prefix either.
void DialerScreen::refreshNumber() {
  if (display_) display_->setNumber(number_);
  backspace_->setVisible(!number_.isEmpty());
  const QString prefix = services_.dialPrefix ? services_.dialPrefix->prefix() : QString();
  static_cast<LogoAndNumber*>(numberBox_)->setWatermarkShown(number_.isEmpty() && prefix.isEmpty());
  rebuildMatchLine();
}

// Extensions come first, and the directory lookup is asked only if none fits. So "201" offers
// extension 2010 even when a contact has exactly 201 as a number.
void DialerScreen::rebuildMatchLine() {
  std::optional<DialedMatch> match;
  if (services_.blf) match = matchDialedNumber(number_, services_.blf->extensionDirectory());
  if (!match) match = lookup_->match(number_);
  match_ = match;
  chip_->setMatch(match);
}

// While the dialer is inactive applyPrefill leaves requests pending, so activation is the moment
// to pick one up. Going inactive gives up only the dialer's own focus and leaves that of other
// controls alone.
void DialerScreen::setActive(bool active) {
  if (options_.active == active) return;
  options_.active = active;
  if (active) {
    requestFocus();
    applyPrefill();
  } else if (hasFocus()) {
    clearFocus();
  }
}

void DialerScreen::setNumber(const QString& number) {
  // An unchanged number stops here, which also ends any echo if the display reports back a number
  // it was just given.
  if (number_ == number) return;
  number_ = number;
  refreshNumber();
}

// Does one of two things: dials what is typed, or, with nothing typed, puts the last dialed number
// back for a second press to dial. The typed number is not cleared here.
void DialerScreen::handleCall() {
  SipService* sip = services_.sipService;
  if (!number_.isEmpty()) {
    if (!sip) return;
    // Kept as typed; the prefix is applied again at every dial.
    sip->lastDialedNumber = number_;
    if (!sip->isConnectedToServer()) {
      // Signed out of SIP (or never connected): the softphone places nothing and says
      // nothing, so the dialer tells the user through the softphone's failure stream.
      log(QStringLiteral("not dialing: no SIP connection"));
      Q_EMIT sip->dialFailure(SipService::kNoConnectionText);
      return;
    }
    // The prefix goes only into this local value; number_ and lastDialedNumber stay without it, or
    // recalling a number would prefix it twice.
    const QString target = services_.dialPrefix ? services_.dialPrefix->apply(number_) : number_;
    log(QStringLiteral("dialing ") + target);
    sip->makeCall(target);
    return;
  }
  // Nothing happens on an empty number if there is no SIP service or nothing was dialed before.
  if (sip && !sip->lastDialedNumber.isEmpty()) setNumber(sip->lastDialedNumber);
}

// Adds the key as it is, with no check, so callers must pass only dial keys. sound is false for
// the repeats of a held key: the digits go on, the tone plays once.
void DialerScreen::handleKeyPress(const QString& key, bool sound) {
  if (sound && services_.audio) services_.audio->playDtmf(key);
  number_ += key;
  refreshNumber();
}

void DialerScreen::handleBackspace() {
  if (number_.isEmpty()) return;
  // Removes one character, a "+" included.
  number_.chop(1);
  refreshNumber();
}

void DialerScreen::handleBackspaceLongPress() {
  if (number_.isEmpty()) return;
  number_.clear();
  refreshNumber();
}

// The shortcuts are tested before the plain text, and whatever the dialer has no use for goes to
// the base class, so the parents still get it.
void DialerScreen::keyPressEvent(QKeyEvent* event) {
  // An inactive dialer (another page, or a call view over it) takes no keys.
  if (!options_.active) {
    QWidget::keyPressEvent(event);
    return;
  }
  QPointer<DialerScreen> self(this);
  if (DialerHelper::isPasteShortcut(event)) {
    // The number may be delivered through the callback after this handler has returned, hence the
    // guarded pointer.
    DialerHelper::handlePaste(services_.audio, number_, [self](const QString& number) {
      if (self) self->setNumber(number);
    });
    return;
  }
  if (DialerHelper::isCopyShortcut(event)) {
    DialerHelper::handleCopy(this, number_);
    return;
  }
  // Enter works like the call button, including the recall of the last number when nothing is
  // typed.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    handleCall();
    return;
  }
  if (event->key() == Qt::Key_Backspace) {
    handleBackspace();
    return;
  }
  const QString text = event->text();
  if (isDialKey(text)) {
    handleKeyPress(text, !event->isAutoRepeat());
    // "+" lives on the "0" key, so that is the key to light up.
    flashes_->push(text == QLatin1String("+") ? QStringLiteral("0") : text);
    return;
  }
  QWidget::keyPressEvent(event);
}

// Decides whether a press meant for another control belongs to the dialer. With the focus already
// here the answer is no, and the press goes on to keyPressEvent, which also handles auto-repeat.
// The tests run from cheap state checks to the lookup of key bindings.
bool DialerScreen::takesTypedKey(QObject* watched, const QKeyEvent* event) const {
  // Each press reaches the window first, then the focused widget: only the window's delivery
  // counts, and a press the dialer takes never reaches the focused control too.
  if (!options_.active || !isVisible() || hasFocus() || confirm_ || event->isAutoRepeat()) return false;
  if (!window() || watched != static_cast<QObject*>(window()->windowHandle())) return false;
  // Shift is let through, as many keyboard layouts need it for "*", "#" and "+".
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  if (!isDialKey(event->text())) return false;
  // An open menu or modal window keeps its keys, and so does a text field, where a digit is
  // ordinary input.
  if (QApplication::activePopupWidget() || QApplication::activeModalWidget()) return false;
  if (KeyBindingEventFilter::textInputHasFocus()) return false;
  if (services_.keyBindings) {
    // A sheet or dialog over the page, or a key the user bound to an action, is not the dialer's.
    if (services_.keyBindings->isModalOpen()) return false;
    // A press with no logical key can't be bound to an action, so it stays with the dialer.
    const auto key = logicalKeyFromQt(event->key(), event->modifiers());
    if (key && services_.keyBindings->actionFor(*key, extractPressedModifiers(event->modifiers()))) return false;
  }
  return true;
}

// Sees every event of the application, so it first discards all but key presses delivered to a
// window.
bool DialerScreen::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !watched->isWindowType()) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  if (!takesTypedKey(watched, key)) return false;
  // Taking the focus here means the digits that follow arrive through keyPressEvent. This first
  // one is entered directly, as it would otherwise be lost.
  requestFocus();
  const QString text = key->text();
  handleKeyPress(text, true);
  flashes_->push(text == QLatin1String("+") ? QStringLiteral("0") : text);
  // Swallows the press, so the control that had the focus, a button for instance, doesn't react to
  // it too.
  return true;
}

void DialerScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A focus request made while the page was hidden was refused by requestFocus, so it is repeated
  // when the page shows.
  if (options_.active) requestFocus();
}

void DialerScreen::requestFocus() {
  // A confirmation, sheet or dialog over the page keeps the keyboard.
  if (!isVisible() || confirm_ || GlassModal::openIn(window())) return;
  setFocus(Qt::OtherFocusReason);
}

void DialerScreen::onGlobalFocusChanged(QWidget* old, QWidget* now) {
  if (!options_.active || !isVisible() || hasFocus() || confirm_ || GlassModal::openIn(window())) return;
  // Focus fell back to no control because the control that had it went away (a dialog or a
  // sheet closed, a field was hidden): take it back, so that digits typed anywhere on the
  // dialer page reach the dialer. A control that merely lost focus (another window, a
  // screenshot) is left alone.
  if (now && now != window() && !now->isAncestorOf(this)) return;
  // A previous control that is still visible lost the focus but did not go away.
  if (old && old->isVisible()) return;
  // With no focus widget at all, the focus may have gone to another window; it is taken back only
  // while this one is active.
  if (now == nullptr && QApplication::activeWindow() != window()) return;
  QPointer<DialerScreen> self(this);
  // Waits one turn of the event loop, since a closing dialog may still hand the focus to some
  // control. It is then claimed only if nobody has it, or just a container of the dialer or the
  // window itself.
  QTimer::singleShot(0, this, [self] {
    if (self && !self->hasFocus() && (!QApplication::focusWidget() || QApplication::focusWidget()->isAncestorOf(self) ||
                                      QApplication::focusWidget() == self->window())) {
      self->requestFocus();
    }
  });
}

// Several changes in one turn of the event loop lead to a single applyPrefill. The flag is cleared
// before that call, so a request made while it runs is scheduled again.
void DialerScreen::onPrefillRequested() {
  if (prefillScheduled_) return;
  prefillScheduled_ = true;
  QPointer<DialerScreen> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    self->prefillScheduled_ = false;
    self->applyPrefill();
  });
}

// Applies a waiting request at most once. It then ends in one of three ways: the number just
// stands there, the user is asked first, or it is dialed at once.
void DialerScreen::applyPrefill() {
  if (!options_.active || !prefill_ || !prefill_->pending()) return;
  // A copy, because consuming the request may remove the pending one while its fields are still
  // needed below.
  const DialerPrefillRequest request = *prefill_->pending();
  // False means the request with this id could not be claimed, so this dialer leaves the number
  // alone.
  if (!prefill_->consume(request.id)) return;
  setNumber(request.number);
  if (!request.autoDial) return;
  if (request.confirm) {
    confirmWebLinkDial(request.number);
  } else {
    handleCall();
  }
}

// Asks before dialing a number that came from a link. The number is already in the dialer by then,
// so a refusal leaves it there undialed.
void DialerScreen::confirmWebLinkDial(const QString& number) {
  // A newer link replaces the question that is still open, so two are never asked together.
  if (confirm_) confirm_->reject();
  if (!window()) return;
  const AppLocalizations& l10n = AppLocalizations::of(this);
  auto* cancel = new QPushButton(l10n.commonCancel());
  cancel->setObjectName(QStringLiteral("dialLinkCancel"));
  cancel->setMinimumSize(88, 48);
  cancel->setFlat(true);
  cancel->setCursor(Qt::PointingHandCursor);
  cancel->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; font-weight: 600; padding: 0 16px; }")
                            .arg(kBrand.name()));
  auto* call = new QPushButton(l10n.dialLinkConfirmCall());
  call->setObjectName(QStringLiteral("dialLinkCall"));
  call->setMinimumSize(88, 48);
  call->setCursor(Qt::PointingHandCursor);
  // Makes Enter answer yes; the focus set after opening goes to the same button.
  call->setDefault(true);
  call->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 12px; "
                                     "font-weight: 600; padding: 0 20px; } QPushButton:focus { border: 2px solid %2; }")
                          .arg(kBrand.name(), kBrand.darker(140).name()));
  drawsOwnFocusRing(call);
  auto* alert = new GlassAlertDialog(window(), l10n.dialLinkConfirmTitle(number), l10n.dialLinkConfirmBody(),
                                     {cancel, call}, 420);
  alert->setObjectName(QStringLiteral("dialLinkConfirm"));
  confirm_ = alert;
  connect(cancel, &QPushButton::clicked, alert, &GlassModal::reject);
  connect(call, &QPushButton::clicked, alert, &GlassModal::accept);
  QPointer<DialerScreen> self(this);
  QPointer<DialerPrefillController> prefill(prefill_);
  // The dialog itself is the context object, not the screen. With the screen as context the
  // connection would end with it, and an answer given after the dialer was replaced would be lost.
  connect(alert, &GlassModal::finished, alert, [self, prefill, alert, number](int result) {
    alert->deleteLater();
    if (self) {
      // Cleared before the focus request, which does nothing while confirm_ is set.
      self->confirm_ = nullptr;
      self->requestFocus();
      // Dials number_, which applyPrefill set before asking, by the same path as the call button:
      // the dial prefix and the connection check apply here too.
      if (result == GlassModal::Accepted) self->handleCall();
      return;
    }
    // The dialer that asked was replaced while the question was open (the window laid out
    // anew): the confirmed number goes to the dialer that took its place, to be dialled there.
    if (result == GlassModal::Accepted && prefill) prefill->request(number, true, false);
  });
  // Returns without waiting for the answer, which arrives through finished.
  alert->open();
  call->setFocus(Qt::OtherFocusReason);
  log(QStringLiteral("asking \"%1\"").arg(l10n.dialLinkConfirmTitle(number)));
}

// ---------------------------------------------------------------------------------------
// The match chip
// ---------------------------------------------------------------------------------------

DialedMatchChip::DialedMatchChip(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("dialedMatchChip"));
  setAttribute(Qt::WA_Hover);
  setFixedHeight(22);
  // Stays hidden until setMatch brings a match.
  hide();
}

// Brings everything that depends on the match up to date at once: visibility, cursor, tooltip,
// accessible name and size. An empty match hides the chip.
void DialedMatchChip::setMatch(const std::optional<DialedMatch>& match) {
  match_ = match;
  setVisible(match.has_value());
  setCursor(isClickable() ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // The number is read only behind isClickable(), which therefore must not hold without a match.
  setToolTip(isClickable() && AppLocalizationsScope::find(this) ? AppLocalizations::of(this).dialerMatchUse(match->number)
                                                                : QString());
  setAccessibleName(match ? match->name + QStringLiteral(" ") + secondaryText() : QString());
  // The preferred width depends on the text, so the layout has to ask for it again.
  updateGeometry();
  update();
}

// What stands after the name: the extension for a colleague, the company for an exact contact,
// whose number is already on the display, and the full number for a contact matched by prefix, so
// the user sees what a tap would fill in.
QString DialedMatchChip::secondaryText() const {
  if (!match_) return {};
  if (match_->kind == DialedMatchKind::extension) {
    // Falls back to plain English when no localizations are found above the widget.
    return AppLocalizationsScope::find(this) ? AppLocalizations::of(this).dialerMatchExt(match_->number)
                                             : QStringLiteral("Ext ") + match_->number;
  }
  return match_->exact ? match_->company : match_->number;
}

namespace {
const QString kSeparator = QStringLiteral("  \u00B7  ");

QFont chipFont(const QFont& base, QFont::Weight weight) {
  QFont f = base;
  // 12.5 is rounded after scaling: 13 at a scale of 1, 15 at 1.2. Measuring and painting both use
  // this font, so their widths agree.
  f.setPixelSize(int(std::lround(12.5 * AppTheme::textScale())));
  f.setWeight(weight);
  return f;
}
}  // namespace

// The text plus 8 of padding on each side, at most the parent's width. A text 140 wide asks for
// 156, but gets 120 in a parent of 120, where painting then cuts it. The floor of 40 covers a
// parent not laid out yet.
QSize DialedMatchChip::sizeHint() const {
  if (!match_) return {0, 22};
  const QFontMetrics bold(chipFont(font(), QFont::DemiBold));
  const QFontMetrics normal(chipFont(font(), QFont::Medium));
  const QString second = secondaryText();
  int w = bold.horizontalAdvance(match_->name);
  if (!second.isEmpty()) w += normal.horizontalAdvance(kSeparator + second);
  const int maxWidth = parentWidget() ? parentWidget()->width() : 260;
  return {std::min(w + 16, std::max(40, maxWidth)), 22};
}

// One pixel less at top and bottom: 20 high in the 22 of the chip, with round ends of radius 10.
QRectF DialedMatchChip::capsule() const { return QRectF(rect()).adjusted(0, 1, 0, -1); }

void DialedMatchChip::paintEvent(QPaintEvent*) {
  if (!match_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Only a prefix match gets the capsule, which marks it as an offer; an exact match is plain
  // text.
  if (!match_->exact) {
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::withOpacity(kBrand, hovered_ ? 0.14 : 0.08));
    p.drawRoundedRect(capsule(), capsule().height() / 2, capsule().height() / 2);
  }
  const QColor base = AppColors::dialSubTextOf();
  const QFont bold = chipFont(font(), QFont::DemiBold);
  const QFont normal = chipFont(font(), QFont::Medium);
  const QString second = secondaryText();
  // The name is served first and the second text gets what is left. In a chip 156 wide, a name of
  // 80 ends at x 88; a separator of 12 moves that to 100, and 48 remain up to the right padding.
  double x = 8;
  const double room = width() - 16;
  const QFontMetricsF bm(bold);
  const QString name = bm.elidedText(match_->name, Qt::ElideRight, room);
  p.setFont(bold);
  p.setPen(AppColors::textPrimaryOf());
  p.drawText(QRectF(x, 0, room, height()), Qt::AlignLeft | Qt::AlignVCenter, name);
  x += bm.horizontalAdvance(name);
  // A name that fills the whole room leaves no place for the separator and the second text, so
  // both are dropped.
  if (!second.isEmpty() && x < width() - 8) {
    const QFontMetricsF nm(normal);
    p.setFont(normal);
    p.setPen(AppColors::withOpacity(base, 0.6));
    p.drawText(QRectF(x, 0, width() - 8 - x, height()), Qt::AlignLeft | Qt::AlignVCenter, kSeparator);
    x += nm.horizontalAdvance(kSeparator);
    p.setPen(base);
    // The separator may have pushed x past the right padding, so the width is kept from going
    // negative.
    p.drawText(QRectF(x, 0, std::max(0.0, width() - 8 - x), height()), Qt::AlignLeft | Qt::AlignVCenter,
               nm.elidedText(second, Qt::ElideRight, std::max(0.0, width() - 8 - x)));
  }
}

void DialedMatchChip::enterEvent(QEnterEvent* event) {
  // A chip that can't be tapped doesn't light up under the pointer.
  hovered_ = isClickable();
  update();
  QWidget::enterEvent(event);
}

void DialedMatchChip::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QWidget::leaveEvent(event);
}

void DialedMatchChip::mouseReleaseEvent(QMouseEvent* event) {
  // A release outside the chip, after dragging off it, is not a tap. The connected setNumber sets
  // this chip's match anew before the signal returns, so match_ may be another one afterwards.
  if (isClickable() && rect().contains(event->position().toPoint())) Q_EMIT tapped(match_->number);
  QWidget::mouseReleaseEvent(event);
}

}  // namespace tesmo
