// The landing rules: page addresses, the number filter, the flags that pick the moment,
// and the wrap-up window arguments.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "tesmo_desktop/core/alerting/call_landing_crm_service.h"
#include "tesmo_desktop/features/wrapup_call/models/local_contact_request.h"
#include "tesmo_desktop/features/wrapup_call/models/wrapup_call_window_arguments.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;

// Checks the landing rules as plain functions, without calls, server or windows. The settings
// reach these rules as JSON members that may be a string, a number, null or absent, so the tables
// write each value as JSON text and turn it into a QJsonValue first. The tests then go from
// building the page address and filtering numbers to the flags that decide whether, at which
// moment and for which target a call lands.
QJsonValue jsonOf(const char* text) {
  // A member value from its JSON text; "<missing>" stands for an absent member.
  if (QByteArray(text) == "<missing>") return QJsonValue(QJsonValue::Undefined);
  // The text is wrapped in an array because a document needs an array or object at its top, and
  // element 0 is taken out again. Text that is not valid JSON gives an empty array, whose element
  // 0 is Undefined, so a typing error in a row behaves like "<missing>".
  return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

// The template is trimmed, its first placeholder is removed and the percent-encoded number is
// appended to the end. A template without a placeholder stays as it is and gets no number. Null,
// absent and empty values, and the words "null" and "undefined", give an empty address.
TEST(CallLandingRules, ExternalUrlPutsTheEncodedNumberAtTheEnd) {
  struct Row {
    // JSON text, not the bare template: a string value needs its own quotes, hence the raw
    // literals.
    const char* templ;
    const char* number;
    const char* url;
  };
  const Row rows[] = {
      {R"("https://crm.example/search?phone={caller_number}")", "4940123456", "https://crm.example/search?phone=4940123456"},
      // The placeholder in the middle disappears and the number lands at the very end.
      {R"("https://crm.example/c/{caller_number}?src=tesmo&q=")", "4940123456", "https://crm.example/c/?src=tesmo&q=4940123456"},
      {R"("  https://crm.example/fixed  ")", "4940123456", "https://crm.example/fixed"},
      // Only the first placeholder is taken out.
      {R"("https://x.example/{caller_number}/{caller_number}")", "12345", "https://x.example//{caller_number}12345"},
      // The number cannot add query fields, a fragment or a path.
      {R"("https://crm.example/search?phone={caller_number}")", "+4940123456", "https://crm.example/search?phone=%2B4940123456"},
      {R"("https://crm.example/search?phone={caller_number}")", "555&admin=1#x", "https://crm.example/search?phone=555%26admin%3D1%23x"},
      {R"("https://crm.example/p/{caller_number}")", "../../etc", "https://crm.example/p/..%2F..%2Fetc"},
      {R"("null")", "12345", ""},
      {R"("undefined")", "12345", ""},
      {"null", "12345", ""},
      {"<missing>", "12345", ""},
      {R"("")", "12345", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(callLandingExternalUrl(jsonOf(row.templ), QString::fromUtf8(row.number)), QString::fromUtf8(row.url)) << row.templ << " " << row.number;
  }
}

// A number is external if it has at least five digits and does not start with 00 after trimming.
// Digits are counted, not characters: "1-2-3-4" has four and is internal, "1-2-3-4-5" has five and
// is external.
TEST(CallLandingRules, ExternalCallerNumbers) {
  const std::pair<const char*, bool> rows[] = {
      {"1001", false},          {"12345", true},       {" 4940123456 ", true}, {"+49 40 123", true},
      {"0049401234567", false}, {" 00441234567", false}, {"1-2-3-4", false},    {"1-2-3-4-5", true},
      {"", false},              {"abcde", false},
  };
  for (const auto& [number, external] : rows) EXPECT_EQ(isExternalCallerNumber(QString::fromUtf8(number)), external) << number;
}

TEST(CallLandingRules, ModesDirectionsAndMoments) {
  // Flags are compared as text, so the number 1 and the string "1" must come out the same. Null
  // and absent both become the word "null", which is why that word also counts as no landing
  // below.
  EXPECT_EQ(landingFlagText(jsonOf("1")), QStringLiteral("1"));
  EXPECT_EQ(landingFlagText(jsonOf(R"("1")")), QStringLiteral("1"));
  EXPECT_EQ(landingFlagText(jsonOf("null")), QStringLiteral("null"));
  EXPECT_EQ(landingFlagText(jsonOf("<missing>")), QStringLiteral("null"));
  EXPECT_EQ(landingFlagText(jsonOf("true")), QStringLiteral("true"));

  for (const char* mode : {"", "Do Nothing", "null", "undefined"}) EXPECT_TRUE(isNoCallLanding(QString::fromUtf8(mode))) << mode;
  EXPECT_FALSE(isNoCallLanding(QStringLiteral("Open Both")));
  EXPECT_TRUE(opensExternal(QStringLiteral("Open Both")));
  EXPECT_TRUE(opensExternal(QStringLiteral("Open External URL or CRM")));
  EXPECT_FALSE(opensExternal(QStringLiteral("Open Local Contact")));
  EXPECT_TRUE(opensLocalContact(QStringLiteral("Open Both")));
  EXPECT_TRUE(opensLocalContact(QStringLiteral("Open Local Contact")));
  EXPECT_FALSE(opensLocalContact(QStringLiteral("Open External URL or CRM")));

  const auto in = CallLandingDirection::incoming;
  const auto out = CallLandingDirection::outgoing;
  // Inbound is on unless "0"; outbound only with "1".
  EXPECT_TRUE(landingEnabledForDirection(in, jsonOf("<missing>"), jsonOf("<missing>")));
  // The first value is the inbound flag, the second the outbound one. Each direction reads only
  // its own, so an outbound "1" does not rescue an inbound "0".
  EXPECT_FALSE(landingEnabledForDirection(in, jsonOf(R"("0")"), jsonOf(R"("1")")));
  EXPECT_FALSE(landingEnabledForDirection(in, jsonOf("0"), jsonOf("1")));
  EXPECT_FALSE(landingEnabledForDirection(out, jsonOf("<missing>"), jsonOf("<missing>")));
  EXPECT_TRUE(landingEnabledForDirection(out, jsonOf(R"("0")"), jsonOf("1")));

  const auto ring = CallLandingTrigger::ring;
  const auto accept = CallLandingTrigger::accept;
  // For incoming extension calls "1" means on ring and other values on answer. Outgoing calls act
  // on answer even with "1".
  EXPECT_TRUE(extensionLandingActsOn(ring, in, jsonOf(R"("1")")));
  EXPECT_FALSE(extensionLandingActsOn(accept, in, jsonOf(R"("1")")));
  EXPECT_FALSE(extensionLandingActsOn(ring, in, jsonOf("<missing>")));
  EXPECT_TRUE(extensionLandingActsOn(accept, in, jsonOf(R"("0")")));
  EXPECT_TRUE(extensionLandingActsOn(accept, out, jsonOf(R"("1")")));
  EXPECT_FALSE(extensionLandingActsOn(ring, out, jsonOf(R"("1")")));

  // The queue flag has another default: "2" means on answer, while "1" and an absent flag mean on
  // ring. For the extension flag an absent value does not act on ring.
  EXPECT_TRUE(queueLocalContactActsOn(accept, jsonOf(R"("2")")));
  EXPECT_FALSE(queueLocalContactActsOn(ring, jsonOf("2")));
  EXPECT_TRUE(queueLocalContactActsOn(ring, jsonOf(R"("1")")));
  EXPECT_TRUE(queueLocalContactActsOn(ring, jsonOf("<missing>")));

  // Target names are compared exactly, including case, so "external url" is unknown.
  for (const char* target : {"External URL", "Cliniko", "AutoTask", "SalesForce"}) EXPECT_TRUE(isKnownLandingTarget(QString::fromUtf8(target)));
  for (const char* target : {"", "Zendesk", "external url"}) EXPECT_FALSE(isKnownLandingTarget(QString::fromUtf8(target)));
}

}  // namespace
