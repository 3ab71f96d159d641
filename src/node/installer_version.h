#pragma once
// The version a Windows installer package (PE32 or PE32+ executable)
// declares: the ProductVersion text of its version resource, checked
// against the resource's numeric product version. The reader trusts nothing
// in the file: every offset is checked before use and the tree it walks is
// bounded, so hostile input costs bounded work.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace qs::node {

inline constexpr std::string_view kInstallerFormatError = "윈도우 설치 파일 형식 오류";
inline constexpr std::string_view kInstallerNoVersion = "버전 정보 없음";
inline constexpr std::string_view kVersionBlockFormatError = "버전 정보 형식 오류";
inline constexpr std::string_view kInstallerVersionTextMismatch = "윈도우 설치 파일 버전 정보 불일치";
inline constexpr std::string_view kInstallerVersionFormatError = "윈도우 설치 파일 버전 형식 오류";
inline constexpr std::string_view kInstallerVersionNumberMismatch = "윈도우 설치 파일 버전 숫자 불일치";

// The whole file in memory -> its ProductVersion text, or one of the error
// texts above.
Result<std::string> pe_product_version(std::string_view file);

// --- the steps, exposed for their own checks ---

struct ResourceDirEntry {
  std::uint32_t id = 0;  // as stored (named entries carry bit 31)
  bool is_directory = false;
  std::uint32_t offset = 0;  // relative to the start of the resource data
};

// One directory level at `pos`; `running_total` counts the entries read
// for the whole file (at most 2,048; one level at most 512).
Result<std::vector<ResourceDirEntry>> read_resource_directory(std::string_view data, std::size_t pos,
                                                              std::size_t& running_total);

struct SectionSpan {
  std::uint32_t virtual_address = 0;
  std::uint32_t usable = 0;
  std::uint32_t file_offset = 0;
};
Result<std::size_t> rva_to_file_offset(const std::vector<SectionSpan>& sections, std::uint32_t rva,
                                       std::uint32_t size, std::size_t file_length);

struct VersionBlock {
  std::string key;
  std::size_t value_offset = 0;
  std::uint16_t value_length = 0;
  std::size_t end = 0;
  std::uint16_t type = 0;
};
Result<VersionBlock> read_version_block(std::string_view res, std::size_t start, std::size_t bound);

// One version resource -> its ProductVersion text or an error text.
Result<std::string> version_info_product_version(std::string_view res);

// Semantic Versioning 2.0.0, strictly: the three numbers (a number too large
// for 64 bits reads as the largest value), or nothing.
std::optional<std::array<std::uint64_t, 3>> semver_core(std::string_view text);

// Little-endian 16-bit units up to the first 0 unit.
std::vector<std::uint16_t> read_utf16z(std::string_view bytes);

}  // namespace qs::node
