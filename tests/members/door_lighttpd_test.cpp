// The door relay client against a packaged Digest server: Debian's lighttpd
// (mod_auth) on loopback, one realm and algorithm set per channel, curl as a
// second client that shows each setting takes the password.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "members/door_files.h"
#include "members/door_relay.h"
#include "support/sim_node.h"
#include "support/temp_dir.h"
#include "support/waiting.h"

namespace qs::members {
namespace {

namespace fs = std::filesystem;

// Runs one lighttpd for the whole suite and holds both the door relay client and curl to its
// answers, once with the right password and once with a wrong one. DigestServer writes the
// document tree, the user file and the configuration into a temp directory, then starts the
// process and waits until it asks for a password. The id in the query string picks the realm rule,
// so the channel of a door selects the setting under test. The server and its started flag are
// static: they are set before the first test, and the tests only read them.
constexpr const char* kLighttpd = "/usr/sbin/lighttpd";
// The wrong password used below is "s3cret", the part of this one before the space. A client that
// cut the password at the space or at a quote would therefore fail the test instead of passing by
// luck.
constexpr const char* kPassword = "s3cret \"pw\"";

// Channel -> the realm and algorithms that channel's path asks for.
struct RealmSetting {
  uint64_t channel;
  const char* realm;
  const char* algorithms;
};
// The comma inside "door, back" sits in a quoted realm, so a reader that splits the challenge at
// every comma would hash the wrong realm.
constexpr RealmSetting kRealms[] = {
    {0, "door, back", "SHA-256"},
    {1, "\xEC\xA0\x95\xEB\xAC\xB8 door", "MD5"},  // 정문 door
    {2, "door, back", "MD5|SHA-256"},
    {3, "door, back", "MD5|SHA-512-256"},  // the first challenge names an algorithm we do not speak
};

class DigestServer {
 public:
  // A port that was free when asked for can be taken before lighttpd binds it, so up to three
  // attempts each pick a new port, rewrite the configuration and stop the process of the attempt
  // before. A spawn that fails ends the loop at once, since another port would not help.
  bool start() {
    fs::create_directories(dir_.path() / "www" / "rpc");
    std::ofstream(dir_.path() / "www" / "rpc" / "Switch.GetStatus") << "{\"ison\":true}";
    std::ofstream(dir_.path() / "users") << "admin:" << kPassword << "\n";
    for (int attempt = 0; attempt < 3; ++attempt) {
      port_ = test::free_loopback_port();
      write_config();
      proc_.terminate(5);
      if (!proc_.spawn({kLighttpd, "-D", "-f", (dir_.path() / "lighttpd.conf").string()}, {}, dir_.path()))
        return false;
      // The wait also ends when the process has died, for example on a taken port, so answers() is
      // asked once more to tell a server that is up from one that is gone.
      if (test::eventually([&] { return !proc_.running() || answers(); }, std::chrono::seconds(10)) && answers())
        return true;
    }
    return false;
  }
  std::string ip() const { return "127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  const fs::path& dir() const { return dir_.path(); }

 private:
  // A 401 to a request without credentials shows more than a listening port: the rule for id=0 is
  // loaded too. A 200 would mean the file is served without a password.
  bool answers() const {
    return test::http_request(port_, "GET", "/rpc/Switch.GetStatus?id=0", "", "", "", 2).status == 401;
  }
  void write_config() const {
    std::ofstream conf(dir_.path() / "lighttpd.conf");
    conf << "server.document-root = \"" << (dir_.path() / "www").string() << "\"\n"
         << "server.bind = \"127.0.0.1\"\n"
         << "server.port = " << port_ << "\n"
         << "server.modules = (\"mod_auth\", \"mod_authn_file\")\n"
         << "server.errorlog = \"" << (dir_.path() / "error.log").string() << "\"\n"
         << "auth.backend = \"plain\"\n"
         << "auth.backend.plain.userfile = \"" << (dir_.path() / "users").string() << "\"\n";
    // The pattern is anchored at both ends, so "^id=1$" matches the query "id=1" and nothing
    // longer; a second query parameter would leave the request without a rule. Realms go into the
    // quoted string as they are, so a new row must not contain a double quote.
    for (const RealmSetting& r : kRealms)
      conf << "$HTTP[\"querystring\"] =~ \"^id=" << r.channel << "$\" { auth.require = (\"/rpc/\" => ("
           << "\"method\" => \"digest\", \"realm\" => \"" << r.realm << "\", \"require\" => \"valid-user\", "
           << "\"algorithm\" => \"" << r.algorithms << "\")) }\n";
  }

  // Members are destroyed in reverse order, so proc_ goes before the directory that holds its
  // configuration and files.
  test::TempDir dir_{"qs-lighttpd"};
  test::SimProcess proc_;
  int port_ = 0;
};

class DoorLighttpd : public ::testing::Test {
 protected:
  // Without lighttpd this returns quietly and server_ stays null. SetUp then fails each test
  // before its body can reach door(), which dereferences server_.
  static void SetUpTestSuite() {
    if (!fs::exists(kLighttpd)) return;
    server_ = new DigestServer();
    started_ = server_->start();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kLighttpd)) << "lighttpd is not installed (scripts/install-deps.sh)";
    ASSERT_TRUE(started_);
  }
  static DoorTarget door(uint64_t channel, std::string password) {
    return DoorTarget{.ip = server_->ip(),
                      .first_generation = false,
                      .channel = channel,
                      .seconds = 5,
                      .user = "admin",
                      .password = std::move(password)};
  }
  static inline DigestServer* server_ = nullptr;
  static inline bool started_ = false;
};

TEST_F(DoorLighttpd, EveryRealmAndAlgorithmTakesTheRightPasswordOnly) {
  for (const RealmSetting& r : kRealms) {
    const DoorTarget right = door(r.channel, kPassword);
    auto answer = relay_request(relay_status_path(right), "0a4f113b", right);
    ASSERT_TRUE(answer) << r.realm << " " << r.algorithms << ": " << answer.message();
    EXPECT_EQ(answer->status, 200) << r.realm << " " << r.algorithms;
    EXPECT_EQ(answer->body, "{\"ison\":true}");

    const DoorTarget wrong = door(r.channel, "s3cret");
    auto refused = relay_request(relay_status_path(wrong), "0a4f113b", wrong);
    // A refused password is still an answer: relay_request succeeds and carries the 401 as its
    // status.
    ASSERT_TRUE(refused) << refused.message();
    EXPECT_EQ(refused->status, 401) << r.realm << " " << r.algorithms;
  }
}

// curl, an independent Digest client, gets the same answers from the same
// settings, so the server above is what the door client is held to.
TEST_F(DoorLighttpd, CurlAgrees) {
  for (const RealmSetting& r : kRealms) {
    if (r.channel == 3) continue;  // curl's own choice among algorithms differs by version
    for (const char* password : {kPassword, "s3cret"}) {
      test::SimProcess curl;
      const std::string url = "http://" + server_->ip() + "/rpc/Switch.GetStatus?id=" + std::to_string(r.channel);
      // The body goes to /dev/null and -w prints the status, so stdout is just the three digits.
      // Without -f curl exits with 0 on a 401 as well.
      ASSERT_TRUE(curl.spawn({"/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--digest", "-u",
                              std::string("admin:") + password, url},
                             {}, server_->dir()));
      ASSERT_EQ(curl.wait_exit(20), 0);
      // This compares pointers, not text. It works because the loop's list holds kPassword itself.
      EXPECT_EQ(curl.stdout_text(), password == kPassword ? "200" : "401") << r.realm << " " << r.algorithms;
    }
  }
}

}  // namespace
}  // namespace qs::members
