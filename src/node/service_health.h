#pragma once
// Whether the local node and IPFS daemon answer, where their programs are
// and whether this program started them; and the one-line health summary.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/record.h"

namespace qs::node {

// The programs come from their publishers through the installer step the
// node screen offers (the one `make run` runs).
inline constexpr std::string_view kNodeInstallText =
    "노드가 없습니다. 「노드」 화면에서 「노드 프로그램 설치하기」를 누르면 받아 설치합니다.";
inline constexpr std::string_view kIpfsInstallText =
    "IPFS 파일창고가 없습니다. 「노드」 화면에서 「노드 프로그램 설치하기」를 누르면 받아 설치합니다.";

// Which case a node that could not be asked is in, as the owner reads it:
// running and not answering though this program's start of it has ended
// its wait, running and not yet answering (holding its data folder), not
// running though installed (the program found, or its log in the data
// folder), or not installed (kNodeInstallText).
inline constexpr std::string_view kNodeRunsSilentText = "노드에 닿지 못했습니다. 노드가 켜져 있지만 답하지 않습니다.";
inline constexpr std::string_view kNodeStartingText = "노드에 닿지 못했습니다. 노드가 아직 켜지는 중입니다.";
inline constexpr std::string_view kNodeNotStartedText = "노드에 닿지 못했습니다. 노드가 꺼져 있습니다.";
std::string node_away_case();

// One service: whether it answers, whether and where its program is found,
// whether this program started it, how to get its program, and for
// the node the places looked in.
struct ServiceFound {
  bool running = false;
  bool installed = false;
  std::optional<std::string> path;
  bool ours = false;
  std::string install;
  std::optional<std::vector<std::string>> looked;
};
const RecordForm<ServiceFound>& record_form(Tag<ServiceFound>);

struct ServiceProbe {
  ServiceFound node;
  ServiceFound ipfs;
};
const RecordForm<ServiceProbe>& record_form(Tag<ServiceProbe>);

// Never fails.
ServiceProbe probe_services();

// The IPFS API answered POST /api/v0/id with 2xx within the limit.
bool ipfs_api_answers(std::chrono::milliseconds limit);

// The one-line summary: a state word, why and the fix, and the facts. With
// the phone server on, a data folder that takes no file (a full disk, a
// read-only one) is said before the photos and the tunnel: no order can be
// kept.
struct ServiceHealth {
  std::string state;
  std::string why;
  std::string fix;
  bool node = false;
  std::int64_t behind = 0;
  bool ipfs = false;
  bool phone = false;
  bool tunnel = false;
};
const RecordForm<ServiceHealth>& record_form(Tag<ServiceHealth>);

ServiceHealth service_health(bool phone_on, bool tunnel_on);

}  // namespace qs::node
