#include "payout/payout_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>

#include "home/paths.h"

namespace qs::payout {

namespace {

std::string text_of(std::string_view t) { return std::string(t); }
Error unconfirmed() { return fail(text_of(kUnconfirmedPayoutText)); }

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A whole file descriptor that closes itself.
struct OwnedFd {
  int fd = -1;
  explicit OwnedFd(int f) : fd(f) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
  // Closes now; false when the close reported a failure.
  bool close_now() {
    const int f = fd;
    fd = -1;
    return ::close(f) == 0 || errno == EINTR;
  }
};

bool write_whole(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void flush_folder(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Creates `path` exclusively and writes `data` into it, flushed.
enum class CreateStep { Ok, Exists, CreateFailed, WriteFailed };
CreateStep create_exclusive(const fs::path& path, std::string_view data) {
  OwnedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.fd < 0) return errno == EEXIST ? CreateStep::Exists : CreateStep::CreateFailed;
  if (!write_whole(fd.fd, data) || ::fsync(fd.fd) != 0) return CreateStep::WriteFailed;
  if (!fd.close_now()) return CreateStep::WriteFailed;
  return CreateStep::Ok;
}

bool remove_file(const fs::path& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

fs::path pending_path_of(const fs::path& folder, std::string_view kind) {
  return folder / (std::string(kind) + ".pending");
}
fs::path done_path_of(const fs::path& folder, std::string_view kind, std::string_view id) {
  return folder / (std::string(kind) + "-" + std::string(id) + ".done");
}

// A done record that holds this body: its txid.
enum class DoneMatch { Missing, Matches, Differs, Unreadable };
struct DoneRead {
  DoneMatch match = DoneMatch::Missing;
  std::string txid;
};

bool done_record_well_formed(std::string_view content) {
  return content.size() >= 65 && content[64] == '\n' && payout_txid_valid(content.substr(0, 64));
}

DoneRead read_done(const fs::path& done_path, std::string_view body) {
  FileRead r = read_file(done_path);
  if (r.missing()) return {};
  if (!r.ok()) return {DoneMatch::Unreadable, {}};
  const std::string_view content = r.content;
  if (content.size() != body.size() + 65 || !done_record_well_formed(content) || content.substr(65) != body)
    return {DoneMatch::Differs, {}};
  return {DoneMatch::Matches, std::string(content.substr(0, 64))};
}

// The process-wide own-spend set.
struct OwnSpends {
  std::mutex mu;
  std::unordered_set<std::string> txids;
};
OwnSpends& own_spends() {
  static OwnSpends* set = new OwnSpends();
  return *set;
}

}  // namespace

bool payout_name_valid(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  for (char c : name) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool payout_txid_valid(std::string_view txid) {
  if (txid.size() != 64) return false;
  for (char c : txid)
    if (!is_hex_digit(c)) return false;
  return true;
}

fs::path payout_folder() { return app_home_dir() / "payouts"; }

std::string record_temp_name(const fs::path& path, long pid, unsigned long long nanos) {
  std::string name = path.filename().string();
  const std::string tail = "tmp-" + std::to_string(pid) + "-" + std::to_string(nanos);
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name + "." + tail;
  return name.substr(0, dot + 1) + tail;
}

Status write_record_atomic(const fs::path& path, std::string_view data) {
  const fs::path name = path.filename();
  if (path.empty() || name.empty() || name == "." || name == ".." || !path.has_parent_path())
    return fail(text_of(kSavePathText));
  const fs::path dir = path.parent_path();
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir, ec)) return fail(text_of(kSaveFolderText));
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return fail(text_of(kClockText));
  const auto nanos = static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
  const fs::path temp = dir / record_temp_name(path, static_cast<long>(::getpid()), nanos);
  switch (create_exclusive(temp, data)) {
    case CreateStep::Ok:
      break;
    case CreateStep::Exists:
    case CreateStep::CreateFailed:
      return fail(text_of(kTempCreateText));
    case CreateStep::WriteFailed:
      remove_file(temp);
      return fail(text_of(kRecordSaveText));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    remove_file(temp);
    return fail(text_of(kRecordReplaceText));
  }
  flush_folder(dir);
  return {};
}

Result<PayoutGuardHold> payout_guard_acquire(const fs::path& folder, std::string_view kind) {
  // The guard file stays for good: only the kernel lock on it decides, so a
  // holder that died frees it without anyone deleting a file another opened.
  auto lock = FileLock::try_lock(folder / (std::string(kind) + ".guard"));
  if (!lock) return unconfirmed();
  return PayoutGuardHold(std::move(*lock));
}

Result<PayoutBegin> payout_journal_begin(const fs::path& folder, std::string_view kind, std::string_view id,
                                         std::string_view body) {
  if (!payout_name_valid(kind) || !payout_name_valid(id)) return fail(text_of(kBadPayoutIdText));
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) return fail(text_of(kPayoutFolderText));
  auto guard = payout_guard_acquire(folder, kind);
  if (!guard) return std::move(guard).take_error();

  const fs::path done = done_path_of(folder, kind, id);
  const fs::path pending = pending_path_of(folder, kind);
  DoneRead first = read_done(done, body);
  if (first.match == DoneMatch::Matches) return PayoutBegin{std::nullopt, std::move(first.txid)};
  if (first.match == DoneMatch::Differs) return fail(text_of(kOtherContentText));

  std::string marker(id);
  marker += '\n';
  marker += body;
  switch (create_exclusive(pending, marker)) {
    case CreateStep::Ok:
      break;
    case CreateStep::Exists:
    case CreateStep::CreateFailed:
      return unconfirmed();
    case CreateStep::WriteFailed:
      return fail(text_of(kMarkerSaveText));
  }
  flush_folder(folder);

  // A finish of this very payout may have landed since the first look.
  DoneRead again = read_done(done, body);
  switch (again.match) {
    case DoneMatch::Missing:
      return PayoutBegin{PayoutGuard{pending, done, std::string(body)}, {}};
    case DoneMatch::Matches:
      if (!remove_file(pending)) return unconfirmed();
      return PayoutBegin{std::nullopt, std::move(again.txid)};
    case DoneMatch::Differs:
      return fail(text_of(kOtherContentText));
    case DoneMatch::Unreadable:
      break;
  }
  return unconfirmed();
}

Status payout_write_done(const PayoutGuard& guard, std::string_view txid) {
  if (!payout_txid_valid(txid)) return unconfirmed();
  std::string record(txid);
  record += '\n';
  record += guard.body;
  return write_record_atomic(guard.done_path, record);
}

Status payout_journal_finish(PayoutGuard&& guard, std::string_view txid) {
  Status written = payout_write_done(guard, txid);
  if (!written) return written;
  if (!remove_file(guard.pending_path)) return unconfirmed();
  return {};
}

Status payout_journal_abort(PayoutGuard&& guard) {
  if (!remove_file(guard.pending_path)) return unconfirmed();
  return {};
}

Status payout_journal_ack(const fs::path& folder, std::string_view kind, std::string_view id) {
  if (!payout_name_valid(kind) || !payout_name_valid(id)) return fail(text_of(kPayoutIdErrorText));
  auto guard = payout_guard_acquire(folder, kind);
  if (!guard) return std::move(guard).take_error();
  FileRead done = read_file(done_path_of(folder, kind, id));
  if (!done.ok() || !done_record_well_formed(done.content)) return unconfirmed();
  std::string expected(id);
  expected += '\n';
  expected.append(done.content, 65);
  const fs::path pending = pending_path_of(folder, kind);
  FileRead marker = read_file(pending);
  if (marker.missing()) return {};
  if (!marker.ok() || marker.content != expected) return unconfirmed();
  if (!remove_file(pending)) return unconfirmed();
  flush_folder(folder);
  return {};
}

Status payout_send_ack(std::string_view request_id) {
  return payout_journal_ack(payout_folder(), kSendKind, request_id);
}

Result<std::optional<std::string>> payout_done_lookup(const fs::path& folder, std::string_view kind,
                                                      std::string_view id, std::string_view body) {
  if (!payout_name_valid(kind) || !payout_name_valid(id)) return fail(text_of(kPayoutIdErrorText));
  DoneRead done = read_done(done_path_of(folder, kind, id), body);
  switch (done.match) {
    case DoneMatch::Missing:
      return std::optional<std::string>();
    case DoneMatch::Matches:
      return std::optional<std::string>(std::move(done.txid));
    case DoneMatch::Differs:
      return fail(text_of(kOtherContentLookupText));
    case DoneMatch::Unreadable:
      break;
  }
  return unconfirmed();
}

bool node_refused_outright(const NodeAnswer& failed) {
  // Only the node's own refusal (its error object, or the credentials
  // turned down) proves nothing was paid; every other failure kind may hide
  // a payment.
  return !failed.ok() && failed.kind() == ErrorKind::NodeRefused;
}

Result<std::string> payout_once(const PayoutCall& call) {
  auto begun = payout_journal_begin(call.folder, call.kind, call.id, call.body);
  if (!begun) return std::move(begun).take_error();
  if (begun->already_paid()) return std::move(begun->paid_txid);
  PayoutGuard guard = std::move(*begun->fresh);

  NodeAnswer answer = node_rpc_request(call.method, call.params);
  if (!answer.ok()) {
    if (node_refused_outright(answer)) {
      // Nothing was committed: free the kind. A marker that will not go
      // away blocks the kind like any other unsettled payout.
      Status aborted = payout_journal_abort(std::move(guard));
      if (!aborted) return std::move(aborted).take_error();
    }
    return Error{answer.kind(), std::move(answer.error)};
  }
  auto txid = call.txid_of(*answer.result);
  if (!txid) return std::move(txid).take_error();
  Status recorded = call.record == PayoutRecord::Finish ? payout_journal_finish(std::move(guard), *txid)
                                                        : payout_write_done(guard, *txid);
  if (!recorded) return std::move(recorded).take_error();
  note_own_spend_txid(*txid);
  return std::move(*txid);
}

void note_own_spend_txid(std::string_view txid) {
  if (txid.empty()) return;
  OwnSpends& set = own_spends();
  std::lock_guard lock(set.mu);
  set.txids.emplace(txid);
}

std::unordered_set<std::string> own_spend_txids() {
  OwnSpends& set = own_spends();
  std::lock_guard lock(set.mu);
  return set.txids;
}

}  // namespace qs::payout
