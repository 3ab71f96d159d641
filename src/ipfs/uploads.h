#pragma once
// Adding files to the local IPFS node, pinned, with version-0 CIDs: one
// file sent by the window, one dropped file read from disk, or a bundle of
// files with the asset's metadata document as one folder.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "ipfs/daemon_client.h"
#include "ipfs/upload_records.h"

namespace qs::ipfs {

Result<AddedFile> ipfs_add_file(const Incoming& file);
Result<AddedFile> ipfs_add_dropped(std::string_view path);
// The most of a dropped file added whole: it is held in memory while sent.
inline constexpr ReadMost kDroppedAddMost{std::uint64_t{512} << 20};
// The folder's CID and its files in the order sent.
struct BundleEntry {
  std::string name;
  std::uint64_t size = 0;
};
struct AddedBundle {
  std::string cid;
  std::vector<BundleEntry> files;
};
const RecordForm<BundleEntry>& record_form(Tag<BundleEntry>);
const RecordForm<AddedBundle>& record_form(Tag<AddedBundle>);
Result<AddedBundle> ipfs_add_bundle(const std::vector<Incoming>& files, const std::optional<Json>& metadata);

// A file's name inside a bundle's folder: "/" and "\" become "_".
std::string bundle_entry_name(std::string_view name);

inline constexpr std::string_view kNotDroppedText = "이 파일은 창에 떨어뜨린 것이 아닙니다.";
inline constexpr std::string_view kNothingToAddText = "올릴 파일이 없습니다";
inline constexpr std::string_view kNoFolderHashText = "IPFS 파일창고가 폴더 해시를 돌려주지 않았습니다";

}  // namespace qs::ipfs
