/*
 * Runs the voice pack download as a runtime task and answers the commands that start, cancel,
 * remove and describe it. The start command claims the running slot and spawns the worker, which
 * walks the manifest and makes one attempt object per try at a file. Received bytes go to the part
 * file, the running hash and then the progress relay, which feeds the stored count and the
 * windows' events. Commands and worker meet in three places: the shared progress object, the
 * running slot and the slot with the last outcome. The worker stores its outcome before it empties
 * the running slot, and readers take them in the opposite order.
 */
#include "voice/voice_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <system_error>
#include <thread>

#include "backup/shared_helpers.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/slot.h"
#include "base/text.h"
#include "crypto/hash.h"
#include "net/http_client.h"
#include "net/http_status.h"
#include "platform/shell.h"
#include "runtime/runtime.h"

namespace qs::assistant {

namespace {

// At most four redirects are followed on the way to a file.
constexpr std::size_t kVoiceRedirectLimit = 4;

// The running download's progress, while one runs; the last one's outcome.
using Running = std::optional<std::shared_ptr<VoiceDownloadProgress>>;
// Never destroyed: the download task may still read it as the process ends.
Slot<std::shared_ptr<VoiceDownloadProgress>>& running_download_slot() {
  static NeverDestroyed<Slot<std::shared_ptr<VoiceDownloadProgress>>> value;
  return *value;
}
// Never destroyed: the download task may still read it as the process ends.
Slot<Json>& last_download() {
  static NeverDestroyed<Slot<Json>> value;
  return *value;
}

// The value decides what happens next: network and mismatch are tried again, while cancelled,
// insecure and io end the whole download at once. nospace comes from the check before the first
// file, not from an attempt.
enum class VoiceFailure { none, nospace, cancelled, network, mismatch, insecure, io };

// These words reach the windows in the "reason" field, so changing one changes what they receive.
// The switch has no default label, which lets a compiler that checks enum coverage point at a new
// value without a word.
const char* reason_of(VoiceFailure f) {
  switch (f) {
    case VoiceFailure::nospace: return "nospace";
    case VoiceFailure::cancelled: return "cancelled";
    case VoiceFailure::network: return "network";
    case VoiceFailure::mismatch: return "mismatch";
    case VoiceFailure::insecure: return "insecure";
    case VoiceFailure::io: return "io";
    case VoiceFailure::none: break;
  }
  return "";
}

// Shifting by 20 turns bytes into whole mebibytes, rounded down: a need of 3000000 bytes is shown
// as 2.
VoiceNoRoom no_room(const VoiceNoSpace& space) { return {false, "nospace", space.need >> 20, space.have >> 20}; }

// Null when nothing runs. The caller gets its own share of the progress object, so it stays valid
// even if the worker empties the slot a moment later.
std::shared_ptr<VoiceDownloadProgress> running_download() { return running_download_slot().get().value_or(nullptr); }

// The address a redirect names, against the address that answered.
std::string redirect_target(const std::string& from, const std::string& location) {
  if (location.find("://") != std::string::npos) return location;
  const size_t scheme = from.find("://");
  if (scheme == std::string::npos) return location;
  // The search starts behind "://", so that the slashes of the scheme are not taken for the start
  // of the path.
  const size_t path = from.find('/', scheme + 3);
  const std::string origin = path == std::string::npos ? from : from.substr(0, path);
  if (location.starts_with("/")) return origin + location;
  const size_t last = from.rfind('/');
  return (last == std::string::npos || last < scheme + 3 ? origin + "/" : from.substr(0, last + 1)) + location;
}

// The error is dropped because a file that is not there is an ordinary case, and no caller acts on
// a failed removal.
void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// One try at one file: its ".part" resumed when the server continues it,
// written and hashed as it arrives, put in place when whole and right.
class FileAttempt {
 public:
  // Settings, file, target, progress and report are held by reference and must outlive the
  // attempt; the part path and the address are its own. An object serves one run, since the
  // failure and the counts are not reset.
  FileAttempt(const VoicePackSettings& settings, const VoiceFile& file, const fs::path& target, std::string url,
              VoiceDownloadProgress& progress, const std::function<void(uint64_t)>& report)
      : settings_(settings),
        file_(file),
        target_(target),
        part_(voice_part_path(target)),
        url_(std::move(url)),
        progress_(progress),
        report_(report) {}
  // Closes without deleting, so a part left by a lost connection can be resumed by the next try.
  ~FileAttempt() { close_part(); }

  VoiceFailure run() {
    // Returns before the part file is touched, so a part from an earlier try stays on disk.
    if (progress_.cancel.load()) return VoiceFailure::cancelled;
    std::error_code ec;
    have_ = fs::exists(part_, ec) ? fs::file_size(part_, ec) : 0;
    if (ec) have_ = 0;
    // A part longer than the file cannot be its beginning, so it is thrown away and the file
    // starts from zero.
    if (have_ > file_.size) {
      remove_quietly(part_);
      have_ = 0;
    }
    hash_ = std::make_unique<Sha256Stream>();
    if (have_ > 0) {
      std::unique_ptr<Sha256Stream> resumed;
      try {
        // The digest covers the file from its first byte, so the bytes already on disk must go
        // through the hash before new ones are added. Reading them can take a while, hence the
        // call through rt_run_blocking.
        resumed = rt_run_blocking([this] { return voice_part_hasher(part_); });
      } catch (...) {
        return VoiceFailure::io;
      }
      if (resumed) {
        hash_ = std::move(resumed);
      } else {
        // A part that cannot be read back cannot be continued, so the fresh hash stays and the
        // file is fetched whole.
        remove_quietly(part_);
        have_ = 0;
      }
    }
    const VoiceFailure sent = fetch();
    if (sent != VoiceFailure::none) return sent;
    return finish();
  }

 private:
  // Goes round once per redirect. The callbacks leave their findings in status, location, fd_ and
  // failure_, and the checks after http_send read them in a fixed order: the callbacks' own
  // failure, a cancel, a redirect, then the status.
  VoiceFailure fetch() {
    std::vector<std::string> followed;
    std::string url = url_;
    for (;;) {
      HttpRequest req;
      req.url = url;
      req.timeout = std::chrono::milliseconds(0);  // each wait for data has its own limit, below
      req.connect_timeout = std::chrono::seconds(20);
      req.ca_file = settings_.ca_file;
      req.max_body = file_.size + (1u << 20);  // an over-long body is cut by the size check first
      req.headers = {{"User-Agent", "Quillstone-Desktop"}};
      // With 1000 bytes on disk this asks for "bytes=1000-". It is sent again after each redirect,
      // because have_ does not change on the way.
      if (have_ > 0) req.headers.emplace_back("Range", "bytes=" + std::to_string(have_) + "-");
      std::optional<std::string> location;
      long status = 0;
      req.on_head = [&](const HttpResponse& head, std::optional<std::uint64_t>) {
        status = head.status;
        if (status >= 300 && status < 400) {
          // A redirect answers false here and skips open_for, so its body never reaches the part
          // file.
          location = head.header("location");
          return false;
        }
        return open_for(status);
      };
      req.on_data = [this](std::string_view bytes) { return take(bytes); };
      // Restarted for each request, so the wait for the response head is limited by chunk_wait as
      // well.
      last_bytes_ = std::chrono::steady_clock::now();
      req.keep_going = [this] {
        if (progress_.cancel.load()) return false;
        if (std::chrono::steady_clock::now() - last_bytes_ <= settings_.chunk_wait) return true;
        failure_ = VoiceFailure::network;  // no data within the wait
        return false;
      };
      const HttpResponse r = http_send(req);
      // Checked first because a callback that refuses also ends the transfer; the general result
      // would hide the reason it recorded.
      if (failure_ != VoiceFailure::none) return failure_;
      if (progress_.cancel.load()) return cancelled_in_transfer();
      if (status >= 300 && status < 400 && location) {
        // Resolved against the address that just answered, not the first one, so relative
        // locations work along a chain of redirects.
        const std::string target = redirect_target(url, *location);
        auto step =
            backup::https_only_redirect_rule(settings_.https_only_redirects, target, followed, kVoiceRedirectLimit);
        // No step means that the rule refuses the target, which ends the download; a stop counts
        // as a network failure and the file may be tried again.
        if (!step) return VoiceFailure::insecure;
        if (*step == backup::RedirectStep::stop) return VoiceFailure::network;
        followed.push_back(target);
        url = target;
        continue;
      }
      if (http_status_from_wire(status) == HttpStatus::range_not_satisfiable) {
        // A part that already has the full length leads here: for a file of 174 bytes,
        // "bytes=174-" starts past the end. With the part gone, the next try sends no Range and
        // begins at zero.
        remove_quietly(part_);
        return VoiceFailure::network;
      }
      if (fd_ < 0) return VoiceFailure::network;  // no head, or a status not taken
      if (!r.ok()) return VoiceFailure::network;  // the part so far stays for the next try
      return VoiceFailure::none;
    }
  }

  // Opens the part file to suit the status. A 200 carries the whole file even if a range was asked
  // for, so count, hash and file all restart at zero; a 206 is appended, and is accepted only if
  // there was something to continue. Any other status leaves fd_ at -1, which fetch reports as a
  // network failure.
  bool open_for(long status) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    if (http_status_from_wire(status) == HttpStatus::ok) {
      have_ = 0;
      hash_ = std::make_unique<Sha256Stream>();
      flags |= O_TRUNC;
    } else if (http_status_from_wire(status) == HttpStatus::partial_content && have_ > 0) {
      flags |= O_APPEND;
    } else {
      return false;
    }
    fd_ = ::open(part_.c_str(), flags, 0600);
    if (fd_ < 0) {
      failure_ = VoiceFailure::io;
      return false;
    }
    // Shows the resumed count, or the return to zero, before the first new byte arrives.
    report_(have_);
    return true;
  }

  // A false answer ends the transfer. A cancel records no failure here, because fetch looks at the
  // flag itself and then removes the part.
  bool take(std::string_view bytes) {
    if (progress_.cancel.load()) return false;
    last_bytes_ = std::chrono::steady_clock::now();
    // Tested before writing: one byte beyond the manifest's size already proves the content wrong,
    // so the part is not kept for resuming.
    if (have_ + bytes.size() > file_.size) {
      close_part();
      remove_quietly(part_);
      failure_ = VoiceFailure::mismatch;
      return false;
    }
    for (size_t off = 0; off < bytes.size();) {
      // write may take fewer bytes than offered, so the loop goes on from off. An interrupted call
      // is repeated; a result of zero counts as a failure, or the loop could turn forever.
      const ssize_t n = ::write(fd_, bytes.data() + off, bytes.size() - off);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failure_ = VoiceFailure::io;
        return false;
      }
      off += static_cast<size_t>(n);
    }
    // Count and hash move on only after the whole block is written, so neither runs ahead of the
    // file.
    have_ += bytes.size();
    hash_->update(ByteView(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    report_(have_);
    return true;
  }

  // Unlike a lost connection, a cancel in mid-transfer deletes the part, so a later download
  // starts this file at zero.
  VoiceFailure cancelled_in_transfer() {
    close_part();
    remove_quietly(part_);
    return VoiceFailure::cancelled;
  }

  // Needs an open part file, which fetch guarantees whenever it returns none.
  VoiceFailure finish() {
    // The data must be on disk before the rename; otherwise a crash could leave the final name on
    // incomplete content.
    if (::fsync(fd_) != 0) return VoiceFailure::io;
    close_part();
    const Hash256 digest = hash_->finish();
    const bool right = have_ == file_.size && hex_encode(std::string_view(reinterpret_cast<const char*>(digest.data()),
                                                                          digest.size())) == file_.sha256;
    if (!right) {
      remove_quietly(part_);
      return VoiceFailure::mismatch;
    }
    std::error_code ec;
    // The part lies in the same folder as the target, so the rename stays within one file system
    // and the final name never shows a half-written file.
    fs::rename(part_, target_, ec);
    return ec ? VoiceFailure::io : VoiceFailure::none;
  }

  // May be called repeatedly: -1 marks the file as closed, so the destructor does not close a
  // descriptor number that has since been reused.
  void close_part() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  const VoicePackSettings& settings_;
  const VoiceFile& file_;
  const fs::path& target_;
  const fs::path part_;
  const std::string url_;
  VoiceDownloadProgress& progress_;
  const std::function<void(uint64_t)>& report_;
  // Bytes of the file that are both in the part file and in hash_. It also gives the start of the
  // requested range.
  uint64_t have_ = 0;
  std::unique_ptr<Sha256Stream> hash_;
  int fd_ = -1;
  // Set by the callbacks, which can themselves answer only true or false.
  VoiceFailure failure_ = VoiceFailure::none;
  std::chrono::steady_clock::time_point last_bytes_;
};

// The space figures have meaning only together with nospace.
struct WorkerOutcome {
  VoiceFailure failure = VoiceFailure::none;
  VoiceNoSpace space;
};

WorkerOutcome download_pack(Shell* shell, const fs::path& folder, const VoiceManifest& manifest,
                            const std::shared_ptr<VoiceDownloadProgress>& progress) {
  const VoicePackSettings s = voice_pack_settings();
  VoiceProgressReporter reporter(shell, progress, s.progress_interval);
  // Covers the first address; the redirect rule in fetch covers the ones that follow.
  if (s.require_https && !s.base.starts_with("https://")) return {VoiceFailure::insecure, {}};
  // Checked again although the start command did so, since the free space may have changed before
  // the task began.
  if (auto space = check_voice_space(folder, manifest.files)) return {VoiceFailure::nospace, *space};
  const uint64_t total = voice_manifest_total(manifest);
  uint64_t base_done = 0;
  reporter.report(0, total);
  // The relay keeps references to base_done and total, so later additions to base_done take effect
  // without a new relay. With base_done at 15007, 100 bytes of the next file are reported as
  // 15107.
  const ProgressOffsetRelay relay([&reporter](uint64_t done, uint64_t all) { reporter.report(done, all); }, base_done,
                                  total);
  const std::function<void(uint64_t)> report = [&relay](uint64_t n) { relay(n); };
  std::string base = s.base;
  while (base.ends_with('/')) base.pop_back();
  for (const VoiceFile& file : manifest.files) {
    const fs::path target = folder / file.path;
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return {VoiceFailure::io, {}};
    if (voice_file_verified(target, file)) {
      // Reported before base_done grows, because the relay adds base_done itself; the other way
      // round the file would count twice.
      report(file.size);
      base_done += file.size;
      continue;
    }
    // Reached when the file is absent or has the wrong size or digest; a part file beside it is
    // left for resuming.
    remove_quietly(target);
    VoiceFailure last = VoiceFailure::none;
    // Three tries with a pause between them, so at most two pauses. Each try builds a new attempt,
    // which picks up whatever part the last one left.
    for (int attempt = 0; attempt < 3; ++attempt) {
      FileAttempt one(s, file, target, base + "/" + manifest.source_revision + "/" + file.path, *progress, report);
      last = one.run();
      if (last == VoiceFailure::none) break;
      if (last == VoiceFailure::cancelled || last == VoiceFailure::insecure || last == VoiceFailure::io)
        return {last, {}};
      if (attempt < 2) std::this_thread::sleep_for(std::chrono::milliseconds(s.retry_pause_ms));
    }
    if (last != VoiceFailure::none) return {last, {}};
    base_done += file.size;
  }
  // Every file of the manifest (the pack's rows for the built-in one) in
  // place at its size.
  for (const VoiceFile& file : manifest.files) {
    std::error_code ec;
    const fs::path p = folder / file.path;
    // Sizes are enough here, since each digest was compared before its file was accepted.
    if (!fs::is_regular_file(p, ec) || fs::file_size(p, ec) != file.size || ec) return {VoiceFailure::mismatch, {}};
  }
  return {};
}

// The "tavik-voice-progress" event's payload.
struct VoiceProgressEvent {
  uint64_t done = 0;
  uint64_t total = 0;
};
BOOST_DESCRIBE_STRUCT(VoiceProgressEvent, (), (done, total))
const RecordForm<VoiceProgressEvent>& record_form(Tag<VoiceProgressEvent>) {
  static const RecordForm<VoiceProgressEvent> form = described_form<VoiceProgressEvent>("VoiceProgressEvent");
  return form;
}

}  // namespace

// An empty clock selects the steady clock. last_emit_ is read from clock_, so clock_ must stay
// declared before it. As time counts from construction, the first counts are stored but not sent
// until the interval has passed, unless they reach the total.
VoiceProgressReporter::VoiceProgressReporter(Shell* shell, std::shared_ptr<VoiceDownloadProgress> progress,
                                             std::chrono::milliseconds interval, Clock clock)
    : shell_(shell),
      progress_(std::move(progress)),
      interval_(interval),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      last_emit_(clock_()) {}

void VoiceProgressReporter::report(uint64_t done, uint64_t total) {
  // Stored even when no event goes out, so the status command sees the newest count.
  progress_->done.exchange(done);
  const auto now = clock_();
  // With an interval of 100 ms, a count exactly 100 ms after the last event is held back and one
  // at 101 ms is sent.
  if (now - last_emit_ <= interval_ && done != total) return;
  last_emit_ = now;
  if (shell_) shell_->emit_all("tavik-voice-progress", record_json(VoiceProgressEvent{done, total}));
}

void voice_download_worker(Shell* shell, fs::path folder, VoiceManifest manifest,
                           std::shared_ptr<VoiceDownloadProgress> progress) {
  // Starts as io, so an exception out of download_pack is reported as that failure.
  WorkerOutcome outcome{VoiceFailure::io, {}};
  try {
    outcome = download_pack(shell, folder, manifest, progress);
  } catch (...) {
  }
  const Json final = outcome.failure == VoiceFailure::none ? record_json(VoiceOk{})
                     : outcome.failure == VoiceFailure::nospace
                         ? record_json(no_room(outcome.space))
                         : record_json(VoiceRefused{false, reason_of(outcome.failure)});
  // The order matters. A reader that finds the running slot empty can already read this outcome,
  // and a window that reacts to the event by starting again is not told "busy". An exception that
  // skipped the clear would leave every later start refused.
  last_download().put(final);
  running_download_slot().clear();
  if (shell) shell->emit_all("tavik-voice-done", final);
}

BOOST_DESCRIBE_STRUCT(VoicePackStatus, (), (installed, removable, downloading, done, total, last))
const RecordForm<VoicePackStatus>& record_form(Tag<VoicePackStatus>) {
  using S = VoicePackStatus;
  static const RecordForm<S> form = described_form<S>("VoicePackStatus");
  return form;
}

VoicePackStatus tavik_voice_pack_status() {
  VoicePackStatus out;
  out.installed = tavik_voice_search_dirs().has_value();
  // Taken once, so the flag and both counts describe the same download, and taken before the last
  // outcome is read.
  const auto running = running_download();
  auto manifest = load_voice_manifest();
  const uint64_t sum = manifest ? voice_manifest_total(*manifest) : 0;
  std::error_code ec;
  // A single entry is enough, so a folder with nothing but a part file can be removed too. An
  // empty folder yields the end iterator at once.
  out.removable = fs::exists(voice_pack_folder(), ec) && !ec &&
                  fs::directory_iterator(voice_pack_folder(), ec) != fs::directory_iterator();
  if (ec) out.removable = false;
  out.downloading = running != nullptr;
  out.done = running ? running->done.load() : 0;
  // When idle, the total is the manifest's sum, or 0 if the manifest does not load.
  out.total = running ? running->total : sum;
  out.last = last_download().get().value_or(Json());
  return out;
}

BOOST_DESCRIBE_STRUCT(VoiceOk, (), (ok))
const RecordForm<VoiceOk>& record_form(Tag<VoiceOk>) {
  static const RecordForm<VoiceOk> form = described_form<VoiceOk>("VoiceOk");
  return form;
}

// Cancelling with nothing running still counts as success; the extra field tells it from a cancel
// that was passed on.
BOOST_DESCRIBE_STRUCT(VoiceIdle, (), (ok, idle))
const RecordForm<VoiceIdle>& record_form(Tag<VoiceIdle>) {
  static const RecordForm<VoiceIdle> form = described_form<VoiceIdle>("VoiceIdle");
  return form;
}

BOOST_DESCRIBE_STRUCT(VoiceAlready, (), (ok, already))
const RecordForm<VoiceAlready>& record_form(Tag<VoiceAlready>) {
  static const RecordForm<VoiceAlready> form = described_form<VoiceAlready>("VoiceAlready");
  return form;
}

BOOST_DESCRIBE_STRUCT(VoiceStarted, (), (ok, started))
const RecordForm<VoiceStarted>& record_form(Tag<VoiceStarted>) {
  static const RecordForm<VoiceStarted> form = described_form<VoiceStarted>("VoiceStarted");
  return form;
}

// The reason is "manifest", "busy" or "io" from the commands themselves, or a word of reason_of
// from the worker.
BOOST_DESCRIBE_STRUCT(VoiceRefused, (), (ok, reason))
const RecordForm<VoiceRefused>& record_form(Tag<VoiceRefused>) {
  static const RecordForm<VoiceRefused> form = described_form<VoiceRefused>("VoiceRefused");
  return form;
}

// Written out by hand because the names sent, needMb and haveMb, differ from the member names.
const RecordForm<VoiceNoRoom>& record_form(Tag<VoiceNoRoom>) {
  static const RecordForm<VoiceNoRoom> form{"VoiceNoRoom",
                                            {{"ok", &VoiceNoRoom::ok},
                                             {"reason", &VoiceNoRoom::reason},
                                             {"needMb", &VoiceNoRoom::need_mb},
                                             {"haveMb", &VoiceNoRoom::have_mb}}};
  return form;
}

VoiceDownloadAnswer tavik_voice_download(Shell* shell) {
  if (tavik_voice_search_dirs()) return VoiceAlready{};
  auto manifest = load_voice_manifest();
  if (!manifest) return VoiceRefused{false, "manifest"};
  const fs::path folder = voice_pack_folder();
  auto progress = std::make_shared<VoiceDownloadProgress>();
  // Set before the object enters the slot, from where other threads can read it.
  progress->total = voice_manifest_total(*manifest);
  // The test for a running download and the claim happen inside one with call, so two starts at
  // once cannot both pass. The slot is filled last, so a refusal for lack of room leaves it empty.
  const std::optional<VoiceDownloadAnswer> refused =
      running_download_slot().with([&](Running& running) -> std::optional<VoiceDownloadAnswer> {
        if (running) return VoiceRefused{false, "busy"};
        if (auto space = check_voice_space(folder, manifest->files)) return no_room(*space);
        running = progress;
        return std::nullopt;
      });
  if (refused) return *refused;
  // Placed after the claim, so a refused start keeps the earlier outcome, and before the spawn, so
  // it cannot wipe the result of a worker that ends quickly.
  last_download().clear();
  // The task shares ownership of the progress object but holds the shell as a plain pointer, so
  // the shell must outlive it.
  rt_spawn([shell, folder, m = std::move(*manifest), progress]() mutable {
    voice_download_worker(shell, folder, std::move(m), progress);
  });
  return VoiceStarted{};
}

VoiceCancelAnswer tavik_voice_cancel() {
  const auto running = running_download();
  if (!running) return VoiceIdle{};
  // Only raises the flag. The attempt polls it at its start, during waits and with each block, so
  // this answer comes before the download has ended.
  running->cancel.store(true);
  return VoiceOk{};
}

VoiceRemoveAnswer tavik_voice_remove() {
  // No download starts while the folder goes.
  const std::optional<bool> removed = running_download_slot().with([](Running& running) -> std::optional<bool> {
    if (running) return std::nullopt;
    std::error_code ec;
    const fs::path folder = voice_pack_folder();
    // symlink_status looks at the entry itself, so a link whose target is gone still counts as
    // present and is removed. A folder that does not exist counts as removed.
    if (!fs::exists(fs::symlink_status(folder, ec))) return true;
    fs::remove_all(folder, ec);
    return !ec;
  });
  if (!removed) return VoiceRefused{false, "busy"};
  // Also cleared when the removal failed, because some files may already be gone; a busy answer
  // leaves the outcome alone.
  last_download().clear();
  if (!*removed) return VoiceRefused{false, "io"};
  return VoiceOk{};
}

}  // namespace qs::assistant
