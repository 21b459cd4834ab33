// The values that carry a caller's contact check to the wrap-up window, and the window's
// arguments text: what each reader makes of missing, null and odd values, and the round trip.
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "tesmo_desktop/features/wrapup_call/models/local_contact_request.h"
#include "tesmo_desktop/features/wrapup_call/models/wrapup_call_window_arguments.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;

// Text that does not parse, or whose top level is not an object, comes back as an empty object, so
// a typo in a literal would quietly test the empty lookup instead of failing here.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

TEST(WrapupCallModels, LookupReadsLenientlyAndDropsCodesWithoutId) {
  // Of the four codes only the one with uuid 7 survives: the first has an empty id, and "text" and
  // 3 are not objects. Of the three notes the 5 is dropped, while the note without content is
  // kept.
  const auto lookup = WrapupCallLookup::fromJson(json(R"({
      "content": {"id": 42, "first_name": "Nora", "last_name": null, "email": "null", "phone": 4940123},
      "wrapupCodes": [{"wrapup_uuid": "", "wrapup_note": "gone"}, {"wrapup_uuid": 7, "wrapup_note": "Sale"}, "text", 3],
      "wrapupNotes": [{"wrapup_code": null, "wrapup_note": "Quote", "content": "called back"}, {"wrapup_code": "Sale"}, 5],
      "settings2": {"showQueueWrapup": 1, "showQueueLading": "Open Local Contact", "queueScriptContent": null}})"));
  // These two checks must stop the test, because the lines below dereference both optionals, which
  // is undefined when they are empty.
  ASSERT_TRUE(lookup);
  ASSERT_TRUE(lookup->content);
  EXPECT_EQ(lookup->content->id, "42");
  EXPECT_EQ(lookup->content->firstName, "Nora");
  EXPECT_EQ(lookup->content->lastName, "");
  EXPECT_EQ(lookup->content->email, "");  // the text "null" reads as empty
  EXPECT_EQ(lookup->content->phone, "4940123");
  ASSERT_EQ(lookup->wrapupCodes.size(), 1);
  EXPECT_EQ(lookup->wrapupCodes.first(), (WrapupCode{"7", "Sale"}));
  ASSERT_EQ(lookup->wrapupNotes.size(), 2);
  EXPECT_EQ(lookup->wrapupNotes.at(0).wrapupCode, "Quote");  // null code: the note's category
  EXPECT_EQ(lookup->wrapupNotes.at(0).content, "called back");
  EXPECT_EQ(lookup->wrapupNotes.at(1).wrapupCode, "Sale");
  // The setting arrives as the number 1 and is kept as text, as the numeric id and phone are.
  EXPECT_EQ(lookup->settings2.showQueueWrapup, "1");
  EXPECT_EQ(lookup->settings2.showQueueLading, "Open Local Contact");
  EXPECT_EQ(lookup->settings2.queueScriptContent, "");

  // Written back, the category travels under "wrapup_code", and reading gives the same values.
  const QJsonObject written = lookup->toJson();
  // Had the note been lost in writing, at(0) would give an undefined value and so an empty object,
  // and the check of "wrapup_code" below would fail without a crash.
  const QJsonObject note = written.value("wrapupNotes").toArray().at(0).toObject();
  EXPECT_EQ(note.value("wrapup_code").toString(), "Quote");
  EXPECT_FALSE(note.contains("wrapup_note"));
  EXPECT_EQ(WrapupCallLookup::fromJson(written), lookup);
}

TEST(WrapupCallModels, LookupShapes) {
  struct Row {
    const char* json;
    bool parses;
    bool hasContact;
  };
  // A contact or list that is null or absent is tolerated, and so is a contact of the wrong type
  // such as [1]. A list key holding an object or a string makes the whole lookup unreadable.
  const Row rows[] = {
      {R"({})", true, false},
      {R"({"content": {}})", true, false},  // an empty contact is no contact
      {R"({"content": [1], "wrapupCodes": null, "wrapupNotes": null})", true, false},
      {R"({"content": {"first_name": "A"}})", true, true},
      {R"({"wrapupCodes": {"wrapup_uuid": "x"}})", false, false},
      {R"({"wrapupNotes": "none"})", false, false},
  };
  for (const Row& row : rows) {
    const auto lookup = WrapupCallLookup::fromJson(json(row.json));
    ASSERT_EQ(lookup.has_value(), row.parses) << row.json;
    if (lookup) {
      EXPECT_EQ(lookup->content.has_value(), row.hasContact) << row.json;
      // No contact is written as an empty object, which reads back as no contact.
      EXPECT_EQ(WrapupCallLookup::fromJson(lookup->toJson()), lookup) << row.json;
    }
  }
  EXPECT_EQ(WrapupContact::empty("0123"), (WrapupContact{.phone = "0123"}));
}

TEST(WrapupCallModels, ArgumentsTextAndItsFlags) {
  // The three defaults are what the reader must give when a flag is absent, so a row that names
  // only its text and result also checks them.
  struct Row {
    const char* text;
    bool parses;
    bool showWrapUp = true;
    bool showQueueScript = false;
    bool hideContactNumber = true;
  };
  // Flags count only as JSON booleans: the row with "false", "true" and "false" in quotes still
  // expects the defaults true, false and true. A readable object is refused too when its
  // businessId is another one or its lookup has a malformed list.
  const Row rows[] = {
      {"", false},
      {"[1,2]", false},
      {"{nope", false},
      {R"({"businessId":"meeting"})", false},
      {R"({"businessId":"wrapup_call","lookup":{"wrapupCodes":{}}})", false},
      {R"({"businessId":"wrapup_call"})", true},
      {R"({"businessId":"wrapup_call","showWrapUp":"false","showQueueScript":"true","hideContactNumber":"false"})", true},
      {R"({"businessId":"wrapup_call","showWrapUp":false,"showQueueScript":true,"hideContactNumber":false})", true, false, true, false},
      // The masking fails closed: anything but an explicit false hides the numbers.
      {R"({"businessId":"wrapup_call","hideContactNumber":null})", true},
      {R"({"businessId":"wrapup_call","hideContactNumber":0})", true},
  };
  for (const Row& row : rows) {
    const auto args = WrapupCallWindowArguments::tryParse(QString::fromUtf8(row.text));
    ASSERT_EQ(args.has_value(), row.parses) << row.text;
    // Refused rows end here, since there are no flags to compare.
    if (!args) continue;
    EXPECT_EQ(args->showWrapUp, row.showWrapUp) << row.text;
    EXPECT_EQ(args->showQueueScript, row.showQueueScript) << row.text;
    EXPECT_EQ(args->hideContactNumber, row.hideContactNumber) << row.text;
  }
  // Call ids as numbers read as text; the text "null" as empty.
  EXPECT_EQ(WrapupCallWindowArguments::tryParse(R"({"businessId":"wrapup_call","callId":42})")->callId, "42");
  // A lookup that is an array instead of an object does not refuse the arguments, unlike a lookup
  // object whose codes are malformed.
  EXPECT_EQ(WrapupCallWindowArguments::tryParse(R"({"businessId":"wrapup_call","callId":"null","lookup":[1]})")->callId, "");
  const auto bare = WrapupCallWindowArguments::tryParse(R"({"businessId":"wrapup_call","callId":null,"domain":"null"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->callId, "");
  EXPECT_EQ(bare->domain, "");
  EXPECT_EQ(bare->lookup, WrapupCallLookup{});
}

TEST(WrapupCallModels, ArgumentsRoundTripAndWindowMatching) {
  LocalContactRequest request;
  request.callId = "c1";
  request.phoneNumber = "0123";
  request.queueExtension = "9001";
  request.lookup = json(R"({"result":"success","content":{"id":"5","first_name":"Nora"},
                            "wrapupCodes":[{"wrapup_uuid":"u1","wrapup_note":"Sale"}],
                            "wrapupNotes":[{"wrapup_code":"Sale","content":"x","insert_date":"2026-11-30"}]})");
  request.showWrapUp = true;
  request.showQueueScript = true;
  request.queueScript = "Greet";
  request.hideContactNumber = false;
  const auto data = WrapupCallData::fromRequest(request, "tenant.example");
  ASSERT_TRUE(data);
  WrapupCallWindowArguments args;
  // The cast picks the assignment of the base part, so the call's data is copied into the
  // arguments object.
  static_cast<WrapupCallData&>(args) = *data;
  // Quotes inside the script show that it is escaped on writing and restored on reading. The data
  // built above still holds "Greet".
  request.queueScript = "Say \"hello\"";
  args.queueScript = request.queueScript;
  const QString text = args.toArguments();
  // The order of the keys is part of the expectation. A QJsonObject sorts its keys, which would
  // put hideContactNumber before phoneNumber.
  EXPECT_TRUE(text.startsWith(R"({"businessId":"wrapup_call","callId":"c1","domain":"tenant.example","phoneNumber":"0123",)"
                              R"("queueExtension":"9001","lookup":{"content":{)")) << text;
  EXPECT_TRUE(text.endsWith(R"(]},"showWrapUp":true,"showQueueScript":true,"queueScript":"Say \"hello\"","hideContactNumber":false})")) << text;
  const auto back = WrapupCallWindowArguments::tryParse(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->callId, "c1");
  EXPECT_EQ(back->domain, "tenant.example");
  EXPECT_EQ(back->lookup, data->lookup);
  EXPECT_EQ(back->lookup.content->firstName, "Nora");
  EXPECT_TRUE(back->showQueueScript);
  EXPECT_EQ(back->queueScript, "Say \"hello\"");
  EXPECT_EQ(back->toArguments(), text);
  // The false has to be written out explicitly, because a missing flag would read back as true.
  EXPECT_FALSE(back->hideContactNumber);
  EXPECT_EQ(data->windowKey(), "c1|0123|9001");

  // This replaces the valid list with a number, and the request as a whole then yields no data.
  request.lookup.insert("wrapupNotes", 5);
  EXPECT_FALSE(WrapupCallData::fromRequest(request, "tenant.example"));

  // A window serves another request for the same call; for a new call only when one of
  // them has no call id and the number and queue are the same.
  auto with = [](const char* callId, const char* number, const char* queue) {
    WrapupCallData d;
    d.callId = callId;
    d.phoneNumber = number;
    d.queueExtension = queue;
    return d;
  };
  // An equal call id is enough by itself, though number and queue differ here. Two different ids
  // never match, even with the same number and queue, as the next line shows.
  EXPECT_TRUE(with("c1", "1", "9").servesSameCaller(with("c1", "2", "")));
  EXPECT_FALSE(with("c1", "1", "9").servesSameCaller(with("c2", "1", "9")));
  EXPECT_TRUE(with("c1", "1", "9").servesSameCaller(with("", "1", "9")));
  // With both ids blank the queue still has to agree, and "9" against "" does not.
  EXPECT_FALSE(with("", "1", "9").servesSameCaller(with("", "1", "")));
  // Blank parts leave no separator behind: the key is "0123", not "|0123|".
  EXPECT_EQ(with("", "0123", "").windowKey(), "0123");
}

}  // namespace
