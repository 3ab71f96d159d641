#pragma once
// Whether the local node and IPFS daemon answer, where their programs are
// and whether this program started them; and the one-line health summary.
#include "base/json.h"

namespace qs::node {

// On Linux the programs come from their publishers: `make run` fetches
// them, and the README says how by hand.
inline constexpr std::string_view kNodeInstallText =
    "노드가 없습니다. 리눅스에서는 make run 이 노드를 받아 설치합니다. 손으로 설치하는 법은 README의 「Getting the "
    "node and IPFS」에 있습니다.";
inline constexpr std::string_view kIpfsInstallText =
    "IPFS 파일창고가 없습니다. 리눅스에서는 make run 이 IPFS를 받아 설치합니다. 손으로 설치하는 법은 README의 "
    "「Getting the node and IPFS」에 있습니다.";

// {node: {running, installed, path, ours, install, looked},
//  ipfs: {running, installed, path, ours, install}}. Never fails.
Json probe_services();

// The IPFS API answered POST /api/v0/id with 2xx within the limit.
bool ipfs_api_answers(std::chrono::milliseconds limit);

// {state, why, fix, node, behind, ipfs, phone, tunnel}.
Json service_health(bool phone_on, bool tunnel_on);

}  // namespace qs::node
