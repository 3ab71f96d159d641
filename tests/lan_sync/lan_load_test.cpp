#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "lan_device.h"
#include "lan_sync/lan_files.h"
#include "lan_sync/lan_load.h"
#include "lan_sync/lan_routes.h"
#include "lan_sync/lan_sync_commands.h"
#include "shop_server/server_start.h"
#include "support/data_home_test.h"
#include "support/raw_http_client.h"
#include "support/shop_server_loopback.h"

namespace qs::lan_sync {
namespace {

using test::lan_pubkey_hex;
using test::lan_secret;
using test::lan_signed;

constexpr int64_t kLoadAt = 1'760'000'000'000;
constexpr uint8_t kLoadOwner = 7;

std::string load_store_id() { return std::string(64, '4'); }

Json load_list(int64_t seq, std::vector<std::string> revoked = {}) {
  return lan_signed(kRevokeTag,
                    Json{{"v", 1}, {"storeId", load_store_id()}, {"seq", seq}, {"revoked", revoked},
                         {"issuedAt", kLoadAt + seq}, {"prunedBefore", 0}},
                    kLoadOwner);
}

// A key list of no devices whose own revocation list is `list`.
Json load_keys(int64_t data_version, const Json& list) {
  KeyList keys;
  keys.data_key.key = Secret<32>(lan_secret(static_cast<uint8_t>(0x40 + data_version)));
  keys.data_key.version = data_version;
  keys.revocation_seq = list["seq"].get<int64_t>();
  keys.revoked_at_rotation = list["revoked"].get<std::vector<std::string>>();
  keys.revocations = std::make_shared<const Json>(list);
  return key_list_to_json(keys);
}

class LanLoad : public test::DataHomeTest {
 protected:
  void put_lan(const std::string& name, const std::string& text) const { put("lan/" + name, text); }
  void put_store(const std::string& store_id) const {
    put_lan("store.json", json_write(Json{{"v", 1}, {"storeId", store_id}, {"storeKey", lan_pubkey_hex(kLoadOwner)}}));
  }
  // Switched on, with a store, a key list of data key 2 and its list of seq 1.
  void put_working() const {
    put_lan("settings.json", R"({"lanSync": true})");
    put_store(load_store_id());
    put_lan("keys.json", json_write(load_keys(2, load_list(1))));
  }
  LanStatus load() { return load_lan_key_state(handle_, lan_folder(), [] { return kLoadAt; }); }

  LanHandle handle_;
};

TEST_F(LanLoad, EachFaultOfTheFilesHasItsStatus) {
  struct Case {
    const char* name;
    const char* file;
    std::string text;  // empty: the file is removed
    LanStatus status;
  };
  const std::vector<Case> cases = {
      {"switch as text", "settings.json", R"({"lanSync": "true"})", LanStatus::off},
      {"switch as number", "settings.json", R"({"lanSync": 1})", LanStatus::off},
      {"no settings", "settings.json", "", LanStatus::off},
      {"no store", "store.json", "", LanStatus::no_store},
      {"store id of 63", "store.json",
       json_write(Json{{"v", 1}, {"storeId", std::string(63, '4')}, {"storeKey", lan_pubkey_hex(kLoadOwner)}}),
       LanStatus::bad_store},
      {"no key list", "keys.json", "", LanStatus::no_data_key},
      {"key list an array", "keys.json", "[]", LanStatus::bad_data_key},
      {"key list broken", "keys.json", "{\"v\":", LanStatus::bad_data_key},
      {"key list against another list", "keys.json",
       [] {
         Json keys = load_keys(2, load_list(1));
         keys["revocationSeq"] = 5;
         return json_write(keys);
       }(),
       LanStatus::keys_rejected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put_working();
    if (c.text.empty())
      std::filesystem::remove(path("lan") / c.file);
    else
      put_lan(c.file, c.text);
    EXPECT_EQ(load(), c.status);
    EXPECT_EQ(handle_.status(), c.status);
    EXPECT_EQ(handle_.service(), nullptr);
    EXPECT_FALSE(exists("lan/revocation.json"));
  }
}

TEST_F(LanLoad, FirstLoadPutsTheKeyListsOwnListInForceAndWritesIt) {
  put_working();
  ASSERT_EQ(load(), LanStatus::on);
  const auto service = handle_.service();
  ASSERT_NE(service, nullptr);
  EXPECT_TRUE(service->serving);
  EXPECT_EQ(*json_parse(content("lan/revocation.json")), load_list(1));
  EXPECT_EQ(service->revocation_status().seq, 1);
  EXPECT_TRUE(std::filesystem::exists(path("lan/log") / load_store_id() / "lan-log.jsonl"));

  // A newer list in the file than the key list accounts for: kept, not
  // rewritten, and the state waits for a rotation.
  const std::string newer = json_write(load_list(2, {std::string(64, 'a')}));
  put_lan("revocation.json", newer);
  ASSERT_EQ(load(), LanStatus::on);
  EXPECT_EQ(content("lan/revocation.json"), newer);
  EXPECT_EQ(service->revocation_status().seq, 2);
  EXPECT_FALSE(service->key_state_snapshot()->ready);
  EXPECT_EQ(handle_.service(), service);
}

TEST_F(LanLoad, AReloadNeverGoesBackAndAFailureOnlyStopsServing) {
  put_working();
  ASSERT_EQ(load(), LanStatus::on);
  const auto service = handle_.service();
  const auto running = service->key_state_snapshot();

  // Unchanged files: nothing changes, the last error is cleared.
  handle_.set_last_error("keys-list");
  EXPECT_EQ(load(), LanStatus::on);
  EXPECT_EQ(handle_.last_error(), std::nullopt);
  EXPECT_EQ(service->key_state_snapshot(), running);

  // An older key list: still on, the running keys stay.
  put_lan("keys.json", json_write(load_keys(1, load_list(1))));
  EXPECT_EQ(load(), LanStatus::on);
  EXPECT_EQ(handle_.last_error(), "keys-rollback");
  EXPECT_TRUE(service->serving);
  EXPECT_EQ(service->key_state_snapshot(), running);

  // A broken key list: serving stops, the service and its keys stay.
  put_lan("keys.json", "[]");
  EXPECT_EQ(load(), LanStatus::bad_data_key);
  EXPECT_FALSE(service->serving);
  EXPECT_EQ(handle_.service(), service);
  EXPECT_EQ(service->key_state_snapshot(), running);

  // A newer key list resumes serving with the same service.
  put_lan("keys.json", json_write(load_keys(3, load_list(1))));
  EXPECT_EQ(load(), LanStatus::on);
  EXPECT_TRUE(service->serving);
  EXPECT_EQ(service->key_state_snapshot()->keys.data_key.version, 3);

  // Another store: its own journal, installed with its keys.
  const std::string other(64, '5');
  put_store(other);
  EXPECT_EQ(load(), LanStatus::keys_rejected);  // the key list is the old store's
  EXPECT_FALSE(service->serving);

  // Switched off: off without reading anything else.
  put_working();
  put_lan("settings.json", R"({"lanSync": false})");
  EXPECT_EQ(load(), LanStatus::off);
  EXPECT_FALSE(service->serving);
}

// The shop server's start loads the state, and the routes exist only when
// that left the copy on.
TEST_F(LanLoad, TheServerStartMountsTheRoutesOnlyWhenSwitchedOn) {
  lan_sync_subsystem().install();
  lan_sync_subsystem().add_routes();
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    put_working();
    if (!on) put_lan("settings.json", R"({"lanSync": false})");
    shop_server::ServerState state = shop_server::empty_server_state();
    shop_server::server_start_slots().load_lan_key_state(state);
    test::LoopbackShopServer server;
    server.start(state);
    test::RawHttpClient client(server.port());
    ASSERT_TRUE(client.send(
        test::raw_request("POST", "/lan/hello", "kiosk.local:8790", "Content-Type: application/json\r\n", "{}")));
    const auto answer = client.read_answer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, on ? 403 : 404);
    if (on) {
      EXPECT_EQ(*json_parse(answer->body), Json({{"reason", "bad-offer"}}));
    }
    server.stop();
  }
}

}  // namespace
}  // namespace qs::lan_sync
