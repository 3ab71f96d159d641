// The assets screen's rights and IPFS file store through the real core.
#include <regex>

#include "browser_flows.h"
#include "ipfs/ipfs_gateway.h"
#include "net/http_client.h"

namespace qs::test {
namespace {

// The page's issue of a qualifier leaves no unknown-outcome record behind:
// the file holds no record of that name.
bool no_issue_record(const fs::path& file, const std::string& name) {
  return read_file(file, kBookMost)
      .match(
          [&](const std::string& bytes) {
            auto list = json_parse(bytes);
            if (!list || !list->is_array()) return false;
            for (const Json& r : *list)
              if (r.is_object() && r.value("name", "") == name) return false;
            return true;
          },
          [] { return true; }, [](const std::string&) { return false; });
}

using BrowserAssetRights = BrowserFlows;
TEST_F(BrowserAssetRights, QualifierIssuedAndAnAddressTaggedAndUntaggedFromTheAssetsScreen) {
  const std::string passphrase = "correct horse";
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  // A qualifier burns 1000 RVN; tagging pays a fee.
  ASSERT_NO_FATAL_FAILURE(encrypt_and_fund(passphrase, "3000"));
  auto address = node_rpc("getnewaddress", Json::array({""}));
  ASSERT_TRUE(address.ok() && address->is_string());

  const InvokeAnswer wrong =
      ask("issue_qualifier", Json{{"name", "#UIVIP"}, {"qty", 1}, {"passphrase", "not the passphrase"}});
  ASSERT_TRUE(wrong.is_error());

  const Json seen = run_flow("assets_more.mjs", {"rights", passphrase, "UIVIP", address->get<std::string>()});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_TRUE(page_shows(seen["qualifierWrong"], wrong.error));
  EXPECT_EQ(seen["tagsShown"], Json::array({"#UIVIP"}));

  auto held = node_rpc("listmyassets", Json::array({"#UIVIP"}));
  ASSERT_TRUE(held.ok()) << held.message();
  EXPECT_DOUBLE_EQ((*held).value("#UIVIP", 0.0), 2.0) << json_write(*held);
  EXPECT_EQ(seen["tagsAfter"], Json::array({"붙은 태그가 없습니다."}));
  auto tags = node_rpc("listtagsforaddress", Json::array({*address}));
  ASSERT_TRUE(tags.ok()) << tags.message();
  EXPECT_EQ(*tags, Json::array());
  // Both the refused and the sent issue cleared their marks.
  EXPECT_TRUE(no_issue_record(home() / "issue_unknown.json", "#UIVIP"));
}

// The local gateway pointed where nothing answers, until the test ends.
struct NoGateway {
  ClosedLoopbackPort closed;
  NoGateway() { ipfs::set_ipfs_gateway_base("http://127.0.0.1:" + std::to_string(closed.port())); }
  ~NoGateway() { ipfs::set_ipfs_gateway_base(std::string(ipfs::kDefaultIpfsGatewayBase)); }
};

using BrowserIpfs = BrowserFlows;
TEST_F(BrowserIpfs, FileAddedLookedAtAndLetGoFromTheIpfsSection) {
  const NoGateway no_gateway;
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  ASSERT_NO_FATAL_FAILURE(start_ipfs());

  const Json shop = {{"name", "별빛 분식"}, {"currency", "KRW"}, {"menu", Json::array({Json{{"name", "떡볶이"}, {"price", 4500}}})}};
  ASSERT_FALSE(ask("shop_save", Json{{"shop", shop}}).is_error());

  const std::string text = "아메리카노 4500\n라떼 5000\n";
  const Json seen = run_flow("assets_more.mjs", {"ipfs", text});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  const std::string cid = seen.value("cid", "");
  ASSERT_EQ(cid.size(), 46u) << json_write(seen);

  // What the page added is the file's own bytes.
  const InvokeAnswer back = ask("creator_cid_read", Json{{"cid", cid}});
  ASSERT_FALSE(back.is_error()) << back.error;
  EXPECT_EQ(back.value["size"], text.size());
  EXPECT_EQ(back.value["data"], base64_encode(text));
  // No gateway: the look inside shows the core's failure as it is.
  const InvokeAnswer kind = ask("content_kind", Json{{"cid", cid}});
  ASSERT_TRUE(kind.is_error()) << json_write(kind.value);
  // The connect time inside the client's reason differs between two calls.
  const auto untimed = [](const std::string& t) { return std::regex_replace(t, std::regex(" after [0-9]+ ms"), ""); };
  EXPECT_EQ(untimed(seen.value("kind", "")), untimed(kind.error));
  EXPECT_TRUE(kind.error.starts_with("Could not reach the local gateway: ")) << kind.error;
  EXPECT_EQ(seen["alive"], "true");

  // The folder is kept whole, beside the file until that is let go.
  const std::string folder = seen.value("folder", "");
  ASSERT_EQ(folder.size(), 46u) << json_write(seen);
  EXPECT_NE(folder, cid);
  // Content decides the folder's CID: the same files and description sent
  // straight to the core give the same one.
  const auto upload = [](const std::string& name, const std::string& bytes) {
    Json list = Json::array();
    for (unsigned char c : bytes) list.push_back(c);
    return Json{{"name", name}, {"bytes", list}};
  };
  const InvokeAnswer meta = ask("build_metadata", Json{{"name", "메뉴판"}, {"description", ""}});
  ASSERT_FALSE(meta.is_error()) << meta.error;
  const InvokeAnswer same = ask(
      "ipfs_add_bundle",
      Json{{"files", Json::array({upload("menu.txt", text), upload("hours.txt", "09-21")})}, {"metadata", meta.value}});
  ASSERT_FALSE(same.is_error()) << same.error;
  EXPECT_EQ(same.value["cid"], folder) << json_write(same.value);
  EXPECT_EQ(seen["kept"], Json::array({folder}));

  // Let go by the page, so no longer kept.
  EXPECT_EQ(std::find(seen["kept"].begin(), seen["kept"].end(), Json(cid)), seen["kept"].end());
  const InvokeAnswer pins = ask("pin_list", Json::object());
  ASSERT_FALSE(pins.is_error()) << pins.error;
  EXPECT_EQ(std::find(pins.value.begin(), pins.value.end(), Json(cid)), pins.value.end()) << json_write(pins.value);

  // The shop keys card's documents in the file store: the menu, and the
  // profile naming it, a receiving address of this wallet and the signboard
  // key.
  ASSERT_EQ(seen["profileDocument"].size(), 3u) << json_write(seen);
  const auto cat = [](const Json& cid) {
    const HttpResponse r =
        http_send({.method = "POST", .url = node::ipfs_api_root() + "/api/v0/cat?arg=" + cid.get<std::string>()});
    auto parsed = json_parse(r.body);
    return parsed ? *parsed : Json();
  };
  EXPECT_EQ(json_write(cat(seen["profileDocument"][0])),
            R"({"quorn_menu":{"version":1,"currency":"KRW","items":[{"name":"떡볶이","price":4500}]}})");
  const Json chain_doc = cat(seen["profileDocument"][1]);
  const Json& asset_data = chain_doc["rip0014"]["metadata"]["asset_data"];
  const Json& other_data = chain_doc["rip0014"]["metadata"]["other_data"];
  EXPECT_EQ(asset_data["name"], "별빛 분식") << json_write(chain_doc);
  EXPECT_EQ(other_data["name_ko"], "별빛 분식") << json_write(chain_doc);
  EXPECT_EQ(other_data["menu_cid"], seen["profileDocument"][0]) << json_write(chain_doc);
  const InvokeAnswer pubkey = ask("shop_pubkey", Json::object());
  ASSERT_FALSE(pubkey.is_error()) << pubkey.error;
  EXPECT_EQ(other_data["nostr_pubkey"], pubkey.value) << json_write(chain_doc);
  EXPECT_EQ(seen["profileDocument"][2], pubkey.value);
  const auto mine = node_rpc("validateaddress", Json::array({other_data.value("payment_address", "")}));
  ASSERT_TRUE(mine.ok()) << mine.message();
  EXPECT_EQ((*mine)["ismine"], true) << json_write(chain_doc);

  const InvokeAnswer conf = ask("ipfs_config_read", Json::object());
  ASSERT_FALSE(conf.is_error()) << conf.error;
  EXPECT_EQ(conf.value["values"]["Datastore.StorageMax"], "20GB") << json_write(conf.value);
  EXPECT_EQ(conf.value["values"]["Swarm.ConnMgr.HighWater"], 40) << json_write(conf.value);
  EXPECT_NE(seen.value("limitSaid", "").find("20GB"), std::string::npos) << json_write(seen);
}

}  // namespace
}  // namespace qs::test
