// The talk key: read from "talkkey.json" when it is there (and never made
// again), else made from the node wallet's words or at random, with each
// failure of the words fetch and each damaged file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <thread>

#include "base/files.h"
#include "base/text.h"
#include "support/file_text.h"
#include "support/process_race.h"
#include "talk_fixture.h"

namespace qs::talk::test {
namespace {

using TalkKey = TalkSuite;

// Folds key and failure into one string, so a single comparison covers both: 64 hex digits for a
// key, or "error: " and the message.
std::string key_hex(const Result<SecretKey>& key) {
  return key ? hex_encode(std::string_view(reinterpret_cast<const char*>(key->data()), 32)) : "error: " + key.message();
}

// Binary mode keeps the bytes as given, and the temporary stream closes at the end of the
// statement, so the file is complete before the next load reads it. An existing file is replaced.
void put_key_file(const std::string& text) { std::ofstream(talk_key_file_path(), std::ios::binary) << text; }

TEST_F(TalkKey, FileFromWordsThenReadWithoutTheNode) {
  EXPECT_EQ(key_hex(load_talk_key()), kWordsTalkKey);
  const std::string file = file_text(talk_key_file_path());
  // The whole text is pinned: two-space indent, the order sk, from, path, note, and no line end
  // after the last brace.
  EXPECT_EQ(file, std::string("{\n  \"sk\": \"") + kWordsTalkKey +
                      "\",\n  \"from\": \"seed\",\n  \"path\": \"m/44'/175'/7'/0/0\",\n  \"note\": \"이야기 열쇠입니다. "
                      "12단어에서 나왔으므로 12단어만 있으면 되살릴 수 있습니다.\"\n}");
  struct stat st {};
  ASSERT_EQ(::stat(talk_key_file_path().c_str(), &st), 0);
  // The mask leaves only the permission bits. The secret stands in the file as plain hex, so
  // nobody but the owner may read it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // From now on the file alone: a node that refuses would not be asked.
  const int asked = env_->calls_of("getmywords");
  env_->node.fault("error", "getmywords", 0, -1, R"("code":-13,"message":"locked")");
  EXPECT_EQ(key_hex(load_talk_key()), kWordsTalkKey);
  EXPECT_EQ(env_->calls_of("getmywords"), asked);
}

TEST_F(TalkKey, WordsFetchFailuresWriteNothing) {
  // The "hold" case gets no answer from the node and ends only by this limit, so it is cut to 400
  // ms.
  wallet::set_words_fetch_limit_for_tests(std::chrono::milliseconds(400));
  struct Case {
    const char* kind;
    const char* extra;
    const char* text_start;
  };
  // Code -13 is told apart as a locked wallet; the rest share SEED_OTHER. The third case is a
  // successful reply with only three words, which must be refused and not turned into a key.
  const Case cases[] = {
      {"error", R"("code":-13,"message":"Error: Please enter the wallet passphrase with walletpassphrase first.")",
       "[SEED_LOCKED] 지갑이 잠겨 있어"},
      {"error", R"("code":-4,"message":"something else")", "[SEED_OTHER] "},
      {"result", R"("result":{"word_list":"abandon abandon about"})", "[SEED_OTHER] "},
      {"hold", "", "[SEED_OTHER] "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    // A fault that an earlier case did not use up must not answer in this one.
    env_->node.clear_faults();
    env_->node.fault(c.kind, "getmywords", 3, 1, c.extra);
    const std::string got = key_hex(load_talk_key());
    EXPECT_TRUE(got.starts_with(std::string("error: ") + c.text_start)) << got;
    // A file left by a failed fetch would be read by later loads in place of the words, so a
    // failure must leave none.
    EXPECT_FALSE(std::filesystem::exists(talk_key_file_path()));
  }
  env_->node.call("sim_release", "[5]");
}

TEST_F(TalkKey, NodeStoppedIsUnavailable) {
  // The folder is declared before the NodeHome that points at it, so it is removed last.
  TempDir nowhere("qs-no-node");
  NodeHome no_node(nowhere.path());
  const std::string got = key_hex(load_talk_key());
  EXPECT_TRUE(got.starts_with("error: [SEED_UNAVAILABLE] RVN 노드에 연결하지 못했습니다.")) << got;
  EXPECT_FALSE(std::filesystem::exists(talk_key_file_path()));
}

TEST_F(TalkKey, WalletWithoutWordsGivesARandomKey) {
  // The code is -4 here as in the "something else" case above, which writes nothing. Only the
  // message tells that the wallet has no words, and only then is a random key made.
  env_->node.fault("error", "getmywords", 0, 1, R"("code":-4,"message":"Wallet doesn't have 12 words.")");
  const std::string got = key_hex(load_talk_key());
  ASSERT_EQ(got.size(), 64u) << got;
  EXPECT_NE(got, kWordsTalkKey);
  const Json file = *json_parse(file_text(talk_key_file_path()));
  EXPECT_EQ(file["from"], "random");
  EXPECT_EQ(file["path"], "random");
  EXPECT_EQ(file["note"], "이야기 열쇠입니다. 무작위로 만들었으므로 이 파일이 유일한 사본입니다.");
  // The fault was set for one call. A load that asked the node again would get the words' key, and
  // a second random draw would differ too, so an equal key must come from the file.
  EXPECT_EQ(key_hex(load_talk_key()), got);
}

// The name the wallet page reads the shop's rooms by: read, never made.
TEST_F(TalkKey, PublicNameIsReadNeverMade) {
  // Counted before the first read, to show that looking up the public name does not reach the node
  // even when there is no key file.
  const int asked = env_->calls_of("getmywords");
  EXPECT_EQ(talk_public_key().pubkey, "");
  EXPECT_TRUE(read_file(talk_key_file_path(), kSettingsMost).missing());
  EXPECT_EQ(env_->calls_of("getmywords"), asked);
  // A damaged file gives an empty name here, where load_talk_key gives an error.
  put_key_file("{\"sk\":12}");
  EXPECT_EQ(talk_public_key().pubkey, "");
  // A damaged file is not replaced by a load, so it has to go before talk_me can make a key.
  std::filesystem::remove(talk_key_file_path());
  auto card = talk_me();
  ASSERT_TRUE(card) << card.message();
  EXPECT_EQ(talk_public_key().pubkey, card->pubkey);
  EXPECT_EQ(card->pubkey.size(), 64u);
}

TEST_F(TalkKey, FilesAsTheyAreFound) {
  const std::string upper = to_upper_unicode(kWordsTalkKey);
  struct Case {
    std::string text;
    bool usable;
  };
  // Usable means that "sk" is a string of exactly 64 hex digits, in either case, whose number is
  // from 1 to just below the group order: 62 digits, all zeros and all "f" fail. "from" and "path"
  // do not matter, even with a wrong type.
  const std::vector<Case> cases = {
      {"{\"sk\":\"" + upper + "\"}", true},  // upper case, other members missing
      {"{\"sk\":\"" + std::string(kWordsTalkKey) + "\",\"from\":7,\"path\":null}", true},
      {"{\"sk\":\"" + std::string(kWordsTalkKey).substr(0, 62) + "\"}", false},
      {"{\"sk\":\"" + std::string(64, '0') + "\"}", false},
      {"{\"sk\":\"" + std::string(64, 'f') + "\"}", false},  // above the group order
      {"{\"sk\":\"zz" + std::string(kWordsTalkKey).substr(2) + "\"}", false},
      {"{\"sk\":12}", false},
      {"{}", false},
      {"[]", false},
      {"", false},
      {"{\"sk\":\"\xff\xfe\"}", false},
      {"not json", false},
  };
  const int asked = env_->calls_of("getmywords");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    put_key_file(c.text);
    const std::string got = key_hex(load_talk_key());
    if (c.usable) {
      EXPECT_EQ(got, kWordsTalkKey);
    } else {
      EXPECT_EQ(got, "error: 이야기 열쇠 파일이 깨졌습니다. 백업에서 talkkey.json 을 되살려 주세요.");
    }
    // Loading leaves the bytes alone: upper case is not rewritten to lower, and a damaged file is
    // not overwritten with a new key.
    EXPECT_EQ(file_text(talk_key_file_path()), c.text);
  }
  // No case falls back to the words, not even the empty file, which counts as damaged and not as
  // missing.
  EXPECT_EQ(env_->calls_of("getmywords"), asked);
}

TEST_F(TalkKey, FirstCallsAtOnceGetOneKey) {
  // A random key shows two makers at once: each would draw its own.
  env_->node.fault("error", "getmywords", 0, -1, R"("code":-4,"message":"Wallet doesn't have 12 words.")");
  // Sized before the threads start, so the references they hold stay valid. Each thread writes
  // only its own element and is joined before the reading, so no lock is needed.
  std::vector<std::string> keys(8);
  std::vector<std::thread> threads;
  for (auto& k : keys) threads.emplace_back([&k] { k = key_hex(load_talk_key()); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 1u) << keys[0];
  const Json file = *json_parse(file_text(talk_key_file_path()));
  // The callers agreeing is not enough: the file must hold the same key, or the next start would
  // bring another identity.
  EXPECT_EQ(file["sk"], keys[0]);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(talk_key_file_path().parent_path()))
    ++entries;
  EXPECT_EQ(entries, 2);  // the key file and the node folder's name, no staged copies
}

// Run only as a helper process of the test below: prints the key it finds
// or makes in the shared data home.
TEST(TalkKeyChild, DISABLED_PrintsTheKeyItFinds) {
  // The home comes under a name of its own and is checked first, since setenv must not be given a
  // null value.
  const char* home = std::getenv("QS_TALK_KEY_CHILD_HOME");
  ASSERT_TRUE(home);
  ::setenv("QUORN_DOROD_HOME", home, 1);
  // The home is set before the wait, so only the load itself is left to race.
  race_child_wait();
  // The "key=" prefix sets the value apart from what gtest prints to the same stream.
  std::cout << "key=" << key_hex(load_talk_key()) << std::endl;
}

TEST_F(TalkKey, FirstCallsFromSeveralProcessesGetOneKey) {
  env_->node.fault("error", "getmywords", 0, -1, R"("code":-4,"message":"Wallet doesn't have 12 words.")");
  // The helpers get this process's data home, and the lambda is the same load done here. A lock
  // inside one process cannot settle this race; the processes have to agree through the folder
  // they share.
  const std::set<std::string> keys =
      race_processes(3, "TalkKeyChild.DISABLED_PrintsTheKeyItFinds",
                     {{"QS_TALK_KEY_CHILD_HOME", std::getenv("QUORN_DOROD_HOME")}}, [] { return key_hex(load_talk_key()); });
  EXPECT_EQ(keys.size(), 1u);
  EXPECT_EQ((*json_parse(file_text(talk_key_file_path())))["sk"], *keys.begin());
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(talk_key_file_path().parent_path()))
    ++entries;
  EXPECT_EQ(entries, 2);  // no staged copies left behind
}

}  // namespace
}  // namespace qs::talk::test

namespace qs::talk::test {
namespace {

using RecoveryStatusCommand = TalkSuite;

// Three facts read at the call (the node's words, the signboard key's and the
// talk key's origin); everything else is fixed text, in a fixed order.
TEST_F(RecoveryStatusCommand, TellsWhatTheWordsAloneBringBack) {
  const std::string not_made = "아직 만들지 않았습니다 — 만들 때 12단어에서 뽑습니다.";
  const std::string fixed_tail =
      R"({"what":"쓴 글 · 방","ok":true,"why":"릴레이에 있습니다. 이름 열쇠가 되살아나면 내 글로 다시 찾습니다."},)"
      R"({"what":"사진 · 메뉴","ok":true,"why":"IPFS 파일창고에 있습니다. 아무도 안 들고 있으면 찾을 수 없게 되니, 이 컴퓨터가 계속 들고 있습니다."}]})";
  // Compared as one string, so the order of the parts and of their members is pinned too. No key
  // file exists yet, hence the not-made text for both keys.
  EXPECT_EQ(outcome("recovery_status"),
            R"({"seed":true,"seed_why":"12단어가 있습니다.","parts":[)"
            R"({"what":"지갑 · 돈","ok":true,"why":"12단어로 만든 지갑이면 어느 기계에서도 같은 주소가 나옵니다."},)"
            R"({"what":"가진 자산 · 가게","ok":true,"why":"공개 장부에 있습니다. 지갑이 되살아나면 자산도 같이 보입니다."},)"
            R"({"what":"가게 간판 열쇠","ok":true,"why":")" + not_made + R"("},)"
            R"({"what":"대화 이름","ok":true,"why":")" + not_made + R"("},)" + fixed_tail);

  struct Case {
    const char* file;
    bool ok;
    std::string why;
  };
  // These files have no "sk", and load_talk_key would refuse them; the status looks only at
  // "from". A "from" that is not a string, or a file that does not parse, reads as not made yet.
  const Case cases[] = {
      {R"({"from":"seed"})", true, "12단어에서 나왔습니다."},
      {R"({"from":"random"})", false, "무작위로 만들어졌습니다. 백업 파일이 유일한 사본입니다."},
      {R"({"from":"elsewhere"})", true, "무작위로 만들어졌습니다. 백업 파일이 유일한 사본입니다."},
      {R"({"from":7})", true, not_made},
      {"not json", true, not_made},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    put_key_file(c.file);
    const Json got = *json_parse(outcome("recovery_status"));
    // Part 3 is the talk name, after the money, the assets and the signboard key.
    EXPECT_EQ(got["parts"][3]["ok"], c.ok);
    EXPECT_EQ(got["parts"][3]["why"], c.why);
    EXPECT_EQ(file_text(talk_key_file_path()), c.file);  // nothing written
  }

  // A locked wallet turns the words and part 1 false, and nothing else.
  env_->node.fault("error", "getmywords", 0, -1,
                   R"("code":-13,"message":"Error: Please enter the wallet passphrase with walletpassphrase first.")");
  const Json locked = *json_parse(outcome("recovery_status"));
  env_->node.clear_faults();
  EXPECT_EQ(locked["seed"], false);
  EXPECT_EQ(locked["seed_why"],
            "[SEED_LOCKED] 지갑이 잠겨 있어 12단어를 읽을 수 없습니다. 「지갑 열기」를 눌러 주세요.");
  EXPECT_EQ(locked["parts"][0]["ok"], false);
  // The last case left "not json" in the key file, which reads as not made, so the talk name is
  // true here as well.
  for (int i = 1; i < 6; ++i) EXPECT_EQ(locked["parts"][i]["ok"], true) << i;
}

}  // namespace
}  // namespace qs::talk::test
