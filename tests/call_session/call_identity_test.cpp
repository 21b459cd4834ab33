// The caller identity and queue-label rules: the user part of a SIP address, percent-decoding,
// the queue marker, the glued queue extension, the callboard pick and the chip label, as
// tables of cases; and names that try to display as something else.
#include <gtest/gtest.h>

#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/features/call/services/call_queue_identity.h"
#include "tests/call_session/identity_print.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;

const QString N = QStringLiteral("04012345678");  // an 11-digit caller number

// Plain byte strings shared by two tables. The tests read them as UTF-8, so the cases may contain
// letters outside ASCII.
struct UserPartCase {
  const char* input;
  const char* expected;
};

TEST(CallIdentity, SipUserPart) {
  const UserPartCase cases[] = {
      {"Alice <sip:201@tenant.example>", "201"},
      {"  sip:1002@127.0.0.1:7443;transport=ws  ", "1002"},
      {"sips:+4940123@host", "+4940123"},
      {"<sip:301@host", "301"},           // no closing bracket: to the end
      {"SIP:401@host", "SIP:401"},        // an upper-case scheme stays
      {"sip:sip:501@host", "sip:501"},    // one scheme only
      {"601", "601"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(sipUserPart(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected));
  }
}

// Decoding is all or nothing. One broken escape, or bytes that are not UTF-8, rejects the full
// decoding for the whole text, and only %20 is then replaced. So "50%%20off" still becomes "50%
// off", because its first percent sign starts no valid escape, and "%FF%20x" keeps its %FF.
TEST(CallIdentity, PercentDecodingFallsBackToSpacesOnly) {
  const UserPartCase cases[] = {
      {"Ann%20Lee", "Ann Lee"},
      {"Zo%C3%AB+Lee", "Zoë+Lee"},        // UTF-8; a plus sign stays a plus sign
      {"Zoë%20Lee", "Zoë Lee"},            // unescaped letters stay as they are
      {"100%", "100%"},                    // truncated escape: only %20 is replaced
      {"50%%20off", "50% off"},
      {"bad%ZZ%20x", "bad%ZZ x"},
      {"%FF%20x", "%FF x"},                // not UTF-8
      {"no escapes + here", "no escapes + here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(decodeSipText(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected));
  }
}

// An absent display or uri is kept apart from an empty one, so both kinds of missing input can be
// tested. The known list holds the extensions that may be glued to a number; expected lists
// number, name and queue in that order.
struct IdentityCase {
  const char* label;
  std::optional<QString> display;
  std::optional<QString> uri;
  QStringList known;
  CallerIdentity expected;
};

// The steps depend on their order. A marker in the display name is preferred to one in the user
// part, and the glued form is tried only when neither text gave a queue. Markers are removed
// before the name is judged: "201 (9001)" first becomes "201", which equals the number and so is
// no name. A queue must lie within 9000 to 9999, but a marker of ASCII digits outside that range
// is still cut from the text.
TEST(CallIdentity, ParseCallerIdentity) {
  // The glued split needs such a list, since digits alone do not show where a number ends. It also
  // needs at least 8 digits in front of the extension: 123456789001 gives 12345678 and 9001, while
  // 12345679001 would leave only 7 and stays whole.
  const QStringList queues{QStringLiteral("9000"), QStringLiteral("9001")};
  const IdentityCase cases[] = {
      // The worked examples.
      {"marker in the display", QStringLiteral("Jane Doe (9001)"), N, {}, {N, QStringLiteral("Jane Doe"), QStringLiteral("9001")}},
      {"marker in the user part", QStringLiteral("Support"), N + QStringLiteral("(9002)"), {}, {N, QStringLiteral("Support"), QStringLiteral("9002")}},
      {"marker outside the range is stripped", QStringLiteral("(123) Front desk"), QStringLiteral("200"), {},
       {QStringLiteral("200"), QStringLiteral("Front desk"), std::nullopt}},
      {"glued queue", QString(), N + QStringLiteral("9001"), queues, {N, QString(), QStringLiteral("9001")}},
      {"Unknown is no name", QStringLiteral("Unknown"), QStringLiteral("sip:201@h"), {}, {QStringLiteral("201"), QString(), std::nullopt}},
      {"Inbound Call in any case is no name", QStringLiteral("INBOUND call"), QStringLiteral("201"), {}, {QStringLiteral("201"), QString(), std::nullopt}},
      {"outbound call is no name", QStringLiteral("Outbound Call"), QStringLiteral("201"), {}, {QStringLiteral("201"), QString(), std::nullopt}},
      {"a name equal to the number", QStringLiteral("201 (9001)"), QStringLiteral("sip:201@h"), {}, {QStringLiteral("201"), QString(), QStringLiteral("9001")}},
      {"percent-encoded name", QStringLiteral("Ann%20Lee"), QStringLiteral("201"), {}, {QStringLiteral("201"), QStringLiteral("Ann Lee"), std::nullopt}},
      // The range ends.
      {"8999 is no queue", QStringLiteral("Jane (8999)"), QStringLiteral("201"), {}, {QStringLiteral("201"), QStringLiteral("Jane"), std::nullopt}},
      {"10000 is no queue", QStringLiteral("Jane"), QStringLiteral("201(10000)"), {}, {QStringLiteral("201"), QStringLiteral("Jane"), std::nullopt}},
      {"9000 and 9999 are queues", QStringLiteral("A (9999)"), QStringLiteral("201(9000)"), {}, {QStringLiteral("201"), QStringLiteral("A"), QStringLiteral("9999")}},
      {"a first marker out of range ends that text's search", QStringLiteral("A (10000) (9001)"), QStringLiteral("201 (9002)"), {},
       {QStringLiteral("201"), QStringLiteral("A"), QStringLiteral("9002")}},
      {"blanks inside the marker", QStringLiteral("A ( 9003 )"), QStringLiteral("201"), {}, {QStringLiteral("201"), QStringLiteral("A"), QStringLiteral("9003")}},
      {"inner spaces stay", QStringLiteral("John (123) Smith"), QStringLiteral("201"), {}, {QStringLiteral("201"), QStringLiteral("John  Smith"), std::nullopt}},
      // A user part that is only a marker keeps it as the number.
      {"user part only a marker", std::nullopt, QStringLiteral("sip:(9001)@h"), {}, {QStringLiteral("(9001)"), QString(), QStringLiteral("9001")}},
      // The glued split.
      {"12 digits split into 8 and 4", QString(), QStringLiteral("sip:123456789001@h"), queues,
       {QStringLiteral("12345678"), QString(), QStringLiteral("9001")}},
      {"11 digits are never split", QString(), QStringLiteral("1234569001"), queues, {QStringLiteral("1234569001"), QString(), std::nullopt}},
      {"a 7-digit number and a queue are too short", QString(), QStringLiteral("12345679001"), queues,
       {QStringLiteral("12345679001"), QString(), std::nullopt}},
      {"known extensions that are no queues never split", QString(), QStringLiteral("123456789701"), {QStringLiteral("701")},
       {QStringLiteral("123456789701"), QString(), std::nullopt}},
      {"a marker wins over the glued form", QStringLiteral("Jane (9000)"), N + QStringLiteral("9001"), queues,
       {N + QStringLiteral("9001"), QStringLiteral("Jane"), QStringLiteral("9000")}},
      {"the first known extension that fits wins", QString(), QStringLiteral("123456789001"),
       {QStringLiteral("x"), QStringLiteral("8001"), QStringLiteral("9001"), QStringLiteral("001")},
       {QStringLiteral("12345678"), QString(), QStringLiteral("9001")}},
      {"a display name that is only the glued number", QStringLiteral("+1 234-567-8 9001"), QStringLiteral("123456789001"), queues,
       {QStringLiteral("12345678"), QString(), QStringLiteral("9001")}},
      // Digits are ASCII: digits of other scripts are no queue and never split a number.
      {"Arabic-Indic digits are no marker", QStringLiteral("Jane (٩٠٠١)"), QStringLiteral("201"), {},
       {QStringLiteral("201"), QStringLiteral("Jane (٩٠٠١)"), std::nullopt}},
      {"fullwidth digits are no glued number", QString(), QStringLiteral("１２３４５６７８9001"), queues,
       {QStringLiteral("１２３４５６７８9001"), QString(), std::nullopt}},
      {"nothing at all", std::nullopt, std::nullopt, {}, {QString(), QString(), std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The known list is passed per case, so an empty one also shows that markers are accepted
    // without any known queue.
    const CallerIdentity got = parseCallerIdentity(c.display, c.uri, c.known);
    // Prints the parsed result in its text form, so a failing case shows which of the three parts
    // went wrong.
    EXPECT_EQ(got, c.expected) << got.toString();
  }
}

TEST(CallIdentity, NamesCannotReorderOrHideWhatTheyShow) {
  // A right-to-left override would show "Bob (9001)" reversed and could fake a queue or a
  // name; the controls are removed, line breaks become spaces.
  const CallerIdentity spoof = parseCallerIdentity(QStringLiteral("%E2%80%AEevil%E2%80%AC Jane (9001)"), QStringLiteral("sip:20%E2%80%8F1@h"));
  // The controls arrive percent-encoded, so they have to be removed after decoding; a check of the
  // raw text would find nothing to remove. The marker is still recognised and cut off afterwards.
  EXPECT_EQ(spoof.name, QStringLiteral("evil Jane"));
  // The number is cleaned as well. A hidden mark between 20 and 1 would otherwise make it look
  // like 201 on screen and yet fail to match it.
  EXPECT_EQ(spoof.number, QStringLiteral("201"));
  EXPECT_EQ(spoof.queue, QStringLiteral("9001"));

  // Two treatments: invisible controls disappear without a gap, while line breaks and tabs become
  // one space each so that words do not run together. The zero-width non-joiner in the last case
  // must survive, because Persian spelling uses it. The null character sits inside the text, which
  // a QString can hold without ending there.
  const struct {
    const char* label;
    QString input;
    QString expected;
  } cases[] = {
      {"isolates and marks", QString::fromUtf8("a\u2066b\u2069c\u200Ed\u061Ce"), QStringLiteral("abcde")},
      {"control characters", QStringLiteral("a") + QChar(0) + u'b' + QChar(7) + u'c' + QChar(0x1B) + u'd' + QChar(0x7F) + u'e' + QChar(0x9B),
       QStringLiteral("abcde")},
      {"line breaks and tabs", QStringLiteral("Ann\nLee\tX\u2028Y"), QStringLiteral("Ann Lee X Y")},
      {"joiners of real scripts stay", QString::fromUtf8("\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"),
       QString::fromUtf8("\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(stripUnsafeCharacters(c.input), c.expected);
  }
  // The line break exists only once %0A is decoded, so this shows that the clean-up is part of the
  // parsing and not just a function beside it.
  EXPECT_EQ(parseCallerIdentity(QStringLiteral("Ann%0ALee"), QStringLiteral("201")).name, QStringLiteral("Ann Lee"));
}

// Entries that are not maps or have no extension are skipped and do not spoil the rest of the
// list. Extensions may be text or numbers and are trimmed, which makes " 9002 " and "9002" the
// same key.
TEST(CallIdentity, QueueNamesFromTheStartUpData) {
  const QueueNames names = queueNamesFromApi(QVariantList{
      QVariantMap{{QStringLiteral("queue_extension"), QStringLiteral(" 9002 ")}, {QStringLiteral("queue_name"), QStringLiteral(" Support ")}},
      QStringLiteral("not a map"),
      QVariantMap{{QStringLiteral("queue_extension"), 9001}, {QStringLiteral("queue_name"), QStringLiteral("Sales")}},
      QVariantMap{{QStringLiteral("queue_name"), QStringLiteral("no extension")}},
      QVariantMap{{QStringLiteral("queue_extension"), QStringLiteral("9002")}, {QStringLiteral("queue_name"), QStringLiteral("Help")}},
      QVariantMap{{QStringLiteral("queue_extension"), QStringLiteral("9003")}},
  });
  // The keys keep the order in which they first appeared and are not sorted, hence 9002 ahead of
  // 9001.
  EXPECT_EQ(names.keys(), (QStringList{QStringLiteral("9002"), QStringLiteral("9001"), QStringLiteral("9003")}));
  EXPECT_EQ(names.value(QStringLiteral("9002")), QStringLiteral("Help"));  // replaced, first place kept
  EXPECT_EQ(names.value(QStringLiteral("9001")), QStringLiteral("Sales"));
  // Shows that an entry without a name is kept. The empty value on its own would not prove it, so
  // both checks are needed.
  EXPECT_TRUE(names.contains(QStringLiteral("9003")));
  EXPECT_EQ(names.value(QStringLiteral("9003")), QString());
}

// The queue is a QVariant because a row may carry it as text or as a number. The state is the same
// in every row, so it cannot be what decides a case.
QVariantMap boardRow(const QString& number, const QVariant& queue) {
  return {{QStringLiteral("cid_number"), number}, {QStringLiteral("queue"), queue}, {QStringLiteral("state"), QStringLiteral("Trying")}};
}

// Callers are compared by their digits alone, so "+49 40 123" and "4940123" are the same one. The
// queues of the matching rows lose their domain and blanks before they are counted, and only a
// single distinct queue is an answer: two rows that both mean 9001 agree, while 9001 and 9002
// leave the choice open and give none. A caller without digits matches nothing; otherwise
// "anonymous" would pair with the row whose number is empty.
TEST(CallIdentity, QueueFromTheCallboard) {
  const struct {
    const char* label;
    QString caller;
    QList<QVariantMap> rows;
    std::optional<QString> expected;
  } cases[] = {
      {"one queue, written two ways", QStringLiteral("+49 40 123"),
       {boardRow(QStringLiteral("4940123"), QStringLiteral("9001@tenant.example")), boardRow(QStringLiteral("+4940123"), QStringLiteral(" 9001 "))},
       QStringLiteral("9001")},
      {"two queues", QStringLiteral("4940123"),
       {boardRow(QStringLiteral("4940123"), QStringLiteral("9001")), boardRow(QStringLiteral("4940123"), QStringLiteral("9002"))}, std::nullopt},
      {"a number queue value", QStringLiteral("201"), {boardRow(QStringLiteral("201"), 9003)}, QStringLiteral("9003")},
      {"other callers only", QStringLiteral("201"), {boardRow(QStringLiteral("202"), QStringLiteral("9001"))}, std::nullopt},
      {"queues outside the range", QStringLiteral("201"),
       {boardRow(QStringLiteral("201"), QStringLiteral("8999")), boardRow(QStringLiteral("201"), QStringLiteral("10000")),
        boardRow(QStringLiteral("201"), QStringLiteral("sales"))},
       std::nullopt},
      {"a caller without digits", QStringLiteral("anonymous"), {boardRow(QString(), QStringLiteral("9001"))}, std::nullopt},
      {"no rows", QStringLiteral("201"), {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // An unclear board must give an absent value and not an empty string, and the comparison of
    // optionals keeps the two apart.
    EXPECT_EQ(queueFromCallboard(c.caller, c.rows), c.expected);
  }
}

TEST(CallIdentity, QueueChipLabel) {
  QueueNames names;
  names.insert(QStringLiteral("9001"), QStringLiteral(" Sales "));
  // A name of blanks is treated like a missing one, so 9002 gets the same fallback as 9003, which
  // is not in the list at all.
  names.insert(QStringLiteral("9002"), QStringLiteral("   "));
  const auto en = lookupAppLocalizations(AppLocale::language(QStringLiteral("en")));
  const auto de = lookupAppLocalizations(AppLocale::language(QStringLiteral("de")));
  // The fallback text is handed in as a function, which keeps the label rule free of any language:
  // the German case below changes only this argument.
  auto english = [&](const QString& q) { return en->callQueueFallback(q); };
  // The stored name still has its blanks, so the trimming happens when the label is built.
  EXPECT_EQ(queueChipLabel(QStringLiteral("9001"), names, english), QStringLiteral("Sales (9001)"));
  EXPECT_EQ(queueChipLabel(QStringLiteral("9002"), names, english), QStringLiteral("Queue 9002"));
  EXPECT_EQ(queueChipLabel(QStringLiteral("9003"), names, english), QStringLiteral("Queue 9003"));
  EXPECT_EQ(queueChipLabel(QStringLiteral("9003"), names, [&](const QString& q) { return de->callQueueFallback(q); }),
            QStringLiteral("Warteschlange 9003"));
}

// A missing queue is printed as null and an empty name as nothing, so the two can be told apart in
// the output of a failed test.
TEST(CallIdentity, TextForm) {
  EXPECT_EQ((CallerIdentity{QStringLiteral("201"), QStringLiteral("Ann"), std::nullopt}).toString(),
            QStringLiteral("CallerIdentity(number: 201, name: Ann, queue: null)"));
  EXPECT_EQ((CallerIdentity{QStringLiteral("201"), QString(), QStringLiteral("9001")}).toString(),
            QStringLiteral("CallerIdentity(number: 201, name: , queue: 9001)"));
}

}  // namespace
