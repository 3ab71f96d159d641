/*
 * Writes a wallet copy into a folder, either as it is or sealed with a key. Both ways digest the
 * source, check the free space, fill a hidden .part file, publish it by a rename that replaces
 * nothing, and read the result back. A published file that fails this last check is removed again.
 * The hooks supply the free space and run just before the rename and just after publishing.
 */
#include "backup/export_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include "backup/receipt_checks.h"
#include "base/files.h"
#include "base/text.h"
#include "keystore/locked_file.h"
#include "platform/held_files.h"

namespace qs::backup {

namespace {

constexpr std::string_view kWriteShortText = "파일을 끝까지 쓰지 못했어요. 빈 공간과 연결(USB)을 확인해 주세요.";
constexpr std::string_view kNotCommittedText = "파일을 저장소에 확정하지 못했어요.";

// Caps at the largest value instead of wrapping. With a = max - 3 and b = 5, a is above max - 5,
// so the result is max; a wrapped sum would be 1 and pass any space check.
std::uint64_t export_saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Repeats an open interrupted by a signal; for other failures errno is left for the caller. The
// mode matters only together with O_CREAT.
int export_open(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Advances past what was accepted, so short writes continue where they stopped. On false the file
// may hold part of the data, and the caller has to remove it.
bool export_write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

void export_remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// A temporary file created under the first free name of the attempts.
struct ReservedName {
  fs::path final_path;
  // Nothing removes this file by itself: each error path after the reservation closes the
  // descriptor and deletes the file by hand.
  fs::path temp_path;
  UniqueFd file;
};

Result<ReservedName> reserve_export_name(const fs::path& folder, std::string_view prefix, std::string_view stamp,
                                         std::string_view extension) {
  // The first attempt has no number. For stamp S the second gives "Quillstone-wallet-S-2.qswallet"
  // with the temporary name ".Quillstone-wallet-S-2.qswallet.part".
  for (int attempt = 1; attempt <= 100; ++attempt) {
    std::string base = std::string(prefix) + std::string(stamp);
    if (attempt > 1) base += "-" + std::to_string(attempt);
    const std::string final_name = base + "." + std::string(extension);
    ReservedName r{folder / final_name, folder / ("." + final_name + ".part"), UniqueFd()};
    struct stat st {};
    // lstat sees a dangling link too, so such a name is passed over.
    if (::lstat(r.final_path.c_str(), &st) == 0) continue;
    // O_EXCL makes creating the file the reservation itself. A .part file left by another run
    // gives EEXIST and moves on to the next number. Mode 0600 keeps the wallet data readable by
    // its owner only.
    const int fd = export_open(r.temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      if (errno == EACCES || errno == EPERM || errno == EROFS)
        return fail("이 폴더에 쓸 권한이 없어요. 다른 폴더를 고르거나 폴더 권한을 확인해 주세요.");
      return fail("이 폴더에 파일을 만들지 못했어요. 다른 폴더를 골라 주세요.");
    }
    r.file = UniqueFd(fd);
    return r;
  }
  return fail("같은 이름의 파일이 너무 많아요. 다른 폴더를 골라 주세요.");
}

// Flushes and closes the temporary file, then gives it the final name
// without ever replacing a file that appeared there. The temporary file is
// removed on failure.
Status publish_reserved(ReservedName& r, const ExportWriteHooks& hooks) {
  // The flush comes before the rename, so the final name is not given to data the storage has not
  // confirmed.
  if (auto synced = sync_fd(r.file.get()); !synced) {
    r.file.reset();
    export_remove_quietly(r.temp_path);
    return fail(std::string(kNotCommittedText));
  }
  r.file.reset();
  if (hooks.before_rename) hooks.before_rename(r.final_path);
  // Both names are resolved in one opened folder. If the final name was taken since the
  // reservation, the export fails here and does not try another number.
  const UniqueFd dir(export_open(r.final_path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid() || !rename_no_replace_at(dir.get(), r.temp_path.filename().string(), dir.get(),
                                            r.final_path.filename().string())) {
    export_remove_quietly(r.temp_path);
    return fail(std::string(kExportNameNotFinalText));
  }
  return {};
}

}  // namespace

Result<WalletFileDigest> file_digest(const fs::path& path) {
  // O_NONBLOCK keeps the open from hanging when the path is a pipe with no writer.
  const int fd = export_open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail("파일을 읽지 못했어요. 권한을 확인해 주세요.");
  const UniqueFd held(fd);
  const StreamDigest d = sha256_of_stream(fd);
  if (d.error != 0) return fail("파일을 끝까지 읽지 못했어요.");
  // The size is the number of bytes actually hashed, so size and digest describe the same read.
  return WalletFileDigest{d.count,
                          hex_encode(std::string_view(reinterpret_cast<const char*>(d.digest.data()), d.digest.size()))};
}

std::optional<std::string> wallet_file_kind(std::string_view head) {
  if (head.size() < 16) return std::nullopt;
  // The explicit length 16 includes the closing zero byte, which a plain literal would drop from
  // the comparison.
  if (head.substr(0, 16) == std::string_view("SQLite format 3\0", 16)) return "sqlite";
  const auto b = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(head[i])); };
  // Bytes 12 to 15 are joined with the lowest first: 62 31 05 00 gives 0x00053162. The second
  // constant is the same four bytes reversed, so files of either byte order match. The cast to
  // unsigned char prevents sign extension from spoiling the word.
  const std::uint32_t word = b(12) | (b(13) << 8) | (b(14) << 16) | (b(15) << 24);
  if (word == 0x00053162u || word == 0x62310500u) return "bdb";
  return std::nullopt;
}

bool looks_like_wallet_file(std::string_view head) { return wallet_file_kind(head).has_value(); }

// Returns an empty string on failure and possibly fewer than 16 bytes for a short file.
// wallet_file_kind rejects both by length, so callers need no separate error check.
std::string read_head16(const fs::path& path) {
  const int fd = export_open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  const UniqueFd held(fd);
  char buf[16];
  ssize_t n;
  do {
    n = ::read(fd, buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  return n <= 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}

Status export_space_check(std::uint64_t bytes, std::optional<std::uint64_t> free_bytes) {
  const std::uint64_t need = export_saturating_add(bytes, kExportSpaceMargin);
  // Unknown free space passes, leaving a full disk to be found by the write itself.
  if (!free_bytes || *free_bytes >= need) return {};
  constexpr std::uint64_t kMiB = 1024 * 1024;
  // The need is rounded up and the free space down: a need of exactly 10 MiB reads as 11 and 9.9
  // MiB free as 9. The message therefore cannot show equal numbers for a shortage.
  return fail("저장할 곳의 빈 공간이 모자라요. 필요한 공간은 약 " + std::to_string(need / kMiB + 1) +
              "MB, 남은 공간은 " + std::to_string(*free_bytes / kMiB) + "MB 예요.");
}

Result<CoreExport> write_core_wallet_copy(const fs::path& node_copy, const fs::path& folder, std::string_view stamp,
                                          const ExportWriteHooks& hooks) {
  // Size, kind and space are checked before a name is reserved, so a refused source leaves no file
  // in the folder.
  auto source = file_digest(node_copy);
  if (!source) return std::move(source).take_error();
  if (source->size == 0) return fail("노드가 만든 지갑 사본이 비어 있어요. 노드 상태를 확인한 뒤 다시 해 주세요.");
  const auto format = wallet_file_kind(read_head16(node_copy));
  if (!format) return fail("노드가 만든 사본이 지갑 파일처럼 보이지 않아요. 아무 파일도 만들지 않았어요.");
  if (auto space = export_space_check(source->size, hooks.free_bytes ? hooks.free_bytes(folder) : std::nullopt);
      !space)
    return std::move(space).take_error();
  auto reserved = reserve_export_name(folder, "wallet-for-ravencoin-core-", stamp, "dat");
  if (!reserved) return std::move(reserved).take_error();

  const UniqueFd in(export_open(node_copy.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!in.valid()) {
    reserved->file.reset();
    export_remove_quietly(reserved->temp_path);
    return fail("노드가 만든 사본을 읽지 못했어요.");
  }
  std::vector<char> block(kDigestBlock);
  // The source is read a second time here. If it changed since the first digest, the comparison
  // after publishing fails.
  while (true) {
    const ssize_t n = ::read(in.get(), block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) break;
    if (n < 0 || !export_write_all(reserved->file.get(), block.data(), static_cast<std::size_t>(n))) {
      reserved->file.reset();
      export_remove_quietly(reserved->temp_path);
      return fail(std::string(kWriteShortText));
    }
  }
  if (auto published = publish_reserved(*reserved, hooks); !published) return std::move(published).take_error();
  if (hooks.after_publish) hooks.after_publish(reserved->final_path);

  // Reads the file under its final name, after the after_publish hook, so anything that happened
  // up to then is covered. The kind must match as well as the size and digest.
  auto written = file_digest(reserved->final_path);
  if (!written || written->size != source->size || written->sha256 != source->sha256 ||
      wallet_file_kind(read_head16(reserved->final_path)) != format) {
    export_remove_quietly(reserved->final_path);
    return fail(
        "쓴 파일을 다시 읽었더니 내용이 달라요. 만든 파일은 지웠어요. 저장 장치를 확인한 뒤 다시 해 주세요.");
  }
  return CoreExport{reserved->final_path, source->size, *format};
}

namespace {

// The written sealed file read back and opened again with the key.
Status verify_sealed_export(const fs::path& final_path, const WalletFileDigest& sealed,
                            const WalletFileDigest& source, FixedView<32> key, const fs::path& work_dir) {
  auto written = file_digest(final_path);
  if (!written) return std::move(written).take_error();
  // Comparing the sealed bytes first separates a storage fault from a file that is intact but does
  // not open.
  if (written->size != sealed.size || written->sha256 != sealed.sha256)
    return fail("쓴 파일을 다시 읽었더니 내용이 달라요. 저장 장치에 문제가 있을 수 있어요.");
  const fs::path verify = work_dir / "verify.tmp";
  std::optional<WalletFileDigest> opened;
  if (keystore::read_locked_file(final_path, verify, key)) {
    if (auto d = file_digest(verify)) opened = *d;
  }
  // This file holds the unsealed wallet, so it is removed before any result is judged, whether or
  // not the opening succeeded.
  export_remove_quietly(verify);
  if (!opened) return fail("쓴 파일을 열쇠로 다시 풀어 보지 못했어요.");
  if (opened->size != source.size || opened->sha256 != source.sha256) return fail("쓴 파일을 풀었더니 원본과 달라요.");
  return {};
}

}  // namespace

Result<SealedExport> write_sealed_wallet_copy(const fs::path& node_copy, const fs::path& folder,
                                              FixedView<32> key, const fs::path& work_dir, std::string_view stamp,
                                              const ExportWriteHooks& hooks) {
  auto source = file_digest(node_copy);
  if (!source) return std::move(source).take_error();
  if (source->size == 0) return fail("지갑 사본이 비어 있어요. 노드 상태를 확인한 뒤 다시 해 주세요.");
  // Testing against half the maximum first keeps the doubling from wrapping; a larger size is
  // capped, and export_space_check caps its own sum too.
  const std::uint64_t doubled = source->size > std::numeric_limits<std::uint64_t>::max() / 2
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : source->size * 2;
  if (auto space = export_space_check(doubled, hooks.free_bytes ? hooks.free_bytes(folder) : std::nullopt); !space)
    return std::move(space).take_error();
  // Sealing happens in the work folder, so the destination gets nothing until the sealed copy is
  // complete.
  const fs::path sealed_tmp = work_dir / "sealed.tmp";
  if (auto locked = keystore::lock_file_with_backup_key(node_copy, sealed_tmp, key); !locked)
    return std::move(locked).take_error();
  using Text = std::optional<std::string>;
  // The sealed copy is held in memory whole, up to kLockedFileMost. A missing and an unreadable
  // file both come out as no value.
  const Text sealed_bytes = read_file(sealed_tmp, keystore::kLockedFileMost)
                                .match([](std::string bytes) { return Text(std::move(bytes)); }, [] { return Text(); },
                                       [](std::string) { return Text(); });
  if (!sealed_bytes) {
    export_remove_quietly(sealed_tmp);
    return fail("잠근 사본을 읽지 못했어요.");
  }
  // The digest must be taken before the temporary file is removed. It is what the published file
  // is compared with later.
  auto sealed = file_digest(sealed_tmp);
  export_remove_quietly(sealed_tmp);
  if (!sealed) return std::move(sealed).take_error();

  auto reserved = reserve_export_name(folder, "Quillstone-wallet-", stamp, "qswallet");
  if (!reserved) return std::move(reserved).take_error();
  if (!export_write_all(reserved->file.get(), sealed_bytes->data(), sealed_bytes->size())) {
    reserved->file.reset();
    export_remove_quietly(reserved->temp_path);
    return fail(std::string(kWriteShortText));
  }
  if (auto published = publish_reserved(*reserved, hooks); !published) return std::move(published).take_error();
  if (hooks.after_publish) hooks.after_publish(reserved->final_path);

  // The step's own message is kept and followed by the note that the file was removed, so the
  // removal has to come with it.
  if (auto verified = verify_sealed_export(reserved->final_path, *sealed, *source, key, work_dir); !verified) {
    export_remove_quietly(reserved->final_path);
    return fail(verified.message() + " 만든 파일은 지웠어요. 다시 해 주세요.");
  }
  // The size given is that of the sealed file, not of the wallet inside.
  return SealedExport{reserved->final_path, sealed->size};
}

}  // namespace qs::backup
