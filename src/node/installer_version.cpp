#include "node/installer_version.h"

#include <array>
#include <limits>


namespace qs::node {

namespace {

constexpr std::size_t kMaxLfanew = 1048576;
constexpr std::size_t kMaxSections = 96;
constexpr std::size_t kMaxLevelEntries = 512;
constexpr std::size_t kMaxFileEntries = 2048;
constexpr std::size_t kMaxVersionResources = 16;
constexpr std::uint32_t kMaxVersionResourceSize = 65536;
constexpr std::size_t kMaxChildren = 64;
constexpr std::size_t kMaxKeyUnits = 63;
constexpr std::uint16_t kMaxProductVersionUnits = 128;
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr std::uint32_t kRtVersion = 16;

Error format_error() { return fail(std::string(kInstallerFormatError)); }
Error error_text(std::string_view t) { return fail(std::string(t)); }

// [offset, offset + size) inside the data, without overflow.
bool in_range(std::string_view data, std::size_t offset, std::size_t size) {
  return offset <= data.size() && size <= data.size() - offset;
}

Result<std::string_view> file_range(std::string_view data, std::size_t offset, std::size_t size) {
  if (!in_range(data, offset, size)) return format_error();
  return data.substr(offset, size);
}

Result<std::uint16_t> read_u16_le(std::string_view data, std::size_t offset) {
  if (!in_range(data, offset, 2)) return format_error();
  auto b = [&](std::size_t i) { return static_cast<std::uint16_t>(static_cast<unsigned char>(data[offset + i])); };
  return static_cast<std::uint16_t>(b(0) | (b(1) << 8));
}

Result<std::uint32_t> read_u32_le(std::string_view data, std::size_t offset) {
  if (!in_range(data, offset, 4)) return format_error();
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data[offset + static_cast<std::size_t>(i)]);
  return v;
}

std::size_t align4(std::size_t v) { return (v + 3) & ~std::size_t{3}; }

// UTF-16 units -> UTF-8; an unpaired surrogate fails.
std::optional<std::string> utf16_to_utf8(const std::vector<std::uint16_t>& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return std::nullopt;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return std::nullopt;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

bool is_ident_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

// Dot-separated identifiers; `numeric_no_zero` for pre-release rules.
bool valid_identifiers(std::string_view s, bool numeric_no_zero) {
  if (s.empty()) return false;
  while (true) {
    auto dot = s.find('.');
    std::string_view id = s.substr(0, dot);
    if (id.empty()) return false;
    for (char c : id)
      if (!is_ident_char(c)) return false;
    if (numeric_no_zero && all_digits(id) && id.size() > 1 && id[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    s.remove_prefix(dot + 1);
  }
}

}  // namespace

std::optional<std::array<std::uint64_t, 3>> semver_core(std::string_view text) {
  std::string_view core = text;
  std::string_view pre, build;
  bool has_pre = false, has_build = false;
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }
  if (has_pre && !valid_identifiers(pre, true)) return std::nullopt;
  if (has_build && !valid_identifiers(build, false)) return std::nullopt;
  std::array<std::uint64_t, 3> n{};
  for (int i = 0; i < 3; ++i) {
    auto dot = core.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    std::string_view part = core.substr(0, dot);
    if (!all_digits(part) || (part.size() > 1 && part[0] == '0')) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : part) {
      const unsigned d = static_cast<unsigned>(c - '0');
      v = v > (std::numeric_limits<std::uint64_t>::max() - d) / 10 ? std::numeric_limits<std::uint64_t>::max()
                                                                   : v * 10 + d;
    }
    n[static_cast<std::size_t>(i)] = v;
    if (dot != std::string_view::npos) core.remove_prefix(dot + 1);
  }
  return n;
}

Result<std::vector<ResourceDirEntry>> read_resource_directory(std::string_view data, std::size_t pos,
                                                              std::size_t& running_total) {
  if (!in_range(data, pos, 16)) return format_error();
  auto named = read_u16_le(data, pos + 12);
  auto ids = read_u16_le(data, pos + 14);
  if (!named || !ids) return format_error();
  const std::size_t count = std::size_t{*named} + *ids;
  if (count > kMaxLevelEntries) return format_error();
  running_total += count;
  if (running_total > kMaxFileEntries) return format_error();
  std::vector<ResourceDirEntry> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = pos + 16 + 8 * i;
    auto id = read_u32_le(data, at);
    auto word = read_u32_le(data, at + 4);
    if (!id || !word) return format_error();
    out.push_back({*id, (*word & 0x80000000u) != 0, *word & 0x7FFFFFFFu});
  }
  return out;
}

Result<std::size_t> rva_to_file_offset(const std::vector<SectionSpan>& sections, std::uint32_t rva,
                                       std::uint32_t size, std::size_t file_length) {
  for (const SectionSpan& s : sections) {
    if (s.virtual_address > rva) continue;
    const std::uint32_t delta = rva - s.virtual_address;
    if (delta > std::numeric_limits<std::uint32_t>::max() - size) return format_error();
    if (delta + size > s.usable) continue;
    const std::uint64_t offset = std::uint64_t{s.file_offset} + delta;
    if (offset + size > file_length) return format_error();
    return static_cast<std::size_t>(offset);
  }
  return format_error();
}

Result<VersionBlock> read_version_block(std::string_view res, std::size_t start, std::size_t bound) {
  if (bound > res.size() || !in_range(res, start, 6)) return format_error();
  const std::uint16_t length = *read_u16_le(res, start);
  if (length < 8 || start + length > bound) return format_error();
  VersionBlock b;
  b.value_length = *read_u16_le(res, start + 2);
  b.type = *read_u16_le(res, start + 4);
  b.end = start + length;
  std::vector<std::uint16_t> key;
  std::size_t pos = start + 6;
  for (;;) {
    if (pos + 2 > b.end) return format_error();
    const std::uint16_t unit = *read_u16_le(res, pos);
    pos += 2;
    if (unit == 0) break;
    if (key.size() == kMaxKeyUnits) return format_error();
    key.push_back(unit);
  }
  auto text = utf16_to_utf8(key);
  if (!text) return format_error();
  b.key = std::move(*text);
  b.value_offset = align4(pos);
  return b;
}

Result<std::string> version_info_product_version(std::string_view res) {
  auto root = read_version_block(res, 0, res.size());
  if (!root) return format_error();
  if (root->key != "VS_VERSION_INFO" || root->value_length != 52) return error_text(kVersionBlockFormatError);
  if (!in_range(res, root->value_offset, 52)) return format_error();
  if (root->value_offset + 52 > root->end) return error_text(kVersionBlockFormatError);
  if (*read_u32_le(res, root->value_offset) != kFixedInfoSignature) return error_text(kVersionBlockFormatError);
  const std::uint32_t ms = *read_u32_le(res, root->value_offset + 16);
  const std::uint32_t ls = *read_u32_le(res, root->value_offset + 20);
  const std::array<std::uint64_t, 3> fixed = {ms >> 16, ms & 0xFFFF, ls >> 16};

  std::optional<std::string> found;
  // Walks the children of one block, calling `each` on every child.
  auto walk = [&](std::size_t from, std::size_t end, auto&& each) -> Status {
    std::size_t count = 0;
    for (std::size_t pos = from; pos < end;) {
      auto child = read_version_block(res, pos, end);
      if (!child) return format_error();
      if (++count > kMaxChildren) return format_error();
      if (Status s = each(*child); !s) return s;
      pos = align4(child->end);
    }
    return {};
  };
  auto on_string = [&](const VersionBlock& s) -> Status {
    if (s.key != "ProductVersion") return {};
    if (s.type != 1 || s.value_length < 1 || s.value_length > kMaxProductVersionUnits) return format_error();
    const std::size_t bytes = std::size_t{2} * s.value_length;
    if (!in_range(res, s.value_offset, bytes) || s.value_offset + bytes > s.end) return format_error();
    auto text = utf16_to_utf8(read_utf16z(res.substr(s.value_offset, bytes)));
    if (!text) return format_error();
    if (found && *found != *text) return error_text(kInstallerVersionTextMismatch);
    found = std::move(*text);
    return {};
  };
  auto on_table = [&](const VersionBlock& t) -> Status { return walk(t.value_offset, t.end, on_string); };
  auto on_root_child = [&](const VersionBlock& c) -> Status {
    if (c.key != "StringFileInfo") return {};
    return walk(c.value_offset, c.end, on_table);
  };
  if (Status s = walk(align4(root->value_offset + 52), root->end, on_root_child); !s) return std::move(s).take_error();

  if (!found) return error_text(kInstallerNoVersion);
  auto numbers = semver_core(*found);
  if (!numbers) return error_text(kInstallerVersionFormatError);
  if (*numbers != fixed) return error_text(kInstallerVersionNumberMismatch);
  return *found;
}

Result<std::string> pe_product_version(std::string_view file) {
  const std::size_t len = file.size();
  if (len < 64 || file[0] != 'M' || file[1] != 'Z') return format_error();
  const std::uint32_t e = *read_u32_le(file, 60);
  if (e < 64 || e > kMaxLfanew || std::size_t{e} + 4 > len) return format_error();
  if (file.substr(e, 4) != std::string_view("PE\0\0", 4)) return format_error();

  auto sections_n = read_u16_le(file, e + 6);
  auto opt_size = read_u16_le(file, e + 20);
  if (!sections_n || !opt_size) return format_error();
  if (*sections_n < 1 || *sections_n > kMaxSections) return format_error();

  auto magic = read_u16_le(file, e + 24);
  if (!magic) return format_error();
  std::size_t d = 0;
  if (*magic == 0x10B)
    d = 120;
  else if (*magic == 0x20B)
    d = 136;
  else
    return format_error();

  if (*opt_size < d) return error_text(kInstallerNoVersion);
  auto rva_count = read_u32_le(file, e + d - 4);
  if (!rva_count) return format_error();
  if (*rva_count < 3) return error_text(kInstallerNoVersion);
  auto res_rva = read_u32_le(file, e + d + 16);
  auto res_size = read_u32_le(file, e + d + 20);
  if (!res_rva || !res_size) return format_error();
  if (*res_rva == 0 || *res_size == 0) return error_text(kInstallerNoVersion);

  std::vector<SectionSpan> sections;
  const std::size_t table = std::size_t{e} + 24 + *opt_size;
  for (std::size_t i = 0; i < *sections_n; ++i) {
    auto header = file_range(file, table + 40 * i, 40);
    if (!header) return format_error();
    const std::uint32_t vsize = *read_u32_le(*header, 8);
    SectionSpan s;
    s.virtual_address = *read_u32_le(*header, 12);
    const std::uint32_t raw = *read_u32_le(*header, 16);
    s.file_offset = *read_u32_le(*header, 20);
    s.usable = vsize == 0 ? raw : std::min(vsize, raw);
    if (!in_range(file, s.file_offset, s.usable)) return format_error();
    sections.push_back(s);
  }

  auto res_at = rva_to_file_offset(sections, *res_rva, *res_size, len);
  if (!res_at) return std::move(res_at).take_error();
  const std::string_view res = file.substr(*res_at, *res_size);

  std::size_t total = 0;
  std::vector<std::string> texts;
  auto root = read_resource_directory(res, 0, total);
  if (!root) return std::move(root).take_error();
  for (const auto& type : *root) {
    if (type.id != kRtVersion) continue;
    if (!type.is_directory) return format_error();
    auto names = read_resource_directory(res, type.offset, total);
    if (!names) return std::move(names).take_error();
    for (const auto& name : *names) {
      if (!name.is_directory) return format_error();
      auto langs = read_resource_directory(res, name.offset, total);
      if (!langs) return std::move(langs).take_error();
      for (const auto& leaf : *langs) {
        if (leaf.is_directory) return format_error();
        auto data_rva = read_u32_le(res, leaf.offset);
        auto size = read_u32_le(res, std::size_t{leaf.offset} + 4);
        if (!data_rva || !size) return format_error();
        if (*size < 1 || *size > kMaxVersionResourceSize) return format_error();
        auto at = rva_to_file_offset(sections, *data_rva, *size, len);
        if (!at) return std::move(at).take_error();
        auto text = version_info_product_version(file.substr(*at, *size));
        if (!text) return std::move(text).take_error();
        if (texts.size() == kMaxVersionResources) return format_error();
        texts.push_back(std::move(*text));
      }
    }
  }
  if (texts.empty()) return error_text(kInstallerNoVersion);
  for (const auto& t : texts)
    if (t != texts.front()) return error_text(kInstallerVersionTextMismatch);
  return texts.front();
}

std::vector<std::uint16_t> read_utf16z(std::string_view bytes) {
  std::vector<std::uint16_t> out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    auto u = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i]) |
                                        (static_cast<unsigned char>(bytes[i + 1]) << 8));
    if (u == 0) break;
    out.push_back(u);
  }
  return out;
}

}  // namespace qs::node
