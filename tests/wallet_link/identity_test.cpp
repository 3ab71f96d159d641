// The owner's names: the key guide, the status of the current, person and
// legacy names, the way back to the legacy name and the move to the person
// key, each through the command entry against the simulated node and the
// relay double; and the talk key file's replacement.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/clock.h"
#include "base/files.h"
#include "base/text.h"
#include "identity_fixture.h"
#include "nostr/events.h"
#include "support/file_text.h"
#include "talk/talk_key.h"
#include "wallet_link/identity_keys.h"

namespace qs::wallet_link::test {
namespace {

namespace fs = std::filesystem;
using Identity = IdentitySuite;

// Both results are dereferenced unchecked, so this takes only well-formed key constants. The
// decoded bytes are a temporary that lives to the end of the statement, long enough for from() to
// read them through the view.
SecretKey secret_of(const char* hex) { return *SecretKey::from(ByteView(*hex_decode(hex))); }

// Writes the file directly, not through save_talk_key, so an earlier file is overwritten without
// being moved aside and a new one gets the mode the umask leaves. The values are pasted into the
// JSON unescaped: no quotes or backslashes. The stream is a temporary, so the file is closed and
// complete on return.
void put_talk_key(const std::string& sk, const std::string& from, const std::string& path) {
  std::ofstream(talk::talk_key_file_path(), std::ios::binary)
      << R"({"sk":")" << sk << R"(","from":")" << from << R"(","path":")" << path << R"("})";
}

std::string talk_file() { return file_text(talk::talk_key_file_path()); }

// Bare file names, in whatever order the directory yields them, so callers check the count before
// they use the first one.
std::vector<std::string> old_key_files() {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(talk::talk_key_file_path().parent_path()))
    if (e.path().filename().string().starts_with("talkkey-old-")) out.push_back(e.path().filename().string());
  return out;
}

// Permission bits only. A file that cannot be read by stat gives 0, which fails a comparison with
// 0600 instead of passing unnoticed.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// An event without tags, dated 100 seconds back so that it is older than whatever the command
// under test signs during the run.
Json signed_by(const char* secret, int64_t kind, const std::string& content) {
  return *nostr::sign_nostr_event(secret_of(secret), kind, Json::array(), content, now_unix() - 100);
}

// The expected values come from outside this program, so a mistake in the derivation cannot cancel
// itself out here. The legacy key is optional and the pair is one alternative of a variant; both
// are asserted before they are read.
TEST_F(Identity, KeysOfTheWordsMatchAnIndependentDerivation) {
  auto pair = derive_talk_keys();
  ASSERT_TRUE(std::holds_alternative<TalkKeyPair>(pair));
  const auto& keys = std::get<TalkKeyPair>(pair);
  EXPECT_EQ(hex_encode(std::string_view(reinterpret_cast<const char*>(keys.person.data()), 32)), kPersonSecret);
  ASSERT_TRUE(keys.legacy);
  EXPECT_EQ(hex_encode(std::string_view(reinterpret_cast<const char*>(keys.legacy->data()), 32)), kLegacySecret);
  auto artist = derive_artist_key();
  ASSERT_TRUE(artist.ok()) << artist.message();
  EXPECT_EQ(hex_encode(std::string_view(reinterpret_cast<const char*>(artist->data()), 32)), kArtistSecret);
  EXPECT_EQ(*xonly_hex(*artist), kArtistPub);
}

TEST_F(Identity, PathGuideIsOneFixedDocument) {
  const std::string first = outcome("identity_paths");
  EXPECT_EQ(outcome("identity_paths"), first);
  const Json guide = Json::parse(first);
  // "rows" sorts before "seed", so this holds only if the document keeps the order in which it was
  // written instead of sorting its keys.
  EXPECT_EQ(guide.begin().key(), "seed");
  ASSERT_EQ(guide["rows"].size(), 6u);
  EXPECT_EQ(guide["rows"][2]["path"], "m/44'/175'/7'/2'/0'");
  EXPECT_EQ(guide["rows"][4]["path"], "SHA256(\"QUORN-DOROD-TALKKEY-v1\" · 12단어)");
  // Compared as written text, so the order of the keys within a row counts as well as their
  // values.
  EXPECT_EQ(json_write(guide["rows"][1]),
            R"({"path":"m/44'/175'/7'/0/0","what":"사람 — 대화 · 쪽지 · 이름표","who":"웹 지갑이 이미 쓰던 자리 · 이제 )"
            R"(이 앱도 같은 자리","note":"12단어만 있으면 어느 기계에서도 같은 이름이 나옵니다."})");
}

// Each row sets up one talk key file and one relay behaviour, then reads the whole status. A null
// in the expected columns means "not known" and is distinct from false: without a current name
// there is nothing to compare with the wallet's.
TEST_F(Identity, StatusOfEachTalkKeyFile) {
  const std::string person_pub = kPersonPub;
  const Json history = Json::array({signed_by(kLegacySecret, 1, "예전 글")});
  struct Case {
    const char* name;
    std::string file_sk;  // empty: no file
    std::string from;
    Json relay_script;
    Json now_pubkey;
    Json same;
    Json has_history;
    const char* advice_start;
  };
  // A relay that refuses the connection upgrade, so no question reaches it and whether old posts
  // exist stays unknown.
  const Json silent = Json::parse(R"({"upgrade":"refuse"})");
  const std::vector<Case> cases = {
      {"no file", "", "", silent, nullptr, nullptr, nullptr, "아직 이야기 이름이 없습니다."},
      {"person key, legacy has posts", kPersonSecret, "seed", serve_script(history), person_pub, true, true,
       "이 컴퓨터의 이름과 폰·웹 지갑의 이름이 같습니다."},
      {"person key, legacy silent", kPersonSecret, "seed", serve_script(Json::array()), person_pub, true, false,
       "이 컴퓨터의 이름과 폰·웹 지갑의 이름이 같습니다."},
      {"legacy key", kLegacySecret, "seed", serve_script(history), kLegacyPub, false, nullptr,
       "이 컴퓨터의 이름이 폰·웹 지갑과 다릅니다."},
      {"random key", std::string(kArtistSecret), "random", serve_script(Json::array()), kArtistPub, false, false,
       "이 이름은 무작위로 만들어져서"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // Clears what the case before left, so that a case with an empty file_sk has no file wherever
    // it stands in the table.
    fs::remove(talk::talk_key_file_path(), ec);
    if (!c.file_sk.empty()) put_talk_key(c.file_sk, c.from, "p");
    relays_run(c.relay_script);
    const Json s = answer("identity_status");
    EXPECT_EQ(s["now"]["pubkey"], c.now_pubkey);
    EXPECT_EQ(s["now"]["from"], c.file_sk.empty() ? "none" : c.from);
    EXPECT_EQ(s["now"]["path"], c.file_sk.empty() ? "" : "p");
    EXPECT_EQ(s["canonical"]["pubkey"], kPersonPub);
    EXPECT_EQ(s["legacy"]["pubkey"], kLegacyPub);
    EXPECT_EQ(s["same_as_wallet"], c.same);
    EXPECT_EQ(s["legacy"]["has_history"], c.has_history);
    // Three answers, with null tested first. In the "legacy key" case the relay does hold a post,
    // yet the expected sentence is the one for an unanswered question, since the legacy name is
    // the current one and is not asked about.
    EXPECT_EQ(s["legacy"]["history_why"], c.has_history.is_null() ? "릴레이에 물어보지 못했습니다 — 있는지 없는지 모릅니다."
                                          : c.has_history == true  ? "옛 이름으로 쓴 글이 릴레이에 있습니다."
                                                                   : "옛 이름으로 쓴 글을 릴레이에서 못 찾았습니다.");
    EXPECT_TRUE(s["advice"].get<std::string>().starts_with(c.advice_start)) << s["advice"];
    EXPECT_TRUE(s["seed_error"].is_null());
    EXPECT_EQ(s["shop"], Json::parse(R"({"exists":false})"));
    // The legacy name is asked about only when it differs from the current.
    const bool asked = !relays_->frames("b").empty();
    // Frames arrive only if there is a file, its name is not the legacy one and the relay lets the
    // connection open. So the two person key cases and the random key case ask; "no file" and
    // "legacy key" do not.
    EXPECT_EQ(asked, !c.file_sk.empty() && c.now_pubkey != kLegacyPub && c.relay_script != silent);
  }
}

// The status still answers when the node will not give the words. What is derived from them, the
// canonical and legacy names and the comparison, turns null, and the error takes the place of the
// advice.
TEST_F(Identity, StatusWithALockedWalletShowsTheWordsError) {
  env_->node.fault("error", "getmywords", 0, 1, R"("code":-13,"message":"Error: Please enter the wallet passphrase")");
  put_talk_key(kPersonSecret, "seed", "m/44'/175'/7'/0/0");
  const Json s = answer("identity_status");
  EXPECT_TRUE(s["seed_error"].get<std::string>().starts_with("[SEED_LOCKED] ")) << s;
  EXPECT_EQ(s["advice"], s["seed_error"]);
  EXPECT_TRUE(s["canonical"]["pubkey"].is_null());
  EXPECT_TRUE(s["legacy"]["pubkey"].is_null());
  EXPECT_TRUE(s["same_as_wallet"].is_null());
  // The current name comes from the key in the file, so it needs no words and is shown even now.
  EXPECT_EQ(s["now"]["pubkey"], kPersonPub);
}

TEST_F(Identity, RestoringTheLegacyNameKeepsTheFileItReplaces) {
  // No file: one is written all the same. Arguments are ignored.
  const Json first = answer("identity_restore_legacy_key", Json{{"anything", 1}});
  EXPECT_EQ(first["pubkey"], kLegacyPub);
  EXPECT_EQ(first["kept"], "직전 열쇠는 talkkey-old-<시각>.json 으로 옆에 남겼습니다. 지우지 않았습니다.");
  const Json file = Json::parse(talk_file());
  EXPECT_EQ(file["sk"], kLegacySecret);
  EXPECT_EQ(file["from"], "seed");
  EXPECT_EQ(file["path"], "legacy-talkkey-v1");
  EXPECT_EQ(mode_of(talk::talk_key_file_path()), 0600u);
  // There was no file to replace, so nothing was moved aside.
  EXPECT_TRUE(old_key_files().empty());
  // Already the legacy key: nothing changes.
  EXPECT_EQ(outcome("identity_restore_legacy_key"), "error: 이미 옛 이름을 쓰고 있습니다. 바꿀 것이 없습니다.");
  // The refusal comes before the move, so repeating the command does not pile up copies of the
  // same key.
  EXPECT_TRUE(old_key_files().empty());
  // Another key: moved aside, owner-only, then replaced.
  put_talk_key(kPersonSecret, "seed", "m/44'/175'/7'/0/0");
  // Kept as raw text, so the file set aside can be compared byte for byte and not just by its key.
  const std::string before = talk_file();
  EXPECT_EQ(answer("identity_restore_legacy_key")["pubkey"], kLegacyPub);
  const auto olds = old_key_files();
  ASSERT_EQ(olds.size(), 1u);
  const fs::path aside = talk::talk_key_file_path().parent_path() / olds[0];
  EXPECT_EQ(file_text(aside), before);
  EXPECT_EQ(Json::parse(talk_file())["sk"], kLegacySecret);
  // Locked wallet: the words error, nothing written.
  env_->node.fault("error", "getmywords", 0, 1, R"("code":-13,"message":"locked")");
  // The file already holds the legacy key at this point, yet the answer is the words error and not
  // "already in use": the words are needed first to know what the legacy key is.
  EXPECT_TRUE(outcome("identity_restore_legacy_key").starts_with("error: [SEED_LOCKED] "));
}

// The name of the file set aside carries the time in whole seconds, so a second save within one
// second finds its name taken. It must then fail as a whole: going on would lose either the
// current key or the one set aside earlier.
TEST_F(Identity, TwoSavesInOneSecondChangeNothingTheSecondTime) {
  put_talk_key(kPersonSecret, "seed", "m/44'/175'/7'/0/0");
  // The names a save may pick in this and the next second are taken.
  const fs::path dir = talk::talk_key_file_path().parent_path();
  const int64_t now = now_unix();
  // Two names, because the clock may tick between this reading and the save. With only second 100
  // taken, a save that runs at 101 would find a free name and succeed.
  for (int64_t t = now; t <= now + 1; ++t)
    std::ofstream(dir / ("talkkey-old-" + std::to_string(t) + ".json")) << "taken";
  const std::string before = talk_file();
  auto saved = save_talk_key(secret_of(kLegacySecret), "seed", "legacy-talkkey-v1");
  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(
      saved.message().starts_with("옛 이야기 열쇠를 옆에 남기지 못했습니다. 그래서 아무것도 바꾸지 않았습니다: "))
      << saved.message();
  // The current key is still in place, and below, the files that held the names were not
  // overwritten either.
  EXPECT_EQ(talk_file(), before);
  for (int64_t t = now; t <= now + 1; ++t)
    EXPECT_EQ(file_text(dir / ("talkkey-old-" + std::to_string(t) + ".json")), "taken");
}

// With no earlier name there is nobody to link to the person key, so the key is saved without any
// note and linked is 0.
TEST_F(Identity, AdoptingWithoutATalkKeyPublishesNothing) {
  relays_run(accept_script());
  const Json a = answer("identity_adopt_person_key");
  EXPECT_EQ(a["pubkey"], kPersonPub);
  EXPECT_EQ(a["path"], "m/44'/175'/7'/0/0");
  EXPECT_TRUE(a["old_pubkey"].is_null());
  EXPECT_EQ(a["linked"], 0);
  EXPECT_EQ(a["kept"], "옛 열쇠는 talkkey-old-<시각>.json 으로 옆에 남겼습니다. 지우지 않았습니다.");
  // The relays were scripted to accept, so no frames means that nothing was sent, not that
  // something was turned away.
  EXPECT_TRUE(relay_frames().empty());
  EXPECT_EQ(Json::parse(talk_file())["path"], "m/44'/175'/7'/0/0");
  // Adopted already: refused, nothing published.
  EXPECT_EQ(outcome("identity_adopt_person_key"),
            "error: 이미 폰·웹 지갑과 같은 이름을 쓰고 있습니다. 바꿀 것이 없습니다.");
  EXPECT_TRUE(relay_frames().empty());
}

TEST_F(Identity, AdoptingLinksBothNamesAndCarriesTheProfile) {
  put_talk_key(kLegacySecret, "seed", "legacy-talkkey-v1");
  // Kind 0 is the profile event. It is signed with the legacy key because the command looks up the
  // profile of the name being left.
  const Json profile = signed_by(kLegacySecret, 0, R"({"name":"가게 주인"})");
  // Two publishes, then the profile read, then the copy's publish.
  relays_run(Json::array({accept_script(), accept_script(), serve_script(Json::array({profile})), accept_script()}));
  const Json a = answer("identity_adopt_person_key");
  EXPECT_EQ(a["pubkey"], kPersonPub);
  EXPECT_EQ(a["old_pubkey"], kLegacyPub);
  // Counts the accepted publishes: the old name's note, the new name's note and the copied
  // profile.
  EXPECT_EQ(a["linked"], 3);
  std::vector<Json> events;
  // Looks at one relay only, since the same events go to the others too. The filter drops the
  // frames of the profile read, which share this relay with the publishes.
  for (const std::string& text : relays_->frames("b"))
    if (const Json f = Json::parse(text); f[0] == "EVENT") events.push_back(f[1]);
  ASSERT_EQ(events.size(), 3u);
  for (const Json& e : events) EXPECT_TRUE(nostr::event_from_json(e)) << e;
  // The two notes point at each other: the old key signs one that names the new key, and the new
  // key signs one that names the old. Neither key alone could make both claims.
  EXPECT_EQ(events[0]["pubkey"], kLegacyPub);
  EXPECT_EQ(events[0]["tags"][0], Json::array({"p", kPersonPub}));
  EXPECT_EQ(events[0]["content"], std::string("이 이름은 ") + kPersonPub + " 로 옮겼습니다. 같은 사람입니다.");
  EXPECT_EQ(events[1]["pubkey"], kPersonPub);
  EXPECT_EQ(events[1]["tags"], Json::parse(std::string(R"([["p",")") + kLegacyPub +
                                           R"("],["t","ravencoin"],["alt","nostr key migration announcement"]])"));
  EXPECT_EQ(events[2]["kind"], 0);
  // The profile is signed afresh by the person key with its content unchanged, since an event
  // belongs to the key that signed it.
  EXPECT_EQ(events[2]["pubkey"], kPersonPub);
  EXPECT_EQ(events[2]["content"], profile["content"]);
  EXPECT_EQ(Json::parse(talk_file())["sk"], kPersonSecret);
  ASSERT_EQ(old_key_files().size(), 1u);
}

// The notes must reach a relay before the key file is touched. Otherwise the owner would appear
// under a new name that nothing ties to the old one.
TEST_F(Identity, AdoptingChangesNothingWhenNoRelayTakesANote) {
  put_talk_key(kLegacySecret, "seed", "legacy-talkkey-v1");
  const std::string before = talk_file();
  relays_run(Json::array({refuse_script(), refuse_script(), serve_script(Json::array()), refuse_script()}));
  EXPECT_EQ(outcome("identity_adopt_person_key"),
            "error: 옛 이름과 새 이름을 잇는 글을 릴레이에 올리지 못했습니다. 그래서 **아무것도 바꾸지 않았습니다.** "
            "인터넷이 연결됐는지 보고 다시 눌러 주세요.");
  EXPECT_EQ(talk_file(), before);
  EXPECT_TRUE(old_key_files().empty());
  // A locked wallet stops it before anything is published.
  relays_run(accept_script());
  env_->node.fault("error", "getmywords", 0, 1, R"("code":-13,"message":"locked")");
  EXPECT_TRUE(outcome("identity_adopt_person_key").starts_with("error: [SEED_LOCKED] "));
  // The relays accept again here, so the absence of frames shows that the words are fetched before
  // the first publish.
  EXPECT_TRUE(relay_frames().empty());
  EXPECT_EQ(talk_file(), before);
}

TEST_F(Identity, OneAcceptedNoteIsEnoughToAdopt) {
  put_talk_key(kArtistSecret, "random", "");
  // The old name's note is taken, the new name's refused, no profile found.
  relays_run(Json::array({accept_script(), refuse_script(), serve_script(Json::array())}));
  const Json a = answer("identity_adopt_person_key");
  // One note accepted, one refused and no profile to copy gives 1. Only a count of zero stops the
  // move, so the person key is saved.
  EXPECT_EQ(a["linked"], 1) << a;
  EXPECT_EQ(a["old_pubkey"], kArtistPub);
  EXPECT_EQ(Json::parse(talk_file())["sk"], kPersonSecret);
  EXPECT_EQ(Json::parse(talk_file())["from"], "seed");
  ASSERT_EQ(old_key_files().size(), 1u);
  // put_talk_key left the mode to the umask, so the old key's file must have been given owner-only
  // access when it was set aside.
  EXPECT_EQ(mode_of(talk::talk_key_file_path().parent_path() / old_key_files()[0]), 0600u);
}

}  // namespace
}  // namespace qs::wallet_link::test
