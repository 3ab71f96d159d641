#pragma once
// Whether the local node and IPFS daemon answer, where their programs are
// and whether this program started them; and the one-line health summary.
#include "base/json.h"

namespace qs::node {

inline constexpr std::string_view kNodeInstallText =
    "노드가 없습니다. Quillstone Desktop 을 다시 받아 설치하시면 같이 들어옵니다.";
inline constexpr std::string_view kIpfsInstallText =
    "IPFS 파일창고가 없습니다. Quillstone Desktop 을 다시 받아 설치하시면 같이 들어옵니다.";

// {node: {running, installed, path, ours, install, looked},
//  ipfs: {running, installed, path, ours, install}}. Never fails.
Json probe_services();

// The IPFS API answered POST /api/v0/id with 2xx within the limit.
bool ipfs_api_answers(std::chrono::milliseconds limit);

// {state, why, fix, node, behind, ipfs, phone, tunnel}.
Json service_health(bool phone_on, bool tunnel_on);

}  // namespace qs::node
