#pragma once
// Fetching the voice pack file by file: resumed from ".part" files, each
// file put in place only once its size and SHA-256 match the manifest,
// passing failures tried again, a cancel honoured, progress sent to the
// windows. And the four commands of the pack: its state, the download's
// start and cancel, and the pack's removal.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "base/json.h"
#include "base/record.h"
#include "voice/voice_pack.h"

namespace qs {
class Shell;
}

namespace qs::assistant {

// Called with the bytes of the current file, it hands the callback the
// count over the whole download: base (advanced by the downloader as each
// file is done) plus n, and the total.
class ProgressOffsetRelay {
 public:
  ProgressOffsetRelay(std::function<void(uint64_t, uint64_t)> progress, const uint64_t& base, const uint64_t& total)
      : progress_(std::move(progress)), base_(base), total_(total) {}
  void operator()(uint64_t n) const { progress_(base_ + n, total_); }

 private:
  std::function<void(uint64_t, uint64_t)> progress_;
  const uint64_t& base_;
  const uint64_t& total_;
};

// Stores every count; sends "tavik-voice-progress" at most once per
// interval, and always for the count that reaches the total.
class VoiceProgressReporter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  VoiceProgressReporter(Shell* shell, std::shared_ptr<VoiceDownloadProgress> progress,
                        std::chrono::milliseconds interval, Clock clock = {});
  void report(uint64_t done, uint64_t total);

 private:
  Shell* shell_;
  std::shared_ptr<VoiceDownloadProgress> progress_;
  std::chrono::milliseconds interval_;
  Clock clock_;
  std::chrono::steady_clock::time_point last_emit_;
};

// The whole download; ends by storing its final object, emptying the slot
// and sending "tavik-voice-done".
void voice_download_worker(Shell* shell, fs::path folder, VoiceManifest manifest,
                           std::shared_ptr<VoiceDownloadProgress> progress);

struct VoicePackStatus {
  bool installed = false;
  bool removable = false;
  bool downloading = false;
  uint64_t done = 0;
  uint64_t total = 0;
  Json last;
};
const RecordForm<VoicePackStatus>& record_form(Tag<VoicePackStatus>);

// The answers of the pack's commands (and the download's final object).
struct VoiceOk {
  bool ok = true;
};
struct VoiceIdle {
  bool ok = true;
  bool idle = true;
};
struct VoiceAlready {
  bool ok = true;
  bool already = true;
};
struct VoiceStarted {
  bool ok = true;
  bool started = true;
};
struct VoiceRefused {
  bool ok = false;
  std::string reason;
};
struct VoiceNoRoom {
  bool ok = false;
  std::string reason = "nospace";
  uint64_t need_mb = 0;
  uint64_t have_mb = 0;
};
const RecordForm<VoiceOk>& record_form(Tag<VoiceOk>);
const RecordForm<VoiceIdle>& record_form(Tag<VoiceIdle>);
const RecordForm<VoiceAlready>& record_form(Tag<VoiceAlready>);
const RecordForm<VoiceStarted>& record_form(Tag<VoiceStarted>);
const RecordForm<VoiceRefused>& record_form(Tag<VoiceRefused>);
const RecordForm<VoiceNoRoom>& record_form(Tag<VoiceNoRoom>);
using VoiceDownloadAnswer = std::variant<VoiceAlready, VoiceRefused, VoiceNoRoom, VoiceStarted>;
using VoiceCancelAnswer = std::variant<VoiceIdle, VoiceOk>;
using VoiceRemoveAnswer = std::variant<VoiceRefused, VoiceOk>;

VoicePackStatus tavik_voice_pack_status();
VoiceDownloadAnswer tavik_voice_download(Shell* shell);
VoiceCancelAnswer tavik_voice_cancel();
VoiceRemoveAnswer tavik_voice_remove();

}  // namespace qs::assistant
