/*
 * Matches each asset's file hash against the list of pinned CIDs and counts which files this node
 * holds. The counting is a pure function, link_report, and chain_ipfs_link feeds it live readings,
 * putting an empty list in place of one that failed.
 */
#include "ipfs/link_report.h"

#include <algorithm>

#include "base/record_describe.h"
#include "ipfs/daemon_client.h"
#include "ipfs/ipfs_config.h"

namespace qs::ipfs {

BOOST_DESCRIBE_STRUCT(LinkReport, (), (assets, with_file, kept, at_risk, at_risk_names, gc_period, meaning))
const RecordForm<LinkReport>& record_form(Tag<LinkReport>) {
  static const RecordForm<LinkReport> form = described_form<LinkReport>("LinkReport");
  return form;
}

LinkReport link_report(const std::vector<wallet::AssetEntry>& assets, const std::vector<std::string>& pins,
                       const std::optional<Json>& gc_period) {
  std::uint64_t with_file = 0, kept = 0;
  std::vector<std::string> names;
  for (const wallet::AssetEntry& a : assets) {
    if (!a.ipfs_hash) continue;
    ++with_file;
    // Hashes match as exact text, and two assets sharing a hash count twice. Names stop at eight
    // while the count goes on: with nine unpinned files, at_risk is 9 and at_risk_names holds 8.
    if (std::find(pins.begin(), pins.end(), *a.ipfs_hash) != pins.end())
      ++kept;
    else if (names.size() < 8)
      names.push_back(a.name);
  }
  return LinkReport{
      static_cast<std::uint64_t>(assets.size()),
      with_file,
      kept,
      with_file - kept,
      std::move(names),
      gc_period && gc_period->is_string() ? *gc_period : Json("알 수 없음"),
      "공개 장부는 '이 자산이 저 파일을 가리킨다'만 기록합니다. 파일 자체는 누군가 보관해야 남고, 보존하지 않은 것은 "
      "청소 때 이 컴퓨터에서 사라집니다."};
}

LinkReport chain_ipfs_link() {
  auto assets = wallet::list_my_assets();
  auto pins = ipfs_pinned_cids();
  const auto gc = ipfs_config_get("Datastore.GCPeriod");
  return link_report(assets ? *assets : std::vector<wallet::AssetEntry>{}, pins ? *pins : std::vector<std::string>{},
                     gc);
}

}  // namespace qs::ipfs
