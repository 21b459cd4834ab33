// Appearance settings: defaults, stored values, and the theme and colours built from them.
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QStyleOptionSpinBox>
#include <QTimeEdit>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/preferences.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/core/theme/system_appearance.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;

// A service whose preference load has finished.
std::unique_ptr<ThemeService> loadedService() {
  auto service = std::make_unique<ThemeService>();
  EXPECT_TRUE(testenv::waitUntil([&] { return service->isLoaded(); }));
  return service;
}

TEST(Theme, DefaultsWithoutStoredValues) {
  testenv::resetStores();
  auto service = loadedService();
  EXPECT_EQ(service->themeMode(), ThemeMode::light);
  EXPECT_FALSE(service->isUltraCompact());
  EXPECT_DOUBLE_EQ(service->fontScale(), 1.0);
  EXPECT_DOUBLE_EQ(service->glassOpacity(), 0.06);
  EXPECT_DOUBLE_EQ(service->blurAmount(), 40);
  EXPECT_FALSE(service->rememberWindowSize());
  const AppThemeData theme = AppTheme::getTheme(*service);
  EXPECT_EQ(theme.brightness, Brightness::light);
  EXPECT_EQ(theme.densityDelta, 0);
  EXPECT_EQ(theme.primaryButtonPointSize, 16);
  EXPECT_EQ(theme.primary.rgba(), 0xFF359DD9u);
  EXPECT_EQ(theme.scaffoldBackground.rgba(), 0xFFF5F7FAu);
}

TEST(Theme, LoadsStoredValuesAndIgnoresAnUnknownMode) {
  struct Case {
    QVariant stored;
    ThemeMode expected;
  };
  const Case cases[] = {{0, ThemeMode::system}, {1, ThemeMode::light}, {2, ThemeMode::dark},
                        {3, ThemeMode::light},  {-1, ThemeMode::light}, {QStringLiteral("dark"), ThemeMode::light}};
  for (const Case& c : cases) {
    testenv::resetStores();
    auto& prefs = platform::Preferences::instance();
    prefs.setValue(ThemeService::kThemeModeKey, c.stored);
    prefs.setBool(ThemeService::kUltraCompactKey, true);
    prefs.setDouble(ThemeService::kFontScaleKey, 1.2);
    prefs.setDouble(ThemeService::kGlassOpacityKey, 0.5);
    prefs.setDouble(ThemeService::kBlurAmountKey, 12);
    prefs.setBool(ThemeService::kRememberWindowSizeKey, true);
    auto service = loadedService();
    EXPECT_EQ(service->themeMode(), c.expected) << c.stored.toString();
    EXPECT_TRUE(service->isUltraCompact());
    EXPECT_DOUBLE_EQ(service->fontScale(), 1.2);
    EXPECT_DOUBLE_EQ(service->glassOpacity(), 0.5);
    EXPECT_DOUBLE_EQ(service->blurAmount(), 12);
    EXPECT_TRUE(service->rememberWindowSize());
  }
}

TEST(Theme, SettersNotifyBeforeWritingAndSurviveARestart) {
  testenv::resetStores();
  auto service = loadedService();
  auto& prefs = platform::Preferences::instance();
  bool storedWhenNotified = true;
  QObject::connect(service.get(), &ThemeService::changed, [&] {
    storedWhenNotified = prefs.contains(ThemeService::kThemeModeKey);
  });
  service->setThemeMode(ThemeMode::dark);
  EXPECT_FALSE(storedWhenNotified);  // listeners see the value before the write
  EXPECT_EQ(prefs.getInt(ThemeService::kThemeModeKey), 2);
  service->setUltraCompact(true);
  service->setFontScale(0.8);
  service->setGlassOpacity(0.3);
  service->setBlurAmount(80);

  QSignalSpy spy(service.get(), &ThemeService::changed);
  service->setThemeMode(ThemeMode::dark);  // unchanged values still notify
  EXPECT_EQ(spy.size(), 1);
  service->setRememberWindowSize(false);  // but remember-size does not
  EXPECT_EQ(spy.size(), 1);
  EXPECT_FALSE(prefs.contains(ThemeService::kRememberWindowSizeKey));
  service->setRememberWindowSize(true);
  EXPECT_EQ(spy.size(), 2);

  auto restarted = loadedService();
  EXPECT_EQ(restarted->themeMode(), ThemeMode::dark);
  EXPECT_TRUE(restarted->isUltraCompact());
  EXPECT_DOUBLE_EQ(restarted->fontScale(), 0.8);
  EXPECT_DOUBLE_EQ(restarted->glassOpacity(), 0.3);
  EXPECT_DOUBLE_EQ(restarted->blurAmount(), 80);
  EXPECT_TRUE(restarted->rememberWindowSize());
  const AppThemeData theme = AppTheme::getTheme(*restarted);
  EXPECT_EQ(theme.brightness, Brightness::dark);
  EXPECT_EQ(theme.densityDelta, -4);
  EXPECT_EQ(theme.primaryButtonPointSize, 14);
  EXPECT_EQ(theme.scaffoldBackground.rgba(), 0xFF0E1A3Au);
}

TEST(Theme, SystemModeFollowsTheDesktopWhenTheThemeIsBuilt) {
  testenv::resetStores();
  auto service = loadedService();
  service->setThemeMode(ThemeMode::system);
  SystemAppearance::instance().override(true, false);
  EXPECT_EQ(AppTheme::getTheme(*service).brightness, Brightness::dark);
  SystemAppearance::instance().override(false, false);
  EXPECT_EQ(AppTheme::getTheme(*service).brightness, Brightness::light);
}

TEST(Theme, ColourRolesByBrightness) {
  EXPECT_EQ(AppColors::surfaceOf(Brightness::light).rgba(), 0xFFFFFFFFu);
  EXPECT_EQ(AppColors::surfaceOf(Brightness::dark).rgba(), 0xFF1A2550u);
  EXPECT_EQ(AppColors::textMutedOf(Brightness::dark), AppColors::withOpacity(Qt::white, 0.70));
  EXPECT_EQ(AppColors::missedRedOf(Brightness::dark).rgba(), 0xFFF04438u);
  // The pressed key is the 16 % brand colour laid over the hover colour, not the hover colour.
  for (const Brightness b : {Brightness::light, Brightness::dark}) {
    const QColor hover = AppColors::dialKeyHoverOf(b);
    const QColor pressed = AppColors::dialKeyPressedOf(b);
    EXPECT_NE(pressed.rgba(), hover.rgba());
    const QColor brand = AppColors::brand();
    EXPECT_NEAR(pressed.redF(), 0.16 * brand.redF() + 0.84 * hover.redF(), 0.01);
    EXPECT_NEAR(pressed.blueF(), 0.16 * brand.blueF() + 0.84 * hover.blueF(), 0.01);
    EXPECT_NEAR(pressed.alphaF(), 1.0, 0.001);
  }
  EXPECT_NEAR(AppShadows::lg(Brightness::dark).color.alphaF(), 0.45, 0.01);
  EXPECT_EQ(AppShadows::md(Brightness::light).dy, 4);
}

bool near(const QColor& a, const QColor& b, int tolerance = 3) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// Plain buttons and spin boxes, as a dialog places them, drawn after the program's theme is
// applied: the theme's surface inside a rounded box in the input border's colour, in the light
// and the dark theme, instead of the platform's bevelled grey. A button styled by its own screen
// keeps its own size, with nothing of the application's look mixed into it.
// A search field's clear button shows Qt's own picture, read without loading every image
// plug-in (and the libraries behind them) into the program.
TEST(Theme, TheClearButtonIsQtsOwnPictureAndLoadsNoImagePlugIn) {
  testenv::resetStores();
  auto service = loadedService();
  AppTheme::apply(AppTheme::getTheme(*service));
  auto plugIns = [] {
    QFile maps(QStringLiteral("/proc/self/maps"));
    int count = 0;
    if (maps.open(QIODevice::ReadOnly))
      for (const QByteArray& line : maps.readAll().split('\n')) count += line.contains("/imageformats/") ? 1 : 0;
    return count;
  };
  // ctest runs every case in a process of its own; after other cases in the same process the
  // plug-ins may be there already and nothing is left to see.
  if (plugIns() != 0) GTEST_SKIP() << "image plug-ins loaded before this case";
  QLineEdit field;
  field.setClearButtonEnabled(true);
  const QPixmap shown = QApplication::style()->standardPixmap(QStyle::SP_LineEditClearButton, nullptr, &field);
  EXPECT_EQ(plugIns(), 0);
  // The picture Qt's own style gives (read the usual way, which loads the plug-ins).
  std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
  const QPixmap qts = fusion->standardPixmap(QStyle::SP_LineEditClearButton, nullptr, &field);
  ASSERT_FALSE(qts.isNull());
  EXPECT_EQ(shown.size(), qts.size());
  EXPECT_EQ(shown.devicePixelRatio(), qts.devicePixelRatio());
  EXPECT_EQ(shown.toImage().convertToFormat(QImage::Format_ARGB32), qts.toImage().convertToFormat(QImage::Format_ARGB32));
}

TEST(Theme, PlainButtonsAndSpinBoxesAreDrawnByTheTheme) {
  testenv::resetStores();
  auto service = loadedService();
  const QPalette oldPalette = QApplication::palette();
  const QString oldSheet = qApp->styleSheet();

  QPushButton ownLook(QStringLiteral("Join"));
  ownLook.setStyleSheet(QStringLiteral("QPushButton { background: #d93025; color: white; border: none; }"));
  const QSize ownLookSize = ownLook.sizeHint();

  for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    service->setThemeMode(mode);
    const AppThemeData theme = AppTheme::getTheme(*service);
    AppTheme::apply(theme);
    const char* name = mode == ThemeMode::light ? "light" : "dark";

    QWidget host;
    host.setAutoFillBackground(true);
    auto* row = new QHBoxLayout(&host);
    row->setContentsMargins(20, 20, 20, 20);
    auto* button = new QPushButton(QStringLiteral("Try again"), &host);
    auto* spin = new QTimeEdit(QTime(12, 30), &host);
    auto* combo = new QComboBox(&host);
    combo->addItem(QStringLiteral("System Default"));
    row->addWidget(button);
    row->addWidget(spin);
    row->addWidget(combo);
    // A form's text fields (the bug report's subject and description) in the same box.
    auto* line = new QLineEdit(&host);
    line->setProperty("field", true);
    auto* text = new QPlainTextEdit(&host);
    text->setProperty("field", true);
    text->setFixedHeight(48);
    row->addWidget(line);
    row->addWidget(text);
    host.resize(900, 90);
    host.ensurePolished();
    row->activate();
    const QImage shot = host.grab().toImage();
    const QColor page = theme.palette.color(QPalette::Window);

    struct Probe {
      const char* what;
      QWidget* widget;
      int edgeTolerance = 6;  // a style sheet's border is drawn over the page rather than the surface
    };
    for (const Probe& probe : {Probe{"button", button}, Probe{"spin box", spin}, Probe{"combo box", combo, 12},
                               Probe{"text field", line, 12}, Probe{"text area", text, 12}}) {
      const QRect r = probe.widget->geometry();
      ASSERT_GE(r.height(), 20) << name << " " << probe.what;
      // The box's corners are rounded: the page shows in the very corner.
      EXPECT_TRUE(near(shot.pixelColor(r.topLeft() + QPoint(1, 1)), page))
          << name << " " << probe.what << " corner " << shot.pixelColor(r.topLeft() + QPoint(1, 1)).name();
      // The top edge, away from the corners, is the input border; just inside it the surface.
      const QColor edge = shot.pixelColor(r.left() + r.width() / 2, r.top());
      const QColor border = AppColors::blend(theme.inputBorder, theme.surface);
      EXPECT_TRUE(near(edge, border, probe.edgeTolerance)) << name << " " << probe.what << " edge " << edge.name() << " want "
                                         << border.name();
      const QColor inside = shot.pixelColor(r.left() + 4, r.top() + r.height() / 2);
      EXPECT_TRUE(near(inside, theme.surface)) << name << " " << probe.what << " inside " << inside.name()
                                               << " want " << theme.surface.name();
    }
    EXPECT_EQ(button->palette().color(QPalette::ButtonText), theme.onSurface) << name;
    // The spin box's step buttons show their arrows: marks in the text colour on the surface.
    for (const QStyle::SubControl part : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown}) {
      QStyleOptionSpinBox option;
      option.initFrom(spin);
      option.rect = spin->rect();
      option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown | QStyle::SC_SpinBoxFrame;
      option.frame = true;
      const QRect area = spin->style()->subControlRect(QStyle::CC_SpinBox, &option, part, spin).translated(spin->pos());
      int marks = 0;
      for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
          if (near(shot.pixelColor(x, y), theme.onSurface, 90)) ++marks;
      EXPECT_GE(marks, 3) << name << " spin box arrow " << int(part);
    }
    // A closed combo box shows its arrow at its right end (else it reads as a text field), and
    // the arrow's marks stay off its text.
    const auto marksIn = [&](const QRect& area) {
      int marks = 0;
      for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
          if (near(shot.pixelColor(x, y), theme.onSurface, 90)) ++marks;
      return marks;
    };
    const QRect box = combo->geometry();
    EXPECT_GE(marksIn(QRect(box.right() - 22, box.top() + 3, 20, box.height() - 6)), 4) << name << " combo box arrow";
    EXPECT_GE(marksIn(QRect(box.left() + 8, box.top() + 3, 40, box.height() - 6)), 4) << name << " combo box text";
    // The arrow sits on the box's own face: no button of the platform's around it.
    for (const QPoint at : {QPoint(box.right() - 22, box.top() + box.height() / 2), QPoint(box.right() - 11, box.bottom() - 2),
                            QPoint(box.right() - 3, box.top() + box.height() / 2)})
      EXPECT_TRUE(near(shot.pixelColor(at), theme.surface, 12)) << name << " combo box drop-down at " << at.x() - box.left()
                                                                << "," << at.y() - box.top() << " "
                                                                << shot.pixelColor(at).name().toStdString();
    EXPECT_EQ(ownLook.sizeHint(), ownLookSize) << name;
  }
  qApp->setStyleSheet(oldSheet);
  QApplication::setPalette(oldPalette);
}

}  // namespace
