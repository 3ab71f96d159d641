/*
 * Starts the node, then IPFS if asked, and reports each as started or skipped with a reason. The
 * node part checks in a fixed order: restore in progress, already running, program present, data
 * folder lock; then it chooses the arguments from the marker files and index settings. After the
 * spawn it watches the child for an early end and reads what debug.log gained since the start, and
 * only a child that passes both is registered for a later stop. The helpers turn log and error
 * output into the text shown to the owner.
 */
#include "node/node_start.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "base/record_describe.h"
#include "base/text.h"
#include "home/node_conf_text.h"
#include "home/paths.h"
#include "node/node_conf.h"
#include "node/node_process.h"
#include "node/service_health.h"
#include "node_rpc/node_rpc.h"
#include "platform/process.h"

namespace qs::node {

namespace {

// Limits, in bytes, both the node's captured standard error and a single read of its log.
constexpr std::size_t kLogWindow = 65536;
constexpr std::string_view kRebuildNote =
    "자산 색인을 만드느라 처음부터 다시 훑습니다 — 몇 시간 걸립니다. 그동안 주문 확인이 멈춥니다.";
constexpr std::string_view kCatchUpNote =
    "따라잡는 중입니다. 처음이면 며칠 걸릴 수 있습니다 — 남은 시간은 「노드 → 동기화와 연결」에서 보입니다";

bool mentions_mnemonic(std::string_view s) { return to_lower_ascii(s).find("mnemonic") != std::string::npos; }

SkippedService skip(std::string_view what, std::string_view why) {
  return SkippedService{std::string(what), std::string(why)};
}

// A log that does not exist yet counts as 0, so after a first start the new log is read from its
// beginning.
std::uint64_t file_size_or_zero(const fs::path& p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

// The standard error kept for the reason may end inside a character; the
// cut-off bytes are dropped so that what is left stays readable text.
std::string_view without_cut_character(std::string_view s) {
  // Looks back for the lead byte of the last character and compares the length it announces with
  // the bytes present. Text ending in EC 9E: back 1 is a continuation byte, back 2 is a lead that
  // needs 3, and 3 > 2, so both bytes go. With the third byte there, need equals back and the text
  // stays whole.
  for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
    const auto c = static_cast<unsigned char>(s[s.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return need > back ? s.substr(0, s.size() - back) : s;
  }
  // Reached, among other cases, by a complete four-byte character, whose last three bytes are all
  // continuation bytes, and by empty text.
  return s;
}

// Waits up to `limit` on the supervision clock for the child to end, in short
// steps: a node that fails at once is reported at once, not after the wait.
bool ended_within(Child& child, std::chrono::milliseconds limit) {
  constexpr std::chrono::milliseconds kStep{50};
  // waited adds up the requested sleeps, not real time: a limit of 1500 ms makes 30 polls here,
  // and the last sleep is cut so that the sum never passes the limit.
  for (std::chrono::milliseconds waited{0}; waited < limit; waited += kStep) {
    if (child.try_wait()) return true;
    supervision_sleep(std::min(kStep, limit - waited));
  }
  // One more look after the last sleep; with a zero limit it is the only one.
  return child.try_wait().has_value();
}

}  // namespace

const RecordForm<StartedService>& record_form(Tag<StartedService>) {
  static const RecordForm<StartedService> form{"StartedService",
                                               {{"what", &StartedService::what},
                                                {"note", &StartedService::note},
                                                {"reindexing", &StartedService::reindexing, omit_absent}}};
  return form;
}

BOOST_DESCRIBE_STRUCT(SkippedService, (), (what, why))
const RecordForm<SkippedService>& record_form(Tag<SkippedService>) {
  static const RecordForm<SkippedService> form = described_form<SkippedService>("SkippedService");
  return form;
}

BOOST_DESCRIBE_STRUCT(StartReport, (), (started, skipped))
const RecordForm<StartReport>& record_form(Tag<StartReport>) {
  static const RecordForm<StartReport> form = described_form<StartReport>("StartReport");
  return form;
}

std::vector<std::string> node_start_args(const fs::path& datadir) {
  std::error_code ec;
  fs::path abs = fs::absolute(datadir, ec);
  if (ec) abs = datadir;
  return {"-datadir=" + path_text(abs), "-conf=" + path_text(abs / "dorod.conf"), "-server=1"};
}

bool first_block_file_small(const fs::path& datadir) {
  fs::path p = node_network_dir(datadir) / "blocks" / "blk00000.dat";
  std::error_code ec;
  auto st = fs::status(p, ec);
  // A missing file does not count as small: an empty data folder gives false, so this test asks
  // for no -reindex there.
  if (ec || !fs::is_regular_file(st)) return false;
  auto n = fs::file_size(p, ec);
  return !ec && n < 1000000;
}

std::optional<std::string> read_log_since(const fs::path& path, std::uint64_t offset) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  auto end = static_cast<std::uint64_t>(in.tellg());
  // A failed tellg gives -1, which the cast above turns into a huge number, so the stream is
  // tested before end is used.
  if (!in) return std::nullopt;
  // Nothing new, or a log now shorter than before, gives empty text; nullopt is kept for a file
  // that cannot be read.
  if (offset >= end) return std::string();
  in.seekg(static_cast<std::streamoff>(offset));
  if (!in) return std::nullopt;
  // The window starts at offset and does not follow the end of the file: with offset 1,000 and end
  // 100,000 it covers bytes 1,000 to 66,535, the earliest lines of this start.
  std::string buf(std::min<std::uint64_t>(end - offset, kLogWindow), '\0');
  in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
  buf.resize(static_cast<std::size_t>(in.gcount()));
  return utf8_replace_invalid(buf);
}

std::optional<std::string> node_lock_failure_text(std::string_view text) {
  std::string l = to_lower_unicode(text);
  if (l.find("cannot obtain a lock") != std::string::npos || l.find("probably already running") != std::string::npos)
    return std::string(kNodeLockText);
  return std::nullopt;
}

std::string node_start_failure_text(std::string_view text, bool mnemonic_past_text) {
  // Must stay the first test, because a later branch quotes the beginning of the node's output and
  // recovery words could be in it.
  if (mnemonic_past_text || mentions_mnemonic(text))
    return "노드가 켜지지 않았습니다. 복구 단어 설정 문제로 보입니다 — 내용은 보안을 위해 옮기지 않습니다.";
  if (auto lock = node_lock_failure_text(text)) return *lock;
  if (to_lower_unicode(text).find("-daemon is not supported") != std::string::npos)
    return "이 컴퓨터에서는 노드를 뒤로 돌릴 수 없습니다. 프로그램을 다시 받아 주세요.";
  if (node_says(text, NodeSaying::NeedsReindex)) return std::string(kNodeNeedsReindexText);
  if (!text.empty()) return "노드가 켜지지 않았습니다: " + std::string(utf8_prefix(text, 200));
  return "노드가 켜지자마자 멈췄습니다. 레이븐 코어가 켜져 있는지 확인해 주세요.";
}

std::unique_lock<std::mutex> hold_services_change() {
  // One mutex for the whole process, handed out locked; it is released when the caller's lock
  // object goes. It is not recursive, so a thread that holds it must not call this again.
  // start_services does not take it itself.
  static std::mutex mu;
  return std::unique_lock<std::mutex>(mu);
}

StartReport start_services(bool with_ipfs) {
  const SupervisionTimings t = supervision_timings();
  const ServiceProbe probe = probe_services();
  std::vector<StartedService> started;
  std::vector<SkippedService> skipped;

  // A lambda, so that each early return ends only the node part and the IPFS part below still
  // runs.
  [&] {
    if (auto note = words_restore_progress_note()) {
      skipped.push_back(skip("노드", *note));
      return;
    }
    if (probe.node.running) {
      skipped.push_back(skip("노드", kAlreadyOnText));
      return;
    }
    auto program = find_node_program("ravend");
    if (!program) {
      skipped.push_back(skip("노드", kNodeMissingText));
      return;
    }
    const fs::path datadir = node_data_dir();
    std::error_code ec;
    fs::create_directories(datadir, ec);
    // A node stopped a moment ago (the wallet's encryption stops it) still
    // holds the data folder until its process ends: wait for it, bounded,
    // rather than start one that refuses the folder.
    const SupervisionClock clock = supervision_clock();
    // With the default timings this looks every 250 ms for up to 30 s. When the time is up the
    // start goes ahead anyway, and a refusal by the node is then recognised from its output or
    // log.
    const auto given_up = clock.now() + t.lock_release_limit;
    while (node_folder_held(datadir) && clock.now() < given_up) supervision_sleep(t.stop_poll_step);

    const bool asset_on = conf_asset_index_on();
    const bool address_on = conf_address_index_on();
    // Needs the armed marker and at least one index that is switched on but not yet marked as
    // rebuilt. Armed, asset on and unmarked, address off gives true; once the asset marker is
    // written, the same settings give false.
    const bool rebuild = marker_exists(kMarkerReindexArmed) &&
                         ((asset_on && !marker_exists(kMarkerReindexedAsset)) ||
                          (address_on && !marker_exists(kMarkerReindexedAddress)));

    std::vector<std::string> args = node_start_args(datadir);
    const bool words = marker_exists(kMarkerWordsReindex);
    if (words) marker_remove(kMarkerWordsReindex);
    if (marker_exists(kMarkerChainstateHeal)) {
      marker_remove(kMarkerChainstateHeal);
      args.push_back("-reindex-chainstate");
    } else if (words || rebuild || ((asset_on || address_on) && first_block_file_small(datadir))) {
      args.push_back("-reindex");
    }
    // A node started on a folder with no wallet makes one there: the program's own.
    const bool makes_wallet = !has_wallet_dat(datadir);
    const fs::path log = node_network_dir(datadir) / "debug.log";
    // Taken before the spawn, so that a lock message left in the log by an earlier run is not
    // blamed on this one.
    const std::uint64_t offset = file_size_or_zero(log);
    // Keeps the node in the foreground: one that forked would end its first process at once, and
    // ended_within would take that for a failed start.
    args.push_back("-daemon=0");

    // Standard error is read by the process layer's reader to its end, so
    // the node never blocks on a full pipe; only the first part is kept.
    SpawnOptions opts;
    opts.out = ChildOutput::Null;
    opts.err = ChildOutput::Capture;
    opts.capture_limit = kLogWindow;
    opts.err_watch_word = "mnemonic";
    std::optional<std::string> failure;
    std::optional<Child> child;
    auto spawned = spawn_process(*program, args, opts);
    if (!spawned) spawned = spawn_process(*program, args, opts);  // the one retry of a failed start
    if (!spawned) {
      failure = spawned.message();
    } else {
      child = std::move(*spawned);
      if (ended_within(*child, t.early_exit_check)) {
        const std::string err = child->captured_err(std::chrono::milliseconds(2000));
        std::string_view kept = without_cut_character(err);
        // Output that is still not valid UTF-8 is dropped whole; the reason then comes from the
        // watch word or the general text.
        if (!utf8_valid(kept)) kept = {};
        failure = node_start_failure_text(trim_unicode_ws(kept), child->err_mentions_watch_word());
        child.reset();
      }
    }
    // Waits even when a failure is already known, since the log may name the lock, and that reason
    // replaces the earlier one.
    supervision_sleep(t.lock_check);
    if (auto since = read_log_since(log, offset)) {
      if (auto lock = node_lock_failure_text(*since)) {
        failure = *lock;
        child.reset();  // left running, not recorded
      }
    }
    if (failure) {
      skipped.push_back(skip("노드", *failure));
      return;
    }
    register_child("node", std::move(*child));
    // Uses the answer from before the spawn; by now the node may have written its wallet, and
    // asking again would say that one was there already.
    if (makes_wallet) remember_wallet_made_in(datadir);
    if (rebuild) {
      if (asset_on) (void)marker_write(kMarkerReindexedAsset);
      if (address_on) (void)marker_write(kMarkerReindexedAddress);
    }
    started.push_back(StartedService{"노드", std::string(rebuild ? kRebuildNote : kCatchUpNote), rebuild});
  }();

  // The IPFS daemon gets no early-exit check: a successful spawn is registered and reported at
  // once. Its reindexing value stays absent and is left out of the record.
  if (with_ipfs) {
    if (probe.ipfs.running) {
      skipped.push_back(skip("IPFS", kAlreadyOnText));
    } else if (auto program = find_node_program("ipfs"); !program) {
      skipped.push_back(skip("IPFS", kIpfsMissingText));
    } else {
      auto c = spawn_process(*program, {"daemon", "--migrate=true"}, SpawnOptions{});
      if (!c) {
        skipped.push_back(skip("IPFS", c.message()));
      } else {
        register_child("ipfs", std::move(*c));
        started.push_back(StartedService{"IPFS", "", std::nullopt});
      }
    }
  }

  return StartReport{std::move(started), std::move(skipped)};
}

}  // namespace qs::node
