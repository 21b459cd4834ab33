// The contacts service against the tenant simulator: the page address with its search, the
// company and team pages, and every failure as none with its log line. The log names the page,
// never what was searched for.
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "tesmo_desktop/features/contacts/services/contacts_service.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using testenv::Sim;

// Every test starts with empty stores, a reset simulator and a fresh sign-in. The recorded
// requests are cleared last, so that those of the sign-in do not count as the test's own.
class ContactsServiceSim : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
    testenv::signInToSim();
    Sim::clearRequests();
  }
  // The contacts requests in the order they were made, path and query joined. The query brings its
  // own question mark, as in "/desktop/contacts/3?type=team"; requests to other paths are left
  // out.
  static QStringList queries() {
    QStringList out;
    for (const QJsonValue& v : Sim::requests()) {
      const QJsonObject r = v.toObject();
      if (r.value("path").toString().startsWith("/desktop/contacts/")) out << r.value("path").toString() + r.value("query").toString();
    }
    return out;
  }
  // Built together with the fixture, so before SetUp signs in: it is given nothing but the host.
  const ContactsService service{testenv::simHost()};
};

TEST_F(ContactsServiceSim, PagesOfBothDirectoriesWithTheirSearch) {
  testenv::LogCapture logs;
  const auto first = testenv::run(service.fetchContacts(1, QString()));
  ASSERT_TRUE(first.has_value());
  // The count is that of the whole directory, while the content holds one page of at most 20.
  EXPECT_EQ(first->count, 3000);
  EXPECT_EQ(first->content.size(), 20);
  const auto found = testenv::run(service.fetchContacts(2, QStringLiteral("Lindqvist Nora")));
  ASSERT_TRUE(found.has_value());
  // The space and the ampersand have to be escaped: a bare "&" would end the search value after "a
  // b" and start another parameter.
  const auto odd = testenv::run(service.fetchContacts(1, QStringLiteral("a b&c")));
  ASSERT_TRUE(odd.has_value());
  // A search that finds nothing is a success with a count of 0, not none.
  EXPECT_EQ(odd->count, 0);
  const auto team = testenv::run(service.fetchTeam(3, QString()));
  ASSERT_TRUE(team.has_value());
  EXPECT_EQ(team->count, 45);
  // Pages hold 20 members, so pages 1 and 2 take 40 of the 45 and page 3 has the 5 left.
  EXPECT_EQ(team->content.size(), 5);
  // The sixth contact's phone is sent as a JSON number and arrives as its digits.
  EXPECT_TRUE(QRegularExpression("^[0-9]+$").match(first->content[5].phone).hasMatch()) << first->content[5].phone;

  // An empty search adds no search parameter at all, as the first and last addresses show.
  EXPECT_EQ(queries(), (QStringList{"/desktop/contacts/1?type=company",
                                    "/desktop/contacts/2?type=company&search=Lindqvist%20Nora",
                                    "/desktop/contacts/1?type=company&search=a%20b%26c",
                                    "/desktop/contacts/3?type=team"}));
  EXPECT_TRUE(logs.contains("ContactsService: Fetching contacts from /desktop/contacts/2"));
  EXPECT_TRUE(logs.contains("ContactsService: Fetching team from /desktop/contacts/3"));
  EXPECT_TRUE(logs.contains("ContactsService: HTTP Status: 200"));
  EXPECT_TRUE(logs.contains("ContactsService: Successfully fetched 20 contacts"));
  EXPECT_TRUE(logs.contains("ContactsService: Successfully fetched 5 team members"));
  // Looks for the searched text both as typed and as escaped, and for the parameter itself, so a
  // logged full address would be caught in either form.
  EXPECT_TRUE(logs.linesContainingAny({"Lindqvist", "a%20b", "a b&c", "search="}).isEmpty());
}

TEST_F(ContactsServiceSim, EveryFailureIsNoneWithItsLine) {
  // One answer of the simulator and the log line it must lead to. The cases cover an error told in
  // a 200 answer, a body that is not JSON, a bad status, a content of the wrong type, and a single
  // contact with a bad field, which makes the whole page none. The line for the 302 case stops
  // before the exception's own text.
  struct Case {
    int status;
    QJsonValue body;
    const char* line;
  } cases[] = {
      {200, QJsonObject{{"result", "error"}, {"message", "Directory closed"}}, "ContactsService: Error fetching contacts: Directory closed"},
      {302, QStringLiteral("<html>moved</html>"), "ContactsService: Exception in fetchContacts: "},
      {500, QJsonObject{{"result", "error"}}, "ContactsService: Failed to load contacts. Status Code: 500"},
      {200, QJsonObject{{"result", "success"}, {"content", QJsonObject{}}, {"count", 1}}, "ContactsService: Exception in fetchContacts: content is not a list"},
      {200, QJsonObject{{"result", "success"}, {"content", QJsonArray{QJsonObject{{"wrapup_notes", "x"}}}}},
       "ContactsService: Exception in fetchContacts: wrapup_notes is not a list"},
  };
  // Each case has its own capture, so a line logged by an earlier case cannot satisfy a later one.
  for (const Case& c : cases) {
    testenv::LogCapture logs;
    Sim::answer({{"path", "/desktop/contacts/1"}, {"status", c.status}, {"body", c.body}, {"count", 1}});
    EXPECT_FALSE(testenv::run(service.fetchContacts(1, QStringLiteral("x"))).has_value()) << c.line;
    EXPECT_TRUE(logs.contains(QString::fromLatin1(c.line))) << c.line << "\n" << logs.lines().join("\n");
  }
  // The team's own wording.
  testenv::LogCapture logs;
  // Both directories share this path and differ only in the type parameter, so the answer set here
  // reaches the team request too.
  Sim::answer({{"path", "/desktop/contacts/1"}, {"status", 503}, {"body", QJsonObject{}}, {"count", 1}});
  EXPECT_FALSE(testenv::run(service.fetchTeam(1, QString())).has_value());
  EXPECT_TRUE(logs.contains("ContactsService: Failed to load team. Status Code: 503"));
  // An expired session (no re-login set up here) says so.
  Sim::expireSessions();
  EXPECT_FALSE(testenv::run(service.fetchTeam(1, QString())).has_value());
  EXPECT_TRUE(logs.contains("ContactsService: Unauthorized: Session might have expired."));
}

}  // namespace
