/*
 * Tests two ways of bringing a wallet or backup back: preparing and applying a wallet import, and
 * opening a dropped backup file and then applying it. Both work in two steps, where the first
 * checks the file and hands out an id or ticket and the second acts only on that ticket with a
 * confirmation. The node is simulated and the restore itself is replaced by doubles that record
 * their arguments. Staging folders, the single prepared slot, the waiting counters and the test
 * clock are shared by the whole process, so the fixture resets them around each test.
 */
#include "backup/restore_drop.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <mutex>

#include "backup/attempt_backoff.h"
#include "backup/restore_hooks.h"
#include "backup/wallet_file_jobs.h"
#include "backup/wallet_import.h"
#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "home/node_conf_text.h"
#include "home/paths.h"
#include "keystore/backup_key.h"
#include "keystore/locked_file.h"
#include "support/answer_json.h"
#include "support/node_sim_env.h"
#include "support/wallet_test_support.h"
#include "support/temp_dir.h"

namespace qs::backup {
namespace restore_drop_test {

namespace fs = std::filesystem;

const std::string kPass(test::kPassphrase);
// The error a test makes the simulated node give when it should count as not running.
constexpr const char* kNodeDown = R"("code":-28,"message":"Loading block index...")";
constexpr const char* kBackupPass = "backup password 1";
const std::string kSqlite = std::string("SQLite format 3\0", 16);

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void write_bytes(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// A sparse file of `size` bytes beginning with `head`.
void sparse_file(const fs::path& p, const std::string& head, std::uint64_t size) {
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // A failed ASSERT here returns from this helper only; the calling test goes on, but is marked as
  // failed.
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  // Extending the file by truncation writes no data, so files as large as the import limit cost
  // almost no disk space.
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ::close(fd);
}

// The restore operations, as doubles that record what they were given.
struct RestoreDouble {
  std::mutex mutex;
  // Both doubles append to passwords, the preview as well as the restore. Tests therefore look at
  // the last entry right after an apply.
  std::vector<std::string> sources, passwords;
  std::vector<std::vector<std::string>> keys;
  // Counts how often the code under test asked for its opened temporary files to be removed.
  int cleaned = 0;
  // What the next restore returns; tests replace it to play a failed restore.
  Result<Json> restore_answer = Json{{"ok", true},
                                     {"status", "complete"},
                                     {"done", Json::array({Json{{"what", "지갑"}, {"previous", "/kept/wallet.dat"}}})},
                                     {"failed", Json::array()},
                                     {"restart_app", true}};
  // The third item has no "key" on purpose: it may be shown, but must not be among the keys handed
  // to the restore.
  Result<Json> preview = Json{{"items", Json::array({Json{{"key", "wallet"}}, Json{{"key", "orders"}}, Json{{"x", 1}}})},
                              {"day", "2024-05-01"},
                              {"empty", false}};
  // Runs inside the preview, before its answer, so a test can change the file while it is being
  // looked at.
  std::function<void()> during_preview;

  // The installed functions hold a pointer to this object, so it must outlive them. The fixture
  // uninstalls them in TearDown, while the double still exists.
  void install() {
    install_restore_operations(
        {.restore_from_backup_folder =
             [this](std::string_view source, const std::vector<std::string>& k, std::string_view password) {
               std::lock_guard lock(mutex);
               sources.emplace_back(source);
               keys.push_back(k);
               passwords.emplace_back(password);
               return restore_answer;
             },
         .describe_backup_contents =
             [this](std::string_view, std::string_view password) {
               passwords.emplace_back(password);
               if (during_preview) during_preview();
               return preview;
             },
         .clean_restore_open_temp = [this] { ++cleaned; }});
  }
};

// A node with an encrypted wallet; a fresh data home per test.
class DropAndImport : public test::EncryptedWalletSuite {
 protected:
  void SetUp() override {
    EncryptedWalletSuite::SetUp();
    // A fatal failure in the base class only returns from the base SetUp, so it has to be checked
    // before env_ is used.
    if (HasFatalFailure()) return;
    home_ = std::make_unique<test::NodeHome>(env_->node.datadir());
    // The wait after wrong secrets is counted per process; a count left by an earlier test would
    // refuse the first attempt here.
    wallet_pass_backoff().reset();
    restore_secret_backoff().reset();
    (void)restore_drop_cancel();
    clear_test_clock();
    double_ = std::make_unique<RestoreDouble>();
    double_->install();
    // Read after the data home is in place, so this is the key that the code under test will load
    // too.
    key_ = *keystore::load_or_create_backup_key();
  }
  void TearDown() override {
    clear_test_clock();
    // Replaces the operations that point into double_ before the fixture destroys it.
    install_restore_operations({});
  }

  // Stores the backup key wrapped with the password. Call it before sealed(): a file locked
  // earlier carries no envelope and cannot be opened by password.
  void set_backup_password() {
    auto envelope = keystore::wrap_backup_key_with_pass(key_, kBackupPass);
    ASSERT_TRUE(envelope);
    ASSERT_TRUE(write_file_atomic(keystore::backup_envelope_path(),
                                  std::string(reinterpret_cast<const char*>(envelope->data()), envelope->size())));
  }
  // `plain` locked with the backup key (with the envelope as its trailer
  // when a backup password is set).
  fs::path sealed(const std::string& name, const std::string& plain) {
    write_bytes(files_.path() / "plain", plain);
    // Each call overwrites the same "plain" input, but the locked output has its own name, so
    // several sealed files can exist together.
    const fs::path out = files_.path() / name;
    EXPECT_TRUE(keystore::lock_file_with_backup_key(files_.path() / "plain", out, key_));
    return out;
  }
  std::string paper() { return keystore::backup_key_paper_text(key_); }
  // The secret is taken by value, so whatever the call does to the string, the caller's copy stays
  // as it was.
  Result<Json> prepare(const fs::path& file, const std::string& mode, std::string secret) {
    return test::answer_json(prepare_wallet_import(file.string(), mode, secret));
  }
  // The open step as its command runs it, without the session.
  Result<Json> open(const fs::path& file, const std::string& mode, std::string secret, const std::string& wallet_pass) {
    // The order matters for the counters: a bad path or mode stops here, and a wrong wallet
    // passphrase stops in the next step. Neither reaches the step that tries the secret and counts
    // failures.
    auto checked = restore_drop_open_checks(file.string(), mode);
    if (!checked) return std::move(checked).take_error();
    auto by = confirm_drop_wallet_pass(wallet_pass);
    if (!by) return std::move(by).take_error();
    return restore_drop_open_finish(*checked, mode, secret, *by);
  }

  std::unique_ptr<test::NodeHome> home_;
  std::unique_ptr<RestoreDouble> double_;
  test::TempDir files_{"qs-drop"};
  SecretKey key_;
};

TEST_F(DropAndImport, PrepareRefusalsInOrder) {
  const fs::path good = sealed("w.qswallet", kSqlite + "w");  // no envelope: no backup password yet
  write_bytes(files_.path() / "plain.dat", kSqlite + "plain");
  write_bytes(files_.path() / "empty.qswallet", "");
  // The pair pins the size limit: a file of exactly the limit passes the size check and fails
  // later as not locked by this program, while one more byte is refused for its size.
  sparse_file(files_.path() / "limit.qswallet", "", kImportFileLimit);
  sparse_file(files_.path() / "over.qswallet", "", kImportFileLimit + 1);
  // Locked correctly but without a wallet header inside, so it is refused only after it has been
  // opened.
  const fs::path not_wallet = sealed("notwallet.qswallet", "just text, no wallet header");
  const std::string not_ours = "이 프로그램이 잠근 지갑 파일이 아니에요.";
  const std::string not_wallet_text = "지갑 파일이 아니에요. 「.qswallet」 파일을 골라 주세요.";
  struct Case {
    std::string file, mode, secret, text;
  } cases[] = {
      {"relative/w.qswallet", "key", paper(), "가져올 파일을 파일 선택창에서 골라 주세요."},
      {(files_.path() / "missing").string(), "key", paper(), "그 파일을 열 수 없어요. 다시 골라 주세요."},
      {files_.path().string(), "key", paper(), not_wallet_text},
      {(files_.path() / "empty.qswallet").string(), "key", paper(), not_wallet_text},
      {(files_.path() / "over.qswallet").string(), "key", paper(), not_wallet_text},
      {(files_.path() / "limit.qswallet").string(), "key", paper(), not_ours},
      {(files_.path() / "plain.dat").string(), "key", paper(), not_ours},
      {(files_.path() / "plain.dat").string(), "nonsense", paper(), not_ours},
      {good.string(), "Pass", kBackupPass, "여는 방법이 올바르지 않아요."},
      {good.string(), "KEY", paper(), "여는 방법이 올바르지 않아요."},
      {good.string(), "pass", kBackupPass,
       "이 파일에는 백업 암호로 여는 길이 없어요. 종이에 적은 52글자 열쇠로 해 주세요."},
      {good.string(), "key", paper().substr(0, 40), std::string(keystore::kPaperKeyShortText)},
      {not_wallet.string(), "key", paper(),
       "열렸지만 레이븐코인 지갑 파일처럼 보이지 않아요. 다른 파일을 골라 주세요. 현재 지갑은 그대로예요."},
  };
  // The rows follow the order of the checks. A plain file with the mode "nonsense" is refused for
  // the file, so the file is judged before the mode. The modes are exact lowercase words, so
  // "Pass" and "KEY" fail.
  for (const auto& c : cases) {
    // The row is const, so its secret is passed as a writable copy that lives until the end of
    // this statement.
    auto answer = test::answer_json(prepare_wallet_import(c.file, c.mode, *std::make_unique<std::string>(c.secret)));
    EXPECT_EQ(answer ? "" : answer.message(), c.text) << c.file << " " << c.mode;
  }
  // No refusal may leave a staging folder, not even the last one, which had already opened the
  // file.
  EXPECT_FALSE(fs::exists(wallet_import_dir()));
  // The busy mark must be released on the refusal paths too, or later wallet jobs would be turned
  // away.
  EXPECT_FALSE(wallet_file_busy_for_tests());
}

TEST_F(DropAndImport, PreparedImportSwitchesOnlyWhenConfirmed) {
  // Set before sealing, so that the file gets the envelope that makes the "pass" mode possible.
  set_backup_password();
  const fs::path file = sealed("w.qswallet", kSqlite + "imported wallet");
  // A password with a trailing space is that password, and wrong.
  EXPECT_EQ(prepare(file, "pass", std::string(kBackupPass) + " ").message(), keystore::kWrongPasswordText);
  auto first = prepare(file, "pass", kBackupPass);
  ASSERT_TRUE(first) << first.message();
  const std::string first_id = (*first)["id"];
  // The id is 32 lowercase hex digits. It also names the staging folder, as the source path
  // checked below shows.
  EXPECT_EQ(first_id.size(), 32u);
  EXPECT_EQ(first_id.find_first_not_of("0123456789abcdef"), std::string::npos);
  // 16 header bytes and the 15 of "imported wallet" make 31: the size is that of the opened
  // wallet, not of the locked file.
  EXPECT_EQ((*first)["size"], kSqlite.size() + 15);
  EXPECT_EQ((*first)["current_exists"], true);
  EXPECT_EQ((*first)["same_as_current"], false);

  // A typed key with dashes, spaces and capitals; the newer id replaces the first.
  std::string typed;
  // Each dash becomes a dash between spaces and letters become capitals, as a person might copy
  // the key from paper. The path gets trailing spaces as well.
  for (char ch : paper()) typed += ch == '-' ? std::string(" - ") : std::string(1, static_cast<char>(std::toupper(ch)));
  auto second = prepare(file.string() + "  ", "key", "  " + typed);
  ASSERT_TRUE(second) << second.message();
  const std::string id = (*second)["id"];
  // The same wallet opened by password and by key must give the same fingerprint, since it
  // describes the content.
  EXPECT_EQ((*second)["fingerprint"], (*first)["fingerprint"]);
  EXPECT_EQ(apply_wallet_import(first_id, true).message(), kImportNotReadyText);

  EXPECT_EQ(apply_wallet_import(id, false).message(), "전환하기 전에 확인이 필요해요.");
  std::string upper = id;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(ch));
  // An id made of digits alone has no capital form, so there would be nothing to test.
  if (upper != id) {
    EXPECT_EQ(apply_wallet_import(upper, true).message(), "가져오기 준비가 올바르지 않아요. 처음부터 다시 해 주세요.");
  }
  // None of the refusals so far reached the restore operation.
  EXPECT_TRUE(double_->sources.empty());

  // The node still answers: the restore reports it and the staging stays.
  double_->restore_answer = Json{{"ok", false},
                                 {"status", "failed"},
                                 {"done", Json::array()},
                                 {"failed", Json::array({Json{{"what", "지갑"}, {"why", "노드가 응답하고 있습니다."}}})},
                                 {"restart_app", false}};
  auto refused = apply_wallet_import(id, true);
  // A restore that reports failure is still an answer, not an error. Its first reason becomes
  // "why", and the prepared import stays so that the same id can be tried again.
  ASSERT_TRUE(refused) << refused.message();
  EXPECT_EQ(json_write(*refused),
            R"({"ok":false,"status":"failed","previous":null,"why":"노드가 응답하고 있습니다.","restart_app":false})");
  // This answer has no "failed" list at all; "why" must then be null.
  double_->restore_answer = Json{{"ok", true},
                                 {"status", "complete"},
                                 {"done", Json::array({Json{{"previous", "/kept/wallet.dat"}}})},
                                 {"restart_app", true}};
  auto applied = apply_wallet_import(id, true);
  ASSERT_TRUE(applied) << applied.message();
  EXPECT_EQ(json_write(*applied),
            R"({"ok":true,"status":"complete","previous":"/kept/wallet.dat","why":null,"restart_app":true})");
  ASSERT_EQ(double_->sources.size(), 2u);
  // The restore gets the staging folder named by the id as its source, not the file that was
  // picked.
  EXPECT_EQ(double_->sources[1], (wallet_import_dir() / id).string());
  EXPECT_EQ(double_->keys[1], std::vector<std::string>{"wallet"});
  // The staged wallet is already open, so no password is handed on.
  EXPECT_EQ(double_->passwords[1], "");
  EXPECT_FALSE(fs::exists(wallet_import_dir()));
  // Success uses the id up, and its staging folder is gone.
  EXPECT_EQ(apply_wallet_import(id, true).message(), kImportNotReadyText);
  // Clearing when nothing is prepared still succeeds, so a caller may do it at any time.
  EXPECT_EQ(json_write(test::answer_json(wallet_import_clear())), R"({"ok":true})");
}

TEST_F(DropAndImport, FingerprintComparedWithTheNodesWallet) {
  const fs::path current = node_network_dir(node_data_dir()) / "wallet.dat";
  // Sixteen header bytes are put before the node's own wallet bytes. The result is accepted as a
  // wallet but differs from the current file, which the first comparison relies on.
  const std::string bdb = std::string(12, '\0') + std::string("\x62\x31\x05\x00", 4) + slurp(current);
  write_bytes(files_.path() / "node-wallet.dat", bdb);
  // The node's own wallet file, sealed: same as current once staged.
  write_bytes(files_.path() / "plain", slurp(current));
  auto same_file = sealed("same.qswallet", bdb);
  auto other = prepare(same_file, "key", paper());
  ASSERT_TRUE(other) << other.message();
  // The staged bytes have 16 more in front than the node's file, so the fingerprints differ.
  EXPECT_EQ((*other)["same_as_current"], false);
  {
    // The node folder without a wallet.
    test::TempDir empty{"qs-no-wallet"};
    // Moves the data home to an empty folder: with no current wallet, the import can be prepared
    // but nothing can be the same as current.
    home_->point_at(empty.path());
    auto none = prepare(same_file, "key", paper());
    ASSERT_TRUE(none) << none.message();
    EXPECT_EQ((*none)["current_exists"], false);
    EXPECT_EQ((*none)["same_as_current"], false);
    // Now the node folder holds exactly the bytes that were sealed, and the comparison must turn
    // true.
    write_bytes(empty.path() / "wallet.dat", bdb);
    auto same = prepare(same_file, "key", paper());
    ASSERT_TRUE(same) << same.message();
    EXPECT_EQ((*same)["same_as_current"], true);
    // Points back to the node's folder before the temporary one is deleted at the end of this
    // block.
    home_->point_at(env_->node.datadir());
  }
}

TEST_F(DropAndImport, DroppedFileCheck) {
  // The extension is matched without regard to case, while the mark at the start of the content
  // must be there in full.
  write_bytes(files_.path() / "Backup.QNLOCK", "QNRLOCK1 full");
  write_bytes(files_.path() / "b.잠김", "QNRLOCK1 older");
  // Five bytes are fewer than the eight of the mark, so the reader has to cope with a short read.
  write_bytes(files_.path() / "short.qnlock", "QNRLO");
  // Only the last extension counts; ".qnlock" in the middle of the name does not help.
  write_bytes(files_.path() / "x.qnlock.zip", "QNRLOCK1");
  write_bytes(files_.path() / "empty.qswallet", "");
  fs::create_directories(files_.path() / "folder.qnlock");
  fs::create_symlink(files_.path() / "Backup.QNLOCK", files_.path() / "link.qnlock");
  // The limit holds for the wallet kind only. A .qswallet file of exactly the limit is accepted
  // and one byte more is refused, whereas a .qnlock file over the limit passes.
  sparse_file(files_.path() / "limit.qswallet", "QNRLOCK1", kImportFileLimit);
  sparse_file(files_.path() / "over.qswallet", "QNRLOCK1", kImportFileLimit + 1);
  sparse_file(files_.path() / "over.qnlock", "QNRLOCK1", kImportFileLimit + 1);
  const std::string not_plain = "일반 파일이 아니에요(바로가기·폴더는 받지 않아요). 원래 백업 파일을 놓아 주세요.";
  struct Case {
    std::string path, text;  // text empty: accepted
  } cases[] = {
      {"", "백업 파일을 창에 끌어다 놓거나 파일 선택창에서 골라 주세요."},
      {"Backup.QNLOCK", "백업 파일을 창에 끌어다 놓거나 파일 선택창에서 골라 주세요."},
      {" " + (files_.path() / "Backup.QNLOCK").string() + "\t", ""},
      {(files_.path() / "b.잠김").string(), ""},
      {(files_.path() / "x.qnlock.zip").string(), "퀼스톤 백업 파일(.qnlock · .qswallet)이 아니에요."},
      {(files_.path() / "missing.qnlock").string(), "그 파일을 열 수 없어요. 다시 놓아 주세요."},
      {(files_.path() / "folder.qnlock").string(), not_plain},
      {(files_.path() / "link.qnlock").string(), not_plain},
      {(files_.path() / "empty.qswallet").string(), "빈 파일이에요."},
      {(files_.path() / "short.qnlock").string(), "잠근 백업 형식이 아니에요. 파일이 손상됐거나 다른 파일이에요."},
      {(files_.path() / "limit.qswallet").string(), ""},
      {(files_.path() / "over.qswallet").string(), "백업 파일로 보기에는 너무 커요. 다른 파일을 놓아 주세요."},
      {(files_.path() / "over.qnlock").string(), ""},
  };
  // Spaces and tabs around a path are cut off, but a relative path is refused, even if such a file
  // exists in the test folder.
  for (const auto& c : cases) {
    auto checked = read_dropped_backup_file(c.path);
    EXPECT_EQ(checked ? "" : checked.message(), c.text) << c.path;
  }
  // Sets the file time to 7 seconds into the eleventh day after the epoch began, so the day must
  // read 1970-01-11 and the seconds must be kept in "modified".
  struct timespec times[2] = {{86400 * 10 + 7, 0}, {86400 * 10 + 7, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (files_.path() / "b.잠김").c_str(), times, 0), 0);
  // The size of 14 is the eight-byte mark, a space and the five letters of "older".
  auto inspected = test::answer_json(restore_drop_inspect((files_.path() / "b.잠김").string()));
  ASSERT_TRUE(inspected);
  EXPECT_EQ(json_write(*inspected), json_write(Json{{"kind", "full"},
                                                    {"name", "b.잠김"},
                                                    {"path", (files_.path() / "b.잠김").string()},
                                                    {"size", 14},
                                                    {"modified", 86400 * 10 + 7},
                                                    {"day", "1970-01-11"},
                                                    {"scope", "wallet_and_shop"}}));
}

TEST_F(DropAndImport, WalletPassphraseConfirmation) {
  const std::string node_off = std::string(kNodeOffNoBackupPassText);
  const std::string enter = "지갑 암호를 넣어 주세요.";
  const std::string wrong = "지갑 암호가 맞지 않습니다.";
  // An answer that names the wallet and says nothing of a lock makes the node's wallet count as
  // unencrypted.
  const std::string plain_wallet = R"("result":{"walletname":"wallet.dat"})";
  struct Case {
    std::string node;  // "encrypted", "plain" or "off"
    bool backup_pass;
    std::string wallet_pass;
    std::string outcome;  // verified_by, or the refusal
  } cases[] = {
      {"encrypted", false, kPass, "wallet"},
      {"encrypted", true, "wrong", wrong},
      {"plain", false, "anything", "none"},
      {"plain", false, "", "none"},
      {"plain", true, kBackupPass, "backup"},
      {"plain", true, "not it", wrong},
      {"plain", true, "", enter},
      {"off", true, kBackupPass, "backup"},
      {"off", true, "not it", wrong},
      {"off", true, "", enter},
      {"off", false, "given", node_off},
      {"off", false, "", node_off},
  };
  // An encrypted wallet is judged by its own passphrase. If it is unencrypted or the node is off,
  // a backup password is asked for when one is set. Without one, an unencrypted wallet needs no
  // proof ("none"), and a node that is off is refused whatever was typed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node + " [" + c.wallet_pass + "]");
    std::error_code ec;
    // A row may have left its envelope behind; without this, rows that want no backup password
    // would still find one.
    fs::remove(keystore::backup_envelope_path(), ec);
    if (c.backup_pass) set_backup_password();
    if (c.node == "plain") env_->node.fault("result", "getwalletinfo", 0, 1, plain_wallet);
    if (c.node == "off") env_->node.fault("error", "getwalletinfo", 0, 1, kNodeDown);
    // Back to zero, so the count at the end of the row comes from this row alone.
    wallet_pass_backoff().reset();
    auto by = confirm_drop_wallet_pass(c.wallet_pass);
    EXPECT_EQ(by ? *by : by.message(), c.outcome);
    // A backup password that does not match counts like a wrong passphrase.
    EXPECT_EQ(wallet_pass_backoff().failures(), c.outcome == wrong ? 1u : 0u);
  }
}

TEST_F(DropAndImport, FailedOpensWaitAndASuccessClears) {
  // A fixed clock lets the test step through the waiting times exactly, without sleeping.
  set_test_clock_ms(1'900'000'000'000);
  write_bytes(files_.path() / "full.qnlock", "QNRLOCK1 body");
  const fs::path full = files_.path() / "full.qnlock";
  double_->preview = fail("열쇠가 맞지 않습니다. 종이에 적힌 것을 다시 봐 주세요.");
  // Four wrong keys are free. The fifth, tried below, starts a wait of 30 seconds.
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(open(full, "key", "bad", kPass).message(), double_->preview.message());
  EXPECT_EQ(restore_secret_backoff().remaining(), 0);
  (void)open(full, "key", "bad", kPass);
  EXPECT_EQ(restore_secret_backoff().remaining(), 30);
  // During the wait even a good key is refused, because the wait is checked before the key is
  // tried.
  EXPECT_EQ(open(full, "key", "good", kPass).message(),
            "열쇠·암호를 여러 번 틀려서 잠시 기다려야 해요. 30초 뒤에 다시 해 주세요.");
  advance_test_clock_ms(30'000);
  // A busy error says nothing about the key, so the count must stay at five through both attempts.
  double_->preview = fail(ErrorKind::Busy, "다른 복원이 진행 중입니다. 끝난 뒤 다시 시도해 주세요.");
  (void)open(full, "key", "bad", kPass);
  EXPECT_EQ(restore_secret_backoff().failures(), 5u);  // "in progress" is not counted
  (void)open(full, "key", "bad", kPass);
  EXPECT_EQ(restore_secret_backoff().failures(), 5u);
  double_->preview = fail("열쇠가 맞지 않습니다.");
  (void)open(full, "key", "bad", kPass);
  // The sixth real failure doubles the wait from 30 to 60 seconds.
  EXPECT_EQ(restore_secret_backoff().remaining(), 60);
  advance_test_clock_ms(60'000);
  // Refusals before the preview count nothing.
  EXPECT_EQ(open(full, "Key", "x", kPass).message(), "여는 방법이 올바르지 않아요.");
  // A wrong wallet passphrase is counted by its own counter, so this one stays at six.
  EXPECT_EQ(open(full, "key", "x", "wrong").message(), "지갑 암호가 맞지 않습니다.");
  EXPECT_EQ(restore_secret_backoff().failures(), 6u);
  write_bytes(files_.path() / "w.qswallet", "QNRLOCK1 wallet");
  // An empty secret is refused before any attempt, so it does not count as a wrong one.
  EXPECT_EQ(open(files_.path() / "w.qswallet", "key", "", kPass).message(),
            "종이의 52글자 열쇠 또는 백업 암호를 넣어 주세요.");
  EXPECT_EQ(restore_secret_backoff().failures(), 6u);
  double_->preview = Json{{"items", Json::array({Json{{"key", "wallet"}}})}};
  // Clears the count left by the wrong wallet passphrase above, so that only the counter for
  // restore secrets is under test.
  wallet_pass_backoff().reset();
  auto opened = open(full, "key", "good", kPass);
  ASSERT_TRUE(opened) << opened.message();
  // A successful open wipes the earlier failures, so the next wrong key starts again from one.
  EXPECT_EQ(restore_secret_backoff().failures(), 0u);
  EXPECT_EQ(restore_secret_backoff().remaining(), 0);
}

TEST_F(DropAndImport, PreparedRestoreLivesInOneSlot) {
  // Fixed so that the expiry further down falls on an exact second.
  set_test_clock_ms(2'000'000'000'000);
  write_bytes(files_.path() / "full.qnlock", "QNRLOCK1 body");
  const fs::path full = files_.path() / "full.qnlock";
  auto opened = open(full, "pass", "the secret", kPass);
  ASSERT_TRUE(opened) << opened.message();
  // The ticket differs from run to run, so it is copied from the answer, while all other members
  // are compared literally. The items pass through unchanged, including the one without a key.
  EXPECT_EQ(json_write(*opened),
            json_write(Json{{"items", double_->preview.value()["items"]},
                            {"day", "2024-05-01"},
                            {"empty", false},
                            {"note", nullptr},
                            {"ticket", (*opened)["ticket"]},
                            {"kind", "full"},
                            {"verified_by", "wallet"},
                            {"expires_in", 600}}));
  // An empty fault text means that the answer has the declared shape of an opened drop.
  EXPECT_EQ(shape_fault(*opened, value_shape<DropOpened>()), "");
  const std::string ticket = (*opened)["ticket"];
  std::string other = ticket;
  // Changes one character and keeps the length, so the ticket is well formed but unknown.
  other[0] = other[0] == 'a' ? 'b' : 'a';

  EXPECT_EQ(restore_drop_apply(ticket, "s", false).message(), "되살리기 전에 확인이 필요해요.");
  // An unknown ticket must not use up the slot; the calls below still succeed with the real one.
  EXPECT_EQ(restore_drop_apply(other, "s", true).message(), kNoPreparedRestoreText);
  // The node answers: refused, and the prepared restore goes back.
  EXPECT_EQ(restore_drop_apply(ticket, "s", true).message(), kNodeStillRunningText);
  EXPECT_TRUE(double_->sources.empty());
  // From here the node counts as stopped for the next apply, which is the condition for restoring.
  env_->node.fault("error", "getblockchaininfo", 0, 1, kNodeDown);
  auto applied = restore_drop_apply(ticket, "the secret", true);
  ASSERT_TRUE(applied) << applied.message();
  EXPECT_EQ((*applied)["status"], "complete");
  EXPECT_EQ(double_->sources, std::vector<std::string>{full.string()});
  // Of the three preview items, only the two that have a "key" are passed on.
  EXPECT_EQ(double_->keys[0], (std::vector<std::string>{"wallet", "orders"}));
  EXPECT_EQ(double_->passwords.back(), "the secret");
  // A ticket works once; after a restore the slot is empty.
  EXPECT_EQ(restore_drop_apply(ticket, "s", true).message(), kNoPreparedRestoreText);

  // Expiry at the 600th second; a second open replaces the first.
  auto a = open(full, "key", "k", kPass);
  // There is a single slot, so this open makes the ticket in a worthless, and only the one in b
  // can still expire.
  auto b = open(full, "key", "k", kPass);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(restore_drop_apply((*a)["ticket"].get<std::string>(), "", true).message(), kNoPreparedRestoreText);
  // Exactly the 600 seconds promised as expires_in; the ticket is already invalid at that moment.
  advance_test_clock_ms(600'000);
  EXPECT_EQ(restore_drop_apply((*b)["ticket"].get<std::string>(), "", true).message(), kPreparedExpiredText);
  // Finding the ticket expired also empties the slot, so the second try gets the text for nothing
  // prepared.
  EXPECT_EQ(restore_drop_apply((*b)["ticket"].get<std::string>(), "", true).message(), kNoPreparedRestoreText);

  // A file changed after the open: refused, the slot and work folders cleared.
  auto c = open(full, "key", "k", kPass);
  ASSERT_TRUE(c);
  write_bytes(full, "QNRLOCK1 changed");
  fs::create_directories(wallet_import_dir() / "x");
  // The node must look stopped, otherwise the apply would be refused for that reason and would not
  // reach the comparison of the file.
  env_->node.fault("error", "getblockchaininfo", 0, 1, kNodeDown);
  // Remembered because earlier steps may have cleaned too; only the difference belongs to this
  // refusal.
  const int cleaned = double_->cleaned;
  EXPECT_EQ(restore_drop_apply((*c)["ticket"].get<std::string>(), "", true).message(),
            "확인한 뒤에 파일이 바뀌었어요. 아무것도 바꾸지 않았어요. 처음부터 다시 해 주세요.");
  EXPECT_FALSE(fs::exists(wallet_import_dir()));
  EXPECT_EQ(double_->cleaned, cleaned + 1);
  // The cancel reports whether something was prepared, and here the refusal has already emptied
  // the slot.
  EXPECT_EQ(json_write(test::answer_json(restore_drop_cancel())), R"({"ok":true,"had":false})");
  ASSERT_TRUE(open(full, "key", "k", kPass));
  EXPECT_EQ(json_write(test::answer_json(restore_drop_cancel())), R"({"ok":true,"had":true})");
}

TEST_F(DropAndImport, OpenRefusesAFileThatChangesOrHoldsNothing) {
  write_bytes(files_.path() / "full.qnlock", "QNRLOCK1 body");
  const fs::path full = files_.path() / "full.qnlock";
  // Rewrites the file after the first checks have passed, so only a second look after the preview
  // can notice it.
  double_->during_preview = [&] { write_bytes(full, "QNRLOCK1 other body"); };
  EXPECT_EQ(open(full, "key", "k", kPass).message(),
            "확인하는 사이에 파일이 바뀌었어요. 아무것도 바꾸지 않았어요. 처음부터 다시 해 주세요.");
  // The refused open left nothing that could be applied later.
  EXPECT_EQ(json_write(test::answer_json(restore_drop_cancel())), R"({"ok":true,"had":false})");
  // The hook has to be removed, or the next open would be refused for a changed file again.
  double_->during_preview = nullptr;
  // A list whose items have no "key" offers nothing to restore, so the open is refused although
  // the preview succeeded.
  double_->preview = Json{{"items", Json::array({Json{{"what", "no key"}}})}};
  const int cleaned = double_->cleaned;
  EXPECT_EQ(open(full, "key", "k", kPass).message(), "이 백업에는 되돌릴 것이 없어요. 다른 백업을 놓아 주세요.");
  // The preview may have left opened files, so this refusal must clean up exactly once.
  EXPECT_EQ(double_->cleaned, cleaned + 1);
}

TEST_F(DropAndImport, DroppedWalletFileGoesThroughTheImport) {
  const fs::path file = sealed("mine.qswallet", kSqlite + "dropped wallet");
  auto opened = open(file, "key", paper(), kPass);
  ASSERT_TRUE(opened) << opened.message();
  EXPECT_EQ((*opened)["kind"], "wallet");
  EXPECT_EQ(json_write((*opened)["items"]), R"([{"key":"wallet","what":"지갑","why":"잔액과 자산의 열쇠입니다"}])");
  // 16 header bytes and the 14 of "dropped wallet" make 30, again the size of the opened wallet.
  EXPECT_EQ((*opened)["size"], kSqlite.size() + 14);
  std::vector<std::string> keys;
  for (auto it = opened->begin(); it != opened->end(); ++it) keys.push_back(it.key());
  // The names are compared in order. A wallet drop has the fields of the import in front of those
  // shared with a full backup.
  EXPECT_EQ(keys, (std::vector<std::string>{"fingerprint", "size", "same_as_current", "items", "ticket", "kind",
                                            "verified_by", "expires_in"}));
  EXPECT_EQ(shape_fault(*opened, value_shape<DropOpened>()), "");
  // Opening a wallet file already stages the unlocked copy, which has to stay until the apply.
  ASSERT_TRUE(fs::exists(wallet_import_dir()));
  env_->node.fault("error", "getblockchaininfo", 0, 1, kNodeDown);
  auto applied = restore_drop_apply((*opened)["ticket"].get<std::string>(), "unused", true);
  ASSERT_TRUE(applied) << applied.message();
  EXPECT_EQ((*applied)["previous"], "/kept/wallet.dat");
  ASSERT_EQ(double_->keys.size(), 1u);
  EXPECT_EQ(double_->keys[0], std::vector<std::string>{"wallet"});
  // The secret given to the apply is dropped and an empty one passed on, because the staged copy
  // is no longer locked.
  EXPECT_EQ(double_->passwords.back(), "");
  // A wrong key is a failed preview, counted.
  EXPECT_EQ(open(file, "key", std::string(52, 'z'), kPass).message(), keystore::kWrongLockKeyText);
  EXPECT_EQ(restore_secret_backoff().failures(), 1u);
}

// A wallet file job already running refuses the open as busy; the key was
// never tried, so nothing counts toward the wait.
TEST_F(DropAndImport, AWalletFileJobInProgressIsNotAWrongKey) {
  write_bytes(files_.path() / "w.qswallet", "QNRLOCK1 wallet");
  {
    // The job is held until the end of this block, and its release there frees the wallet files
    // for the open below.
    auto job = take_wallet_file_job();
    ASSERT_TRUE(job);
    // Six attempts are more than the five that start a wait, so counting them by mistake would
    // also change the text of the last one.
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(open(files_.path() / "w.qswallet", "key", "bad", kPass).message(), kWalletFileBusyText);
    EXPECT_EQ(restore_secret_backoff().failures(), 0u);
  }
  // With the job released, the same key is really tried, and now its failure counts.
  EXPECT_NE(open(files_.path() / "w.qswallet", "key", "bad", kPass).message(), kWalletFileBusyText);
  EXPECT_EQ(restore_secret_backoff().failures(), 1u);
}

}  // namespace restore_drop_test
}  // namespace qs::backup
