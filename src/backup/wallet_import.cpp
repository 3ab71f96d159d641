#include "backup/wallet_import.h"

#include <sys/stat.h>

#include "backup/export_writer.h"
#include "backup/restore_hooks.h"
#include "backup/wallet_file_jobs.h"
#include "base/files.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "crypto/secure.h"
#include "home/node_conf_text.h"
#include "home/paths.h"
#include "keystore/backup_key.h"
#include "keystore/locked_file.h"
#include "keystore/owner_only.h"
#include "records/json_members.h"

namespace qs::backup {

namespace fs = std::filesystem;

namespace {

void import_remove_tree(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

std::optional<std::string> text_of_first(const Json& answer, std::string_view list, std::string_view key) {
  const Json* items = json_member(answer, list);
  if (!items || !items->is_array() || items->empty()) return std::nullopt;
  const std::string* value = member_str(items->front(), key);
  if (!value) return std::nullopt;
  return *value;
}

}  // namespace

fs::path wallet_import_dir() { return app_home_path("wallet-import"); }

std::string random_step_id() {
  const Bytes id = random_bytes(16);
  return hex_encode(std::string_view(reinterpret_cast<const char*>(id.data()), id.size()));
}

BOOST_DESCRIBE_STRUCT(ImportPrepared, (), (ok, id, size, fingerprint, current_exists, same_as_current))
const RecordForm<ImportPrepared>& record_form(Tag<ImportPrepared>) {
  using P = ImportPrepared;
  static const RecordForm<P> form = described_form<P>("ImportPrepared");
  return form;
}

Result<ImportPrepared> prepare_wallet_import(std::string_view file, std::string_view mode, std::string& secret) {
  struct Wipe {
    std::string& s;
    ~Wipe() { secure_wipe(s); }
  } wipe_secret{secret};
  auto job = take_wallet_file_job();
  if (!job) return std::move(job).take_error();
  const fs::path path(std::string(trim_unicode_ws(file)));
  if (path.empty() || !path.is_absolute()) return fail("가져올 파일을 파일 선택창에서 골라 주세요.");
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail("그 파일을 열 수 없어요. 다시 골라 주세요.");
  if (!S_ISREG(st.st_mode) || st.st_size == 0 || static_cast<std::uint64_t>(st.st_size) > kImportFileLimit)
    return fail("지갑 파일이 아니에요. 「.qswallet」 파일을 골라 주세요.");
  using Text = std::optional<std::string>;
  // Gone since the look above, or not read: the same answer.
  Text content = read_file(path, ReadMost{kImportFileLimit})
                     .match([](std::string bytes) { return Text(std::move(bytes)); }, [] { return Text(); },
                            [](std::string) { return Text(); });
  if (!content) return fail("파일을 읽지 못했어요. 권한을 확인해 주세요.");
  if (content->size() < 8 || std::string_view(*content).substr(0, 8) != keystore::kLockMagic)
    return fail("이 프로그램이 잠근 지갑 파일이 아니에요.");

  std::optional<SecretKey> key;
  if (mode == "pass") {
    const ByteView bytes(reinterpret_cast<const std::uint8_t*>(content->data()), content->size());
    const auto split = keystore::split_envelope_trailer(bytes);
    if (!split.envelope)
      return fail("이 파일에는 백업 암호로 여는 길이 없어요. 종이에 적은 52글자 열쇠로 해 주세요.");
    auto unwrapped = keystore::unwrap_backup_key_with_pass(*split.envelope, secret);
    if (!unwrapped) return std::move(unwrapped).take_error();
    key.emplace(std::move(*unwrapped));
  } else if (mode == "key") {
    auto parsed = keystore::parse_paper_key(secret);
    if (!parsed) return std::move(parsed).take_error();
    key.emplace(std::move(*parsed));
  } else {
    return fail("여는 방법이 올바르지 않아요.");
  }
  secure_wipe(secret);
  content.reset();

  const fs::path staging = wallet_import_dir();
  import_remove_tree(staging);
  if (!ensure_owner_only_dir(staging)) return fail("임시 폴더를 만들지 못했어요. 디스크 공간과 권한을 확인해 주세요.");
  const std::string id = random_step_id();
  const fs::path folder = staging / id;
  if (!keystore::create_owner_only_dir(folder)) return fail("임시 폴더를 만들지 못했어요.");
  const fs::path staged = folder / "wallet.dat";
  if (auto opened = keystore::read_locked_file(path, staged, *key); !opened) {
    import_remove_tree(staging);
    return std::move(opened).take_error();
  }
  if (!looks_like_wallet_file(read_head16(staged))) {
    import_remove_tree(staging);
    return fail(
        "열렸지만 레이븐코인 지갑 파일처럼 보이지 않아요. 다른 파일을 골라 주세요. 현재 지갑은 그대로예요.");
  }
  auto digest = file_digest(staged);
  if (!digest) return std::move(digest).take_error();
  auto current = file_digest(node_network_dir(node_data_dir()) / "wallet.dat");

  return ImportPrepared{true, id, digest->size, digest->sha256, current.ok(),
                        current.ok() && current->sha256 == digest->sha256};
}

Result<fs::path> staged_import_folder(std::string_view id) {
  if (id.size() != 32) return fail("가져오기 준비가 올바르지 않아요. 처음부터 다시 해 주세요.");
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
      return fail("가져오기 준비가 올바르지 않아요. 처음부터 다시 해 주세요.");
  const fs::path folder = wallet_import_dir() / std::string(id);
  struct stat st {};
  if (::lstat((folder / "wallet.dat").c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return fail(std::string(kImportNotReadyText));
  return folder;
}

BOOST_DESCRIBE_STRUCT(WalletImportApplied, (), (ok, status, previous, why, restart_app))
const RecordForm<WalletImportApplied>& record_form(Tag<WalletImportApplied>) {
  using W = WalletImportApplied;
  static const RecordForm<W> form = described_form<W>("WalletImportApplied");
  return form;
}

Result<Json> apply_wallet_import(std::string_view id, bool confirmed) {
  auto job = take_wallet_file_job();
  if (!job) return std::move(job).take_error();
  if (!confirmed) return fail("전환하기 전에 확인이 필요해요.");
  auto folder = staged_import_folder(id);
  if (!folder) return std::move(folder).take_error();
  auto restored = restore_from_backup_folder_op(path_text(*folder), {"wallet"}, "");
  if (!restored) return std::move(restored).take_error();
  const Json* ok = json_member(*restored, "ok");
  const bool succeeded = ok && ok->is_boolean() && ok->get<bool>();
  if (succeeded) import_remove_tree(wallet_import_dir());
  const std::string* status = member_str(*restored, "status");
  const Json* restart = json_member(*restored, "restart_app");
  WalletImportApplied out{succeeded, status ? std::optional<std::string>(*status) : std::nullopt,
                          text_of_first(*restored, "done", "previous"), text_of_first(*restored, "failed", "why")};
  if (restart && restart->is_boolean()) out.restart_app = restart->get<bool>();
  return record_json(out);
}

OkAnswer wallet_import_clear() {
  import_remove_tree(wallet_import_dir());
  return OkAnswer{};
}

}  // namespace qs::backup
