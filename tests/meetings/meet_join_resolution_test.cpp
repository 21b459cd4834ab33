// A pasted meeting link or code with the server typed beside it: the server and meeting code to
// join, or why it cannot be joined.
#include <gtest/gtest.h>

#include "tesmo_desktop/features/meetings/models/meet_join_resolution.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo::meet;

// Each row of a table goes through resolveMeetJoinTarget with the pasted input and the separately
// typed server, and the result is compared with the one outcome the row names. A row whose problem
// is empty expects a target and no problem; a row with a problem expects that problem and no
// target.
TEST(MeetJoinResolution, LinksCodesAndServers) {
  struct Case {
    const char* name;
    QString input, fallback;
    QString host, code;                      // the target, when there is one
    std::optional<MeetJoinProblem> problem;  // else the problem
  };
  const std::vector<Case> cases = {
      {"full https link", QStringLiteral(" https://meet.acme.example/meet/m/abc123 "), {}, QStringLiteral("https://meet.acme.example"),
       QStringLiteral("abc123"), {}},
      {"https link with a port and a query", QStringLiteral("https://acme.example:8443/meet/m/abc-123?ref=mail"), QStringLiteral("other.example"),
       QStringLiteral("https://acme.example:8443"), QStringLiteral("abc-123"), {}},
      {"public http link joins over https", QStringLiteral("http://acme.example/meet/m/abc123"), {}, QStringLiteral("acme.example"),
       QStringLiteral("abc123"), {}},
      {"http on a loopback host keeps its origin", QStringLiteral("http://localhost:8080/meet/m/abc123"), {},
       QStringLiteral("http://localhost:8080"), QStringLiteral("abc123"), {}},
      {"bare code with the typed server", QStringLiteral("abc123"), QStringLiteral("pbx.acme.example:8443"),
       QStringLiteral("pbx.acme.example:8443"), QStringLiteral("abc123"), {}},
      {"bare code with a full server address", QStringLiteral("abc123"), QStringLiteral("https://pbx.acme.example"),
       QStringLiteral("https://pbx.acme.example"), QStringLiteral("abc123"), {}},
      {"nothing", QStringLiteral("   "), {}, {}, {}, MeetJoinProblem::emptyInput},
      {"five characters", QStringLiteral("abc12"), QStringLiteral("pbx.acme.example"), {}, {}, MeetJoinProblem::unreadableInput},
      {"underscore", QStringLiteral("abc_123"), QStringLiteral("pbx.acme.example"), {}, {}, MeetJoinProblem::unreadableInput},
      {"bare code without a server", QStringLiteral("abc123"), {}, {}, {}, MeetJoinProblem::missingHost},
      {"bare code with a dotless server", QStringLiteral("abc123"), QStringLiteral("intranet"), {}, {}, MeetJoinProblem::unusableHost},
      {"bare code with a server holding a path", QStringLiteral("abc123"), QStringLiteral("pbx.acme.example/x"), {}, {},
       MeetJoinProblem::unusableHost},
  };
  for (const Case& c : cases) {
    const MeetJoinResolution r = resolveMeetJoinTarget(c.input, c.fallback);
    // The row's host and code are not compared in this branch, so problem rows leave them empty.
    if (c.problem) {
      EXPECT_FALSE(r.target.has_value()) << c.name;
      EXPECT_EQ(r.problem, c.problem) << c.name;
    } else {
      // This must be an ASSERT, since the checks below dereference the target; a failure here ends
      // the test and skips the remaining rows.
      ASSERT_TRUE(r.target.has_value()) << c.name;
      EXPECT_FALSE(r.problem.has_value()) << c.name;
      EXPECT_EQ(r.target->host, c.host) << c.name;
      EXPECT_EQ(r.target->meetingId, c.code) << c.name;
    }
  }
}

}  // namespace
