// The glass kit: initials and picture addresses, the avatar, the search field, dialog sizes,
// and server text shown as plain text.
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QLabel>
#include <QPainter>
#include <cmath>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/contact_avatar.h"
#include "tesmo_desktop/core/widgets/glass_dialog.h"
#include "tesmo_desktop/core/widgets/glass_search_field.h"
#include "tesmo_desktop/core/widgets/glass_sheet.h"
#include "tesmo_desktop/core/widgets/placeholder_tip.h"
#include "tesmo_desktop/core/widgets/scale_down_to_fit.h"
#include "tesmo_desktop/core/widgets/switch_look.h"
#include "tesmo_desktop/features/dashboard/widgets/toggle_switch.h"
#include "tesmo_desktop/features/settings/widgets/settings_kit.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;

TEST(Kit, ContactInitials) {
  struct Case {
    QString name, fallback, expected;
  };
  const Case cases[] = {
      {QStringLiteral("  ada   lovelace  "), {}, QStringLiteral("AL")},
      {QStringLiteral("ada dirirode"), {}, QStringLiteral("AD")},
      {QStringLiteral("ada"), {}, QStringLiteral("AD")},
      {QStringLiteral("   "), QStringLiteral("bob"), QStringLiteral("BO")},
      {QString(), QStringLiteral("  "), QString()},
      // digits, brackets and signs are no name: a person glyph, never "1(" or "+4"
      {QStringLiteral("1002 (Sales)"), {}, QString()},
      {QStringLiteral("+49 30 1234"), {}, QString()},
      {QStringLiteral("*99"), {}, QString()},
      {QStringLiteral("Bob Baker 1002"), {}, QStringLiteral("BB")},
      {QStringLiteral("Bob (Sales)"), {}, QStringLiteral("BO")},
      {QString(), QStringLiteral("1002"), QString()},
      {QStringLiteral("x"), {}, QStringLiteral("X")},
      {QStringLiteral("ada b\tc"), {}, QStringLiteral("AB")},
      // user-perceived characters: an accent that follows its letter, and an emoji pair
      {QStringLiteral("e\u0301mile zola"), {}, QStringLiteral("E\u0301Z")},
      {QStringLiteral("\U0001F600\U0001F601x"), {}, QStringLiteral("\U0001F600\U0001F601")},
  };
  for (const Case& c : cases) EXPECT_EQ(contactInitials(c.name, c.fallback), c.expected) << c.name;
}

TEST(Kit, AvatarAddresses) {
  using Opt = std::optional<QString>;
  struct Case {
    QString host;
    Opt stored;
    Opt expected;
  };
  const Case cases[] = {
      {QStringLiteral("h"), QStringLiteral("null"), std::nullopt},
      {QStringLiteral("h"), QStringLiteral("  42.png "), QStringLiteral("https://h:8443/avr/42.png")},
      {QStringLiteral("h"), QStringLiteral("https://cdn.example/a.png"), QStringLiteral("https://cdn.example/a.png")},
      {QStringLiteral("h"), QStringLiteral("http://cdn.example/a.png"), QStringLiteral("http://cdn.example/a.png")},
      {QString(), QStringLiteral("42.png"), std::nullopt},
      {QStringLiteral("h"), std::nullopt, std::nullopt},
      {QStringLiteral("h"), QStringLiteral("   "), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(avatarUrlFor(c.host, c.stored), c.expected) << c.stored.value_or("(none)");
}

TEST(Kit, AvatarKeepsItsInitialsWhenThePictureFails) {
  ContactAvatar avatar({.name = QStringLiteral("Ada Lovelace"), .imageUrl = QStringLiteral("https://127.0.0.1:1/a.png"), .size = 40});
  QSignalSpy loaded(&avatar, &ContactAvatar::imageLoaded);
  ASSERT_TRUE(loaded.wait(10000));
  EXPECT_FALSE(loaded.first().first().toBool());
  EXPECT_FALSE(avatar.hasImage());
  EXPECT_EQ(avatar.initials(), QStringLiteral("AL"));
  EXPECT_FALSE(avatar.isInteractive());
  const QImage shot = avatar.grab().toImage();
  // The circle's centre is the raised-surface colour or initials, not empty.
  EXPECT_NE(shot.pixelColor(3, 20).alpha(), 0);
}

TEST(Kit, SearchFieldClearButton) {
  QStringList events;
  GlassSearchField::Options options;
  options.alwaysShowClear = true;
  options.onChanged = [&](const QString& text) { events << QStringLiteral("changed:") + text; };
  options.onCleared = [&] { events << QStringLiteral("cleared"); };
  GlassSearchField field(options);
  field.show();
  EXPECT_TRUE(field.isClearShown());  // shown while empty with alwaysShowClear
  QTest::keyClicks(field.editor(), QStringLiteral("ab"));
  events.clear();
  QTest::mouseClick(field.clearButton(), Qt::LeftButton);
  EXPECT_EQ(field.editor()->text(), QString());
  EXPECT_EQ(events, (QStringList{QStringLiteral("changed:"), QStringLiteral("cleared")}));
  field.setInputEnabled(false);
  EXPECT_FALSE(field.isClearShown());

  GlassSearchField plain({});
  plain.show();
  EXPECT_FALSE(plain.isClearShown());
  QTest::keyClicks(plain.editor(), QStringLiteral("x"));
  EXPECT_TRUE(plain.isClearShown());
}

// A search field's hint cut at the field's width is its tooltip while the field is empty: it
// follows the width, typed text, a hint changed later (another language), and gives back a
// tooltip of the field's own when the hint fits again.
TEST(Kit, SearchFieldShowsItsCutHintAsTooltip) {
  const QString longHint = QStringLiteral("Search people, numbers and extensions in every address book");
  const QString otherHint = QStringLiteral("Suche nach Personen, Nummern und Nebenstellen in allen Adressbüchern");
  GlassSearchField field({.hintText = longHint});
  QLineEdit* editor = field.editor();
  field.resize(170, 40);
  field.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
  EXPECT_TRUE(isPlaceholderCut(editor));
  EXPECT_TRUE(testenv::waitUntil([&] { return editor->toolTip() == longHint; })) << editor->toolTip().toStdString();

  field.resize(900, 40);
  EXPECT_TRUE(testenv::waitUntil([&] { return editor->toolTip().isEmpty(); })) << editor->toolTip().toStdString();
  EXPECT_FALSE(isPlaceholderCut(editor));

  editor->setToolTip(QStringLiteral("Own tip"));
  field.resize(170, 40);
  EXPECT_TRUE(testenv::waitUntil([&] { return editor->toolTip() == longHint; }));
  // Typed text hides the hint, and its tooltip with it.
  QTest::keyClicks(editor, QStringLiteral("ab"));
  EXPECT_TRUE(testenv::waitUntil([&] { return editor->toolTip() == QStringLiteral("Own tip"); }))
      << editor->toolTip().toStdString();
  editor->clear();
  EXPECT_TRUE(testenv::waitUntil([&] { return editor->toolTip() == longHint; }));
  editor->setPlaceholderText(otherHint);
  EXPECT_TRUE(testenv::waitUntil([&] { return editor->toolTip() == otherHint; })) << editor->toolTip().toStdString();
  // A short hint fits: the field's own tooltip is back.
  editor->setPlaceholderText(QStringLiteral("Search"));
  EXPECT_TRUE(testenv::waitUntil([&] { return editor->toolTip() == QStringLiteral("Own tip"); }))
      << editor->toolTip().toStdString();
}

TEST(Kit, DialogSizes) {
  EXPECT_EQ(AppDialog::boxSize(QSize(400, 600)), QSize(360, 540));
  EXPECT_EQ(AppDialog::boxSize(QSize(1200, 800)), QSize(480, 720));
  // A glass dialog keeps 24 from the edges and stays within its limits.
  EXPECT_EQ(GlassDialog::boxFor(QRect(0, 0, 400, 600), 440, std::nullopt, 24, QSize(), false).width(), 352);
  EXPECT_EQ(GlassDialog::boxFor(QRect(0, 0, 1200, 800), 440, 300, 24, QSize(), false).size(), QSize(440, 300));
  EXPECT_EQ(GlassDialog::boxFor(QRect(0, 0, 1200, 800), 440, std::nullopt, 24, QSize(400, 120), true).height(), 120);
}

TEST(Kit, ServerTextIsShownAsPlainText) {
  QMainWindow window;
  window.resize(800, 600);
  const QString markup = QStringLiteral("<b>Queue</b> <img src=x>");
  auto* ok = new QPushButton(QStringLiteral("OK"));
  GlassAlertDialog alert(&window, markup, markup, {ok});
  const auto labels = alert.findChildren<QLabel*>();
  ASSERT_GE(labels.size(), 2);
  for (const QLabel* label : labels) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), markup);
  }
  ASSERT_NE(alert.actionRow(), nullptr);

  GlassAlertDialog bare(&window, QStringLiteral("t"), QStringLiteral("c"), {});
  EXPECT_EQ(bare.actionRow(), nullptr);

  AppDialog dialog(&window, markup, new QWidget());
  EXPECT_EQ(dialog.titleLabel()->textFormat(), Qt::PlainText);
}

TEST(Kit, ModalLayersCoverTheWindowAndCloseWithEscapeOrTheirResult) {
  QMainWindow window;
  window.resize(700, 500);
  window.show();
  QList<QWidget*> opened;
  GlassModal::setOpenedHook([&](QWidget* layer) { opened << layer; });

  auto* content = new QWidget();
  content->setMinimumHeight(100);
  GlassDialog dialog(&window, content, 440);
  QTimer::singleShot(0, &dialog, [&] {
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.geometry(), window.rect());  // the barrier covers the window
    EXPECT_EQ(dialog.surface()->width(), 440);
    EXPECT_GE(dialog.surface()->x(), 24);
    QTest::keyClick(&dialog, Qt::Key_Escape);
  });
  EXPECT_EQ(dialog.exec(), GlassModal::Rejected);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(opened, QList<QWidget*>{&dialog});

  GlassBottomSheet sheet(&window, new QWidget(), false);
  QTimer::singleShot(0, &sheet, [&] {
    EXPECT_EQ(sheet.sheet()->geometry().bottom(), window.rect().bottom());
    EXPECT_LE(sheet.sheet()->height(), window.height() / 2);
    sheet.accept();
  });
  EXPECT_EQ(sheet.exec(), GlassModal::Accepted);
  GlassModal::setOpenedHook(nullptr);
}

// A question over the window keeps the keyboard while the page under it is laid out anew, and
// closing a layer hands the keyboard to the one below: a Return meant for the question never
// presses a control of the page.
TEST(Kit, TheTopLayerKeepsTheKeyboardAndClosingItHandsItToTheLayerBelow) {
  QMainWindow window;
  auto* page = new QWidget();
  auto* field = new QLineEdit(page);
  window.setCentralWidget(page);
  window.resize(700, 500);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  auto* call = new QPushButton(QStringLiteral("Call"));
  GlassAlertDialog question(&window, QStringLiteral("Call +15550100?"), QStringLiteral("text"), {call});
  question.open();
  call->setFocus();
  ASSERT_TRUE(call->hasFocus());
  EXPECT_EQ(GlassModal::openIn(&window), &question);
  EXPECT_EQ(GlassModal::openIn(field), &question);

  // The page takes the keyboard: its field, then a control built anew.
  field->setFocus();
  EXPECT_TRUE(QTest::qWaitFor([&] { return call->hasFocus(); }, 1000));
  auto* rebuilt = new QPushButton(QStringLiteral("favourite"), page);
  rebuilt->show();
  rebuilt->setFocus();
  EXPECT_TRUE(QTest::qWaitFor([&] { return call->hasFocus(); }, 1000));

  // A second layer over it has the keyboard; closed, the question has it again at once.
  auto* ok = new QPushButton(QStringLiteral("OK"));
  GlassAlertDialog second(&window, QStringLiteral("Second"), QStringLiteral("text"), {ok});
  second.open();
  ok->setFocus();
  field->setFocus();
  EXPECT_TRUE(QTest::qWaitFor([&] { return ok->hasFocus(); }, 1000));
  EXPECT_EQ(GlassModal::openIn(&window), &second);
  second.accept();
  EXPECT_TRUE(call->hasFocus());
  EXPECT_EQ(GlassModal::openIn(&window), &question);

  // With no layer open the page has its keyboard back for good.
  question.reject();
  EXPECT_EQ(GlassModal::openIn(&window), nullptr);
  field->setFocus();
  QTest::qWait(50);
  EXPECT_TRUE(field->hasFocus());
}

TEST(Kit, GlowOpacityByTheme) {
  const GlassGlow glow{AppColors::brand(), 100, 0.4, 0.2, 0.0, 0.0, std::nullopt, std::nullopt};
  EXPECT_DOUBLE_EQ(GlassPanel::glowOpacity(glow, true), 0.4);
  EXPECT_DOUBLE_EQ(GlassPanel::glowOpacity(glow, false), 0.2);
  const GlassGlow corner{AppColors::brand(), 220, 0.22, 0.12, std::nullopt, std::nullopt, -70.0, -90.0};
  EXPECT_EQ(GlassPanel::glowRect(corner, QSizeF(300, 500)), QRectF(150, 370, 220, 220));
}

// A switch reads on the surfaces of both themes, on and off, and its knob stays inside its track.
TEST(Kit, SwitchesReadInBothThemesWithTheKnobInsideTheTrack) {
  auto contrast = [](const QColor& a, const QColor& b) {
    auto lum = [](const QColor& c) {
      auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
      return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
    };
    const double x = lum(a), y = lum(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
  };
  for (const Brightness b : {Brightness::light, Brightness::dark}) {
    AppColors::setCurrent(b);
    const QColor surface = AppColors::surfaceOf(b);
    for (const bool checked : {false, true}) {
      for (const QSize size : {QSize(38, 18), QSize(40, 22), QSize(60, 22)}) {
        QImage image(size + QSize(8, 8), QImage::Format_ARGB32);
        image.fill(surface);
        QPainter p(&image);
        const QRectF box(4, 4, size.width(), size.height());
        paintSwitch(p, box, checked, true);
        p.end();
        // The track beside the knob differs plainly from the surface.
        const int trackX = checked ? int(box.left()) + 3 : int(box.right()) - 3;
        const QColor track = image.pixelColor(trackX, int(box.center().y()));
        EXPECT_GE(contrast(track, surface), 1.6) << int(b) << checked << size.width();
        // Nothing painted outside the box: the knob never sticks out of the track.
        for (int y = 0; y < image.height(); ++y)
          for (int x = 0; x < image.width(); ++x)
            if (!box.adjusted(-0.5, -0.5, 0.5, 0.5).contains(QPointF(x + 0.5, y + 0.5)))
              ASSERT_EQ(image.pixelColor(x, y), surface) << x << "," << y;
        // The knob is white and sits on its side of the track.
        const QPointF knob = checked ? QPointF(box.right() - box.height() / 2, box.center().y())
                                     : QPointF(box.left() + box.height() / 2, box.center().y());
        EXPECT_EQ(image.pixelColor(knob.toPoint()), QColor(Qt::white)) << int(b) << checked << size.width();
      }
    }
  }
  // The program's two switches draw that look: off, in the light theme, on a light surface.
  AppColors::setCurrent(Brightness::light);
  SettingsSwitch settingsSwitch;
  ToggleSwitch toggleSwitch;
  for (QAbstractButton* button : QList<QAbstractButton*>{&settingsSwitch, &toggleSwitch}) {
    button->resize(button->sizeHint());
    QImage image(button->size(), QImage::Format_ARGB32);
    image.fill(AppColors::surfaceOf(Brightness::light));
    button->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    const QColor track = image.pixelColor(image.width() - 5, image.height() / 2);
    EXPECT_GE(contrast(track, AppColors::surfaceOf(Brightness::light)), 1.6) << button->metaObject()->className();
    EXPECT_EQ(image.pixelColor(image.height() / 2, image.height() / 2), QColor(Qt::white)) << button->metaObject()->className();
  }
}

TEST(Kit, ScaleDownToFitShrinksButNeverGrows) {
  EXPECT_DOUBLE_EQ(ScaleDownToFit::factorFor(QSize(300, 400), QSize(300, 200)), 0.5);
  EXPECT_DOUBLE_EQ(ScaleDownToFit::factorFor(QSize(300, 100), QSize(300, 800)), 1.0);
  auto* pad = new QWidget();
  pad->setMinimumSize(200, 400);
  ScaleDownToFit box(pad);
  box.resize(200, 200);
  box.show();
  ASSERT_TRUE(testenv::waitUntil([&] { return box.scaleFactor() < 1.0; }));
  EXPECT_NEAR(box.scaleFactor(), 0.5, 0.01);
  box.resize(200, 800);
  ASSERT_TRUE(testenv::waitUntil([&] { return box.scaleFactor() == 1.0; }));
}

}  // namespace
