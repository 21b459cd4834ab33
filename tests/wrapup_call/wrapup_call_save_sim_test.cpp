// The save of the contact form against the tenant simulator: the sixteen fields in order,
// what the simulator refuses (400 with its message), and what every kind of answer means.
#include <QJsonArray>
#include <gtest/gtest.h>

#include "tesmo_desktop/features/wrapup_call/services/wrapup_call_api.h"
#include "tests/landing/landing_sim_support.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using landingtest::formValue;
using testenv::Sim;

// Sends contacts through WrapupCallApi.save to the tenant simulator and checks both ends: the
// POSTs the simulator recorded and the value the caller gets back. An empty optional from save
// means the contact was stored; a string is the message for the person. The fixture resets stores
// and simulator and signs in before each test, so no test sees another's contacts or requests.
// saves() asks the simulator anew at each call, so its size and last entry follow what was sent so
// far. The first test lets the simulator answer by itself, the second also gives it prepared
// answers.
QJsonArray saves() { return Sim::requestsTo(QStringLiteral("/api/contacts"), QStringLiteral("POST")); }

class WrapupCallSaveSim : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
    testenv::signInToSim();
    // Cleared last, so that nothing the sign-in sent is counted by a test.
    Sim::clearRequests();
  }
  // Leaves the second e-mail, second address, second phone and office phone unset; the default
  // empty id stands for a contact not stored yet.
  static WrapupContact contact(const QString& id = {}) {
    WrapupContact c;
    c.id = id;
    c.companyName = "Far Party Ltd";
    c.firstName = "Bob";
    c.lastName = "Jones";
    c.email = "bob@far.example";
    c.address1 = "Main St 1";
    c.phone = "+4930777001";
    c.whatsappPhone = "+4930777002";
    return c;
  }
  // Made with the fixture, before SetUp runs, so it already exists when the sign-in creates the
  // session whose cookie the first test looks for.
  const WrapupCallApi api{testenv::simHost()};
};

TEST_F(WrapupCallSaveSim, SavesANewContactWithItsNoteThenUpdatesIt) {
  testenv::LogCapture logs;
  const auto saved = testenv::run(api.save(contact(), false, "9001", "Secret-note-7731", "c1a7e0f2-1d4b-4e8a-9b6c-3f2d1e0a9b82"));
  EXPECT_FALSE(saved.has_value()) << saved.value_or(QString());
  // Stops the test on a wrong count, because first() must not be called on an empty array.
  ASSERT_EQ(saves().size(), 1);
  const QJsonObject request = saves().first().toObject();
  // Comparing whole lists also checks the order and that unset fields are sent: contact() sets no
  // second phone, yet phone2 is there.
  EXPECT_EQ(Sim::fields(request),
            (QStringList{"id", "contact_type", "company_name", "first_name", "last_name", "email", "email2", "address_1", "address_2",
                         "phone", "phone2", "office_phone", "whatsapp_phone", "wrapup_uuid", "wrapup_note", "queue_extension"}));
  EXPECT_EQ(formValue(request, "id"), "");
  // The second argument of save decides this: false gives 1 here, true gives 2 in the update
  // below.
  EXPECT_EQ(formValue(request, "contact_type"), "1");
  EXPECT_EQ(formValue(request, "phone"), "+4930777001");
  EXPECT_EQ(formValue(request, "wrapup_note"), "Secret-note-7731");
  EXPECT_EQ(formValue(request, "queue_extension"), "9001");
  EXPECT_TRUE(Sim::header(request, "cookie").contains("TESMO="));
  // The log tells the status, never the form.
  EXPECT_FALSE(logs.lines().join('\n').contains("Secret-note-7731"));
  // The simulator answers this save with an empty 204, which is logged although it counts as
  // success.
  EXPECT_FALSE(logs.linesContainingAny({"WrapupCallApi.save empty response: HTTP 204"}).isEmpty()) << logs.lines().join('\n');

  // The next check of that number finds the contact and the note.
  const auto lookup = testenv::run(api.checkContact(1, "9001", "+4930777001"));
  ASSERT_TRUE(lookup);
  const QJsonObject found = lookup->value("content").toObject();
  EXPECT_EQ(found.value("last_name").toString(), "Jones");
  ASSERT_EQ(lookup->value("wrapupNotes").toArray().size(), 1);
  // The note went out with the category's uuid and comes back with its name.
  EXPECT_EQ(lookup->value("wrapupNotes").toArray().first().toObject().value("wrapup_code").toString(), "Quote sent");

  // Saving it again as the existing contact.
  WrapupContact existing = contact(found.value("id").toString());
  existing.lastName = "Jones-Smith";
  EXPECT_FALSE(testenv::run(api.save(existing, true, "", "", "")).has_value());
  EXPECT_EQ(formValue(saves().last().toObject(), "contact_type"), "2");
  EXPECT_EQ(formValue(saves().last().toObject(), "id"), existing.id);
  EXPECT_EQ(testenv::run(api.checkContact(1, "", "+4930777001"))->value("content").toObject().value("last_name").toString(), "Jones-Smith");
}

TEST_F(WrapupCallSaveSim, RefusalsComeBackAsTheServersMessage) {
  WrapupContact badEmail = contact();
  badEmail.email2 = "bob-at-far";
  EXPECT_EQ(testenv::run(api.save(badEmail, false, "9001", "", "")), "The e-mail address \"bob-at-far\" is not valid");
  // The same category uuid was accepted for queue 9001 in the first test; only the queue differs.
  EXPECT_EQ(testenv::run(api.save(contact(), false, "9002", "", "c1a7e0f2-1d4b-4e8a-9b6c-3f2d1e0a9b82")),
            "Unknown wrap-up category for this queue");
  EXPECT_EQ(testenv::run(api.save(contact("no-such-id"), true, "", "", "")), "Contact not found");

  struct Row {
    int status;
    QJsonValue body;
    std::optional<QString> answer;
  };
  // Status and body count together. An empty body is success with 204 but an error with 500, and
  // blanks count as empty. "success" under status 400 is still a refusal, and a null message falls
  // back to the fixed text, as does valid JSON that is not an object.
  const Row rows[] = {
      {204, QString(), std::nullopt},
      {200, QJsonObject{{"result", "success"}}, std::nullopt},
      {500, QString(), QString("The server sent an empty answer (HTTP 500).")},
      {502, QString("  "), QString("The server sent an empty answer (HTTP 502).")},
      {200, QJsonObject{{"result", "error"}}, QString("Failed to save wrap-up note.")},
      {200, QJsonArray{1}, QString("Failed to save wrap-up note.")},
      {400, QJsonObject{{"result", "success"}, {"message", "Queue is closed"}}, QString("Queue is closed")},
      {403, QJsonObject{{"message", QJsonValue::Null}}, QString("Failed to save wrap-up note.")},
  };
  for (const Row& row : rows) {
    // One prepared answer for the one save of this row, so none is left over for the next row.
    Sim::answer({{"path", "/api/contacts"}, {"status", row.status}, {"body", row.body}, {"count", 1}});
    EXPECT_EQ(testenv::run(api.save(contact(), false, "", "", "")), row.answer) << row.status;
  }
  // A body that is not JSON: the person reads that the answer was unreadable, not the decoder's
  // complaint.
  Sim::answer({{"path", "/api/contacts"}, {"status", 200}, {"body", "<html>ok</html>"}, {"count", 1}});
  EXPECT_EQ(testenv::run(api.save(contact(), false, "", "", "")), QString("The server\u2019s answer could not be read."));
  // No tenant host: nothing is sent, and the text says the address is the fault.
  const int sent = int(saves().size());
  EXPECT_EQ(testenv::run(WrapupCallApi("").save(contact(), false, "", "", "")), QString("The server address in your settings is not valid."));
  EXPECT_EQ(saves().size(), sent);
}

}  // namespace
