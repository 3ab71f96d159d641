#pragma once
// ZIP archives made byte by byte for the restore tests, so that an entry
// can say what a well-behaved writer never would: a size that is not its
// content's, a link's mode bits, a name with a NUL. Entries are stored
// (not compressed); sizes of 4 GiB and more use the zip64 extra field.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qs::test {

struct CraftedEntry {
  std::string name;
  std::string data;
  std::optional<std::uint64_t> declared;   // uncompressed size claimed; the data's own when absent
  std::optional<std::uint32_t> unix_mode;  // made on Unix with these mode bits
};

inline std::uint32_t crafted_crc32(const std::string& data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline void crafted_put(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline std::string craft_zip(const std::vector<CraftedEntry>& entries) {
  std::string body, dir;
  for (const CraftedEntry& e : entries) {
    const std::uint64_t declared = e.declared.value_or(e.data.size());
    const bool big = declared >= 0xFFFFFFFFull;
    std::string extra;
    if (big) {
      crafted_put(extra, 0x0001, 2);
      crafted_put(extra, 16, 2);
      crafted_put(extra, declared, 8);
      crafted_put(extra, e.data.size(), 8);
    }
    const std::uint32_t crc = crafted_crc32(e.data);
    const std::uint64_t offset = body.size();
    const std::uint64_t size32 = big ? 0xFFFFFFFFull : declared;
    const std::uint64_t comp32 = big ? 0xFFFFFFFFull : e.data.size();
    crafted_put(body, 0x04034b50, 4);
    crafted_put(body, 45, 2);  // version needed
    crafted_put(body, 0, 2);   // flags
    crafted_put(body, 0, 2);   // stored
    crafted_put(body, 0, 4);   // time, date
    crafted_put(body, crc, 4);
    crafted_put(body, comp32, 4);
    crafted_put(body, size32, 4);
    crafted_put(body, e.name.size(), 2);
    crafted_put(body, extra.size(), 2);
    body += e.name + extra + e.data;

    crafted_put(dir, 0x02014b50, 4);
    crafted_put(dir, e.unix_mode ? (3u << 8) | 45u : 45u, 2);  // made by (Unix: 3)
    crafted_put(dir, 45, 2);
    crafted_put(dir, 0, 2);
    crafted_put(dir, 0, 2);
    crafted_put(dir, 0, 4);
    crafted_put(dir, crc, 4);
    crafted_put(dir, comp32, 4);
    crafted_put(dir, size32, 4);
    crafted_put(dir, e.name.size(), 2);
    crafted_put(dir, extra.size(), 2);
    crafted_put(dir, 0, 2);  // comment
    crafted_put(dir, 0, 2);  // disk
    crafted_put(dir, 0, 2);  // internal attributes
    crafted_put(dir, e.unix_mode ? std::uint64_t{*e.unix_mode} << 16 : 0, 4);
    crafted_put(dir, offset, 4);
    dir += e.name + extra;
  }
  std::string out = body + dir;
  crafted_put(out, 0x06054b50, 4);
  crafted_put(out, 0, 4);
  crafted_put(out, entries.size(), 2);
  crafted_put(out, entries.size(), 2);
  crafted_put(out, dir.size(), 4);
  crafted_put(out, body.size(), 4);
  crafted_put(out, 0, 2);
  return out;
}

}  // namespace qs::test
