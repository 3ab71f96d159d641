// Owner screens in the owner's words, in the browser against the real core:
// the programs' own English (the node's log and version, the IPFS file
// store's version) folded under 「자세히」; the node installer's way on
// when it did not install, down to an archive chosen by hand; the forms
// that take lists and signed events.
#include <fstream>

#include "browser_flows.h"
#include "node/autostart.h"
#include "node/program_install.h"
#include "nostr/events.h"
#include "support/ravend_archive.h"

namespace qs::test {
namespace {

// A value that is not a string, null for instance, counts as not shown, so EXPECT_TRUE fails on it
// while EXPECT_FALSE passes. That is why absence of a word on the open screen is paired below with
// its presence in the folded text.
bool shown_in(const Json& text, std::string_view part) {
  return text.is_string() && text.get<std::string>().find(part) != std::string::npos;
}

using BrowserOwnerWords = BrowserFlows;
TEST_F(BrowserOwnerWords, TheProgramsOwnLinesAreFoldedUnderMore) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  ASSERT_NO_FATAL_FAILURE(start_ipfs());
  // The flow reads the node's last received block, so blocks have to be made before it runs.
  ASSERT_TRUE(node_rpc("sim_generate", Json::array({2})).ok());
  const Json seen = run_flow("owner_words.mjs");
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  // rfind(prefix, 0) == 0 is a starts-with test: what follows the prefix differs from run to run
  // and is left unchecked.
  EXPECT_EQ(seen["logSaid"].get<std::string>().rfind("노드가 마지막으로 받은 블록: ", 0), 0u) << seen["logSaid"];
  for (const char* english : {"UpdateTip", "best=", "Raven Core", "version v"})
    EXPECT_FALSE(shown_in(seen["nodeText"], english)) << english << "\n" << seen["nodeText"];
  // The folded text must still hold the program's own line: words dropped altogether would pass
  // the checks above and fail here.
  EXPECT_TRUE(shown_in(seen["versionFolded"], "Raven Core Daemon version")) << seen["versionFolded"];
  EXPECT_FALSE(shown_in(seen["ipfsText"], "kubo")) << seen["ipfsText"];
  EXPECT_TRUE(shown_in(seen["ipfsFolded"], "kubo/")) << seen["ipfsFolded"];
  // The store names itself as "kubo/" and a number, so a slash here would mean the name was shown
  // along with the version.
  EXPECT_FALSE(shown_in(seen["ipfsVersion"], "/")) << seen["ipfsVersion"];
}

using BrowserNodeInstallFile = BrowserFlows;
TEST_F(BrowserNodeInstallFile, NotInstalledTheOwnerMayTryAgainOrChooseTheDownloadedArchive) {
  // The program has to be gone before start_boot, so that the boot step ends with no node and the
  // card offers the install.
  fs::remove(dir_ / "bin" / "ravend");
  // The installer is the program's own; the release addresses it is given
  // are not https, which it refuses before any connection.
  env("QS_RAVEND_URL", "http://127.0.0.1:9/raven.tar.gz");
  env("QS_IPFS_URL", "http://127.0.0.1:9/kubo.tar.gz");
  // Installs land in the test's own folder, where the last file check looks for the program.
  env("QS_PROGRAMS_DIR", (dir_ / "daemon").string());
  const fs::path archive = packed_ravend_archive(dir_ / "download");
  ASSERT_FALSE(archive.empty());
  // It has an archive's name but holds a web page, as a failed download leaves behind, so only its
  // content can get it refused.
  const fs::path junk = dir_ / "download.tar.gz";
  std::ofstream(junk) << "<html>not found</html>";
  ASSERT_TRUE(set_app_mode("wallet").ok());
  start_boot();
  ASSERT_EQ(boot_.wait_for(60s), std::future_status::ready);

  // The order of the two files matters: the junk is refused first, then the real archive installs
  // from the same card.
  const Json seen = run_flow("node_install_file.mjs", {junk.string(), archive.string()});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["missing"],
            "노드 프로그램이 이 컴퓨터에 없습니다. 아래 「노드 프로그램 설치하기」를 누르면 받아 설치합니다.");
  EXPECT_EQ(seen["said"], std::string(node::kInstallCheckFailedText));
  EXPECT_EQ(seen["again"], "다시 받기");
  EXPECT_EQ(seen["choose"], true);
  // Program names, folders and the installer's English only under 「자세히」.
  for (const char* hidden : {"ravend", ".local/Dorod", "https"}) {
    EXPECT_FALSE(shown_in(seen["shown"], hidden)) << hidden << "\n" << seen["shown"];
    EXPECT_TRUE(shown_in(seen["folded"], hidden)) << hidden << "\n" << seen["folded"];
  }
  EXPECT_EQ(seen["refused"], std::string(node::kFileRefusedText));
  EXPECT_EQ(seen["faults"], Json::array()) << json_write(seen["faults"]);
  EXPECT_EQ(seen["installed"], std::string(node::kFileInstalledText));
  // The success text alone proves little; the program must really be in the folder.
  EXPECT_TRUE(fs::exists(dir_ / "daemon" / "ravend"));
  // The file window 「받은 파일 고르기」 opened is asked for with the card's title.
  EXPECT_EQ(seen["dialogTitles"], Json::array({"서비스"}));
}

using BrowserShownWords = BrowserFlows;
TEST_F(BrowserShownWords, FileFieldsBoxesAndPathsSpeakTheOwnersWords) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  const fs::path photo = dir_ / "cat.png";
  // These are the eight signature bytes of a PNG and then plain text. Binary mode keeps the \r\n
  // as written, and the unnamed stream closes at the end of the statement, so the file is complete
  // before the flow picks it.
  std::ofstream(photo, std::ios::binary) << "\x89PNG\r\n\x1a\n a cat";
  const fs::path event = dir_ / "event.json";
  std::ofstream(event) << R"({"kind": 1, "content": "hi"})";
  // Writes the autostart entry first, so that the node screen has its path to fold.
  const auto entry = node::autostart_write(true);
  // Two failures are told apart: an error carries its message, while a false result means nothing
  // was written.
  ASSERT_TRUE(entry && *entry) << (entry ? "not written" : entry.message());
  const Json seen = run_flow("shown_words.mjs", {photo.string(), event.string()});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["photoEngineShown"], false);
  EXPECT_EQ(seen["photoButton"], "사진 고르기");
  EXPECT_EQ(seen["photoNone"], "고른 사진이 없습니다.");
  EXPECT_EQ(seen["photoChosen"], "cat.png");
  const struct {
    const char* field;
    const char* button;
    const char* none;
  } fields[] = {{"roster", "사진 고르기", "고른 사진이 없습니다."},
                {"ipfsAdd", "파일 고르기", "고른 파일이 없습니다."}};
  // Whole objects are compared, so an extra or missing key fails as well as a wrong word.
  for (const auto& f : fields)
    EXPECT_EQ(seen[f.field],
              (Json{{"engineShown", false}, {"button", f.button}, {"none", f.none}, {"chosen", "cat.png"}}))
        << f.field;
  EXPECT_EQ(seen["relayChosen"], "event.json");
  EXPECT_EQ(seen["relayPlaceholder"], "다른 앱에서 서명한 글(이벤트)을 복사해 여기에 붙여 넣으세요.");
  EXPECT_EQ(seen["walletPlaceholder"], "저장할 폴더와 파일 이름 (.svg는 저절로 붙습니다)");
  // Paths are folded: the node screen as read shows none of them.
  const std::string shown = seen.value("nodeShown", "");
  EXPECT_EQ(shown.find("dorod.conf"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("autostart"), std::string::npos) << shown;
  // A missing key falls back to an empty text, which fails here, though it would pass the absence
  // checks above.
  EXPECT_NE(seen.value("confFolded", "").find("dorod.conf"), std::string::npos) << seen["confFolded"];
  EXPECT_NE(seen.value("autostartFolded", "").find("자동 시작 파일: "), std::string::npos) << json_write(seen);
}

using BrowserOwnerForms = BrowserFlows;
TEST_F(BrowserOwnerForms, WebOrdersAreRowsAndASignedEventShowsItsFields) {
  const std::string passphrase = "correct horse";
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  ASSERT_NO_FATAL_FAILURE(encrypt_and_fund(passphrase, "100"));
  const std::string address = node_rpc("getnewaddress", Json::array({""}))->get<std::string>();
  std::array<uint8_t, 32> key;
  key.fill(5);
  // The key and time are fixed, and the fields give the rows expected below: kind 1 is shown as "글
  // (1)" and the tag ["t", "ravencoin"] as "t:ravencoin".
  auto event =
      nostr::sign_nostr_event(key, 1, Json::array({Json::array({"t", "ravencoin"})}), "오늘 문 엽니다", 1767000000);
  ASSERT_TRUE(event);
  const fs::path file = dir_ / "event.json";
  std::ofstream(file) << json_write(*event);

  const Json seen = run_flow("owner_forms.mjs", {passphrase, address, file.string()});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  // Rows are counted from 1 for the owner, and a bad quantity stops the form before any question,
  // so the count of questions stays 0.
  EXPECT_EQ(seen["rowError"], "2번째 줄: 수량을 0보다 크게 적어 주세요.");
  EXPECT_EQ(seen["asked"], 0);
  // Both rows reached the core as orders: each answered by its id.
  ASSERT_EQ(seen["lines"].size(), 2u) << json_write(seen["lines"]);
  EXPECT_EQ(seen["lines"][0], "w-1 · CANDLE · 받을 주소가 올바르지 않습니다");
  // Only the id and asset are fixed for the second order; its outcome is left open, unlike the
  // first one's refused address.
  EXPECT_EQ(seen["lines"][1].get<std::string>().rfind("w-2 · CANDLE · ", 0), 0u) << seen["lines"][1];
  const std::string pubkey = (*event)["pubkey"].get<std::string>();
  // The 64-digit public key is shortened to its first 8 and last 4 digits, since substr(60) leaves
  // digits 60 to 63. The third row is compared with itself, so its place among the five counts but
  // its wording does not.
  EXPECT_EQ(seen["eventFields"], Json::array({Json::array({"종류", "글 (1)"}),
                                              Json::array({"쓴 사람", pubkey.substr(0, 8) + "…" + pubkey.substr(60)}),
                                              seen["eventFields"][2], Json::array({"내용", "오늘 문 엽니다"}),
                                              Json::array({"태그", "t:ravencoin"})}));
  EXPECT_EQ(seen["eventText"], json_write(*event));
  // Only the start is matched: id must be the first field named, and others may follow it.
  EXPECT_EQ(seen["eventProblem"].get<std::string>().rfind("서명한 이벤트가 아닙니다. 빠졌거나 틀린 것: id", 0), 0u)
      << seen["eventProblem"];
}

}  // namespace
}  // namespace qs::test
