// Failure texts as the public routes tell them: without this computer's paths.
#include "shop_server/json_replies.h"

#include <gtest/gtest.h>

#include "support/app_test_env.h"

namespace qs::shop_server {
namespace {

// Each case pairs a failure text with what public_failure_text makes of it: an absolute or ~ path
// shrinks to its last name, without a trailing slash (~/logs/ gives logs), while a fraction, a web
// address and a lone / pass through unchanged.
TEST(PublicFailureText, LocalPathsAreCutToTheirLastName) {
  // The home folder has a space in its name, so an unquoted path under it must be cut past that
  // space.
  test::ScopedEnv home("HOME", "/home/ann lee");
  struct Case {
    std::string text;
    std::string told;
  } cases[] = {
      {"Could not read /home/ann lee/.raven/.cookie, and dorod.conf has no rpcuser/rpcpassword.",
       "Could not read .cookie, and dorod.conf has no rpcuser/rpcpassword."},
      {"Could not read /var/lib/raven/.cookie", "Could not read .cookie"},
      {"open '/srv/shop data/x.json' failed", "open 'x.json' failed"},
      {"open \"/srv/shop/x.json\": no such file (see ~/logs/)", "open \"x.json\": no such file (see logs)"},
      {"Keypool ran out, please call keypoolrefill first", "Keypool ran out, please call keypoolrefill first"},
      {"1/2 RVN at http://127.0.0.1:8080/ipfs/Qm", "1/2 RVN at http://127.0.0.1:8080/ipfs/Qm"},
      {"the root / only", "the root / only"},
  };
  for (const Case& c : cases) EXPECT_EQ(public_failure_text(c.text), c.told) << c.text;
}

}  // namespace
}  // namespace qs::shop_server
