// The busy-lamp field screen over a presence service: search, empty texts, columns, taps,
// and lamp changes that repaint only the rows that show the changed extension.
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/features/blf/models/blf_grid_model.h"
#include "tesmo_desktop/features/blf/screens/blf_screen.h"
#include "tesmo_desktop/features/blf/services/blf_service.h"
#include "tesmo_desktop/features/blf/widgets/blf_card_delegate.h"
#include "tesmo_desktop/features/shell/widgets/title_bar.h"
#include "tests/startup/json_fixture.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using testenv::jsonList;

// Runs a real BlfScreen on a BlfService that is fed by hand, without a server. Each test changes
// the service or acts on the widgets, then reads the outcome from the grid model, the view or the
// list of dialled extensions. SetUp loads the directory and the keys before it builds the screen,
// and shows the window because later tests click at real card positions. The row numbers used
// throughout follow the order of the configured keys.
class BlfScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppLocalizationsScope::install(&window, AppLocale::language(QStringLiteral("en")));
    blf.loadExtensions(jsonList(R"J([
        {"extension":"201","firstname":"Ann","status":"0"},
        {"extension":"202","firstname":"Joanna","lastname":"Smith","status":"1"},
        {"extension":"120","firstname":"Zed","status":"2"},
        {"extension":"700","firstname":"Park","status":""}])J"));
    // The two lists are parallel: the type at an index belongs to the value at the same index. Row
    // 1 is thus a speed dial to 202, row 3 is parking 700, and row 4 is a lamp key with no
    // extension.
    blf.loadBlfConfig(jsonList(R"J(["BLF","Speed Dial","BLF","Shared Parking","BLF"])J"),
                      jsonList(R"J(["201","202","120","700",""])J"));
    // The callback only records the extension, so a test can see what would be dialled without a
    // softphone. The window is the screen's parent and deletes it.
    screen = new BlfScreen(&blf, [this](const QString& ext) { dialled << ext; }, true, &window);
    window.resize(700, 500);
    screen->resize(700, 500);
    window.show();
    QTest::qWaitForWindowExposed(&window);
  }
  QStringList shownExtensions() const {
    QStringList out;
    for (int r = 0; r < screen->model()->rowCount(); ++r) out << screen->model()->item(r).extension;
    return out;
  }
  QString emptyText() const { return screen->findChild<QLabel*>("blfEmptyText")->text(); }

  QWidget window;
  BlfService blf;
  BlfScreen* screen = nullptr;
  QStringList dialled;
};

TEST_F(BlfScreenTest, SearchNarrowsByExtensionOrNameAndTellsWhyTheGridIsEmpty) {
  // Keys keep their configured order, so 120 stays behind 202, and the key without an extension
  // still has a row.
  EXPECT_EQ(shownExtensions(), (QStringList{"201", "202", "120", "700", ""}));
  EXPECT_EQ(screen->model()->item(0).name, "Ann");
  EXPECT_EQ(screen->model()->item(2).name, "Zed");
  // The search icon shows the field; typing filters.
  QTest::mouseClick(screen->findChild<TitleBarButton*>("blfSearchButton"), Qt::LeftButton);
  ASSERT_TRUE(screen->searchShown());
  auto* field = screen->findChild<QLineEdit*>();
  ASSERT_TRUE(field);
  // Matching ignores case and looks anywhere in the text: "AN" finds Ann and Joanna, and "20"
  // finds 120 as well as 201 and 202. "zz" comes last because the checks after the loop need the
  // grid left empty.
  const struct {
    const char* text;
    QStringList shown;
  } cases[] = {{"AN", {"201", "202"}}, {"20", {"201", "202", "120"}}, {"12", {"120"}}, {"zz", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The model is read straight after setText, so the filter has to be applied at once, without a
    // delay.
    field->setText(c.text);
    EXPECT_EQ(shownExtensions(), c.shown);
  }
  EXPECT_TRUE(screen->grid()->isHidden());
  EXPECT_EQ(emptyText(), "No matching extensions");
  // Clearing hides the field and shows every key again.
  screen->hideSearch();
  EXPECT_FALSE(screen->searchShown());
  EXPECT_EQ(shownExtensions().size(), 5);

  // With no search active and no keys configured, the empty text must give the other reason.
  blf.loadBlfConfig({}, {});
  EXPECT_EQ(emptyText(), "No extensions available");
}

TEST_F(BlfScreenTest, OnlyBlfAndSpeedDialCardsWithAnExtensionDial) {
  // Activates all five rows; parking in row 3 and the blank key in row 4 must add nothing to the
  // list.
  for (int row = 0; row < 5; ++row) screen->activate(row);
  EXPECT_EQ(dialled, (QStringList{"201", "202", "120"}));
  // A real click on the first card dials as well.
  dialled.clear();
  // visualRect answers in viewport coordinates, which is why the click goes to the viewport and
  // not to the grid.
  const QRect first = screen->grid()->visualRect(screen->model()->index(0));
  QTest::mouseClick(screen->grid()->viewport(), Qt::LeftButton, {}, first.center());
  EXPECT_EQ(dialled, QStringList{"201"});
  // So does Return on the current card (the keyboard's way).
  screen->grid()->setCurrentIndex(screen->model()->index(1));
  QTest::keyClick(screen->grid(), Qt::Key_Return);
  EXPECT_EQ(dialled, (QStringList{"201", "202"}));
}

TEST_F(BlfScreenTest, TwoColumnsFrom300WideAndOneBelow) {
  EXPECT_EQ(screen->grid()->columns(), 2);
  const QRect a = screen->grid()->visualRect(screen->model()->index(0));
  const QRect b = screen->grid()->visualRect(screen->model()->index(1));
  EXPECT_EQ(a.top(), b.top());
  // The second card starts no earlier than one card width after the first, so the two cannot
  // overlap.
  EXPECT_GE(b.left(), a.left() + screen->grid()->cardDelegate()->cardWidth());
  screen->resize(290, 500);
  QCoreApplication::processEvents();
  EXPECT_EQ(screen->grid()->columns(), 1);
  // The cards may be laid out again later than the column count changes, so their positions are
  // polled.
  ASSERT_TRUE(testenv::waitUntil([&] {
    return screen->grid()->visualRect(screen->model()->index(1)).top() >
           screen->grid()->visualRect(screen->model()->index(0)).top();
  }));
}

TEST_F(BlfScreenTest, ALampChangeRepaintsOnlyItsRowAndRingingCardsBlink) {
  // Both spies start after SetUp, so the signals from loading are not counted.
  QSignalSpy rowsChanged(screen->model(), &QAbstractItemModel::dataChanged);
  QSignalSpy reset(screen->model(), &QAbstractItemModel::modelReset);
  blf.handleStatusEvent({{"extension", "120"}, {"auxcode", "Lunch"}});
  ASSERT_EQ(rowsChanged.size(), 1);
  // The first argument of dataChanged is the top left index; extension 120 belongs to the third
  // key, hence row 2.
  EXPECT_EQ(rowsChanged.at(0).at(0).toModelIndex().row(), 2);
  // An extension without a key repaints nothing.
  blf.handleStatusEvent({{"extension", "999"}, {"auxcode", "Lunch"}});
  EXPECT_EQ(rowsChanged.size(), 1);
  EXPECT_EQ(reset.size(), 0);

  EXPECT_FALSE(screen->grid()->blinking());
  blf.applyRingProgress({{{"cid_num", "+4930555"}, {"dest", "202"}}});
  EXPECT_TRUE(screen->grid()->blinking());
  // The blink may be at any point of its cycle here, so only the range can be checked. Once
  // nothing rings, the opacity must be back at exactly 1.0.
  const double o = screen->grid()->blinkOpacity();
  EXPECT_GE(o, 0.5);
  EXPECT_LE(o, 1.0);
  blf.applyRingProgress({});
  EXPECT_FALSE(screen->grid()->blinking());
  EXPECT_EQ(screen->grid()->blinkOpacity(), 1.0);
}

}  // namespace
