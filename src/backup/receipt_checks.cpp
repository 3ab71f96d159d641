/*
 * Decides whether a backup folder still holds what its receipt promises. The receipt is parsed
 * first, then each file it lists is checked against a fixed list of names, read in full and
 * compared by size and SHA-256. The names come from the same table that describes the shop's data
 * files, so backup contents and accepted receipts change together. Failures during verification
 * all end in false, with no reason given, and the daily-backup test puts a check of the folder
 * name in front.
 */
#include "backup/receipt_checks.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "records/json_members.h"

namespace qs::backup {
namespace {

// Plain range tests: independent of the locale, and fine with negative char values, which
// std::isdigit does not allow.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

// Look at `error` before using the rest: after a failed read the digest is still all zeros and
// `count` covers only the blocks read so far. The descriptor stays open and belongs to the caller.
StreamDigest sha256_of_stream(int fd) {
  StreamDigest out;
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::vector<unsigned char> block(kDigestBlock);
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0) {
      // A signal interrupted the read before any data arrived; trying again loses nothing.
      if (errno == EINTR) continue;
      out.error = errno;
      return out;
    }
    if (n == 0) break;
    crypto_hash_sha256_update(&state, block.data(), static_cast<unsigned long long>(n));
    out.count += static_cast<uint64_t>(n);
  }
  crypto_hash_sha256_final(&state, out.digest.data());
  return out;
}

// Checks the kind of file twice, by path and again on the open descriptor, because the path can be
// made to name something else in between. If lstat fails, the open below reports the error.
Result<FileSizeAndDigest> file_size_and_sha256(const std::filesystem::path& path) {
  constexpr std::string_view kNotAFile = "백업 항목이 파일이 아닙니다. 원본 파일을 확인하세요.";
  struct stat st {};
  // A link is refused, not followed; so is a FIFO, which would hold the read.
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return fail(std::string(kNotAFile));
  int fd;
  do {
    // O_NOFOLLOW refuses a link put in place after the lstat. O_NONBLOCK keeps the open from
    // waiting for a writer if the path has become a FIFO.
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail("파일을 읽지 못했습니다. 권한을 확인하세요: " + os_error_text(errno));
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  // The error text is made from errno before `closer` runs, so close cannot change the number
  // first.
  if (::fstat(fd, &st) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return fail(std::string(kNotAFile));
  const StreamDigest d = sha256_of_stream(fd);
  if (d.error != 0) return fail(os_error_text(d.error));
  // Returns the count of hashed bytes, not st_size, so size and digest describe the same data even
  // if the file grows during the read.
  return FileSizeAndDigest{d.count, hex_encode(std::string_view(reinterpret_cast<const char*>(d.digest.data()),
                                                                d.digest.size()))};
}

// The names also serve as the allowed list in verify_backup_against_receipt. Removing or renaming
// an entry makes existing backups that list the old name fail verification.
std::vector<ShopDataFile> shop_data_files(const std::filesystem::path& data_home) {
  static constexpr std::pair<std::string_view, std::string_view> kFiles[] = {
      {"shop.json", "가게 이름·메뉴·사진·영업 정보 — 이 파일이 곧 가게입니다"},
      {"shopkey.json", "가게 간판 열쇠 — 잃으면 손님이 가게를 못 찾습니다. 남에게 보여주지 마세요"},
      {"tickets.json", "카운터에서 판 이용권 — 잃으면 손님이 산 표가 사라집니다"},
      {"bookings.json", "잡힌 예약 — 잃으면 손님은 오는데 가게가 모릅니다"},
      {"passes.json", "회원 명단 — 공개 장부는 회원번호만 알고 이름도 기간도 모릅니다"},
      {"create_history.json", "만든 기록 — 증명서 받는 사람 이름과 원본 지문은 공개 장부에 없고 여기에만 있습니다"},
      {"sessions.json", "수업 신청자와 대기자 — 잃으면 그날 문 앞에서 알게 됩니다"},
      {"orders.json", "손님이 적은 받을 주소"},
      {"fills.json", "이미 보낸 주문 — 없으면 복구한 뒤 같은 자산을 한 번 더 보냅니다"},
      {"sweep.json", "자동 송금 설정"},
  };
  std::vector<ShopDataFile> out;
  out.reserve(std::size(kFiles));
  for (const auto& [name, description] : kFiles)
    out.push_back({data_home / name, std::string(name), std::string(description)});
  return out;
}

std::vector<std::string> shop_data_file_names() {
  std::vector<std::string> out;
  // With an empty data home each path is just the file name; the paths are dropped and only the
  // names are moved out.
  for (ShopDataFile& f : shop_data_files({})) out.push_back(std::move(f.name));
  return out;
}

// A missing, unreadable or malformed receipt counts as not verified. The cheap tests on the
// receipt itself come first, before any backed-up file is hashed.
bool verify_backup_against_receipt(const std::filesystem::path& folder) {
  using Text = std::optional<std::string>;
  const Text file = read_file(folder / kBackupReceiptName, kSettingsMost)
                        .match([](std::string bytes) { return Text(std::move(bytes)); }, [] { return Text(); },
                               [](std::string) { return Text(); });
  if (!file) return false;
  auto receipt = json_parse(*file);
  if (!receipt || !receipt->is_object()) return false;
  const auto files_it = receipt->find("files");
  if (files_it == receipt->end() || !files_it->is_array()) return false;
  // Only the integer 1: 1.0, "1" and every other number fail.
  if (member_u64(*receipt, "version") != 1u) return false;
  const std::vector<Json> files = files_it->get<std::vector<Json>>();
  bool lists_wallet = false;
  for (const Json& f : files) {
    // A missing or unusable size becomes 0 and does not count, so a wallet recorded as empty fails
    // here. Whether the recorded size is true is tested later by receipt_files_match.
    if (member_text_is(f, "name", "wallet.dat") && member_u64(f, "size").value_or(0) >= 1) lists_wallet = true;
  }
  if (!lists_wallet) return false;
  std::vector<std::string> allowed = shop_data_file_names();
  allowed.push_back("wallet.dat");
  return receipt_files_match(files, folder, allowed);
}

// Stops at the first mismatch. An empty list returns true, so a caller that needs certain files
// present must test for them separately, as verify_backup_against_receipt does for the wallet.
bool receipt_files_match(const std::vector<Json>& files, const std::filesystem::path& folder,
                         const std::vector<std::string>& allowed_names) {
  for (const Json& f : files) {
    const std::string* name = member_str(f, "name");
    if (name == nullptr) return false;
    bool allowed = false;
    for (const std::string& a : allowed_names) allowed = allowed || a == *name;
    // Names must equal an allowed one exactly before they are joined to the folder.
    // "../wallet.dat" matches none, so it never becomes a path to read.
    if (!allowed) return false;
    auto actual = file_size_and_sha256(folder / *name);
    if (!actual) return false;
    const auto size = member_u64(f, "size");
    if (!size || *size != actual->size || !member_text_is(f, "sha256", actual->sha256)) return false;
  }
  return true;
}

// Looks at the name alone; the recorded size plays no part, unlike in
// verify_backup_against_receipt.
bool receipt_lists_wallet_file(const std::vector<Json>& files) {
  for (const Json& f : files)
    if (member_text_is(f, "name", "wallet.dat")) return true;
  return false;
}

// Checks the shape, not the calendar: "2024-01-05" passes, and so would "2024-99-99".
bool is_daily_backup_name(std::string_view n) {
  if (n.size() < 10) return false;
  for (size_t i = 0; i < 10; ++i) {
    const bool dash = i == 4 || i == 7;
    if (dash ? n[i] != '-' : !is_digit(n[i])) return false;
  }
  if (n.size() == 10) return true;
  constexpr std::string_view kRetry = "-retry-";
  // 10 characters of date, 7 of "-retry-" and at least one hex digit make 18, so
  // "2024-01-05-retry-a" is the shortest retry name. The digits start at index 17.
  if (n.size() < 18 || n.substr(10, kRetry.size()) != kRetry) return false;
  for (char c : n.substr(17))
    if (!is_hex(c)) return false;
  return true;
}

// The name test comes first, so the receipt check, which may read whole files, runs only for
// folders with a dated name.
bool is_verified_daily_backup(const std::filesystem::directory_entry& entry,
                              const std::function<bool(const std::filesystem::path&)>& verify_against_receipt) {
  if (!is_daily_backup_name(entry.path().filename().string())) return false;
  return verify_against_receipt(entry.path());
}

}  // namespace qs::backup
