#include "node/computer_readiness.h"

#include "base/record_describe.h"
#include "base/text.h"
#include "home/paths.h"
#include "node/autostart.h"
#include "node/node_dbcache.h"
#include "platform/process.h"
#include "runtime/runtime.h"

namespace qs::node {

namespace {

constexpr std::string_view kAvStep = "백신에서 빼기";
constexpr std::string_view kFirewallStep = "방화벽 열기";
// The node's peer port and the IPFS daemon's swarm port.
constexpr std::string_view kNodePort = "8767";
constexpr std::string_view kIpfsPort = "4001";

std::string manual_firewall_text() {
  return "방화벽 도구를 찾지 못했습니다. 방화벽을 쓰신다면 직접 여십시오 — 들어오는 연결에 TCP " + std::string(kNodePort) +
         "(노드)와 TCP " + std::string(kIpfsPort) + "(파일창고)를 허용합니다. 예: sudo ufw allow " +
         std::string(kNodePort) + "/tcp, sudo ufw allow " + std::string(kIpfsPort) + "/tcp";
}

HelperRun run_helper(const fs::path& program, const std::vector<std::string>& args) {
  RunOptions o;
  o.capture_err = true;
  o.capture_limit = 64 * 1024;
  auto r = run_collect(program, args, o);
  HelperRun h;
  if (!r) {
    h.error = r.message();
    return h;
  }
  h.code = r->status && r->status->exited ? r->status->code : -1;
  h.error = path_text(fs::path(r->err));
  return h;
}

}  // namespace

const RecordForm<PrepStep>& record_form(Tag<PrepStep>) {
  static const RecordForm<PrepStep> form{"PrepStep",
                                         {{"what", &PrepStep::what},
                                          {"ok", &PrepStep::ok},
                                          {"say", &PrepStep::say},
                                          {"howto", &PrepStep::howto, omit_absent}}};
  return form;
}

BOOST_DESCRIBE_STRUCT(PcPrepared, (), (step, failed, manual, folder))
const RecordForm<PcPrepared>& record_form(Tag<PcPrepared>) {
  static const RecordForm<PcPrepared> form = described_form<PcPrepared>("PcPrepared");
  return form;
}

PrepStep prep_step(std::string_view what, bool ok, std::string_view say) {
  return PrepStep{std::string(what), ok, std::string(say), std::nullopt};
}

std::optional<FirewallPlan> firewall_plan() {
  auto pkexec = find_in_path("pkexec");
  if (!pkexec) return std::nullopt;
  FirewallPlan plan;
  plan.pkexec = *pkexec;
  const std::string node_tcp = std::string(kNodePort) + "/tcp";
  const std::string ipfs_tcp = std::string(kIpfsPort) + "/tcp";
  for (const char* dir : {"/usr/sbin", "/sbin"}) {
    fs::path ufw = fs::path(dir) / "ufw";
    if (auto found = find_in_path(ufw.native())) {
      plan.runs.push_back({found->native(), "allow", "proto", "tcp", "from", "any", "to", "any", "port",
                           std::string(kNodePort) + "," + std::string(kIpfsPort)});
      return plan;
    }
  }
  auto fwc = find_in_path("firewall-cmd");
  if (!fwc) {
    for (const char* dir : {"/usr/bin", "/usr/sbin"})
      if (!fwc) fwc = find_in_path((fs::path(dir) / "firewall-cmd").native());
  }
  if (fwc) {
    plan.runs.push_back({fwc->native(), "--permanent", "--add-port=" + node_tcp, "--add-port=" + ipfs_tcp});
    plan.runs.push_back({fwc->native(), "--reload"});
    return plan;
  }
  return std::nullopt;
}

PrepStep firewall_step(const std::optional<FirewallPlan>& plan,
                   const std::function<HelperRun(const fs::path&, const std::vector<std::string>&)>& run) {
  if (!plan || plan->runs.empty()) return prep_step(kFirewallStep, false, manual_firewall_text());
  for (const auto& cmd : plan->runs) {
    HelperRun h = run(plan->pkexec, cmd);
    if (!h.code) return prep_step(kFirewallStep, false, h.error);
    // pkexec: 126 the owner dismissed the prompt, 127 not authorised.
    if (*h.code == 126 || *h.code == 127) return prep_step(kFirewallStep, false, "관리자 권한을 주지 않으셨습니다.");
    if (*h.code != 0) {
      std::string why(trim_unicode_ws(h.error));
      return prep_step(kFirewallStep, false, why.empty() ? "방화벽을 열지 못했습니다." : why);
    }
  }
  return prep_step(kFirewallStep, true, "다른 노드가 이 컴퓨터에 붙을 수 있습니다.");
}

std::vector<PrepStep> prep_av_firewall(std::string_view node_dir, std::string_view app_dir) {
  (void)node_dir;
  (void)app_dir;
  std::vector<PrepStep> steps;
  steps.push_back(prep_step(kAvStep, true, "이 컴퓨터에는 Windows Defender가 없어 검사에서 뺄 것이 없습니다."));
  steps.push_back(firewall_step(firewall_plan(), run_helper));
  return steps;
}

PcPrepared pc_prepare(bool boost) {
  const std::string node_text = path_text(node_data_dir());
  const std::string app_text = path_text(app_home_dir());

  std::vector<PrepStep> steps;
  try {
    rt_spawn_blocking([&] { steps = prep_av_firewall(node_text, app_text); }).get();
  } catch (...) {
    // A failed preparation run leaves no steps of its own.
    steps.clear();
  }
  for (auto& s : steps) {
    if (s.what == kAvStep && !s.ok)
      s.howto =
          "직접 하시려면 — ① 윈도우 시작 → 「Windows 보안」 열기 ② 「바이러스 및 위협 방지」 ③ 「바이러스 및 위협 방지 "
          "설정」 아래 「설정 관리」 ④ 아래로 내려 「제외」 → 「제외 추가 또는 제거」 ⑤ 「제외 추가」 → 「폴더」 ⑥ 이 폴더를 "
          "고릅니다: " +
          node_text;
  }

  if (boost) {
    auto applied = dbcache_apply_advice();
    if (!applied) {
      steps.push_back(prep_step("메모리 넉넉히 주기", false, applied.message()));
    } else {
      const std::string mb = std::to_string(applied->mb);
      std::string say;
      if (applied->free_mb)
        say = "이 컴퓨터 빈 메모리가 약 " + std::to_string(*applied->free_mb) + "MB 라서 " + mb +
              " MB 로 맞췄습니다. 노드를 껐다 켜야 적용됩니다.";
      else
        say = "빈 메모리를 못 읽어서 " + mb + " MB 로 맞췄습니다. 노드를 껐다 켜야 적용됩니다.";
      steps.push_back(prep_step("메모리 넉넉히 주기", true, say));
    }
  }

  if (autostart_registered()) {
    steps.push_back(prep_step("컴퓨터 켤 때 같이 켜기", true, "이미 켜져 있습니다."));
  } else {
    auto w = autostart_write(true);
    if (w && *w)
      steps.push_back(prep_step("컴퓨터 켤 때 같이 켜기", true, "이제 따로 실행 안 하셔도 됩니다 — 설정에서 끄실 수 있습니다."));
    else
      steps.push_back(prep_step("컴퓨터 켤 때 같이 켜기", false,
                                "이 컴퓨터에서는 못 켰습니다. 「노드 → 컴퓨터 준비」에서 다시 해 보십시오."));
  }

  std::uint64_t failed = 0;
  for (const auto& s : steps)
    if (!s.ok) ++failed;
  return PcPrepared{std::move(steps), failed,
                    "다른 회사 백신(nProtect·V3·알약)을 쓰시면 그건 저희가 못 만집니다. 그 프로그램에서 아래 폴더를 "
                    "검사 제외에 넣어 주십시오.",
                    node_text};
}

}  // namespace qs::node
