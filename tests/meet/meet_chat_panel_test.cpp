// The meeting chat panel on its own: how messages fall into days and groups, the labels, the
// links found in a text, and the panel over a chat controller: Enter sends and Shift+Enter
// adds a line, the message menu follows the user's rights, an edit with the same text sends
// nothing, a failed own message offers Retry and Discard, and a click on a link asks to open it.
#include <QApplication>
#include <ctime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTranslator>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "tesmo_meet/src/core/meet_attachment_transfer.h"
#include "tesmo_meet/src/views/meet_chat_panel.h"
#include "tesmo_meet/src/views/meet_chat_rows.h"
#include "tesmo_meet/src/views/meet_texts.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo::meet;

// A string without an offset is read as local time and one ending in Z as UTC, so the same helper
// serves the tests that must not depend on the machine's zone and the one about offset changes.
// Milliseconds may be left out.
QDateTime at(const QString& local) { return QDateTime::fromString(local, Qt::ISODateWithMs); }

// Fills in what the tests leave out. The cursor is the number after the first character of the id
// ("m12" gives 12), so ids must be a letter and digits if their order matters. An empty body
// becomes the id, which means that a test wanting an empty body has to clear it afterwards. The
// sender's name is the id in capitals, "me" giving "ME".
MeetChatMessage message(const QString& id, const QString& sender, const QString& time, const QString& body = {}) {
  MeetChatMessage m;
  m.id = id;
  m.participantId = sender;
  m.senderName = sender.toUpper();
  m.sentAt = at(time);
  m.body = body.isEmpty() ? id : body;
  m.cursor = id.mid(1).toLongLong();
  return m;
}

// Writes the rows as one short line so that a whole list can be compared at once: D is a day
// separator, M a message and O an own outgoing entry that start a group, and g stands for either
// when it continues the group above. "D Mm1 gm2" is a day, then m1 with m2 grouped under it.
QString shape(const QList<MeetChatRow>& rows) {
  QStringList out;
  for (const MeetChatRow& r : rows) {
    if (r.kind == MeetChatRow::Kind::day) out << QStringLiteral("D");
    else if (r.kind == MeetChatRow::Kind::message) out << (r.grouped ? QStringLiteral("g") : QStringLiteral("M")) + r.message().id;
    else out << (r.grouped ? QStringLiteral("g") : QStringLiteral("O")) + r.outgoing().clientMessageId;
  }
  return out.join(QLatin1Char(' '));
}

TEST(MeetChatRows, DaysAndGroupsFollowSenderGapAndLocalDay) {
  MeetChatOutgoing pending;
  pending.clientMessageId = QStringLiteral("p");
  // Four minutes after the own message of the mixed case below (10:02), so within the five minutes
  // that still group.
  pending.createdAt = at(QStringLiteral("2026-03-04T10:06:00"));
  struct Case {
    const char* name;
    QList<MeetChatMessage> messages;
    QList<MeetChatOutgoing> outgoing;
    QString expected;
  } cases[] = {
      {"five minutes apart group", {message("m1", "a", "2026-03-04T10:00:00"), message("m2", "a", "2026-03-04T10:05:00")}, {},
       "D Mm1 gm2"},
      {"a millisecond more does not",
       {message("m1", "a", "2026-03-04T10:00:00"), message("m2", "a", "2026-03-04T10:05:00.001")}, {}, "D Mm1 Mm2"},
      {"another sender starts a group", {message("m1", "a", "2026-03-04T10:00:00"), message("m2", "b", "2026-03-04T10:01:00")},
       {}, "D Mm1 Mm2"},
      {"midnight splits days and groups",
       {message("m1", "a", "2026-03-03T23:59:00"), message("m2", "a", "2026-03-04T00:01:00")}, {}, "D Mm1 D Mm2"},
      {"own message then pending entry group", {message("m1", "me", "2026-03-04T10:02:00")}, {pending}, "D Mm1 gp"},
      {"sorted by time whatever the order given",
       {message("m2", "a", "2026-03-04T10:03:00"), message("m1", "b", "2026-03-04T10:01:00")}, {}, "D Mm1 Mm2"},
      {"a lone pending entry", {}, {pending}, "D Op"},
  };
  for (const Case& c : cases) {
    // The third argument is the user's own id. It is what lets a pending entry, which carries no
    // sender, join the group of a message sent by "me".
    EXPECT_EQ(shape(meetChatRows(c.messages, c.outgoing, QStringLiteral("me"))), c.expected) << c.name;
  }
  // Row 0 is the day separator, so the two messages are rows 1 and 2.
  const auto rows = meetChatRows({message("m1", "me", "2026-03-04T10:02:00"), message("m2", "", "2026-03-04T10:03:00")}, {},
                                 QStringLiteral("me"));
  EXPECT_TRUE(rows.at(1).mine);
  EXPECT_FALSE(rows.at(2).mine) << "an empty participant id is nobody's own";
}

TEST(MeetChatRows, LocalDaysFollowTheZonesOffsetChanges) {
  // In a zone that moves its clocks, the day of each message follows the offset of its own
  // time: half past midnight local time, before and after the clocks go forward (and back).
  const QByteArray oldZone = qgetenv("TZ");
  // qgetenv gives an empty array both for an unset variable and for an empty one. This flag tells
  // them apart, so that the end of the test can put back exactly what was there.
  const bool hadZone = qEnvironmentVariableIsSet("TZ");
  qputenv("TZ", "Europe/Berlin");
  // Changing the variable alone is not enough: the C library keeps the zone it has read until
  // tzset() makes it read TZ again. The same call is needed after the old value is put back.
  tzset();
  // In UTC: 00:30 on 29 March (+1), 00:30 on 30 March (+2 since that night), 00:30 on 25
  // October (+2) and 23:30 the same day (+1 since that night).
  const QList<MeetChatMessage> messages = {
      message("m1", "a", "2026-03-28T23:30:00Z"), message("m2", "a", "2026-03-29T22:30:00Z"),
      message("m3", "a", "2026-10-24T22:30:00Z"), message("m4", "a", "2026-10-25T22:30:00Z")};
  const QList<MeetChatRow> rows = meetChatRows(messages, {}, QStringLiteral("me"));
  QList<QDate> days;
  for (const MeetChatRow& r : rows)
    if (r.kind == MeetChatRow::Kind::day) days << r.day;
  // One fixed offset would give other days. With +1 throughout, m2 falls at 23:30 on 29 March and
  // joins m1's day; with +2 throughout, m4 falls at 00:30 on 26 October and adds a day. The check
  // is an EXPECT, which does not leave the test, so the zone is put back below even when it fails.
  EXPECT_EQ(days, (QList<QDate>{QDate(2026, 3, 29), QDate(2026, 3, 30), QDate(2026, 10, 25)}));
  // The zone belongs to the whole process, and the other tests read their times as local, so it
  // must not stay changed.
  if (hadZone) qputenv("TZ", oldZone);
  else qunsetenv("TZ");
  tzset();
}

// A day as each language writes a date in full, without the weekday, and a time of day as each
// writes it: the chat's separators and message times follow the language of the meetings' texts.
TEST(MeetChatRows, DaysAndTimesInTheLanguagesOwnForm) {
  struct Case {
    QLocale::Language language;
    QLocale::Territory territory;
    const char* day;
    const char* time;  // 14:05
  };
  const Case cases[] = {
      {QLocale::German, QLocale::Germany, "7. Februar 2026", "14:05"},
      {QLocale::French, QLocale::France, "7 février 2026", "14:05"},
      {QLocale::Spanish, QLocale::Spain, "7 de febrero de 2026", "14:05"},
      {QLocale::Japanese, QLocale::Japan, "2026年2月7日", "14:05"},
      {QLocale::Chinese, QLocale::China, "2026年2月7日", "14:05"},
  };
  // Far enough from 7 February that the day label has to write the date in full and not Today or
  // Yesterday.
  const QDate today(2026, 3, 4);
  const QDateTime afternoon(QDate(2026, 2, 7), QTime(14, 5));
  for (const Case& c : cases) {
    const QLocale locale(c.language, c.territory);
    // meetDateLabel takes its locale as an argument, while the two chat labels below read the one
    // set by setMeetLocale. The same expected date for both shows that the two ways agree.
    EXPECT_EQ(meetDateLabel(locale, QDate(2026, 2, 7)), QString::fromUtf8(c.day)) << locale.name().toStdString();
    setMeetLocale(locale);
    EXPECT_EQ(meetChatDayLabel(QDate(2026, 2, 7), today), QString::fromUtf8(c.day)) << locale.name().toStdString();
    EXPECT_EQ(meetChatTimeLabel(afternoon), QString::fromUtf8(c.time)) << locale.name().toStdString();
  }
  // English keeps its twelve-hour clock.
  setMeetLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  const QString english = meetChatTimeLabel(afternoon);
  // Just the two ends are compared, since the character between the time and PM differs between
  // versions of the locale data: a plain space in some, a narrow no-break space in others.
  EXPECT_TRUE(english.startsWith(QStringLiteral("2:05")) && english.endsWith(QStringLiteral("PM"))) << english.toStdString();
  // The meeting locale is shared by all tests in the process, so the default is set again before
  // leaving.
  setMeetLocale(QLocale());
}

TEST(MeetChatRows, LabelsForDaysJumpQuotesAndOwnName) {
  const QDate today(2026, 3, 4);
  setMeetLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(meetChatDayLabel(today, today), QStringLiteral("Today"));
  EXPECT_EQ(meetChatDayLabel(today.addDays(-1), today), QStringLiteral("Yesterday"));
  EXPECT_EQ(meetChatDayLabel(QDate(2026, 2, 7), today), QStringLiteral("February 7, 2026"));
  setMeetLocale(QLocale());
  EXPECT_EQ(meetChatJumpLabel(0), QStringLiteral("Jump to latest"));
  EXPECT_EQ(meetChatJumpLabel(1), QStringLiteral("1 new message"));
  EXPECT_EQ(meetChatJumpLabel(12), QStringLiteral("12 new messages"));
  // Joins the id and the given name with a slash, so that the expected text shows both values
  // reaching the name function, and in which order.
  const MeetChatNameFor names = [](const QString& id, const QString& given) { return id + QLatin1Char('/') + given; };
  EXPECT_EQ(meetChatQuoteText(QJsonObject{{"participantId", "p1"}, {"senderName", "Bo"}, {"body", "hi"}}, names),
            QStringLiteral("p1/Bo: hi"));
  // The deleted flag wins over a body that is still present: "gone" must not appear.
  EXPECT_EQ(meetChatQuoteText(QJsonObject{{"deleted", true}, {"body", "gone"}}, names), QStringLiteral("Message deleted"));
  // An empty quote object is no error. The name function gets two empty strings and returns "/",
  // and the separator and the empty body follow.
  EXPECT_EQ(meetChatQuoteText(QJsonObject{}, names), QStringLiteral("/: "));
  const QList<MeetChatMessage> own{message("m1", "me", "2026-03-04T10:00:00")};
  EXPECT_EQ(meetChatSelfName(QStringLiteral("Alice"), own, QStringLiteral("me")), QStringLiteral("Alice"));
  // A name of blanks counts as no name. The next choice is the sender name on an own message, here
  // "ME" as message() writes it, and "You" is left for when there is no such message either.
  EXPECT_EQ(meetChatSelfName(QStringLiteral("  "), own, QStringLiteral("me")), QStringLiteral("ME"));
  EXPECT_EQ(meetChatSelfName(QString(), {}, QStringLiteral("me")), QStringLiteral("You"));
}

TEST(MeetChatRows, LinksAreWebAddressesWithoutTrailingPunctuation) {
  struct Case {
    QString text;
    QStringList pieces;  // link pieces in brackets
  } cases[] = {
      {QStringLiteral("see https://a.example/x."), {"see ", "[https://a.example/x]", "."}},
      {QStringLiteral("(http://a.example/p?q=1)"), {"(", "[http://a.example/p?q=1]", ")"}},
      {QStringLiteral("https:///nohost here"), {"https:///nohost here"}},
      {QStringLiteral("ftp://a.example file://x"), {"ftp://a.example file://x"}},
      {QStringLiteral("<https://a.example>'https://b.example'"),
       {"<", "[https://a.example]", ">'", "[https://b.example]", "'"}},
      {QStringLiteral("no links"), {"no links"}},
      {QString(), {}},
  };
  for (const Case& c : cases) {
    QStringList pieces;
    // The spans are cut out of the text in turn and links are put in brackets, so the comparison
    // checks the plain stretches as well as the links: the parts must cover the text in order with
    // nothing lost. An empty text gives no span at all, not one of length zero.
    for (const MeetTextSpan& span : meetLinkSpans(c.text)) {
      const QString piece = c.text.mid(span.start, span.length);
      pieces << (span.link ? QLatin1Char('[') + piece + QLatin1Char(']') : piece);
      // The URL that would be opened must read the same as the text that is shown for it.
      if (span.link) EXPECT_EQ(span.link->toString(), piece);
    }
    EXPECT_EQ(pieces, c.pieces) << c.text.toStdString();
  }
}

// The ground for the panel tests: a real controller, a panel over it, and callbacks that write
// what the panel asks for into string lists. Messages go into the controller and the panel is
// expected to follow. SetUp does not build the panel, so a test can add messages or replace
// callbacks first and then call make(); the helpers that look at rows need the panel to exist.
class MeetChatPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The controller and the panel inputs are each told the own id, and the two must be the same
    // for own messages to be treated alike on both sides.
    chat.setSelfParticipantId(QStringLiteral("me"));
    in.selfId = QStringLiteral("me");
    in.selfName = QStringLiteral("Alice");
    // Shows the name that came with the message, so expected texts can be written from the test
    // data alone.
    in.nameFor = [](const QString&, const QString& given) { return given; };
    // Records a reply behind the text: "answer" sent as a reply to m2 becomes "answer >m2", and a
    // plain message stays as it is.
    in.onSend = [this](const QString& text, std::optional<QString> reply, const QStringList&) {
      sent << text + (reply ? QStringLiteral(" >") + *reply : QString());
    };
    in.onEdit = [this](const MeetChatMessage& m, const QString& text) { edits << m.id + QLatin1Char('=') + text; };
    in.onDelete = [this](const MeetChatMessage& m) { deletes << m.id; };
    in.onRetry = [this](const MeetChatOutgoing& e) { retried << e.clientMessageId; };
    in.onDiscard = [this](const MeetChatOutgoing& e) { discarded << e.clientMessageId; };
    in.onOpenLink = [this](const QUrl& link) { links << link.toString(); };
  }
  // Builds the panel from the inputs as they are at this moment, so changes to them belong before
  // the call. The fixed size keeps widths and row positions comparable, and the wait is needed
  // because positions are read from a window that is really shown. EXPECT is used since an ASSERT
  // cannot stand in a function that returns a value.
  MeetChatPanel* make() {
    panel = std::make_unique<MeetChatPanel>(&chat, in);
    panel->resize(380, 600);
    panel->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    return panel.get();
  }
  // Brings a message in as a page of one, with the page's cursor taken from the message. Ids with
  // rising numbers therefore also give rising cursors.
  void add(const MeetChatMessage& m) {
    MeetChatPage page;
    page.messages << m;
    page.cursor = m.cursor;
    chat.applyPage(page);
  }
  // Opens the row's menu, copies the texts and closes it again, so that no popup stays open for
  // the next step. A row without a menu gives an empty list, the same as a menu without entries; a
  // test that cares about the difference asks showActions() itself.
  QStringList menuEntries(int row) {
    QMenu* menu = panel->showActions(row);
    QStringList out;
    if (!menu) return out;
    for (QAction* a : menu->actions()) out << a->text();
    menu->close();
    return out;
  }
  // Finds a row by message id or by the client id of an outgoing entry, and gives -1 if there is
  // none. Row numbers shift with day separators and new messages, so callers look the row up again
  // instead of keeping a number.
  int rowOf(const QString& id) {
    for (int i = 0; i < panel->model()->rowCount(); ++i)
      if (panel->model()->rowAt(i).message().id == id || panel->model()->rowAt(i).outgoing().clientMessageId == id) return i;
    return -1;
  }
  // The point is relative to the row's top left corner. visualRect() answers in coordinates of the
  // viewport, and that is also the widget that takes an item view's mouse events, so the click
  // goes there and not to the list.
  void clickAt(int row, const QPoint& inRow) {
    const QRect rect = panel->list()->visualRect(panel->model()->index(row));
    QTest::mouseClick(panel->list()->viewport(), Qt::LeftButton, {}, rect.topLeft() + inRow);
  }

  // Declared before the panel, which is given its address: members are destroyed in reverse order,
  // so the controller outlives the panel.
  MeetChatController chat;
  MeetChatPanelInputs in;
  std::unique_ptr<MeetChatPanel> panel;
  QStringList sent, edits, deletes, retried, discarded, links;
};

TEST_F(MeetChatPanelTest, ALongChatLaysOutOnlyTheRowsShownAndTheyStayInPlaceWhileScrolling) {
  // Two thousand messages of one to six lines, some with a reply line.
  MeetChatPage page;
  // 2000 messages 40 seconds apart end at 22:12:40, so they all lie on one day and make 2001 rows
  // with its separator. The word count runs from 1 to 60 and two senders take turns unevenly,
  // which mixes grouped rows, rows that start a group and many heights.
  for (int i = 0; i < 2000; ++i) {
    MeetChatMessage m = message(QStringLiteral("m%1").arg(i + 1), i % 3 ? "bo" : "cy",
                                QDateTime::fromString(QStringLiteral("2026-03-04T00:00:00"), Qt::ISODate)
                                    .addSecs(i * 40)
                                    .toString(Qt::ISODate),
                                QStringLiteral("word ").repeated(1 + (i * 7) % 60));
    if (i % 11 == 0) m.reply = QJsonObject{{"senderName", "Bo"}, {"body", "an earlier line"}};
    page.messages << m;
  }
  chat.applyPage(page);
  make();
  // The cast is unchecked and relies on the panel having set its own delegate on the list.
  auto* delegate = static_cast<MeetChatDelegate*>(panel->list()->itemDelegate());
  QScrollBar* bar = panel->list()->verticalScrollBar();
  // The rows shown are exact and follow each other without gaps or overlaps.
  const auto checkShown = [&](const char* where) {
    const int rows = panel->model()->rowCount();
    const QModelIndex first = panel->list()->indexAt(QPoint(1, 0));
    ASSERT_TRUE(first.isValid()) << where;
    int shown = 0;
    for (int row = first.row(); row < rows; ++row) {
      const QRect rect = panel->list()->visualRect(panel->model()->index(row));
      if (rect.top() >= panel->list()->viewport()->height()) break;
      ++shown;
      // Asked before measure() is called, so the answer tells what the view itself has done and
      // not what this check caused.
      EXPECT_TRUE(delegate->measured(row)) << where << " row " << row;
      EXPECT_EQ(rect.height(), delegate->measure(row)) << where << " row " << row;
      // QRect::bottom() is the last pixel inside the rectangle, so the next row has to start one
      // further down.
      if (row + 1 < rows)
        EXPECT_EQ(panel->list()->visualRect(panel->model()->index(row + 1)).top(), rect.bottom() + 1) << where << " row " << row;
    }
    // Without this the loop could end at once and the checks above would pass having looked at
    // nothing.
    EXPECT_GT(shown, 2) << where;
  };
  // Before the first layout both value and maximum are 0 and therefore equal; asking for a maximum
  // above 0 waits for the real end of the list.
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() == bar->maximum() && bar->maximum() > 0; }));
  QCoreApplication::processEvents();
  checkShown("at the newest");
  EXPECT_LT(delegate->layoutsDone(), 150) << "rows laid out to open a chat of 2000";
  EXPECT_TRUE(panel->atLatest());

  // Up a screen at a time: what was at the top of the view moves down by the step, exactly.
  for (int step = 0; step < 12; ++step) {
    const QModelIndex top = panel->list()->indexAt(QPoint(1, 0));
    // The row below the one at the top edge is followed. Rows above it come into view during the
    // step and trade an estimated height for a true one, which must not show in its position.
    const QModelIndex anchor = panel->model()->index(top.row() + 1, 0);
    const int before = panel->list()->visualRect(anchor).top();
    bar->setValue(bar->value() - 300);
    QCoreApplication::processEvents();
    // The movement is read from the row and not from the scroll bar, whose value may be corrected
    // when heights above change.
    const int moved = panel->list()->visualRect(anchor).top() - before;
    EXPECT_EQ(moved, 300) << "step " << step;
    checkShown("scrolled up");
  }
  // The counter runs on from the opening of the panel, so this bound covers the opening and all
  // twelve steps of 300 pixels together.
  EXPECT_LT(delegate->layoutsDone(), 400);
  // At the very top, the first rows are there and exact.
  bar->setValue(0);
  QCoreApplication::processEvents();
  checkShown("at the top");
  EXPECT_EQ(panel->list()->indexAt(QPoint(1, 0)).row(), 0);
}

TEST_F(MeetChatPanelTest, RowsTallerThanTheirEstimateAreMeasuredAsTheyComeIntoViewAndTheViewHoldsStill) {
  // Short notes, and now and then a long message of wide letters that an estimate from the
  // text's length takes for far shorter than it is, one of them among the newest rows.
  const QString wide = QStringLiteral("WMWMW ").repeated(70);
  const QDateTime start = QDateTime::fromString(QStringLiteral("2026-03-04T08:00:00"), Qt::ISODate);
  // Every 97th message from 40 on gives nine long ones (40, 137, up to 816), and 893 adds one
  // among the last seven, to be in view when the panel opens.
  const auto isLong = [](int i) { return i % 97 == 40 || i == 893; };
  MeetChatPage page;
  // 900 messages 30 seconds apart last seven and a half hours from 08:00, so there is a single day
  // separator. The senders alternate, so no message is grouped under another.
  for (int i = 0; i < 900; ++i)
    page.messages << message(QStringLiteral("m%1").arg(i + 1), i % 2 ? "bo" : "cy", start.addSecs(i * 30).toString(Qt::ISODate),
                             isLong(i) ? wide : QStringLiteral("short note %1").arg(i));
  chat.applyPage(page);
  make();
  auto* delegate = static_cast<MeetChatDelegate*>(panel->list()->itemDelegate());
  QListView* list = panel->list();
  QScrollBar* bar = list->verticalScrollBar();
  const int viewHeight = list->viewport()->height();
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
  QCoreApplication::processEvents();
  const auto rectOf = [&](int row) { return list->visualRect(panel->model()->index(row)); };
  // Row numbers from the top edge down to the last row that starts inside the viewport. The top
  // one may be cut off by the edge, so its rectangle can begin at a negative position.
  const auto rowsInView = [&] {
    QList<int> rows;
    const QModelIndex first = list->indexAt(QPoint(1, 0));
    for (int row = first.isValid() ? first.row() : 0; row < panel->model()->rowCount() && rectOf(row).top() < viewHeight; ++row)
      rows << row;
    return rows;
  };

  // Open at the newest message: it sits at the bottom with its true height, and the rows in view
  // were laid out once each (measured and painted from the same layout), hardly any more.
  const int last = panel->model()->rowCount() - 1;
  EXPECT_EQ(rectOf(last).height(), delegate->measure(last));
  // The rectangle's bottom is the last pixel inside it, so a row that ends exactly at the
  // viewport's edge has its bottom at the height less one.
  EXPECT_EQ(rectOf(last).bottom(), viewHeight - 1);
  const QList<int> openRows = rowsInView();
  // The count is taken after the measure() call on the last row above, which must be answered from
  // the layout already made. The slack of 3 leaves no room for laying out the visible rows twice.
  EXPECT_LE(delegate->layoutsDone(), openRows.size() + 3) << "rows in view " << openRows.size();

  // The long messages further up have an estimate until they are seen, well short of the truth.
  QHash<int, int> estimates;
  // Looks at the rows above the opening view alone; the long message among the newest ones is
  // already measured and would not be an estimate.
  for (int row = 0; row < openRows.first(); ++row) {
    const MeetChatRow& r = panel->model()->rowAt(row);
    if (r.kind == MeetChatRow::Kind::message && r.message().body == wide) {
      EXPECT_FALSE(delegate->measured(row)) << row;
      // heightOf() gives the height in use, here still the estimate. It is kept to compare with
      // the true height once the row has been seen.
      estimates.insert(row, delegate->heightOf(row));
    }
  }
  // The steps below need long rows that still have estimates. Nine lie far above the opening view,
  // so fewer than eight means that the setup is off and not the scrolling.
  ASSERT_GE(estimates.size(), 8);

  // Up by 150 px at a time: a row that stays in view moves by the step exactly, also when a long
  // message comes in at the top edge, and every long message in view has its true height.
  int longSeen = 0;
  // Ends after three long messages, or at the top of the list, or after 300 steps, so a view that
  // does not move cannot keep the test going for ever.
  for (int step = 0; step < 300 && longSeen < 3 && bar->value() > 0; ++step) {
    const int anchor = list->indexAt(QPoint(1, 0)).row() + 1;
    const int before = rectOf(anchor).top();
    // Near the top less than 150 pixels may be left, and the bar cannot go below 0, so the
    // expected movement is cut to what remains.
    const int move = std::min(bar->value(), 150);
    bar->setValue(bar->value() - move);
    QCoreApplication::processEvents();
    // An ASSERT, since after one wrong step the later ones would only repeat the same error.
    ASSERT_EQ(rectOf(anchor).top() - before, move) << "step " << step;
    for (int row : rowsInView()) {
      if (!estimates.contains(row)) continue;
      EXPECT_EQ(rectOf(row).height(), delegate->measure(row)) << "row " << row;
      // The margin of 40 pixels shows that the row really was underestimated. With a good estimate
      // there would be nothing to correct, and the steady view would prove little.
      EXPECT_GT(rectOf(row).height(), estimates.value(row) + 40) << "row " << row;
      // A long row is counted once its top edge is in view, when it has come in completely from
      // above. Until then it is checked again at each step; taking it out of the table then keeps
      // it from being counted twice.
      if (rectOf(row).top() >= 0) {
        estimates.remove(row);
        ++longSeen;
      }
    }
  }
  EXPECT_EQ(longSeen, 3);
}

TEST_F(MeetChatPanelTest, OnlyAChangeOfMessagesOrEntriesMakesTheRowsAnew) {
  // The unread count and the reading place change often; the rows of a long chat are made and
  // laid out again only when a message or an own entry changes.
  MeetChatPage page;
  const QDateTime start = QDateTime::fromString(QStringLiteral("2026-03-04T08:00:00"), Qt::ISODate);
  for (int i = 0; i < 300; ++i)
    page.messages << message(QStringLiteral("m%1").arg(i + 1), i % 3 ? "bo" : "cy", start.addSecs(i * 60).toString(Qt::ISODate));
  chat.applyPage(page);
  make();
  QScrollBar* bar = panel->list()->verticalScrollBar();
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
  QCoreApplication::processEvents();
  // Made after the panel has opened and settled, so the resets of the opening are not counted. The
  // counts below add up over the test: one for the new message, two with the own entry.
  QSignalSpy resets(panel->model(), &QAbstractItemModel::modelReset);
  // Leaves the newest message and returns to it, which changes the controller's reading place and
  // touches no message.
  chat.setAtLatest(false);
  chat.setAtLatest(true);
  QCoreApplication::processEvents();
  EXPECT_EQ(resets.count(), 0);

  add(message(QStringLiteral("m301"), "bo", start.addSecs(301 * 60).toString(Qt::ISODate), QStringLiteral("new one")));
  QCoreApplication::processEvents();
  EXPECT_EQ(resets.count(), 1);
  MeetChatOutgoing entry;
  entry.clientMessageId = QStringLiteral("c1");
  entry.body = QStringLiteral("mine");
  entry.createdAt = start.addSecs(302 * 60);
  chat.queue(entry);
  QCoreApplication::processEvents();
  EXPECT_EQ(resets.count(), 2);
  EXPECT_EQ(panel->model()->rowAt(panel->model()->rowCount() - 1).outgoing().clientMessageId, QStringLiteral("c1"));
}

TEST_F(MeetChatPanelTest, AClosedPanelReopensWhereItWasOrAtTheNewestMessage) {
  // Messages keep coming while the panel is closed: it opens again with the same rows in view
  // when the user had scrolled up, and at the newest message when they were there.
  MeetChatPage page;
  const QDateTime start = QDateTime::fromString(QStringLiteral("2026-03-04T08:00:00"), Qt::ISODate);
  // Runs on over all calls of more(), so ids, times and cursors continue where the last batch
  // ended and no message is sent twice.
  int next = 0;
  const auto more = [&](int count) {
    MeetChatPage p;
    for (int i = 0; i < count; ++i, ++next)
      p.messages << message(QStringLiteral("m%1").arg(next + 1), next % 4 ? "bo" : "cy", start.addSecs(next * 90).toString(Qt::ISODate),
                            QStringLiteral("line ").repeated(1 + (next * 5) % 40));
    // After the loop this equals the number of the last message made, so the page's cursor fits
    // its newest message.
    p.cursor = next;
    chat.applyPage(p);
  };
  more(600);
  make();
  QScrollBar* bar = panel->list()->verticalScrollBar();
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
  bar->setValue(bar->value() - 2500);
  QCoreApplication::processEvents();
  ASSERT_FALSE(panel->atLatest());
  // The place is a message id with an offset, not a bar value or a row number: messages that
  // arrive later change the length of the list but not which message was being read.
  const MeetChatPanel::ScrollPlace before = panel->scrollPlace();
  ASSERT_FALSE(before.id.isEmpty());

  panel->hide();
  more(40);
  panel->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
  QCoreApplication::processEvents();
  const MeetChatPanel::ScrollPlace after = panel->scrollPlace();
  EXPECT_EQ(after.id, before.id);
  // The id alone would also match if the row had slipped within the view, so the offset has to
  // agree too.
  EXPECT_NEAR(after.offset, before.offset, 0.05);
  EXPECT_FALSE(panel->atLatest());

  panel->jumpToLatest();
  QCoreApplication::processEvents();
  panel->hide();
  // Message m641 of this batch falls exactly on midnight (640 times 90 seconds after 08:00), so
  // the list gains a day separator as well as messages before it opens again.
  more(40);
  panel->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
  EXPECT_TRUE(panel->atLatest());
  // The newest message is in view, laid out exactly.
  const int last = panel->model()->rowCount() - 1;
  // The counter equals the number in the newest id, so this checks that the last batch, which came
  // while the panel was hidden, is in the rows.
  EXPECT_EQ(panel->model()->rowAt(last).message().id, QStringLiteral("m%1").arg(next));
  const QRect rect = panel->list()->visualRect(panel->model()->index(last));
  EXPECT_LE(rect.bottom(), panel->list()->viewport()->height());
  EXPECT_EQ(rect.height(), static_cast<MeetChatDelegate*>(panel->list()->itemDelegate())->measure(last));
}

TEST_F(MeetChatPanelTest, EnterSendsShiftEnterAddsALineAndEmptyTextSendsNothing) {
  make();
  MeetChatComposer* composer = panel->composer();
  composer->setFocus();
  QTest::keyClick(composer, Qt::Key_Return);
  EXPECT_TRUE(sent.isEmpty());
  EXPECT_EQ(composer->toPlainText(), QString()) << "Enter on an empty composer adds no line";
  QTest::keyClicks(composer, QStringLiteral("  one"));
  QTest::keyClick(composer, Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClicks(composer, QStringLiteral("two "));
  EXPECT_EQ(composer->toPlainText(), QStringLiteral("  one\ntwo "));
  // The keypad's Enter is a key of its own and arrives with the keypad modifier. It has to send
  // like Return, so that modifier must not be taken for Shift.
  QTest::keyClick(composer, Qt::Key_Enter, Qt::KeypadModifier);
  // Blanks at both ends are cut and the line break inside stays: "  one\ntwo " leaves as
  // "one\ntwo".
  EXPECT_EQ(sent, QStringList{QStringLiteral("one\ntwo")});
  EXPECT_TRUE(composer->toPlainText().isEmpty());
  // The length limit also holds for text set from code, which does not pass through the key
  // handling.
  composer->setPlainText(QString(9000, QLatin1Char('x')));
  EXPECT_EQ(composer->toPlainText().size(), MeetChatComposer::kMaxChars);
}

TEST_F(MeetChatPanelTest, TheMenuFollowsRightsAndAnUnchangedEditSendsNothing) {
  add(message("m1", "me", "2026-03-04T10:00:00", "mine"));
  add(message("m2", "bo", "2026-03-04T10:01:00", "theirs"));
  make();
  EXPECT_EQ(menuEntries(rowOf("m1")), (QStringList{"Reply", "Copy", "Edit", "Delete"}));
  EXPECT_EQ(menuEntries(rowOf("m2")), (QStringList{"Reply", "Copy"}));
  // With both rights off an own message can still be copied and deleted, but replying and editing
  // are gone, and a notice takes the composer's place.
  panel->setRights(false, false);
  EXPECT_EQ(menuEntries(rowOf("m1")), (QStringList{"Copy", "Delete"}));
  EXPECT_FALSE(panel->composer()->isVisible());
  EXPECT_TRUE(panel->findChild<QLabel*>(QStringLiteral("meet_chat_restricted"))->isVisible());
  panel->setRights(true, true);
  // With both rights on, another person's message gains Delete but not Edit: changing a text stays
  // with its sender.
  EXPECT_EQ(menuEntries(rowOf("m2")), (QStringList{"Reply", "Copy", "Delete"}));

  // Runs one edit from the menu to Save. Without a text the field is left as it was filled;
  // otherwise the text replaces it.
  const auto saveEdit = [this](const QString& id, const std::optional<QString>& text) {
    QMenu* menu = panel->showActions(rowOf(id));
    ASSERT_NE(menu, nullptr);
    // The entry is found by its text, because its position depends on the user's rights. The
    // dialog is looked up right after the trigger, so opening it must not block.
    for (QAction* a : menu->actions())
      if (a->text() == QLatin1String("Edit")) a->trigger();
    auto* dialog = panel->findChild<QDialog*>(QStringLiteral("meetChatEditDialog"));
    ASSERT_NE(dialog, nullptr);
    auto* field = dialog->findChild<MeetChatComposer*>(QStringLiteral("meetChatEditField"));
    EXPECT_EQ(field->toPlainText(), panel->model()->rowAt(rowOf(id)).message().body);
    if (text) field->setPlainText(*text);
    dialog->findChild<QPushButton*>(QStringLiteral("meetChatEditSave"))->click();
    // Waits until the dialog is gone, since the next round looks it up by the same name and could
    // find the old one.
    EXPECT_TRUE(testenv::waitUntil([this] { return !panel->findChild<QDialog*>(QStringLiteral("meetChatEditDialog")); }));
  };
  saveEdit(QStringLiteral("m1"), std::nullopt);
  // The blanks are cut before the comparison, so "  mine  " equals the old body and counts as
  // unchanged.
  saveEdit(QStringLiteral("m1"), QStringLiteral("  mine  "));
  EXPECT_TRUE(edits.isEmpty()) << edits.join(',').toStdString();
  saveEdit(QStringLiteral("m1"), QStringLiteral(" better "));
  EXPECT_EQ(edits, QStringList{QStringLiteral("m1=better")});

  // Reply: the banner names the sender and the next message carries the reply id.
  QMenu* menu = panel->showActions(rowOf("m2"));
  // Reply is the first entry whenever it is allowed, as the lists above show.
  menu->actions().first()->trigger();
  ASSERT_TRUE(panel->replyTarget());
  EXPECT_TRUE(panel->findChild<QWidget*>(QStringLiteral("meetChatReplyBanner"))->isVisible());
  QTest::keyClicks(panel->composer(), QStringLiteral("answer"));
  QTest::keyClick(panel->composer(), Qt::Key_Return);
  EXPECT_EQ(sent, QStringList{QStringLiteral("answer >m2")});
  // A reply target serves one message: sending clears it, so the next message would not be a reply
  // again.
  EXPECT_FALSE(panel->replyTarget());
}

// A translator for the meetings' texts that writes each text in angle brackets, as another
// language of the program would write it otherwise.
class BracketTranslator : public QTranslator {
 public:
  QString translate(const char* context, const char* source, const char*, int) const override {
    // A null string tells Qt that this translator has nothing for the text, so texts of other
    // contexts, such as Qt's own, stay as they are.
    if (qstrcmp(context, kMeetTextContext) != 0) return {};
    return QLatin1Char('<') + QString::fromUtf8(source) + QLatin1Char('>');
  }
  // The base class calls a translator without loaded data empty. This one makes its texts in code,
  // so it has to say otherwise.
  bool isEmpty() const override { return false; }
};

// The open panel follows a change of language: its fixed texts, its message menu, the rows' own
// words (status, separators) and their dates, and back.
TEST_F(MeetChatPanelTest, TheOpenPanelFollowsAChangeOfLanguage) {
  // Sends the event to the application object by hand. It comes after both the translator and the
  // locale are changed, so whoever reacts to it reads the new value of each.
  const auto changeLanguage = [] {
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
  };
  add(message("m1", "me", "2026-02-07T10:00:00", "mine"));
  // Dated now, in contrast to m1 with its fixed date, so the rows fall on different days and the
  // list has more than one separator.
  MeetChatMessage edited = message("m2", "bo", QDateTime::currentDateTime().toString(Qt::ISODate), "theirs");
  edited.version = 2;
  add(edited);
  setMeetLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  make();
  ASSERT_EQ(panel->model()->rowAt(0).kind, MeetChatRow::Kind::day);
  EXPECT_EQ(panel->dayLabel(panel->model()->rowAt(0).day), QStringLiteral("February 7, 2026"));
  EXPECT_EQ(panel->rowTexts().edited, QStringLiteral("Edited"));

  BracketTranslator translator;
  QCoreApplication::installTranslator(&translator);
  setMeetLocale(QLocale(QLocale::German, QLocale::Germany));
  changeLanguage();
  // The panel may take up the new language a little after the event, so the test waits for one
  // known text and then checks the rest.
  EXPECT_TRUE(testenv::waitUntil([&] { return panel->composer()->placeholderText() == QStringLiteral("<Message everyone>"); }))
      << panel->composer()->placeholderText().toStdString();
  EXPECT_EQ(menuEntries(rowOf("m1")), (QStringList{"<Reply>", "<Copy>", "<Edit>", "<Delete>"}));
  EXPECT_EQ(panel->rowTexts().edited, QStringLiteral("<Edited>"));
  EXPECT_EQ(panel->rowTexts().sent, QStringLiteral("<Sent>"));
  EXPECT_EQ(panel->dayLabel(panel->model()->rowAt(0).day), QStringLiteral("7. Februar 2026"));
  EXPECT_EQ(panel->dayLabel(QDate::currentDate()), QStringLiteral("<Today>"));
  // An own message is announced as You in the current language, although the inputs give the name
  // Alice.
  EXPECT_TRUE(panel->model()->data(panel->model()->index(rowOf("m1")), Qt::AccessibleTextRole).toString().startsWith(
      QStringLiteral("<You>, ")));
  QStringList labels;
  for (QLabel* label : panel->findChildren<QLabel*>()) labels << label->text();
  EXPECT_TRUE(labels.contains(QStringLiteral("<In-call chat>"))) << labels.join('|').toStdString();
  EXPECT_EQ(panel->findChild<QToolButton*>(QStringLiteral("meetChatClose"))->toolTip(), QStringLiteral("<Close chat>"));

  QCoreApplication::removeTranslator(&translator);
  setMeetLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  changeLanguage();
  EXPECT_TRUE(testenv::waitUntil([&] { return panel->composer()->placeholderText() == QStringLiteral("Message everyone"); }));
  EXPECT_EQ(menuEntries(rowOf("m1")), (QStringList{"Reply", "Copy", "Edit", "Delete"}));
  EXPECT_EQ(panel->dayLabel(panel->model()->rowAt(0).day), QStringLiteral("February 7, 2026"));
  EXPECT_EQ(panel->rowTexts().edited, QStringLiteral("Edited"));
  setMeetLocale(QLocale());
}

TEST_F(MeetChatPanelTest, APendingEntryShowsAtOnceAndAFailedOneOffersRetryAndDiscard) {
  make();
  EXPECT_EQ(panel->model()->rowCount(), 0);
  MeetChatOutgoing entry;
  entry.clientMessageId = QStringLiteral("c1");
  entry.body = QStringLiteral("hello");
  entry.createdAt = QDateTime::currentDateTime();
  chat.queue(entry);
  // Two rows, the day separator and the entry, directly after queue() and without running the
  // event loop: the panel follows the controller at once.
  ASSERT_EQ(panel->model()->rowCount(), 2);
  EXPECT_EQ(panel->model()->data(panel->model()->index(1), Qt::AccessibleTextRole).toString(),
            QStringLiteral("You: hello, Sending\u2026"));
  chat.markFailed(QStringLiteral("c1"));
  EXPECT_EQ(panel->model()->data(panel->model()->index(1), Qt::AccessibleTextRole).toString(),
            QStringLiteral("You: hello, Not sent"));
  // The buttons sit at the bubble's lower right corner: Discard last, Retry before it.
  const int row = rowOf(QStringLiteral("c1"));
  const QRect rect = panel->list()->visualRect(panel->model()->index(row));
  // The row's width less 12, 32 and 8 pixels, the same amounts that the link test adds on the left
  // up to the bubble. In a row 380 pixels wide the bubble would end at 328.
  const int bubbleRight = rect.width() - 12 - 32 - 8;
  // Ten pixels of padding inside the bubble's right edge and ten more into Discard; upwards, 26
  // pixels from the row's lower edge. These numbers repeat the delegate's layout and have to
  // change with it.
  clickAt(row, QPoint(bubbleRight - 10 - 10, rect.height() - 2 - 8 - 16));
  // The callback only records the id, so the failed entry stays in the controller and the same row
  // and rectangle still hold for the click on Retry.
  EXPECT_EQ(discarded, QStringList{QStringLiteral("c1")});
  // The width of Discard has to be worked out as the delegate does, from the text in an 11 pixel
  // font plus 16, because Retry's place depends on it.
  const int discardWidth = QFontMetrics([] {
                             QFont f;
                             f.setPixelSize(11);
                             f.setWeight(QFont::Normal);
                             return f;
                           }()).horizontalAdvance(QStringLiteral("Discard")) + 16;
  // Going left from the bubble's edge: the padding of 10, the whole of Discard, a gap of 4, then
  // 10 into Retry. If Discard were 56 wide, that would be 80 pixels from the edge.
  clickAt(row, QPoint(bubbleRight - 10 - discardWidth - 4 - 10, rect.height() - 2 - 8 - 16));
  EXPECT_EQ(retried, QStringList{QStringLiteral("c1")});
}

TEST_F(MeetChatPanelTest, AClickOnALinkOpensItAndTheRestOfTheTextDoesNot) {
  add(message("m1", "bo", QDateTime::currentDateTime().toString(Qt::ISODateWithMs), "https://a.example/x"));
  make();
  const int row = rowOf(QStringLiteral("m1"));
  ASSERT_GE(row, 0);
  // The body starts under the header, inside the bubble's padding, after the avatar column.
  const QPoint body(12 + 32 + 8 + 10 + 12, 6 + 18 + 2 + 8 + 8);
  clickAt(row, body);
  EXPECT_EQ(links, QStringList{QStringLiteral("https://a.example/x")});
  // The same height but left of the avatar column, so the click differs in its horizontal place
  // alone.
  clickAt(row, QPoint(2, body.y()));
  EXPECT_EQ(links.size(), 1);
}

TEST_F(MeetChatPanelTest, DeletedMessagesHaveNoMenuAndKeepTheirQuote) {
  MeetChatMessage gone = message("m2", "me", "2026-03-04T10:01:00", "x");
  gone.deleted = true;
  gone.version = 3;
  // Cleared here because message() would have put the id in place of an empty body.
  gone.body.clear();
  gone.reply = QJsonObject{{"participantId", "bo"}, {"senderName", "Bo"}, {"body", "first"}};
  add(message("m1", "bo", "2026-03-04T10:00:00", "first"));
  add(gone);
  make();
  // No menu at all, not an empty one, even though the message is the user's own.
  EXPECT_EQ(panel->showActions(rowOf("m2")), nullptr);
  EXPECT_TRUE(panel->model()->data(panel->model()->index(rowOf("m2")), Qt::AccessibleTextRole)
                  .toString()
                  .endsWith(QStringLiteral(": Message deleted")));
}

TEST(MeetAttachmentTransfer, NamesTypesAndWhereCredentialsMayGo) {
  struct NameCase {
    QString given;
    QString safe;
  } names[] = {
      {QStringLiteral("report.pdf"), QStringLiteral("report.pdf")},
      {QStringLiteral("../../etc/passwd"), QStringLiteral("passwd")},
      {QStringLiteral("C:\\Users\\x\\notes.txt"), QStringLiteral("notes.txt")},
      {QStringLiteral("bad\nname\u202E.txt"), QStringLiteral("bad_name.txt")},
      {QStringLiteral(".hidden"), QStringLiteral("hidden")},
      {QStringLiteral("/"), QStringLiteral("file")},
      {QString(), QStringLiteral("file")},
  };
  // Both kinds of slash separate folders, and just the last part is kept. A control character
  // becomes an underscore, the mark that turns the writing direction (U+202E) is dropped, and so
  // is a leading dot. When nothing is left the name is "file".
  for (const NameCase& c : names) EXPECT_EQ(meetSafeFileName(c.given), c.safe) << c.given.toStdString();
  EXPECT_EQ(meetMimeForName(QStringLiteral("A.PDF")), QStringLiteral("application/pdf"));
  EXPECT_EQ(meetMimeForName(QStringLiteral("slides.ppsx")),
            QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.slideshow"));
  // An unknown type is an empty string, not a general type, so the caller can tell that nothing
  // was found.
  EXPECT_EQ(meetMimeForName(QStringLiteral("noext")), QString());
  EXPECT_EQ(meetUploadTooLargeMessage(MeetAttachmentUploadRequest::kMaxBytes),
            QStringLiteral("The selected file is larger than 25.0 MB."));

  const QUrl plane(QStringLiteral("https://meet.example:8443/meet/api/v1"));
  struct TargetCase {
    const char* target;
    bool allowed;
  } targets[] = {
      {"https://meet.example:8443/meet/api/v1/rooms/r/chat/attachments", true},
      {"https://MEET.example:8443/other", true},
      {"http://meet.example:8443/meet/api/v1/rooms/r/chat/attachments", false},
      {"https://meet.example/meet/api/v1/rooms/r/chat/attachments", false},
      {"https://evil.example:8443/meet/api/v1/rooms/r/chat/attachments", false},
      {"https://user:pw@meet.example:8443/x", false},
  };
  // Scheme, host and port must all match the base address, while the path may differ. Capitals in
  // the host do not matter. An https address without a port means 443 and so does not match 8443,
  // and a user name in the address is refused even on the right host.
  for (const TargetCase& c : targets)
    EXPECT_EQ(meetUploadTargetAllowed(QUrl(QString::fromLatin1(c.target)), plane), c.allowed) << c.target;
}

// The attach button uploads through the room; the result waits in the composer and leaves with
// the next message. A pick that gives nothing keeps the waiting file; a new one replaces it and
// the replaced one is withdrawn.
TEST_F(MeetChatPanelTest, APickedFileWaitsInTheComposerAndAReplacedOneIsWithdrawn) {
  // The answers to the coming picks, taken from the front one per call. There must be as many as
  // there are calls to attach().
  QList<std::optional<MeetChatAttachment>> results;
  QStringList withdrawn;
  QList<QStringList> sentIds;
  in.onPickAttachment = [&results](std::function<void(std::optional<double>)> progress) -> QCoro::Task<std::optional<MeetChatAttachment>> {
    progress(0.0);
    progress(0.5);
    auto result = results.takeFirst();
    co_return result;
  };
  in.onCancelAttachment = [&withdrawn](const MeetChatAttachment& a) { withdrawn << a.id; };
  // Replaces the callback from SetUp, so the ids that leave with a message are recorded here and
  // the fixture's sent list stays empty.
  in.onSend = [&sentIds](const QString&, std::optional<QString>, const QStringList& ids) { sentIds << ids; };
  make();
  QList<double> progress;
  // Connected before the first attach(), as the pick reports its progress as soon as it runs.
  QObject::connect(panel.get(), &MeetChatPanel::uploadProgress, [&progress](double f) { progress << f; });
  MeetChatAttachment a;
  a.id = QStringLiteral("a1");
  a.name = QStringLiteral("one.pdf");
  MeetChatAttachment b = a;
  b.id = QStringLiteral("a2");
  // Three picks in order: a file, nothing, and another file.
  results << a << std::nullopt << b;
  panel->attach();
  ASSERT_TRUE(testenv::waitUntil([&] { return !panel->uploading(); }));
  // Compared after the first pick, because the later ones report again and would make the list
  // longer.
  EXPECT_EQ(progress, (QList<double>{0.0, 0.5}));
  ASSERT_TRUE(panel->pendingAttachment());
  EXPECT_TRUE(panel->findChild<QWidget*>(QStringLiteral("meetChatPendingAttachment"))->isVisible());
  panel->attach();
  ASSERT_TRUE(testenv::waitUntil([&] { return !panel->uploading(); }));
  ASSERT_TRUE(panel->pendingAttachment());
  // An empty pick neither clears the waiting file nor withdraws it.
  EXPECT_EQ(panel->pendingAttachment()->id, QStringLiteral("a1"));
  EXPECT_TRUE(withdrawn.isEmpty());
  panel->attach();
  ASSERT_TRUE(testenv::waitUntil([&] { return !panel->uploading(); }));
  EXPECT_EQ(panel->pendingAttachment()->id, QStringLiteral("a2"));
  EXPECT_EQ(withdrawn, QStringList{QStringLiteral("a1")});
  // Spaces and a file: the file leaves with an empty text.
  panel->composer()->setPlainText(QStringLiteral("   "));
  QTest::keyClick(panel->composer(), Qt::Key_Return);
  EXPECT_EQ(sentIds, QList<QStringList>{QStringList{QStringLiteral("a2")}});
  EXPECT_FALSE(panel->pendingAttachment());
  EXPECT_EQ(withdrawn.size(), 1) << "a sent file is not withdrawn";
}

// The notes above the composer are made when first needed and stand in one order whichever came
// first: the transfer note, the reply, the waiting file, then the composer.
TEST_F(MeetChatPanelTest, TheNotesAboveTheComposerKeepTheirOrderWhicheverCameFirst) {
  add(message("m1", "bo", "2026-03-04T10:00:00", "theirs"));
  in.onPickAttachment = [](std::function<void(std::optional<double>)>) -> QCoro::Task<std::optional<MeetChatAttachment>> {
    MeetChatAttachment a;
    a.id = QStringLiteral("a1");
    a.name = QStringLiteral("one.pdf");
    co_return a;
  };
  make();
  // The three notes are brought up in the reverse of their order on screen, file first and error
  // last, so a panel that simply appended them would fail.
  panel->attach();
  ASSERT_TRUE(testenv::waitUntil([&] { return !panel->uploading() && panel->pendingAttachment(); }));
  panel->beginReply(panel->model()->rowAt(rowOf("m1")).message());
  panel->setTransferError(QStringLiteral("Only one file can be sent with a message."));
  // Widgets made just now get their places at the next layout run; this does it at once, so the
  // positions read below are not old ones.
  panel->layout()->activate();
  // The position is mapped into the panel, so that widgets with different parents can be compared.
  // A missing widget fails the check and gives -1 instead of following a null pointer.
  const auto top = [this](const char* name) {
    auto* w = panel->findChild<QWidget*>(QLatin1String(name));
    EXPECT_TRUE(w && w->isVisible()) << name;
    return w ? w->mapTo(panel.get(), QPoint(0, 0)).y() : -1;
  };
  const int note = top("meetChatTransferError");
  const int reply = top("meetChatReplyBanner");
  const int file = top("meetChatPendingAttachment");
  const int composer = panel->composer()->mapTo(panel.get(), QPoint(0, 0)).y();
  EXPECT_LT(note, reply);
  EXPECT_LT(reply, file);
  EXPECT_LT(file, composer);
  EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("meetChatTransferErrorText"))->text(),
            QStringLiteral("Only one file can be sent with a message."));
}

// Near the oldest message one older page is asked for, and no second one while it loads; away
// from the newest message the jump control counts what arrived and takes the list back.
TEST_F(MeetChatPanelTest, OlderPagesLoadOnceAtATimeAndJumpToLatestCountsNewMessages) {
  int loads = 0;
  bool release = false;
  // Counts the call at once and then stays unfinished until the test sets release, which keeps the
  // panel in its loading state for as long as needed. The sleep returns to the event loop between
  // looks at the flag.
  in.onLoadOlder = [&loads, &release]() -> QCoro::Task<void> {
    ++loads;
    while (!release) co_await QCoro::sleepFor(std::chrono::milliseconds(10));
  };
  MeetChatPage page;
  const QDateTime start = QDateTime::currentDateTime().addSecs(-3600);
  // The messages are 400 seconds apart, more than the five minutes that group, so each has its own
  // header and the list is well taller than the view.
  for (int i = 1; i <= 60; ++i) {
    MeetChatMessage m = message(QStringLiteral("m%1").arg(i), "bo", start.addSecs(i * 400).toString(Qt::ISODateWithMs),
                                QStringLiteral("line %1").arg(i));
    page.messages << m;
  }
  page.cursor = 60;
  // Says that there is more before cursor 1; the panel needs a reason to ask for an older page.
  page.hasOlder = true;
  page.oldestCursor = 1;
  chat.applyPage(page, true);
  make();
  chat.setVisible(true);
  QScrollBar* bar = panel->list()->verticalScrollBar();
  ASSERT_TRUE(testenv::waitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
  EXPECT_TRUE(panel->atLatest());
  // While the list is being laid out the bar passes through 0 on its way to the end. That must not
  // count as nearing the oldest message.
  EXPECT_EQ(loads, 0);
  // 100 pixels from the top is already near enough to ask. The checks that follow run without the
  // event loop, so the load and the report to the controller must happen within this call.
  bar->setValue(100);
  EXPECT_FALSE(panel->atLatest());
  EXPECT_FALSE(chat.atLatest());
  EXPECT_EQ(loads, 1);
  EXPECT_TRUE(panel->loadingOlder());
  bar->setValue(0);
  EXPECT_EQ(loads, 1) << "one load at a time";
  release = true;
  ASSERT_TRUE(testenv::waitUntil([&] { return !panel->loadingOlder(); }));

  // Two messages arrive while the list is away from the newest one.
  for (int i = 61; i <= 62; ++i) {
    // Brings the messages in as single data objects, the way of live arrivals, and not as a page
    // as above. The unread count is expected to grow by one for each.
    chat.applyData(QJsonObject{{"message", QJsonObject{{"id", QStringLiteral("m%1").arg(i)},
                                                       {"cursor", i},
                                                       {"participantId", "bo"},
                                                       {"senderName", "Bo"},
                                                       {"body", "new"},
                                                       {"sentAt", QDateTime::currentDateTime().toString(Qt::ISODateWithMs)}}}});
  }
  auto* jump = panel->findChild<QPushButton*>(QStringLiteral("meetChatJump"));
  ASSERT_NE(jump, nullptr);
  EXPECT_TRUE(jump->isVisible());
  EXPECT_EQ(jump->toolTip(), QStringLiteral("2 new messages"));
  // The click has to do it all at once: the checks below do not wait for the list to reach its
  // end, the count to return to 0 or the button to hide.
  jump->click();
  EXPECT_EQ(chat.unreadCount(), 0);
  EXPECT_TRUE(panel->atLatest());
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_FALSE(jump->isVisible());
}

}  // namespace
