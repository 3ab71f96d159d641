/*
 * Finds backups by looking in each place, in its known backup folders and in the same folders one
 * level further down. Discovery sorts what it meets into usable items and refused entries with a
 * reason, reading each candidate file in full to compare it with its completion receipt.
 * scan_backup_candidates then puts the caller's own items in front, sorts everything stably and
 * lets merge_candidates fold repeats by path and by content. The order matters: merging keeps the
 * first of equals, so it depends on the sort before it.
 */
#include "backup/backup_discovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string_view>

#include "backup/backup_contents.h"
#include "backup/receipt_checks.h"
#include "base/clock.h"
#include "base/files.h"
#include "base/text.h"
#include "home/paths.h"
#include "records/json_members.h"
#include "records/orderings.h"

namespace qs::backup {

namespace fs = std::filesystem;

namespace {

// These names are tried twice, directly under a place and again inside each folder found there.
// One place therefore gives at most 1 + 5 + 25 = 31 folders to scan.
constexpr std::array<std::string_view, 5> kBackupFolderNames = {
    "Quillstone-Backup", "QUORNDorod-Backup", "QUORNDorod-백업", "Quillstone Desktop 백업", "QUORN Dorod 백업"};
// Eight bytes, the same length as BackupFileDigest::head, because check_file compares the whole
// head with it.
constexpr std::string_view kLockedHead = "QNRLOCK1";
constexpr std::string_view kQuillScheme = "quillstone";
constexpr std::string_view kOlderScheme = "vuruvureza";

// Follows symbolic links, so a linked backup folder is scanned. The entries inside are examined
// with lstat instead and must be real folders or files.
bool discovery_is_dir(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::int64_t discovery_mtime(const struct stat& st) { return static_cast<std::int64_t>(st.st_mtim.tv_sec); }

// The match is exact and case-sensitive. Both prefixes are 10 bytes long, and the callers rely on
// that when they cut the first 10 bytes from a name.
std::string discovery_scheme_of_prefix(std::string_view prefix) {
  if (prefix == "Quillstone") return std::string(kQuillScheme);
  if (prefix == "QUORNDorod") return std::string(kOlderScheme);
  return {};
}

// What the name alone claims. check_file still reads the first bytes, and those decide whether the
// item is reported as locked.
struct BackupFileName {
  std::string scheme;
  bool locked_by_name = false;
};

// Needs a known 10-byte prefix, then '-' or '.', then a known ending. "Quillstone-a.zip" gives the
// quillstone scheme, not locked; "Quillstone_a.zip" fails at byte 10. The Korean locked ending
// counts for the older scheme only. A name that gives nullopt is passed over without a refusal
// entry.
std::optional<BackupFileName> backup_file_name(std::string_view name) {
  if (name.size() < 11) return std::nullopt;
  std::string scheme = discovery_scheme_of_prefix(name.substr(0, 10));
  if (scheme.empty() || (name[10] != '-' && name[10] != '.')) return std::nullopt;
  if (name.ends_with(".zip.qnlock")) return BackupFileName{scheme, true};
  if (name.ends_with(".zip.잠김")) {
    if (scheme != kOlderScheme) return std::nullopt;
    return BackupFileName{scheme, true};
  }
  if (name.ends_with(".zip")) return BackupFileName{scheme, false};
  return std::nullopt;
}

// A non-negative whole number member.
std::optional<std::int64_t> discovery_nonneg_int(const Json& object, std::string_view key) {
  auto v = member_i64(object, key);
  if (!v || *v < 0) return std::nullopt;
  return v;
}

// Lives for one scan. It keeps a reference to the folder check, so the caller's function must
// outlive it, and it remembers scanned folders across places.
class Discovery {
 public:
  Discovery(const BackupFolderCheck& check) : check_(check) {}

  void scan_place(const Place& place) {
    if (!discovery_is_dir(place.path)) return;
    std::vector<fs::path> candidates{place.path};
    for (auto name : kBackupFolderNames) {
      fs::path outer = place.path / fs::path(std::string(name));
      if (!discovery_is_dir(outer)) continue;
      candidates.push_back(outer);
      for (auto inner : kBackupFolderNames) {
        fs::path deeper = outer / fs::path(std::string(inner));
        if (discovery_is_dir(deeper)) candidates.push_back(deeper);
      }
    }
    // Index 0 is the place itself, where only set folders count; single backup files are accepted
    // in the named backup folders alone. Canonical paths stop a folder reached through two places
    // or a link from being scanned twice, and the first place to reach it gives the label.
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (!seen_folders_.insert(canonical_or_self(candidates[i]).string()).second) continue;
      scan_candidate(candidates[i], i > 0, place.label);
    }
  }

  std::vector<Json> items;
  Json rejected = Json::array();

 private:
  // Collects the names first and closes the directory before any check, since checking a file may
  // mean reading gigabytes. A folder that cannot be opened adds neither an item nor a refusal.
  void scan_candidate(const fs::path& folder, bool files_too, const std::string& label) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (true) {
      errno = 0;
      dirent* e = ::readdir(dir);
      if (!e) break;
      std::string_view n = e->d_name;
      if (n == "." || n == "..") continue;
      names.emplace_back(n);
    }
    ::closedir(dir);
    for (const auto& raw : names) {
      const std::string name = path_text(fs::path(raw));
      // Built from the raw bytes of the name, so the entry opened is the one listed; the text form
      // serves for matching and for the answer.
      const fs::path entry = folder / raw;
      std::string set_scheme = backup_set_folder_scheme(name);
      if (!set_scheme.empty()) {
        check_set_folder(entry, name, set_scheme, label);
      } else if (files_too) {
        if (auto file = backup_file_name(name)) check_file(entry, name, *file, label);
      }
    }
  }

  // A set folder with a receipt must pass the folder check and is dated by the receipt's
  // modification time. Without a receipt the quillstone scheme is refused, while the older scheme
  // is accepted as "legacy" if it holds a regular wallet.dat, and is then dated by the folder
  // itself. An older folder with neither is skipped silently.
  void check_set_folder(const fs::path& entry, const std::string& name, const std::string& scheme,
                        const std::string& label) {
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    const std::string path = path_text(entry);
    struct stat receipt {};
    const bool has_receipt = ::lstat((entry / std::string(kBackupReceiptName)).c_str(), &receipt) == 0;
    std::int64_t at = 0;
    std::string verification;
    if (!has_receipt) {
      if (scheme == kQuillScheme) return reject_candidate(rejected, path, label, "완료 기록이 없는 폴더입니다.");
      struct stat wallet {};
      if (::stat((entry / "wallet.dat").c_str(), &wallet) != 0 || !S_ISREG(wallet.st_mode)) return;
      at = discovery_mtime(st);
      verification = "legacy";
    } else {
      // An empty check function refuses the folder: contents nobody compared are not reported as
      // complete.
      if (!check_ || !check_(entry)) return reject_candidate(rejected, path, label, "백업 내용이 완료 기록과 다릅니다.");
      at = discovery_mtime(receipt);
      verification = "complete";
    }
    Json item = Json::object();
    item["kind"] = "folder";
    item["path"] = path;
    item["name"] = name;
    item["place"] = label;
    item["scheme"] = scheme;
    item["previous"] = false;
    item["locked"] = false;
    item["at"] = at;
    item["day"] = date_text(at);
    item["verification"] = verification;
    items.push_back(std::move(item));
  }

  // Cheap tests come first, so an empty, oversized or special file is refused before its contents
  // are read. A file of exactly 4294967296 bytes still passes; one byte more does not.
  void check_file(const fs::path& entry, const std::string& name, const BackupFileName& kind,
                  const std::string& label) {
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0) return;
    const std::string path = path_text(entry);
    auto refuse = [&](std::string_view why) { reject_candidate(rejected, path, label, std::string(why)); };
    if (!S_ISREG(st.st_mode)) return refuse("일반 파일이 아닙니다.");
    if (st.st_size == 0) return refuse("빈 파일입니다.");
    if (static_cast<std::uint64_t>(st.st_size) > kBackupFileLimit) return refuse("백업 크기가 4 GB를 넘습니다.");
    auto digest = backup_file_digest(entry);
    if (!digest) return refuse("파일을 읽지 못했습니다.");
    const std::string_view head(reinterpret_cast<const char*>(digest->head.data()), digest->head.size());
    const bool locked = head == kLockedHead;
    // Only this direction is a refusal. A file named plain ".zip" whose head is the locked one is
    // accepted and reported as locked.
    if (kind.locked_by_name && !locked) return refuse("잠근 백업 형식이 아닙니다. 파일이 손상됐을 수 있습니다.");
    // These four bytes open the first entry of a ZIP archive. An archive with no entries starts
    // differently and is refused here.
    if (!locked && head.substr(0, 4) != std::string_view("PK\x03\x04", 4)) return refuse("백업 파일 형식이 아닙니다.");

    Json receipt;
    std::string verification = "complete";
    // A receipt that is there but not read counts as none.
    using Text = std::optional<std::string>;
    const Text receipt_text = read_file(completion_receipt_path(entry), kSettingsMost)
                                  .match([](std::string bytes) { return Text(std::move(bytes)); },
                                         [] { return Text(); }, [](std::string) { return Text(); });
    // Once a receipt has been read it must agree, for the older scheme too: broken JSON, a missing
    // or negative size, or another hash refuses the file. The hash is compared as text against
    // lower-case hex, so the same digest in capitals does not match.
    if (receipt_text) {
      auto parsed = json_parse(*receipt_text);
      const auto size = parsed ? discovery_nonneg_int(*parsed, "size") : std::nullopt;
      const std::string* sha = parsed ? member_str(*parsed, "sha256") : nullptr;
      const bool matches =
          size && static_cast<std::uint64_t>(*size) == digest->size && sha && *sha == digest->sha256;
      if (!matches) return refuse("완료 영수증과 내용이 다릅니다.");
      receipt = std::move(*parsed);
    } else if (kind.scheme == kQuillScheme) {
      return refuse("완료 영수증이 없습니다. 끝까지 저장되지 않은 백업일 수 있습니다.");
    } else {
      verification = "legacy";
    }
    // A receipt without a usable "at" falls back to the file's modification time. The receipt's
    // own "day" is taken as written, even where it differs from the day that "at" would give.
    const std::int64_t at = discovery_nonneg_int(receipt, "at").value_or(discovery_mtime(st));
    const std::string* receipt_day = member_str(receipt, "day");
    const std::string day = receipt_day ? *receipt_day : date_text(at);

    Json item = Json::object();
    item["kind"] = "file";
    item["path"] = path;
    item["name"] = name;
    item["place"] = label;
    item["scheme"] = kind.scheme;
    // "-previous." is the mark that previous_backup_path puts before the extension, as in
    // "Quillstone-a-previous.zip". Changing it there means changing it here.
    item["previous"] = name.find("-previous.") != std::string::npos || name.find("-이전.") != std::string::npos;
    item["locked"] = locked;
    item["size"] = digest->size;
    item["sha256"] = digest->sha256;
    item["at"] = at;
    item["day"] = day;
    item["verification"] = verification;
    items.push_back(std::move(item));
  }

  const BackupFolderCheck& check_;
  std::set<std::string> seen_folders_;
};

// Same content, kept item K against newcomer N: own scheme first, then a
// complete one over a legacy one.
bool newcomer_wins(const Json& kept, const Json& newcomer) {
  const auto k = backup_candidate_flags(kept);
  const auto n = backup_candidate_flags(newcomer);
  if (k.own != n.own) return n.own;
  return n.complete && !k.complete;
}

// Expects the list already sorted, as the first item seen holds the place. A path that resolves to
// one already taken is dropped; the same SHA-256 at another path is folded into the kept item's
// "also". Set folders carry no hash here, so they are merged by path only.
std::vector<Json> merge_candidates(std::vector<Json> sorted) {
  std::vector<Json> out;
  std::set<std::string> taken_paths;
  std::map<std::string, std::size_t> by_digest;
  for (auto& item : sorted) {
    const std::string* path_member = member_str(item, "path");
    // Copied, because the item may be moved into the result before the path is used again.
    const std::string path = path_member ? *path_member : std::string();
    if (!taken_paths.insert(canonical_or_self(fs::path(path)).string()).second) continue;
    const std::string* sha_member = member_str(item, "sha256");
    if (!sha_member) {
      out.push_back(std::move(item));
      continue;
    }
    const std::string sha = *sha_member;
    auto found = by_digest.find(sha);
    if (found == by_digest.end()) {
      // The size before the push is the index the item is about to get. Items are not removed from
      // the result, so stored indexes stay valid.
      by_digest.emplace(sha, out.size());
      out.push_back(std::move(item));
      continue;
    }
    Json& kept = out[found->second];
    // A winning newcomer takes over the kept item's slot, so the position in the list and the
    // index in by_digest both stay as they were.
    if (newcomer_wins(kept, item)) {
      Json also = Json::array();
      also.push_back(kept.contains("path") ? kept["path"] : Json(nullptr));
      item["also"] = std::move(also);
      kept = std::move(item);
    } else if (!kept.contains("also")) {
      // With A kept and B, then C, holding the same bytes, this makes "also" [B] and the next
      // branch makes it [B, C].
      kept["also"] = Json::array({path});
    } else if (kept["also"].is_array()) {
      kept["also"].push_back(path);
    }
  }
  return out;
}

}  // namespace

// 27 bytes are the 10-byte prefix, a '-' and 16 hex digits in either case, for example
// "Quillstone-0123456789abcdef". Anything else gives an empty scheme.
std::string backup_set_folder_scheme(std::string_view name) {
  if (name.size() != 27) return {};
  std::string prefix(name.substr(0, 11));
  if (prefix.back() != '-') return {};
  std::string scheme = discovery_scheme_of_prefix(std::string_view(prefix).substr(0, 10));
  if (scheme.empty()) return {};
  for (char c : name.substr(11))
    if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
  return scheme;
}

// The head and the hash come from one descriptor, so both describe the same file even if the path
// is replaced meanwhile. The size is the count of bytes hashed, not the one from the file's
// metadata.
Result<BackupFileDigest> backup_file_digest(const fs::path& path) {
  int fd;
  do {
    // O_NONBLOCK keeps the open from waiting for a writer if the path has become a pipe.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(os_error_text(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  BackupFileDigest out;
  ssize_t got;
  do {
    // pread leaves the file offset at 0, so the hash below still starts at the first byte. A plain
    // read would make it skip the first eight.
    got = ::pread(fd, out.head.data(), out.head.size(), 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return fail(os_error_text(errno));
  if (got < static_cast<ssize_t>(out.head.size())) std::fill(out.head.begin() + got, out.head.end(), 0);
  const StreamDigest d = sha256_of_stream(fd);
  if (d.error != 0) return fail(os_error_text(d.error));
  out.sha256 = hex_encode(std::string_view(reinterpret_cast<const char*>(d.digest.data()), d.digest.size()));
  out.size = d.count;
  return out;
}

void reject_candidate(Json& rejected, const std::string& path, const std::string& place, const std::string& why) {
  Json entry = Json::object();
  entry["path"] = path;
  entry["place"] = place;
  entry["why"] = why;
  rejected.push_back(std::move(entry));
}

Json scan_backup_candidates(const std::vector<Place>& places, const BackupFolderCheck& folder_check,
                            std::vector<Json> own_items) {
  Discovery discovery(folder_check);
  for (const auto& place : places) discovery.scan_place(place);
  std::vector<Json> all = std::move(own_items);
  for (auto& item : discovery.items) all.push_back(std::move(item));
  // Stable, and the caller's items were put in first: where the comparison finds two equal, the
  // caller's stays ahead and wins the merge.
  std::stable_sort(all.begin(), all.end(), compare_backup_candidates);
  Json out = Json::object();
  out["items"] = merge_candidates(std::move(all));
  out["rejected"] = std::move(discovery.rejected);
  return out;
}

}  // namespace qs::backup
