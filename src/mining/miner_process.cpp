#include "mining/miner_process.h"

#include <memory>
#include <system_error>

#include "base/clock.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/slot.h"
#include "base/text.h"
#include "home/paths.h"
#include "mining/mining_tables.h"
#include "platform/process.h"

namespace qs::mining {

namespace {

struct MinerRecord {
  std::string binary;
  int64_t since = 0;
  std::string last;
  uint64_t run = 0;  // which start this record belongs to
};

// The running miner and its record, each under its own lock; the record's
// is taken inside the miner's, never the other way round.
// Never destroyed: a mining command on a runtime thread may still read it as the process ends.
Slot<Child>& miner_child() {
  static NeverDestroyed<Slot<Child>> value;
  return *value;
}
uint64_t g_runs = 0;  // counted under the miner's lock
// Never destroyed: a mining command on a runtime thread may still read it as the process ends.
Slot<MinerRecord>& miner_record_slot() {
  static NeverDestroyed<Slot<MinerRecord>> value;
  return *value;
}

// Keeps the newest complete line of the miner's output in the record of its
// own run; stops at a line that is not UTF-8.
class MinerLineReader {
 public:
  explicit MinerLineReader(uint64_t run) : run_(run) {}
  void take(std::string_view chunk) {
    if (stopped_) return;
    pending_.append(chunk);
    size_t nl;
    while ((nl = pending_.find('\n')) != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      if (line.ends_with('\r')) line.pop_back();
      if (!utf8_valid(line)) {
        stopped_ = true;
        return;
      }
      miner_record_slot().with([&](std::optional<MinerRecord>& record) {
        if (record && record->run == run_) record->last = std::move(line);
      });
    }
    // A line that never ends is not kept whole.
    if (pending_.size() > 8192) pending_.erase(0, pending_.size() - 8192);
  }

 private:
  uint64_t run_;
  std::string pending_;
  bool stopped_ = false;
};

// Empties slot and record when the miner in the slot has ended.
void reap_ended_miner() {
  const bool ended = miner_child().with([](std::optional<Child>& miner) {
    if (!miner || !miner->try_wait()) return false;
    miner.reset();
    return true;
  });
  if (ended) miner_record_slot().clear();
}

// Starts the miner into the empty slot; the caller holds the slot's lock.
Result<MinerStarted> fill_miner_slot(std::optional<Child>& slot, const std::string& binary, const std::string& pool,
                                     const std::string& address, const std::string& worker, uint32_t power) {
  if (slot) return fail("이미 채굴 중입니다.");
  const std::string addr(trim_unicode_ws(address));
  if (addr.empty()) return fail("받을 주소가 없습니다. 주소 없이 캐면 그 몫은 아무에게도 가지 않습니다.");
  const std::string pool_text(trim_unicode_ws(pool));
  if (pool_text.empty()) return fail("풀 주소가 필요합니다.");
  const std::string name(trim_unicode_ws(binary));
  const auto program = find_miner_program(name);
  if (!program) return fail(name + " 을(를) 찾지 못했습니다. 내려받아 응용 프로그램이나 다운로드 폴더에 두세요.");

  const uint64_t run = ++g_runs;
  auto reader = std::make_shared<MinerLineReader>(run);
  SpawnOptions options;
  options.out = ChildOutput::Discard;
  options.err = ChildOutput::Null;
  options.on_out = [reader](std::string_view chunk) { reader->take(chunk); };
  miner_record_slot().put(
      MinerRecord{program->string(), std::max<int64_t>(0, now_unix()), std::string(kMinerStartingText), run});
  auto child = spawn_process(*program, miner_arguments(pool_text, addr, worker, power), options);
  if (!child) {
    miner_record_slot().clear();
    return fail("채굴기를 켜지 못했습니다: " + child.message());
  }
  slot = std::move(*child);
  return MinerStarted{true, program->string(), effective_power(power), "앱을 끄면 채굴도 함께 멈춥니다."};
}

}  // namespace

BOOST_DESCRIBE_STRUCT(MinerStarted, (), (running, binary, power, note))
const RecordForm<MinerStarted>& record_form(Tag<MinerStarted>) {
  static const RecordForm<MinerStarted> form = described_form<MinerStarted>("MinerStarted");
  return form;
}

const RecordForm<MinerState>& record_form(Tag<MinerState>) {
  static const RecordForm<MinerState> form{"MinerState",
                                           {{"running", &MinerState::running},
                                            {"since", &MinerState::since, omit_absent},
                                            {"minutes", &MinerState::minutes, omit_absent},
                                            {"binary", &MinerState::binary, omit_absent},
                                            {"last", &MinerState::last, omit_absent}}};
  return form;
}

BOOST_DESCRIBE_STRUCT(MinerStopped, (), (running, was_running))
const RecordForm<MinerStopped>& record_form(Tag<MinerStopped>) {
  static const RecordForm<MinerStopped> form = described_form<MinerStopped>("MinerStopped");
  return form;
}

std::optional<std::filesystem::path> find_miner_program(std::string_view name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (name.find('/') != std::string_view::npos) {
    if (fs::is_regular_file(fs::path(name), ec)) return fs::path(name);
    return std::nullopt;
  }
  const fs::path home = home_dir();
  for (const fs::path& folder :
       {fs::path("/opt/homebrew/bin"), fs::path("/usr/local/bin"), home / "Downloads", home / "Applications", home / "bin"}) {
    const fs::path candidate = folder / fs::path(name);
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return find_in_path(name);
}

std::vector<std::string> miner_arguments(const std::string& pool, const std::string& address,
                                         const std::string& worker, uint32_t power) {
  std::vector<std::string> args = {"-a", "kawpow", "-o", "stratum+tcp://" + pool, "-u",
                                   address + "." + miner_worker_name(worker), "-p", "x"};
  if (power < 100) {
    args.push_back("--pl");
    args.push_back(std::to_string(effective_power(power)));
  }
  return args;
}

Result<MinerStarted> start_miner(const std::string& binary, const std::string& pool, const std::string& address,
                                 const std::string& worker, uint32_t power) {
  reap_ended_miner();
  // One start at a time: the slot stays locked from the check to the fill.
  return miner_child().with(
      [&](std::optional<Child>& slot) { return fill_miner_slot(slot, binary, pool, address, worker, power); });
}

MinerState miner_running() {
  reap_ended_miner();
  if (!miner_child().holds()) return {};
  const std::optional<MinerRecord> record = miner_record_slot().get();
  if (!record) return {};
  const int64_t now = std::max<int64_t>(0, now_unix());
  return {true, record->since, (now - record->since) / 60, record->binary, record->last};
}

MinerStopped stop_miner() {
  MinerStopped out;
  out.was_running = miner_child().with([](std::optional<Child>& miner) {
    if (!miner) return false;
    miner->kill();
    miner->wait();
    miner.reset();
    return true;
  });
  miner_record_slot().clear();
  return out;
}

}  // namespace qs::mining
