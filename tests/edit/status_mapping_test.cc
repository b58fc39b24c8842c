// How each kind of failure is answered, in one table: every failure exits 2
// (as the README promises), and each kind has its HTTP status.
#include "view/status_mapping.h"

#include <gtest/gtest.h>

#include <vector>

#include "view/outcome_json.h"

namespace tolvik_host {
namespace {

TEST(StatusMapping, EachKindHasItsExitAndHttpStatus) {
  struct Case {
    Status status;
    int exit;
    int http;
  };
  const std::vector<Case> cases = {
      {Status::Ok(), 0, 200},
      {Status::InvalidInput("s.json: not valid JSON"), 2, 422},
      {Status::NotFound("s.json: cannot open: No such file or directory"), 2, 404},
      {Status::Denied("the stream file leads out of the served folder"), 2, 403},
      {Status::Busy("s.json: another program is editing it; gave up after waiting 5 s"), 2, 409},
      {Status::Conflict("s.json: the file changed since it was read"), 2, 409},
      {Status::Io("s.json: cannot save: cannot sync: Input/output error"), 2, 500},
      {Status::Internal("the stream is not locked"), 2, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hostsdk::StatusCodeName(c.status.code()));
    EXPECT_EQ(ExitStatus(c.status), c.exit);
    EXPECT_EQ(HttpStatus(c.status), c.http);
    if (!c.status.ok()) {
      const nlohmann::json body = FailureJson(c.status);
      EXPECT_EQ(body["error"], c.status.message());
      EXPECT_EQ(body.value("conflict", false), c.status.code() == StatusCode::kConflict);
    }
  }
  // A message put in front keeps the kind.
  EXPECT_EQ(Status::Busy("x").Prefixed("s.json: ").code(), StatusCode::kBusy);
  EXPECT_EQ(Status::Busy("x").Prefixed("s.json: ").message(), "s.json: x");
  EXPECT_TRUE(Status::Ok().Prefixed("s.json: ").ok());
}

}  // namespace
}  // namespace tolvik_host
