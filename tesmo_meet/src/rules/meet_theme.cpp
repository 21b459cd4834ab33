/*
 * Builds Qt palettes and style sheets from two fixed colour sets and applies them to parts of the
 * widget tree. A scope made by wrap records its mode in a dynamic property, and MeetTheme::colors
 * walks up the parents until it finds one. MeetPresentation is found by a similar walk, by type
 * instead of property, and carries the host's options. Both lookups have a fallback for widgets
 * outside a scope. The built-in themes and default lobby options are created on first use and then
 * shared.
 */
#include "tesmo_meet/src/rules/meet_theme.h"

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QVBoxLayout>
#include <cmath>

namespace tesmo::meet {
namespace {

// Links MeetThemeScope::apply, which writes the mode as an int, to MeetTheme::colors, which reads
// it back.
const char* const kModeProperty = "tesmoMeetThemeMode";
constexpr QRgb kErrorRed = 0xFFF44336;

// Writes alpha as 0 to 255, not as a fraction: 0xFF12214D becomes "rgba(18, 33, 77, 255)".
QString css(QRgb rgb) {
  const QColor c = QColor::fromRgba(rgb);
  return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Replaces the colour's alpha instead of scaling it: an opacity of 0.35 gives 89 (89.25 rounded),
// whatever the alpha was before.
QRgb withAlpha(QRgb rgb, double opacity) {
  return qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), static_cast<int>(std::lround(opacity * 255.0)));
}

// Mixes each channel, alpha included, and rounds: 0 and 255 at 0.5 give 128. t has to lie between
// 0 and 1, as it isn't clamped and qRgba keeps only the low eight bits of a channel.
QRgb blend(QRgb a, QRgb b, double t) {
  const auto mix = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
  return qRgba(mix(qRed(a), qRed(b)), mix(qGreen(a), qGreen(b)), mix(qBlue(a), qBlue(b)), mix(qAlpha(a), qAlpha(b)));
}

bool ambientIsDark() {
  return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

// Holds one child in a meeting theme; follows the application palette when no brightness
// was given.
class MeetThemeScope : public QWidget {
 public:
  MeetThemeScope(QWidget* child, std::optional<MeetThemeMode> brightness, QWidget* parent)
      : QWidget(parent), brightness_(brightness) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child) layout->addWidget(child);
    apply();
    // Once its own palette is set, a widget is no longer told of the application's: the
    // application object is (a light or dark theme chosen while the scope is shown).
    if (!brightness_ && qApp) qApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The event is passed on, not consumed, so the application object still handles it.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) apply();
    return QWidget::eventFilter(watched, event);
  }
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::ApplicationPaletteChange && !brightness_) apply();
    QWidget::changeEvent(event);
  }

 private:
  void apply() {
    const MeetThemeMode mode = brightness_.value_or(ambientIsDark() ? MeetThemeMode::dark : MeetThemeMode::light);
    // Both event handlers may report the same palette change, and a new ambient palette may have
    // the same brightness. Stopping here avoids restyling the whole subtree for nothing.
    if (applied_ == mode) return;
    applied_ = mode;
    const MeetTheme& theme = mode == MeetThemeMode::dark ? MeetTheme::dark() : MeetTheme::light();
    // Set before the palette and style sheet, whose change events reach child widgets straight
    // away: a child that calls MeetTheme::colors in response already finds the new mode.
    setProperty(kModeProperty, static_cast<int>(mode));
    setPalette(theme.palette);
    // A plain child widget doesn't fill its background by itself. The transparent scroll areas in
    // the style sheet rely on this fill behind them.
    setAutoFillBackground(true);
    setStyleSheet(theme.styleSheet);
  }

  std::optional<MeetThemeMode> brightness_;
  // Empty until the first apply, so that the constructor's call always goes through.
  std::optional<MeetThemeMode> applied_;
};

}  // namespace

const MeetColors& MeetColors::dark() {
  // Values follow the field order of MeetColors, so reordering the fields would silently swap
  // roles. Muted text, faint text and border are translucent white and take on a tint of what lies
  // behind them; the light palette uses opaque colours.
  static const MeetColors colors{0xFF12214D, 0xFF359DD9, 0xFF0E1A3A, 0xFF1A2550, 0xFF243060,
                                 0xFF1F2B58, 0xFFFFFFFF, withAlpha(0xFFFFFFFF, 0.70), 0x61FFFFFF, 0x0DFFFFFF};
  return colors;
}

const MeetColors& MeetColors::light() {
  static const MeetColors colors{0xFF12214D, 0xFF147DAF, 0xFFE6EBF4, 0xFFF8FAFD, 0xFFE1E8F3,
                                 0xFFD3DEEC, 0xFF18233D, 0xFF53617A, 0xFF758198, 0xFFBAC6D8};
  return colors;
}

MeetColors MeetColors::lerp(const std::optional<MeetColors>& other, double t) const {
  if (!other) return *this;
  return MeetColors{blend(shadow, other->shadow, t),           blend(accent, other->accent, t),
                    blend(background, other->background, t),   blend(surface, other->surface, t),
                    blend(surfaceRaised, other->surfaceRaised, t), blend(controlFill, other->controlFill, t),
                    blend(text, other->text, t),               blend(textMuted, other->textMuted, t),
                    blend(textFaint, other->textFaint, t),     blend(border, other->border, t)};
}

MeetTheme MeetTheme::build(const MeetColors& c, MeetThemeMode mode) {
  MeetTheme theme;
  theme.mode = mode;
  theme.meetColors = c;
  QPalette p;
  const auto set = [&p](QPalette::ColorRole role, QRgb rgb) { p.setColor(role, QColor::fromRgba(rgb)); };
  set(QPalette::Window, c.background);
  set(QPalette::WindowText, c.text);
  set(QPalette::Base, c.surfaceRaised);
  set(QPalette::AlternateBase, c.controlFill);
  set(QPalette::Text, c.text);
  set(QPalette::PlaceholderText, c.textFaint);
  set(QPalette::Button, c.surface);
  set(QPalette::ButtonText, c.text);
  set(QPalette::Highlight, withAlpha(c.accent, 0.35));
  set(QPalette::HighlightedText, c.text);
  set(QPalette::Link, c.accent);
  set(QPalette::ToolTipBase, c.surfaceRaised);
  set(QPalette::ToolTipText, c.text);
  set(QPalette::BrightText, kErrorRed);
  set(QPalette::Shadow, mode == MeetThemeMode::light ? withAlpha(c.shadow, 0.18) : c.shadow);
  set(QPalette::Mid, c.border);
  set(QPalette::Dark, c.border);
  set(QPalette::Light, c.surfaceRaised);
  // These follow the calls above because setColor without a group writes all groups and would
  // overwrite the disabled colours.
  p.setColor(QPalette::Disabled, QPalette::Text, QColor::fromRgba(c.textMuted));
  p.setColor(QPalette::Disabled, QPalette::WindowText, QColor::fromRgba(c.textMuted));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor::fromRgba(c.textMuted));
  theme.palette = p;

  // The placeholders are numbered by the order of the arguments at the end, and a number may
  // recur: %2 is the text colour wherever it stands. An inserted colour must therefore keep its
  // place in that list.
  theme.styleSheet =
      QStringLiteral(
          "QLineEdit, QTextEdit, QPlainTextEdit, QComboBox, QSpinBox {"
          " background: %1; color: %2; border: 1px solid %3; border-radius: 8px; padding: 14px;"
          " selection-background-color: %4; }"
          "QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QComboBox:focus, QSpinBox:focus {"
          " border: 2px solid %5; }"
          "QLabel[meetRole=\"muted\"] { color: %6; }"
          "QLabel[meetRole=\"hint\"] { color: %7; }"
          "QListView, QTreeView { color: %2; }"
          "QProgressBar::chunk { background: %5; }"
          "QPushButton[meetRole=\"outlined\"] { color: %2; border: 1px solid %3; border-radius: 8px; }"
          "QPushButton[meetRole=\"text\"] { color: %5; border: none; background: transparent; }"
          "QToolTip { background: %1; color: %2; border-radius: 6px; font-size: 12px; }"
          "QFrame[frameShape=\"4\"], QFrame[frameShape=\"5\"] { color: %3; }"
          "QDialog { background: %8; }"
          // Under a style sheet a scroll area paints with the program's palette, not the scope's:
          // it and its page show what is behind them, the scope's own background.
          "QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget { background: transparent; }"
          // Nor does a widget take its parent's palette under a style sheet (the program has one):
          // words take the theme's text colour from here unless their own style sheet sets one.
          "QLabel, QToolButton, QCheckBox, QRadioButton { color: %2; }")
          .arg(css(c.surfaceRaised), css(c.text), css(c.border), css(withAlpha(c.accent, 0.35)), css(c.accent),
               css(c.textMuted), css(c.textFaint), css(c.surface));
  return theme;
}

const MeetTheme& MeetTheme::light() {
  static const MeetTheme theme = build(MeetColors::light(), MeetThemeMode::light);
  return theme;
}

const MeetTheme& MeetTheme::dark() {
  static const MeetTheme theme = build(MeetColors::dark(), MeetThemeMode::dark);
  return theme;
}

MeetColors MeetTheme::colors(const QWidget* context) {
  // The search starts at the widget itself. A widget that asks before it is placed under its scope
  // finds no property and gets the dark palette, so colours for a light scope should be read after
  // parenting.
  for (const QWidget* w = context; w; w = w->parentWidget()) {
    const QVariant mode = w->property(kModeProperty);
    if (mode.isValid()) {
      return mode.toInt() == static_cast<int>(MeetThemeMode::light) ? MeetColors::light() : MeetColors::dark();
    }
  }
  return MeetColors::dark();
}

QString meetCss(QRgb color) { return QColor::fromRgba(color).name(QColor::HexArgb); }

QWidget* MeetTheme::wrap(QWidget* child, std::optional<MeetThemeMode> brightness, QWidget* parent) {
  // The layout makes the child a child of the scope, which then deletes it along with itself.
  // Without a parent, the scope belongs to the caller.
  return new MeetThemeScope(child, brightness, parent);
}

std::shared_ptr<const MeetLobbyOptions> MeetLobbyOptions::defaults() {
  // One shared object lets setOptions, which compares pointers, treat two sets of default options
  // as unchanged.
  static const std::shared_ptr<const MeetLobbyOptions> options = std::make_shared<const MeetLobbyOptions>();
  return options;
}

std::shared_ptr<const MeetLobbyOptions> MeetLobbyOptions::desktop(std::function<QWidget*(QWidget*)> card) {
  // Each call makes a new object, which setOptions takes for a change even when the values are
  // equal. A host that updates other options should keep and pass the same pointer.
  auto options = std::make_shared<MeetLobbyOptions>();
  options->sideBySideMinWidth = 760.0;
  options->previewFlex = 58;
  options->gap = 20.0;
  options->padding = QMargins(20, 40, 20, 20);
  options->devicesExpanded = true;
  options->card = std::move(card);
  return options;
}

MeetPresentation::MeetPresentation(MeetPresentationOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  // The lobby pointer is kept non-null because lobbyOf dereferences it without a check.
  if (!options_.lobby) options_.lobby = MeetLobbyOptions::defaults();
}

void MeetPresentation::setOptions(MeetPresentationOptions options) {
  if (!options.lobby) options.lobby = MeetLobbyOptions::defaults();
  // Compared after the default is filled in, so going from defaults to a null lobby is no change,
  // and before the move empties options. The remaining options are stored without a signal; views
  // see them at their next lookup.
  const bool differs = options.themeMode != options_.themeMode || options.lobby != options_.lobby;
  options_ = std::move(options);
  // Emitted after options_ is stored, so listeners that look up the scope read the new values.
  if (differs) Q_EMIT changed();
}

MeetPresentation* MeetPresentation::maybeOf(const QWidget* context) {
  for (const QWidget* w = context; w; w = w->parentWidget()) {
    if (auto* scope = qobject_cast<MeetPresentation*>(const_cast<QWidget*>(w))) return scope;
  }
  return nullptr;
}

// The scope's options keep the returned object alive, and setOptions may release it, so the
// reference shouldn't be held across such a change.
const MeetLobbyOptions& MeetPresentation::lobbyOf(const QWidget* context) {
  if (const MeetPresentation* scope = maybeOf(context)) return *scope->options().lobby;
  return *MeetLobbyOptions::defaults();
}

bool MeetPresentation::renderVideoOf(const QWidget* context) {
  const MeetPresentation* scope = maybeOf(context);
  // Outside a scope, video is rendered.
  return scope ? scope->options().renderVideo : true;
}

double MeetPresentation::controlsEndInsetOf(const QWidget* context) {
  const MeetPresentation* scope = maybeOf(context);
  return scope ? scope->options().controlsEndInset : 0.0;
}

}  // namespace tesmo::meet
