#include "node/computer_survey.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "base/disk_space.h"
#include "base/files.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "home/node_conf_text.h"
#include "home/paths.h"
#include "node/boot.h"
#include "node/node_conf.h"
#include "runtime/runtime.h"

namespace qs::node {

namespace {

constexpr double kGiB = 1073741824.0;
constexpr std::uint64_t kDiskNeedGb = 40;

std::string trimmed_file(const fs::path& p) {
  return read_file(p, kSettingsMost)
      .match([](std::string_view text) { return std::string(trim_unicode_ws(text)); }, [] { return std::string(); },
             [](std::string_view) { return std::string(); });
}

// A folder, its "blocks" and its "chainstate", in whole GiB.
std::uint64_t chain_folder_size_gb(const fs::path& dir) {
  return (regular_files_bytes(dir) + regular_files_bytes(dir / "blocks") + regular_files_bytes(dir / "chainstate")) >> 30;
}

// Whole number, an exact half going to the even neighbour.
std::string whole_even(double v) { return std::to_string(static_cast<long long>(std::nearbyint(v))); }

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

}  // namespace

std::optional<std::uint64_t> read_unsigned_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const unsigned d = static_cast<unsigned>(c - '0');
    if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

std::optional<std::uint64_t> meminfo_kib(std::string_view meminfo, std::string_view key) {
  for (std::string_view line : conf_lines(meminfo)) {
    auto colon = line.find(':');
    if (colon == std::string_view::npos || line.substr(0, colon) != key) continue;
    std::string_view rest = trim_unicode_ws(line.substr(colon + 1));
    if (rest.size() >= 2 && rest.substr(rest.size() - 2) == "kB") rest = trim_unicode_ws(rest.substr(0, rest.size() - 2));
    return read_unsigned_decimal(rest);
  }
  return std::nullopt;
}

bool power_supply_is_battery(std::string_view type_text, std::string_view scope_text) {
  return trim_unicode_ws(type_text) == "Battery" && trim_unicode_ws(scope_text) != "Device";
}

bool conf_text_pruned(std::string_view conf_text) {
  for (std::string_view raw : conf_lines(conf_text)) {
    std::string_view t = trim_unicode_ws(raw);
    if (t.substr(0, 6) != "prune=") continue;
    auto n = read_unsigned_decimal(trim_unicode_ws(t.substr(6)));
    if (n && *n != 0) return true;
  }
  return false;
}

std::optional<std::uint64_t> total_memory_bytes() {
  using Kib = std::optional<std::uint64_t>;
  const Kib kib = read_file("/proc/meminfo", kSettingsMost)
                      .match([](std::string_view text) { return meminfo_kib(text, "MemTotal"); }, [] { return Kib(); },
                             [](std::string_view) { return Kib(); });
  if (!kib || *kib > std::numeric_limits<std::uint64_t>::max() / 1024) return std::nullopt;
  return *kib * 1024;
}

std::optional<std::uint64_t> total_memory_gb() {
  auto b = total_memory_bytes();
  if (!b) return std::nullopt;
  return *b >> 30;
}

std::optional<std::uint64_t> free_memory_kib() {
  using Kib = std::optional<std::uint64_t>;
  return read_file("/proc/meminfo", kSettingsMost)
      .match(
          [](std::string_view text) {
            // What programs can still get without swapping; older kernels lack it.
            if (auto a = meminfo_kib(text, "MemAvailable")) return a;
            return meminfo_kib(text, "MemFree");
          },
          [] { return Kib(); }, [](std::string_view) { return Kib(); });
}

std::optional<std::uint64_t> free_memory_mb() {
  auto k = free_memory_kib();
  if (!k) return std::nullopt;
  return *k / 1024;
}

std::uint64_t usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<std::uint64_t>(n);
  }
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<std::uint64_t>(n) : 0;
}

MachineFacts probe_machine() {
  MachineFacts f;
  f.model = trimmed_file("/sys/class/dmi/id/product_name");
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  f.cores = n > 0 ? static_cast<std::uint64_t>(n) : 0;
  f.memory_bytes = total_memory_bytes();
  std::error_code ec;
  for (fs::directory_iterator it("/sys/class/power_supply", ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    if (power_supply_is_battery(trimmed_file(it->path() / "type"), trimmed_file(it->path() / "scope"))) {
      f.battery = true;
      break;
    }
  }
  f.free_disk_bytes = drive_free_bytes(app_home_dir());
  return f;
}

BOOST_DESCRIBE_STRUCT(GpuInfo, (), (chipset, can_mine, why, apple_silicon))
const RecordForm<GpuInfo>& record_form(Tag<GpuInfo>) {
  static const RecordForm<GpuInfo> form = described_form<GpuInfo>("GpuInfo");
  return form;
}

BOOST_DESCRIBE_STRUCT(MachineSurvey, (), (model, cores, memory_gb, free_disk_gb, laptop, gpu))
const RecordForm<MachineSurvey>& record_form(Tag<MachineSurvey>) {
  using S = MachineSurvey;
  static const RecordForm<S> form = described_form<S>("MachineSurvey");
  return form;
}

BOOST_DESCRIBE_STRUCT(DiskUsage, (), (chain_gb, ipfs_gb, total_gb, pruned, reclaimable_gb))
const RecordForm<DiskUsage>& record_form(Tag<DiskUsage>) {
  using D = DiskUsage;
  static const RecordForm<D> form = described_form<D>("DiskUsage");
  return form;
}

BOOST_DESCRIBE_STRUCT(SeenMachine, (), (cores, memory_gb, free_gb))
const RecordForm<SeenMachine>& record_form(Tag<SeenMachine>) {
  static const RecordForm<SeenMachine> form = described_form<SeenMachine>("SeenMachine");
  return form;
}

BOOST_DESCRIBE_STRUCT(SuggestedSetup, (), (full_chain, mining, miner_threads, ipfs_gb))
const RecordForm<SuggestedSetup>& record_form(Tag<SuggestedSetup>) {
  using S = SuggestedSetup;
  static const RecordForm<S> form = described_form<S>("SuggestedSetup");
  return form;
}

BOOST_DESCRIBE_STRUCT(SetupSuggestion, (), (seen, suggest, why, must_do))
const RecordForm<SetupSuggestion>& record_form(Tag<SetupSuggestion>) {
  using S = SetupSuggestion;
  static const RecordForm<S> form = described_form<S>("SetupSuggestion");
  return form;
}

BOOST_DESCRIBE_STRUCT(SetupConf, (), (server, dbcache, maxconnections, maxmempool, prune))
const RecordForm<SetupConf>& record_form(Tag<SetupConf>) {
  using C = SetupConf;
  static const RecordForm<C> form = described_form<C>("SetupConf");
  return form;
}

BOOST_DESCRIBE_STRUCT(SetupAdvice, (),
                      (machine, shop_only, conf, ipfs_profile, reasons, disk_use_gb, disk_free_after, offer_mining,
                       mining_note, irreversible))
const RecordForm<SetupAdvice>& record_form(Tag<SetupAdvice>) {
  using A = SetupAdvice;
  static const RecordForm<A> form = described_form<A>("SetupAdvice");
  return form;
}

const RecordForm<DiskCheck>& record_form(Tag<DiskCheck>) {
  using D = DiskCheck;
  static const RecordForm<D> form{"DiskCheck",
                                  {{"known", &D::known},
                                   {"short", &D::short_of_space},
                                   {"free_gb", &D::free_gb, omit_absent},
                                   {"need_gb", &D::need_gb, omit_absent},
                                   {"message", &D::message, omit_absent}}};
  return form;
}

BOOST_DESCRIBE_STRUCT(SetupApplied, (), (conf_written, ipfs_applied, needs_node_restart, note))
const RecordForm<SetupApplied>& record_form(Tag<SetupApplied>) {
  using A = SetupApplied;
  static const RecordForm<A> form = described_form<A>("SetupApplied");
  return form;
}

GpuInfo detected_gpu_info() { return {"알 수 없음", true, "NVIDIA나 AMD 그래픽카드가 있으면 캘 수 있습니다.", false}; }

MachineSurvey machine_survey_from(const MachineFacts& facts) {
  const std::string model(trim_unicode_ws(facts.model));
  return MachineSurvey{model,
                       facts.cores == 0 ? std::uint64_t{4} : facts.cores,
                       facts.memory_bytes ? (*facts.memory_bytes >> 30) : std::uint64_t{8},
                       facts.free_disk_bytes ? (*facts.free_disk_bytes >> 30) : std::uint64_t{0},
                       facts.battery || contains(model, "MacBook") || contains(model, "Laptop"),
                       detected_gpu_info()};
}

MachineSurvey machine_survey() { return machine_survey_from(probe_machine()); }

std::uint64_t tree_size_bytes(const fs::path& dir) {
  std::error_code ec;
  std::uint64_t sum = 0;
  fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code e2;
    auto st = it->symlink_status(e2);
    if (e2 || !fs::is_regular_file(st)) continue;
    auto size = it->file_size(e2);
    if (!e2) sum += size;
  }
  return sum;
}

DiskUsage disk_usage_at(const fs::path& node_dir, const fs::path& ipfs_repo) {
  const fs::path net = node_network_dir(node_dir);
  const std::uint64_t chain = chain_folder_size_gb(net / "blocks") + chain_folder_size_gb(net / "chainstate");
  const std::uint64_t ipfs = tree_size_bytes(ipfs_repo) >> 30;
  const bool pruned = read_file(node_dir / "dorod.conf", kSettingsMost)
                          .match([](std::string_view text) { return conf_text_pruned(text); }, [] { return false; },
                                 [](std::string_view) { return false; });
  return DiskUsage{chain, ipfs, chain + ipfs, pruned, pruned || chain < 6 ? std::uint64_t{0} : chain - 6};
}

// The IPFS repository honours IPFS_PATH (boot.h).
DiskUsage disk_usage() { return disk_usage_at(node_data_dir(), fs::path(ipfs_repo_dir())); }

SetupSuggestion suggest_setup_from(std::uint64_t processors, std::optional<std::uint64_t> memory_bytes,
                                   std::optional<std::uint64_t> free_bytes) {
  const bool memory_known = memory_bytes.has_value();
  const bool free_known = free_bytes.has_value();
  const double memory = static_cast<double>(memory_bytes.value_or(0)) / kGiB;
  const double free = static_cast<double>(free_bytes.value_or(0)) / kGiB;
  std::uint64_t threads = processors / 2;
  if (threads == 0) threads = 1;
  const bool full_chain = !free_known || free > 68;

  std::vector<std::string> why;
  if (!free_known) {
    why.push_back("빈 공간을 읽지 못했습니다. 안전하게 전부 받는 쪽으로 두었습니다. 도중에 공간이 부족하면 알려 드립니다.");
  } else if (free > 68) {
    why.push_back("빈 공간이 " + whole_even(free) +
                  "GB 있어서, 공개 장부 전부를 이 컴퓨터에 두기로 했습니다. 그래야 남에게 묻지 않고 스스로 결제를 "
                  "확인합니다.");
  } else {
    why.push_back("빈 공간이 " + whole_even(free) +
                  "GB 뿐입니다. 전부 받으면 34GB 가 필요해서 도중에 꽉 찰 수 있습니다. 우선 가볍게 시작하고, 공간을 "
                  "비우신 뒤에 바꾸셔도 됩니다.");
  }
  if (processors != 0) {
    why.push_back("이 컴퓨터는 일꾼이 " + std::to_string(processors) + "명입니다. 그중 " + std::to_string(threads) +
                  "명만 쓰고 나머지는 계산대에 남겨 둡니다. 주문 화면이 느려지면 손님이 기다리게 되니까요.");
  }
  if (memory_known && memory < 8) {
    why.push_back("메모리가 " + whole_even(memory) +
                  "GB 라 넉넉하지 않습니다. 다른 프로그램을 함께 켜 두시면 느려질 수 있습니다.");
  }
  why.push_back(
      "채굴은 꺼 두었습니다. 전기를 많이 쓰고 컴퓨터가 느려져서, 장사하는 컴퓨터에는 권하지 않습니다. 나중에 고급 "
      "설정에서 켜실 수 있습니다.");

  SetupSuggestion out;
  if (processors != 0) out.seen.cores = processors;
  if (memory_known) out.seen.memory_gb = std::round(memory * 10) / 10;
  if (free_known) out.seen.free_gb = std::round(free);
  out.suggest.full_chain = full_chain;
  out.suggest.mining = false;
  if (processors != 0) out.suggest.miner_threads = threads;
  if (free_known) out.suggest.ipfs_gb = std::round(std::clamp(free * 0.1, 5.0, 50.0));
  out.why = std::move(why);
  out.must_do = {"가게 이름", "메뉴 한 가지", "돈 받을 주소"};
  return out;
}

SetupSuggestion suggest_setup() {
  fs::path data = node_data_dir();
  std::error_code ec;
  if (!fs::exists(data, ec)) data = home_dir();
  return suggest_setup_from(usable_processors(), total_memory_bytes(), drive_free_bytes(data));
}

SetupAdvice setup_advice_from(const Json& survey, bool shop_only) {
  auto member_u64 = [&](const char* k, std::uint64_t fallback) {
    auto it = survey.find(k);
    return it != survey.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : fallback;
  };
  auto laptop_it = survey.find("laptop");
  const bool laptop = laptop_it != survey.end() && laptop_it->is_boolean() && laptop_it->get<bool>();
  const std::uint64_t free = member_u64("free_disk_gb", 0);
  const std::uint64_t memory = member_u64("memory_gb", 8);
  const bool few_cores = member_u64("cores", 0) < 5;
  bool can_mine = false;
  if (auto g = survey.find("gpu"); g != survey.end() && g->is_object()) {
    auto c = g->find("can_mine");
    can_mine = c != g->end() && c->is_boolean() && c->get<bool>();
  }
  const bool dedicated = shop_only;
  const bool prune = free < 90 || !dedicated;
  const bool light = few_cores || !dedicated || laptop;

  SetupConf conf;
  conf.server = 1;
  conf.dbcache = memory < 8 ? 200 : memory < 16 ? 300 : (laptop || !dedicated) ? 450 : 600;
  conf.maxconnections = light ? 16 : 40;
  conf.maxmempool = (!dedicated || laptop) ? 100 : 300;
  if (prune) conf.prune = 5000;

  const std::uint64_t use = prune ? 6 : 47;
  std::string note;
  if (can_mine && laptop)
    note = "노트북이라 채굴은 권하지 않습니다. 기계가 느려지고 팬이 계속 돕니다.";
  else if (can_mine && !dedicated)
    note = "다른 일도 하는 컴퓨터라 채굴은 권하지 않습니다.";

  std::vector<std::string> reasons;
  if (prune) {
    if (dedicated)
      reasons.push_back("빈 공간이 " + std::to_string(free) +
                        " GB 뿐입니다. 장부 전체는 45 GB 이고 계속 늘어나서, 최근 것만 남깁니다.");
    else
      reasons.push_back("다른 일도 하는 컴퓨터라, 장부를 최근 것만 남깁니다. 약 5 GB 를 씁니다.");
    reasons.push_back("주문 받기·자동 발송·회원권·메시지는 그대로 됩니다. 지갑이 자기 거래를 따로 갖고 있어서입니다.");
    reasons.push_back("못 하게 되는 것은 하나입니다 — 12단어로 지갑을 되살릴 때 옛 거래를 찾지 못합니다.");
  } else {
    reasons.push_back("가게 전용이고 빈 공간이 " + std::to_string(free) + " GB 여유가 있어 장부를 전부 보관합니다.");
  }
  if (laptop) reasons.push_back("노트북이라 연결과 메모리를 낮췄습니다. 팬이 덜 돕니다.");

  return SetupAdvice{survey,
                     shop_only,
                     conf,
                     light ? "lowpower" : "default-networking",
                     std::move(reasons),
                     use,
                     free > use ? free - use : std::uint64_t{0},
                     dedicated && can_mine && !laptop,
                     note,
                     prune};
}

SetupAdvice setup_advice(bool shop_only) { return setup_advice_from(record_json(machine_survey()), shop_only); }

DiskCheck disk_check_from(std::optional<std::uint64_t> free_bytes) {
  if (!free_bytes) return DiskCheck{};
  const std::uint64_t gb = *free_bytes >> 30;
  DiskCheck c{.known = true, .short_of_space = gb < kDiskNeedGb, .free_gb = gb, .need_gb = kDiskNeedGb};
  if (gb < kDiskNeedGb)
    c.message = "남은 공간이 부족합니다(현재 " + std::to_string(gb) + "GB, 필요 약 " + std::to_string(kDiskNeedGb) + "GB)";
  return c;
}

DiskCheck disk_space_check() { return disk_check_from(drive_free_bytes(node_data_dir())); }

DiskCheck start_disk_check() {
  try {
    DiskCheck out = disk_check_from(std::nullopt);
    rt_spawn_blocking([&out] { out = disk_space_check(); }).get();
    return out;
  } catch (...) {
    return disk_check_from(std::nullopt);
  }
}

namespace {

std::mutex g_profile_step_mu;
// Never destroyed: a set-up on a runtime thread may still read it as the process ends.
std::function<Result<Json>(std::string_view)>& profile_step_slot() {
  static NeverDestroyed<std::function<Result<Json>(std::string_view)>> value;
  return *value;
}

}  // namespace

void set_ipfs_profile_step(std::function<Result<Json>(std::string_view)> step) {
  std::lock_guard lock(g_profile_step_mu);
  profile_step_slot() = std::move(step);
}

Result<SetupApplied> apply_setup_with(const Json& conf, std::string_view ipfs_profile,
                                      const std::function<Result<Json>(std::string_view)>& apply_profile) {
  // The advice names only some settings: the others (the indexes, upnp)
  // keep the values the file has now.
  Json values = conf_values_with(record_json(conf_read().values), conf);
  auto written = conf_write(values);
  if (!written) return std::move(written).take_error();
  const bool applied = apply_profile ? apply_profile(ipfs_profile).ok() : false;
  return SetupApplied{true, applied, true, "노드를 다시 켜야 적용됩니다. 영업 중이면 마감 뒤에 하세요."};
}

Result<SetupApplied> apply_setup(const Json& conf, std::string_view ipfs_profile) {
  std::function<Result<Json>(std::string_view)> step;
  {
    std::lock_guard lock(g_profile_step_mu);
    step = profile_step_slot();
  }
  return apply_setup_with(conf, ipfs_profile, step);
}

}  // namespace qs::node
