#pragma once
// Whole-file reads and the program's one atomic writer.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/append_file.h"
#include "base/result.h"

namespace qs {

namespace fs = std::filesystem;

// The system's error text: the OS message, then " (os error N)".
std::string os_error_text(int err);
// A failure of the system's: that text, the number kept, and the kind
// callers act on (ENOENT NotFound, EEXIST AlreadyExists, else Failed).
Error os_error(int err);

// The save-failure text of a write refused because the file on disk exists
// but could not be read (it is never replaced by a record started empty).
inline constexpr std::string_view kUnreadableNotSaved =
    "파일을 읽지 못해 저장하지 않았습니다.";
// That refusal as a failure of its own kind.
inline Error unreadable_not_saved() { return fail(ErrorKind::UnreadableNotSaved, std::string(kUnreadableNotSaved)); }

// What a failed write left in the file it wrote.
enum class WriteLeft : std::uint8_t {
  Unchanged,   // nothing of the write reached the file: it is as it was
  CutBack,     // part of an append landed and was cut off again: as it was
  Fragment,    // part of an append stays, as it could not be cut off
  NotFlushed,  // the new content is in place, but its folder's flush failed
};
// A short text for the logs saying what was left.
std::string_view write_left_text(WriteLeft left);

struct WriteOptions {
  // Name of the temporary file in the target's folder where the file's own
  // description fixes one (".tmp", "json.tmp", ...). Empty: a unique
  // "<name>.tmp-<pid>-<nanos>". A stale file of a fixed name is removed first.
  std::string temp_name;
  // Keep the previous content as "<name>.bak" (copied before the rename),
  // read with a book's most (kBookMost, below).
  bool keep_backup = false;
  // Secret files: temporary created 0600, narrowed to 0600 on every rewrite.
  bool owner_only = false;
  // The file is new: a target already there (a link too) fails the write
  // with EEXIST (AlreadyExists) and is left as it is. The finished file is
  // moved in without replacing (renameat2's no-replace), so of two racing
  // creators one wins whole and the other fails.
  bool create_only = false;
  // A file other processes append to under a lock (base/append_file.h):
  // the new file is locked, without waiting, before it is filled and takes
  // the target's name, so the target is never without its lock; on success
  // it is handed over here open for reading and appending. A lock held
  // elsewhere fails the write with EAGAIN or EACCES.
  std::optional<LockedAppendFile>* keep_locked = nullptr;
};

// Temporary in the same folder created exclusively, written, fsynced, renamed
// over the target, folder fsynced; one writer at a time per target path.
// Failure text is the OS error (os_error_text); callers turn it into their
// own message, and write_left tells what the failure left. The folder must exist: it is never created here. A target
// that is a symbolic link is replaced by the new file (the link itself goes,
// the file it pointed to is left alone). Each write first removes the
// target's stale unique temporaries ("<name>.tmp-<pid>-<nanos>" and
// "<name>.bak.tmp-<pid>-<nanos>") whose writer is gone.
Status write_file_atomic(const fs::path& target, std::string_view content,
                         const WriteOptions& options = {});

// What a failure of write_file_atomic left: the target as it was, unless
// only the folder's flush after the rename failed.
WriteLeft write_left(const Error& failure);

enum class ReadKind { Ok, Missing, Unreadable };

// A whole-file read: its bytes, missing, or there but not read (why). A
// reader takes it apart with match, naming what each of the three outcomes
// becomes, so that no failed read passes for content or for a missing file.
class FileRead {
 public:
  // A missing file.
  FileRead() = default;
  static FileRead of_bytes(std::string bytes) { return FileRead(ReadKind::Ok, std::move(bytes), {}); }
  static FileRead unreadable_because(std::string why) { return FileRead(ReadKind::Unreadable, {}, std::move(why)); }

  bool ok() const { return kind_ == ReadKind::Ok; }
  bool missing() const { return kind_ == ReadKind::Missing; }
  bool unreadable() const { return kind_ == ReadKind::Unreadable; }

  // on_read(bytes), on_missing(), on_unreadable(why): the answer of the
  // one that fits, each answering the same type. A read held as a value
  // hands its texts over; one held const hands them as they are.
  template <class OnRead, class OnMissing, class OnUnreadable>
  auto match(OnRead&& on_read, OnMissing&& on_missing, OnUnreadable&& on_unreadable) && {
    return matched(std::move(*this), on_read, on_missing, on_unreadable);
  }
  template <class OnRead, class OnMissing, class OnUnreadable>
  auto match(OnRead&& on_read, OnMissing&& on_missing, OnUnreadable&& on_unreadable) const& {
    return matched(*this, on_read, on_missing, on_unreadable);
  }

 private:
  FileRead(ReadKind kind, std::string content, std::string error)
      : kind_(kind), content_(std::move(content)), error_(std::move(error)) {}

  template <class Self, class OnRead, class OnMissing, class OnUnreadable>
  static auto matched(Self&& self, OnRead& on_read, OnMissing& on_missing, OnUnreadable& on_unreadable) {
    using Text = decltype((std::forward<Self>(self).content_));
    using Answer = std::invoke_result_t<OnRead&, Text>;
    static_assert(std::is_same_v<Answer, std::invoke_result_t<OnMissing&>> &&
                      std::is_same_v<Answer, std::invoke_result_t<OnUnreadable&, Text>>,
                  "each outcome of a read answers the same type");
    switch (self.kind_) {
      case ReadKind::Ok: return on_read(std::forward<Self>(self).content_);
      case ReadKind::Unreadable: return on_unreadable(std::forward<Self>(self).error_);
      case ReadKind::Missing: break;
    }
    return on_missing();
  }

  ReadKind kind_ = ReadKind::Missing;
  std::string content_;  // when Ok
  std::string error_;    // when Unreadable: why
};

// The most a whole-file read takes, named where the file is read by what
// the file is. A file past it is unreadable (the reason says it is too
// large), kept as any unreadable file is: it is never read whole, and no
// buffer is sized from it.
struct ReadMost {
  std::uint64_t bytes = 0;
};
// What a person sets or the program notes down: settings, keys, tokens,
// markers and small states, and the system's own small files read here.
inline constexpr ReadMost kSettingsMost{std::uint64_t{1} << 20};
// A book that grows with the shop's use: its members, passes, orders,
// tickets and bookings, a ledger's month, the creation history.
inline constexpr ReadMost kBookMost{std::uint64_t{64} << 20};

// Missing (ENOENT/ENOTDIR) is told apart from a file that exists but
// cannot be read, one larger than `most` included.
FileRead read_file(const fs::path& path, ReadMost most);
// The reason of a read refused as larger than `most`.
std::string too_large_text(std::uint64_t size, ReadMost most);

// The file layer's open (close-on-exec, through interruptions): the
// descriptor, or -1 with errno. Every read and write here opens through it.
int open_file(const fs::path& path, int flags, unsigned mode = 0);
// Test hook: while set, an open of a path for which `fault` answers an errno
// fails with it, as in a process whose descriptors ran out (0: the open goes
// on). Null clears it.
using OpenFault = std::function<int(const fs::path& path)>;
void set_open_fault_for_tests(OpenFault fault);

// Moves an unreadable file aside as "<name>.bad" (or with the given suffix)
// and logs the move; returns the new path.
Result<fs::path> move_aside(const fs::path& path, std::string_view suffix = ".bad");
// The same move to a name of the caller's ("x.corrupt-<secs>.json"); where
// a file of that name is already kept, to the next free one
// (`rename_to_free_name`).
Result<fs::path> move_aside_to(const fs::path& path, const fs::path& aside);
// Moves `from` to `wanted`, or, where something is already there, to the
// first free name of "<wanted>-2", "-3", ... ("-<n>" before a ".json"
// ending): never over a file. Returns the name taken.
Result<fs::path> rename_to_free_name(const fs::path& from, const fs::path& wanted);

// Creates the folder (and parents) with mode 0700 and narrows an existing one.
Status ensure_owner_only_dir(const fs::path& dir);

// Bytes of the regular files lying directly in the folder; links,
// subfolders and entries that cannot be read count nothing. 0 for a folder
// that cannot be listed.
std::uint64_t regular_files_bytes(const fs::path& dir);

// Sets the process umask to 077 (before the first file is created).
void set_owner_only_umask();

// An advisory lock that the node's own locks see: open-file-description
// fcntl locks (F_OFD_SETLK), not flock. Released when destroyed.
class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Exclusive lock on the whole file without waiting; the file is created
  // (0600) when missing, a symbolic link at the last step is refused. Fails
  // with the OS error text; *held_elsewhere tells a lock held by another
  // holder apart from a file that could not be opened.
  static Result<FileLock> try_lock(const fs::path& path, bool* held_elsewhere = nullptr);
  // True when some process holds a lock on the file (the file is not created).
  static bool is_locked(const fs::path& path);

  bool held() const { return fd_ >= 0; }
  // The open file (for identity checks); -1 when not held.
  int fd() const { return fd_; }
  void release();

 private:
  int fd_ = -1;
};

}  // namespace qs
