// The asset-keep choices against the IPFS stand-in: the one-time import of
// the node's pins, damaged files and their reset, the limits, and sets made
// at once.
#include <thread>

#include "asset_rights/asset_keep_commands.h"
#include "asset_rights/asset_rights_commands.h"
#include "base/files.h"
#include "ipfs/cid_tried.h"
#include "ipfs/daemon_client.h"
#include "support/file_text.h"
#include "support/ipfs_daemon_fixture.h"

namespace qs::asset_rights {
namespace {

using ipfs::test::ScopedDataHome;

// Makes a text in the form of a 46-character CID: "Qm" and then the number, filled up with x to 44
// characters. No content belongs to it. The filling affects the order: number 10 comes before
// number 2, because at the first place where they differ a "1" stands against an "x".
std::string cid_n(int n) {
  std::string digits = std::to_string(n);
  return "Qm" + std::string(44 - digits.size(), 'x') + digits;
}

// Adds the asset commands and a shell of its own to the IPFS daemon fixture. The data home is a
// member, so it is in place before SetUp runs and the keep file of one test is not met by the
// next.
class AssetKeep : public ipfs::test::IpfsDaemon {
 protected:
  void SetUp() override {
    // This override hides the base version, so the daemon part has to be set up by an explicit
    // call.
    IpfsDaemon::SetUp();
    auto registry = std::make_shared<Registry>();
    asset_rights_subsystem().register_commands(*registry);
    // Stops here if the registry complains, before a command that was not registered properly
    // gives a puzzling answer.
    ASSERT_TRUE(registry->problems().empty());
    keep_shell_.set_command_handler(make_invoke_handler(registry));
  }
  std::string outcome(std::string_view command, Json payload = Json::object()) {
    const InvokeAnswer a = keep_shell_.invoke("main", command, std::move(payload)).wait();
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  }
  // The qs:: is needed because this member has the same name as the free function and would hide
  // it.
  static std::string file_text() { return qs::file_text(ipfs::asset_keep_path()); }
  // Writes past save_asset_keep so that a test can store text the program would not write. Binary
  // mode keeps the bytes as given, and the stream closes at the end of the statement, so the next
  // command reads the whole text.
  static void write_file(const std::string& text) { std::ofstream(ipfs::asset_keep_path(), std::ios::binary) << text; }
  ScopedDataHome home_;
  HeadlessShell keep_shell_;
};

TEST_F(AssetKeep, PinsBecomeKeepDecisionsOnce) {
  point_at_nothing();
  // With the node out of reach the pins cannot be read. The state then shows the defaults, and
  // migrated stays false so that the import can still happen later.
  EXPECT_EQ(outcome("asset_keep_state"), R"({"auto_mine":true,"migrated":false,"damaged":false,"decisions":{}})");
  EXPECT_FALSE(std::filesystem::exists(ipfs::asset_keep_path()));
  point_at_daemon();
  auto a = ipfs::ipfs_add_pinned("a.txt", "first");
  auto b = ipfs::ipfs_add_pinned("b.txt", "second");
  ASSERT_TRUE(a && b);
  // Asking for the state is what runs the import and writes the file, and no separate command is
  // needed.
  const Json state = *json_parse(outcome("asset_keep_state"));
  EXPECT_EQ(state["migrated"], true);
  // The CIDs follow from the content, so which one is smaller is not known beforehand. The smaller
  // one is put first to match the byte order of the decisions. The whole object is compared, so
  // the node may hold no other pins here.
  EXPECT_EQ(state["decisions"], (Json{{std::min(a->cid, b->cid), "keep"}, {std::max(a->cid, b->cid), "keep"}}));
  const Json file = *json_parse(file_text());
  EXPECT_EQ(file["version"], 1);
  EXPECT_FALSE(file.contains("damaged"));
  // The file ends with the closing brace, without a line break after it.
  EXPECT_EQ(file_text().back(), '}');
  // Imported once: a later pin is the owner's to decide.
  ASSERT_TRUE(ipfs::ipfs_add_pinned("c.txt", "third"));
  EXPECT_EQ(json_parse(outcome("asset_keep_state"))->at("decisions").size(), 2u);
}

TEST_F(AssetKeep, DamagedFileRefusesUntilReset) {
  point_at_nothing();
  // Unknown decision texts and keys that are no CID are dropped, not damage.
  write_file(R"({"decisions":{")" + cid_n(1) + R"(":"KEEP","abc":"keep",")" + cid_n(2) + R"(":"skip"},"x":1})");
  // "KEEP" is dropped because decision texts are compared exactly, and "abc" because it is no CID.
  // The unknown member x is passed over, and the good entry between them survives.
  EXPECT_EQ(outcome("asset_keep_state"),
            R"({"auto_mine":true,"migrated":false,"damaged":false,"decisions":{")" + cid_n(2) + R"(":"skip"}})");
  // A known member of the wrong type, a byte order mark in front, text after the object and a top
  // level that is no object all count as damage. The first row holds a good decision too, and it
  // is not shown either: a damaged file is not read in part.
  const std::string damaged[] = {
      R"({"auto_mine":"yes","decisions":{")" + cid_n(1) + R"(":"keep"}})",
      "\xEF\xBB\xBF{}",
      "{} x",
      "[]",
      R"({"migrated":1})",
      R"({"decisions":[]})",
  };
  for (const std::string& text : damaged) {
    SCOPED_TRACE(text);
    write_file(text);
    EXPECT_EQ(outcome("asset_keep_state"), R"({"auto_mine":true,"migrated":false,"damaged":true,"decisions":{}})");
    EXPECT_EQ(outcome("asset_keep_set", Json{{"cids", {cid_n(3)}}, {"decision", "keep"}}),
              "error: " + std::string(kKeepDamagedText));
    EXPECT_EQ(outcome("asset_keep_auto_mine", Json{{"on", false}}), "error: " + std::string(kKeepDamagedText));
    // A refused change leaves the bytes as they were, so the owner's earlier choices can still be
    // taken from the file by hand.
    EXPECT_EQ(file_text(), text);
  }
  point_at_daemon();
  auto pinned = ipfs::ipfs_add_pinned("a.txt", "kept");
  ASSERT_TRUE(pinned);
  // The reset puts the damaged file aside and then imports the node's pins again, which is why the
  // daemon has to be reachable from here on and migrated comes back true.
  const Json reset = *json_parse(outcome("asset_keep_reset"));
  EXPECT_EQ(reset["damaged"], false);
  EXPECT_EQ(reset["migrated"], true);
  EXPECT_EQ(reset["decisions"][pinned->cid], "keep");  // with whatever else the node pins
  // The loop wrote one damaged text over the other, so the file put aside holds the last of them.
  EXPECT_EQ(qs::file_text(ipfs::asset_keep_path().string() + ".bad"), damaged[std::size(damaged) - 1]);
  // Position 1 is right behind the opening brace, so auto_mine has to be the first member. That
  // the command succeeds also shows that changes are taken again after the reset.
  EXPECT_EQ(outcome("asset_keep_auto_mine", Json{{"on", false}}).find(R"("auto_mine":false)"), 1u);
}

TEST_F(AssetKeep, SetRulesAndLimits) {
  point_at_nothing();
  // The list is empty and the call is still refused, so the decision text is checked even when
  // there is nothing to change.
  EXPECT_EQ(outcome("asset_keep_set", Json{{"cids", Json::array()}, {"decision", "Keep"}}),
            "error: 알 수 없는 보관 설정입니다.");
  // None of these 2001 texts is a CID, so the limit counts the list as sent, before unusable
  // entries are dropped. The next call, with 2000 of them, goes through.
  EXPECT_EQ(outcome("asset_keep_set", Json{{"cids", std::vector<std::string>(2001, "x")}, {"decision", "keep"}}),
            "error: 한 번에 바꿀 수 있는 개수를 넘었습니다.");
  // All dropped: still written.
  EXPECT_EQ(outcome("asset_keep_set", Json{{"cids", std::vector<std::string>(2000, "x")}, {"decision", "keep"}}),
            R"({"auto_mine":true,"migrated":false,"damaged":false,"decisions":{}})");
  EXPECT_TRUE(std::filesystem::exists(ipfs::asset_keep_path()));

  // Starts one entry below the cap of 20,000, so that a single new CID fits and a second one does
  // not.
  ipfs::AssetKeepSettings many;
  for (int i = 0; i < 19'999; ++i) many.decisions[cid_n(i)] = ipfs::KeepDecision::skip;
  ASSERT_TRUE(ipfs::save_asset_keep(many));
  const std::string full =
      "보관 설정이 너무 많아 더 적을 수 없어요. 안 쓰는 설정을 「안 정함」으로 되돌린 뒤 다시 해 주세요.";
  EXPECT_EQ(asset_keep_set({cid_n(20'000), cid_n(20'001)}, "keep").message(), full);
  // A new CID listed twice counts twice: 19,999 and 2 make 20,001, so the call is refused although
  // it names one file.
  EXPECT_EQ(asset_keep_set({cid_n(20'000), cid_n(20'000)}, "skip").message(), full);
  // Only the first CID is new. The other two replace decisions that are already there and take no
  // room, so the total is exactly 20,000.
  auto one = asset_keep_set({cid_n(20'000), cid_n(5), cid_n(6)}, "keep");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->decisions.items.size(), 20'000u);
  EXPECT_EQ(ipfs::load_asset_keep().decisions.at(cid_n(5)), ipfs::KeepDecision::keep);
  // Clearing removes the entry and does not store a third kind of decision, which brings 20,000
  // down to 19,999. "Qm" alone is no CID and is dropped without failing the call.
  auto cleared = asset_keep_set({cid_n(5), "Qm"}, "clear");
  ASSERT_TRUE(cleared);
  EXPECT_EQ(ipfs::load_asset_keep().decisions.size(), 19'999u);
  EXPECT_FALSE(ipfs::load_asset_keep().decisions.contains(cid_n(5)));

  // The file is the pretty form of the object, decisions in byte order.
  ipfs::AssetKeepSettings small;
  small.auto_mine = false;
  small.decisions[cid_n(2)] = ipfs::KeepDecision::skip;
  small.decisions[cid_n(10)] = ipfs::KeepDecision::keep;
  ASSERT_TRUE(ipfs::save_asset_keep(small));
  // Built member by member because the written text follows the order of insertion. Number 10
  // therefore goes in before number 2, as the byte order of cid_n requires.
  Json expected = Json::object();
  expected["version"] = 1;
  expected["auto_mine"] = false;
  expected["migrated"] = false;
  expected["decisions"] = Json::object();
  expected["decisions"][cid_n(10)] = "keep";
  expected["decisions"][cid_n(2)] = "skip";
  EXPECT_EQ(file_text(), json_write_pretty(expected));
  ASSERT_TRUE(ipfs::save_asset_keep(ipfs::AssetKeepSettings{}));
  EXPECT_EQ(file_text(), "{\n  \"version\": 1,\n  \"auto_mine\": true,\n  \"migrated\": false,\n  \"decisions\": {}\n}");

  // The import stops at the cap but still marks the file migrated.
  ipfs::AssetKeepSettings near;
  for (int i = 0; i < 19'999; ++i) near.decisions[cid_n(i)] = ipfs::KeepDecision::skip;
  // The first CID already has a decision and keeps its "skip", "bad" is no CID, the third takes
  // the last free place and the fourth no longer fits. Since the settings are marked migrated all
  // the same, the fourth is not imported later.
  ipfs::migrate_pins_into_keep(near, {cid_n(1), "bad", cid_n(30'000), cid_n(30'001)});
  EXPECT_EQ(near.decisions.size(), 20'000u);
  EXPECT_TRUE(near.migrated);
  EXPECT_EQ(near.decisions[cid_n(1)], ipfs::KeepDecision::skip);
}

// Read-modify-writes at once lose nothing: each reads the file afresh under
// the lock.
// The pin work leaves a file it failed to get alone for hours; the owner's
// "keep" lets it try again at once, "skip" and "clear" do not.
TEST_F(AssetKeep, KeepingAFileLetsThePinWorkTryItAgainAtOnce) {
  point_at_nothing();
  // The marks of tried files are kept outside the fixture, so they are cleared at the start and
  // again at the end to keep other tests apart from this one.
  ipfs::clear_tried_cids_for_tests();
  for (int n : {7, 8, 9}) ipfs::mark_cid_tried(cid_n(n));
  ASSERT_TRUE(asset_keep_set({cid_n(7)}, "keep"));
  ASSERT_TRUE(asset_keep_set({cid_n(8)}, "skip"));
  ASSERT_TRUE(asset_keep_set({cid_n(9)}, "clear"));
  EXPECT_FALSE(ipfs::cid_tried_recently(cid_n(7)));
  EXPECT_TRUE(ipfs::cid_tried_recently(cid_n(8)));
  EXPECT_TRUE(ipfs::cid_tried_recently(cid_n(9)));
  ipfs::clear_tried_cids_for_tests();
}

// Each set reads the whole file, changes it and writes it back. If two of them started from the
// same text, the later write would drop the entry of the earlier one, and the count would fall
// below 40.
TEST_F(AssetKeep, SetsAtOnceAllLand) {
  point_at_nothing();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      // The numbers of the threads do not overlap: 0 to 9, 100 to 109, 200 to 209 and 300 to 309.
      // That makes 40 different CIDs. A failed assertion here leaves this thread's function and
      // lets the others go on.
      for (int i = 0; i < 10; ++i) ASSERT_TRUE(asset_keep_set({cid_n(t * 100 + i)}, "keep"));
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ipfs::load_asset_keep().decisions.size(), 40u);
}

}  // namespace
}  // namespace qs::asset_rights
