#include "node/boot.h"

#include <atomic>
#include <mutex>

#include "base/heap.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/slot.h"
#include "base/text.h"
#include "home/app_mode.h"
#include "home/paths.h"
#include "node/autostart.h"
#include "node/node_conf.h"
#include "node/node_process.h"
#include "node/node_start.h"
#include "platform/process.h"

namespace qs::node {

namespace {

std::mutex g_hooks_mu;
// Never destroyed: the boot step on a runtime thread may still read it as the process ends.
BootHooks& boot_hook_slot() {
  static NeverDestroyed<BootHooks> value;
  return *value;
}
// Never destroyed: the boot step on a runtime thread may still read it as the process ends.
Slot<BootReport>& boot_report_slot() {
  static NeverDestroyed<Slot<BootReport>> value;
  return *value;
}
std::atomic<bool> g_cancel{false};

// A setting is on only as the whole number 1.
bool setting_on(const Json& values, const char* key) {
  auto it = values.find(key);
  return it != values.end() && it->is_number_integer() && it->get<std::int64_t>() == 1;
}

bool has_chain() { return node_datadir_status().has_chain; }

BootHooks hooks() {
  std::lock_guard lk(g_hooks_mu);
  return boot_hook_slot();
}

}  // namespace

const RecordForm<MiningReadiness>& record_form(Tag<MiningReadiness>) {
  static const RecordForm<MiningReadiness> form{"MiningReadiness",
                                                {{"ready", &MiningReadiness::ready},
                                                 {"why", &MiningReadiness::why},
                                                 {"path", &MiningReadiness::path, omit_absent}}};
  return form;
}

BOOST_DESCRIBE_STRUCT(BootReport, (), (notes, started, skipped, mining))
const RecordForm<BootReport>& record_form(Tag<BootReport>) {
  static const RecordForm<BootReport> form = described_form<BootReport>("BootReport");
  return form;
}

BOOST_DESCRIBE_STRUCT(BootPending, (), (pending))
const RecordForm<BootPending>& record_form(Tag<BootPending>) {
  static const RecordForm<BootPending> form = described_form<BootPending>("BootPending");
  return form;
}

std::vector<std::string> node_conf_defaults(bool upnp_default) {
  std::error_code ec;
  fs::create_directories(node_data_dir(), ec);
  if (ec) return {};
  const Json values = record_json(conf_read().values);
  Json copy = values;
  std::vector<std::string> notes;
  if (!setting_on(values, "server")) {
    copy["server"] = 1;
    // Without the node program nothing is open yet: only its settings wait.
    notes.push_back(find_node_program("ravend") ? "노드에 말을 걸 수 있게 열었습니다"
                                                : "노드를 설치하면 말을 걸 수 있도록 설정해 두었습니다");
  }
  if (!has_chain()) {
    std::vector<std::string> labels;
    if (!setting_on(values, "assetindex")) {
      copy["assetindex"] = 1;
      labels.push_back("자산");
    }
    if (!setting_on(values, "addressindex")) {
      copy["addressindex"] = 1;
      labels.push_back("주소");
    }
    if (!labels.empty()) {
      (void)marker_write(kMarkerReindexedAsset);
      (void)marker_write(kMarkerReindexedAddress);
      std::string joined;
      for (const auto& l : labels) joined += (joined.empty() ? "" : "·") + l;
      notes.push_back(joined + " 색인을 처음부터 켰습니다 — 지금은 공짜입니다. 나중에 켜면 몇 시간 걸립니다.");
    }
  }
  // UPnP opens the router to the node: never in the wallet mode, whose card
  // promises nothing opened; the marker waits for another mode.
  if (upnp_default && !marker_exists("upnp-default-asked")) {
    (void)marker_write("upnp-default-asked");
    if (!values.contains("upnp")) {
      copy["upnp"] = 1;
      notes.push_back(
          "바깥 접속 자동 열기(UPnP)를 켰습니다 — 노드 현황 사이트에 이 노드가 잡히게 합니다. 설정에서 끄실 수 "
          "있습니다");
    }
  }
  if (notes.empty()) return notes;
  if (auto w = conf_write(copy); !w) return {"설정을 갖추지 못했습니다: " + w.message()};
  return notes;
}

std::string ipfs_repo_dir() {
  if (auto v = env_text("IPFS_PATH")) return *v;
  return path_text(home_dir() / ".ipfs");
}

bool ipfs_repo_ready() {
  std::error_code ec;
  return fs::exists(fs::path(ipfs_repo_dir()) / "config", ec);
}

Status ipfs_init() {
  auto program = find_node_program("ipfs");
  if (!program) return fail("IPFS 파일창고 프로그램이 없습니다");
  RunOptions opts;
  opts.capture_err = true;
  auto run = run_collect(*program, {"init", "--profile=lowpower"}, opts);
  if (!run) return std::move(run).take_error();
  if ((run->status && run->status->success()) || ipfs_repo_ready()) return {};
  std::string err(trim_unicode_ws(utf8_replace_invalid(run->err)));
  return fail(err.empty() ? "만들지 못했습니다" : err);
}

std::optional<std::string> open_outside_connection() {
  auto status = hooks().tunnel_status;
  if (!status) return std::nullopt;
  Json st = status();
  if (st["running"].is_boolean() && st["running"].get<bool>()) return std::nullopt;
  if (!(st["installed"].is_boolean() && st["installed"].get<bool>()))
    return "바깥 연결은 준비물이 아직 없습니다 — 「가게 → 휴대폰 주문 서버 → 바깥에서 접속」에서 받으실 수 있습니다";
  auto launch = hooks().launch_tunnel;
  if (!launch) return std::nullopt;
  auto r = launch(8790);
  if (!r) return "바깥 연결을 켜지 못했습니다: " + r.message();
  if (r->is_object())
    if (auto u = r->find("url"); u != r->end() && u->is_string())
      return "바깥 연결을 켰습니다 — 손님이 가게 밖에서도 들어옵니다 (" + u->get<std::string>() + ")";
  return std::nullopt;
}

MiningReadiness mining_readiness() {
  if (auto p = find_node_program("kawpowminer"))
    return MiningReadiness{true, "캐는 프로그램이 있습니다. 「채굴」에서 켜기만 하면 됩니다.", *p};
  return MiningReadiness{false,
                         "이 컴퓨터로는 못 캡니다 — 캐는 프로그램(kawpowminer)이 없습니다. 채굴은 그래픽카드가 있는 "
                         "따로 있는 기계에서 하고, 이 지갑 주소로 받으시면 됩니다.",
                         std::nullopt};
}

void set_boot_hooks(BootHooks h) {
  std::lock_guard lk(g_hooks_mu);
  boot_hook_slot() = std::move(h);
}

namespace {

// Reads the mode once a second until one is in effect; false when the step
// was cancelled first.
QS_HOT_IDLE bool wait_for_chosen_mode(const AppModeFiles& files) {
  while (!read_app_mode(files).chosen) {
    if (g_cancel.load()) return false;
    supervision_sleep(supervision_timings().mode_poll);
  }
  return true;
}

}  // namespace

void boot_step() {
  const AppModeFiles mode_files = app_mode_files();
  if (!read_app_mode(mode_files).chosen && !has_wallet_dat(node_data_dir()) && !has_chain()) {
    if (!wait_for_chosen_mode(mode_files)) return;
  }
  const bool wallet = in_wallet_mode();
  std::vector<std::string> notes = node_conf_defaults(!wallet);
  if (auto n = autostart_notice()) notes.push_back(*n);

  std::optional<std::string> ipfs_failure;
  if (!wallet && !ipfs_repo_ready() && find_node_program("ipfs")) {
    if (Status s = ipfs_init(); s)
      notes.push_back("IPFS 파일창고를 처음 준비했습니다");
    else
      ipfs_failure = "IPFS 파일창고를 준비하지 못했습니다: " + s.message();
  }
  StartReport answer;
  {
    // The program is ending: start nothing that its exit would no longer stop.
    auto hold = hold_services_change();
    if (g_cancel.load()) return;
    answer = start_services(!wallet);
  }
  if (!wallet)
    if (auto n = open_outside_connection()) notes.push_back(*n);

  if (ipfs_failure) answer.skipped.push_back(SkippedService{"IPFS", *ipfs_failure});
  boot_report_store(BootReport{std::move(notes), std::move(answer.started), std::move(answer.skipped),
                               mining_readiness()});
}

void boot_cancel() { g_cancel.store(true); }

void boot_report_store(BootReport report) { boot_report_slot().put(std::move(report)); }

BootAnswer boot_report() {
  if (auto report = boot_report_slot().get()) return std::move(*report);
  return BootPending{};
}

void boot_reset_for_tests() {
  boot_report_slot().clear();
  g_cancel.store(false);
}

}  // namespace qs::node
