#include "node/service_health.h"

#include <chrono>

#include "base/disk_space.h"
#include "base/files.h"
#include "base/record_describe.h"
#include "home/node_conf_text.h"
#include "home/paths.h"
#include "net/http_client.h"
#include "node/node_process.h"
#include "node_rpc/loopback_http.h"
#include "node_rpc/node_rpc.h"

namespace qs::node {

namespace {

bool has_name(const std::vector<std::string>& names, std::string_view n) {
  for (const auto& x : names)
    if (x == n) return true;
  return false;
}

// Below this much free space the till's records no longer fit.
constexpr std::uint64_t kDataFolderLeastFree = 1 << 20;

// Whether the program's data folder takes a file now: a small one written
// through the one writer and removed, and room left for the records. A full
// disk or a folder turned read-only refuses the till's records as it does
// this one.
bool data_folder_writable() {
  const fs::path folder = app_home_dir();
  if (const auto free = drive_free_bytes(folder); free && *free < kDataFolderLeastFree) return false;
  const fs::path probe = folder / ".write-check";
  if (!write_file_atomic(probe, "ok\n", {.temp_name = ".write-check.tmp"})) return false;
  std::error_code ec;
  fs::remove(probe, ec);
  return true;
}

}  // namespace

const RecordForm<ServiceFound>& record_form(Tag<ServiceFound>) {
  using F = ServiceFound;
  static const RecordForm<F> form{"ServiceFound",
                                  {{"running", &F::running},
                                   {"installed", &F::installed},
                                   {"path", &F::path},
                                   {"ours", &F::ours},
                                   {"install", &F::install},
                                   {"looked", &F::looked, omit_absent}}};
  return form;
}

BOOST_DESCRIBE_STRUCT(ServiceProbe, (), (node, ipfs))
const RecordForm<ServiceProbe>& record_form(Tag<ServiceProbe>) {
  static const RecordForm<ServiceProbe> form = described_form<ServiceProbe>("ServiceProbe");
  return form;
}

BOOST_DESCRIBE_STRUCT(ServiceHealth, (), (state, why, fix, node, behind, ipfs, phone, tunnel))
const RecordForm<ServiceHealth>& record_form(Tag<ServiceHealth>) {
  using H = ServiceHealth;
  static const RecordForm<H> form = described_form<H>("ServiceHealth");
  return form;
}

bool ipfs_api_answers(std::chrono::milliseconds limit) {
  const std::string root = ipfs_api_root();
  const HttpResponse r =
      loopback_port(root)
          ? loopback_request({.port = *loopback_port(root), .method = "POST", .path = "/api/v0/id", .limit = limit})
          : http_send({.method = "POST",
                       .url = root + "/api/v0/id",
                       .timeout = limit,
                       .connect_timeout = limit,
                       .idempotent = false});
  return r.ok() && r.status >= 200 && r.status <= 299;
}

std::string node_away_case() {
  // A node that holds its folder runs, wherever it was started from; one
  // that has kept its log there is installed though the search misses it.
  const fs::path datadir = node_data_dir();
  // Ours is on the list only once the start's own wait has passed: a node
  // that refuses its port after it is not starting any more.
  if (node_child_running()) return std::string(kNodeRunsSilentText);
  if (node_folder_held(datadir)) return std::string(kNodeStartingText);
  if (!find_node_program("ravend") && !fs::exists(node_network_dir(datadir) / "debug.log"))
    return std::string(kNodeInstallText);
  return std::string(kNodeNotStartedText);
}

ServiceProbe probe_services() {
  bool node_running = node_rpc("getblockchaininfo", Json::array()).ok();
  bool ipfs_running = ipfs_api_answers(std::chrono::seconds(4));
  std::vector<std::string> names = started_child_names();

  ServiceProbe out;
  out.node.running = node_running;
  out.node.installed = find_node_program("ravend").has_value();
  out.node.path = find_node_program("ravend");
  out.node.ours = has_name(names, "node");
  // How to get each program, found or not: the interface shows it while
  // one is missing.
  out.node.install = std::string(kNodeInstallText);
  out.node.looked = looked_places("ravend");

  out.ipfs.running = ipfs_running;
  out.ipfs.installed = find_node_program("ipfs").has_value();
  out.ipfs.path = find_node_program("ipfs");
  out.ipfs.ours = has_name(names, "ipfs");
  out.ipfs.install = std::string(kIpfsInstallText);
  return out;
}

ServiceHealth service_health(bool phone_on, bool tunnel_on) {
  auto chain = node_rpc("getblockchaininfo", Json::array());
  bool node_ok = chain.ok();
  std::int64_t behind = 0;
  if (node_ok && chain->is_object()) {
    const Json& c = *chain;
    auto num = [&](const char* k) -> std::optional<std::int64_t> {
      auto it = c.find(k);
      if (it == c.end() || !it->is_number_integer()) return std::nullopt;
      return it->get<std::int64_t>();
    };
    auto h = num("headers"), b = num("blocks");
    if (h && b && *h > *b) behind = *h - *b;
  }
  bool ipfs_ok = ipfs_api_answers(std::chrono::seconds(5));

  struct S {
    const char *state, *why, *fix;
  };
  S s;
  if (!node_ok)
    s = {"down", "노드가 꺼져 있습니다. 주문도 결제 확인도 안 됩니다.",
         "레이븐 노드를 다시 켜세요. 그동안 들어온 돈은 사라지지 않고, 켜면 전부 보입니다."};
  else if (behind >= 21)
    s = {"catching_up", "노드가 따라잡는 중입니다. 방금 들어온 결제가 아직 안 보일 수 있습니다.",
         "얼마나 걸리는지는 「노드 → 동기화와 연결」에서 남은 시간을 보실 수 있습니다. 처음이면 며칠 걸릴 수 "
         "있습니다 — 그동안에도 메뉴·QR·가게 정보는 쓰실 수 있습니다."};
  else if (!phone_on)
    s = {"no_orders", "폰 연결이 꺼져 있어 손님이 주문할 곳이 없습니다.", "「가게 → 휴대폰 주문 서버」에서 「서버 켜기」를 누르세요."};
  else if (!data_folder_writable())
    s = {"no_disk",
         "프로그램 자료 폴더에 저장할 수 없습니다(디스크가 꽉 찼거나 읽기 전용입니다). 새 주문을 받지 못합니다.",
         "디스크에서 필요 없는 파일을 지워 자리를 만들거나, 자료 폴더가 있는 디스크가 읽기 전용이 아닌지 확인하세요."};
  else if (!ipfs_ok)
    s = {"no_photos", "IPFS 파일창고가 꺼져 있습니다. 메뉴 사진이 손님에게 안 보입니다.",
         "IPFS 파일창고를 켜세요. 주문 자체는 됩니다."};
  else if (!tunnel_on)
    s = {"local_only", "매장 안에서만 주문할 수 있습니다.", "밖에서도 받으려면 바깥 주소를 켜세요."};
  else
    s = {"ok", "주문 받을 수 있습니다.", ""};

  return ServiceHealth{s.state, s.why, s.fix, node_ok, behind, ipfs_ok, phone_on, tunnel_on};
}

}  // namespace qs::node
