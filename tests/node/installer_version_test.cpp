/*
 * Builds small Windows PE images in memory and checks how pe_product_version reads the product
 * version out of them. block nests version blocks, version_resource assembles them into one blob,
 * build_pe wraps blobs in headers and a resource tree, and answer turns the result into text to
 * compare. Defects come from PeOptions, from malformed blocks, or from bytes patched after
 * building, and those patches rely on the offsets build_pe uses. The later tests call the smaller
 * parsers directly: resource directories, address mapping, semantic versions and UTF-16 text.
 */
#include "node/installer_version.h"

#include <random>
#include <set>

#include <gtest/gtest.h>

namespace qs::node {
namespace {

// --- a small writer of PE files with version resources ---

void put16(std::string& b, std::size_t at, std::uint32_t v) {
  // Grows the buffer with zeros when needed, so build_pe can write resource fields into a string
  // that starts empty, and skipped fields read as zero.
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& b, std::size_t at, std::uint32_t v) {
  // Low half first, since PE files are little-endian: 0x00010002 becomes the bytes 02 00 01 00.
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}
// Alignment is relative to the start of this string. It stays true inside a parent because block
// and build_pe also pad before they append a child or blob.
void pad4(std::string& b) {
  while (b.size() % 4) b += '\0';
}
std::string utf16(std::u16string_view s, bool nul = true) {
  std::string out;
  // Surrogates are not checked, which lets a test store a lone one.
  for (char16_t c : s) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  if (nul) out.append(2, '\0');
  return out;
}

// A version block: header, key, value, children, each 4-aligned.
std::string block(std::u16string_view key, std::uint16_t type, const std::string& value, std::uint16_t value_len,
                  const std::vector<std::string>& children = {}) {
  // The six header bytes are filled in last, because the total length is known only once the
  // children are in.
  std::string b(6, '\0');
  b += utf16(key);
  pad4(b);
  b += value;
  for (const auto& c : children) {
    pad4(b);
    b += c;
  }
  // The length covers the padding between parts but none after the last child. A block with key
  // "t" and nothing else has 6 + 4 bytes, padded to 12, so 12 is stored.
  put16(b, 0, static_cast<std::uint32_t>(b.size()));
  // Stored as given, in bytes for binary values and 16-bit units for text. It is not compared with
  // the real value, so tests can declare a false length.
  put16(b, 2, value_len);
  put16(b, 4, type);
  return b;
}

std::string fixed_info(std::uint16_t major, std::uint16_t minor, std::uint16_t patch, std::uint16_t build,
                       std::uint32_t sig = 0xFEEF04BD) {
  std::string f(52, '\0');
  put32(f, 0, sig);
  put32(f, 16, (std::uint32_t{major} << 16) | minor);
  put32(f, 20, (std::uint32_t{patch} << 16) | build);
  return f;
}

// The text is stored with its ending zero either way; count_nul only decides whether the length
// counts it. For "1.2.3" that is 6 units or 5.
std::string product_string(std::u16string_view text, bool count_nul = true, std::uint16_t type = 1) {
  std::string v = utf16(text);
  auto units = static_cast<std::uint16_t>(text.size() + (count_nul ? 1 : 0));
  return block(u"ProductVersion", type, v, units);
}

// Text and fixed numbers are separate so that a test can make them disagree. The default numbers
// fit only a 1.2.3 text.
std::string version_resource(std::u16string_view text, std::array<std::uint16_t, 4> fixed = {1, 2, 3, 0},
                             std::vector<std::string> extra_strings = {}) {
  std::vector<std::string> strings = {block(u"CompanyName", 1, utf16(u"Q"), 2), product_string(text)};
  for (auto& s : extra_strings) strings.push_back(s);
  std::string table = block(u"040904b0", 1, "", 0, strings);
  std::string sfi = block(u"StringFileInfo", 1, "", 0, {table});
  std::string vfi = block(u"VarFileInfo", 1, "", 0, {block(u"Translation", 0, std::string("\x09\x04\xb0\x04", 4), 4)});
  // VarFileInfo goes first, so the reader has to step over a child it does not need before it
  // reaches the strings.
  return block(u"VS_VERSION_INFO", 0, fixed_info(fixed[0], fixed[1], fixed[2], fixed[3]), 52, {vfi, sfi});
}

struct PeOptions {
  bool pe32plus = false;
  // 16 is the resource type of version information.
  std::uint32_t type_id = 16;
  bool resources = true;
  std::uint32_t raw_size_override = 0;
  // Changes only the count in the language directory, where 0 means the true count; the entries
  // stay one per blob.
  std::uint16_t lang_count_override = 0;
};

// Lays out the DOS header, PE headers, one section header, and resource data from file offset
// 0x200. Each blob becomes one language of a single resource, so several blobs act as several
// version resources.
std::string build_pe(const std::vector<std::string>& blobs, const PeOptions& o = {}) {
  const std::uint32_t e = 64;
  // Distance from the PE signature to the data directories: 24 bytes of signature and file header,
  // then 96 or 112 bytes of optional header.
  const std::size_t d = o.pe32plus ? 136 : 120;
  // The optional header size comes to the same number: the 24 bytes in front drop out, and three
  // directories of 8 bytes come in, so 96 + 24 = 120 or 112 + 24 = 136.
  const std::size_t opt_size = d;
  std::string f(64, '\0');
  f[0] = 'M';
  f[1] = 'Z';
  put32(f, 60, e);
  f.resize(e + 24 + opt_size + 40, '\0');
  f.replace(e, 4, std::string("PE\0\0", 4));
  put16(f, e + 6, 1);
  put16(f, e + 20, static_cast<std::uint32_t>(opt_size));
  put16(f, e + 24, o.pe32plus ? 0x20B : 0x10B);
  // The directory count sits right before the directories. Resources are the third, so 3 is the
  // smallest count that includes them.
  put32(f, e + d - 4, 3);

  // Resource data: three directory levels, data entries, then the blobs.
  std::string res;
  const std::size_t n = blobs.size();
  put16(res, 14, 1);
  put32(res, 16, o.type_id);
  // The high bit marks an offset to another directory. It starts at 24, after this one's 16-byte
  // header and single 8-byte entry.
  put32(res, 20, 0x80000000u | 24);
  put16(res, 24 + 14, 1);
  put32(res, 24 + 16, 1);
  put32(res, 24 + 20, 0x80000000u | 48);
  put16(res, 48 + 14, o.lang_count_override ? o.lang_count_override : static_cast<std::uint32_t>(n));
  // Data entries follow the last directory. With two blobs they start at 48 + 16 + 16 = 80, and
  // the first blob at 80 + 32 = 112.
  const std::size_t entries_at = 48 + 16 + 8 * n;
  res.resize(entries_at + 16 * n, '\0');
  const std::uint32_t va = 0x1000;
  for (std::size_t i = 0; i < n; ++i) {
    put32(res, 48 + 16 + 8 * i, 1033 + static_cast<std::uint32_t>(i));
    put32(res, 48 + 16 + 8 * i + 4, static_cast<std::uint32_t>(entries_at + 16 * i));
    // Must come before res.size() is used as the address, or the data entry would point at padding
    // instead of the blob.
    pad4(res);
    put32(res, entries_at + 16 * i, va + static_cast<std::uint32_t>(res.size()));
    put32(res, entries_at + 16 * i + 4, static_cast<std::uint32_t>(blobs[i].size()));
    res += blobs[i];
  }
  pad4(res);
  // Without resources the directory entry stays zero, though the section and its data are still
  // written.
  if (o.resources) {
    put32(f, e + d + 16, va);
    put32(f, e + d + 20, static_cast<std::uint32_t>(res.size()));
  }
  const std::size_t sec = e + 24 + opt_size;
  // A lying raw size is tested with VirtualSize 0, where it counts whole.
  put32(f, sec + 8, o.raw_size_override ? 0 : static_cast<std::uint32_t>(res.size()));
  put32(f, sec + 12, va);
  put32(f, sec + 16, o.raw_size_override ? o.raw_size_override : static_cast<std::uint32_t>(res.size()));
  // Must equal the size the headers are padded to below. They end at 248, or 264 for PE32+, so
  // they fit.
  put32(f, sec + 20, 0x200);
  f.resize(0x200, '\0');
  f += res;
  return f;
}

std::string answer(const Result<std::string>& r) { return r ? "OK " + *r : r.message(); }

// The string must be a strict semantic version, and its three numbers must equal the first three
// fixed ones. The fourth is not compared: 1.2.3-beta.1 passes with 9 there, while 1.2.3 against
// 1.2.4 is a mismatch.
TEST(InstallerVersion, ReadsAndChecksTheProductVersion) {
  struct Case {
    std::u16string text;
    std::array<std::uint16_t, 4> fixed;
    std::string expected;
  } cases[] = {
      {u"1.2.3", {1, 2, 3, 0}, "OK 1.2.3"},
      {u"1.2.3", {1, 2, 4, 0}, "윈도우 설치 파일 버전 숫자 불일치"},
      {u"1.2.3-beta.1", {1, 2, 3, 9}, "OK 1.2.3-beta.1"},
      {u"1.2.3+build.007", {1, 2, 3, 0}, "OK 1.2.3+build.007"},
      {u"1.2", {1, 2, 0, 0}, "윈도우 설치 파일 버전 형식 오류"},
      {u"1.2.3.4", {1, 2, 3, 4}, "윈도우 설치 파일 버전 형식 오류"},
      {u"01.2.3", {1, 2, 3, 0}, "윈도우 설치 파일 버전 형식 오류"},
      {u"v1.2.3", {1, 2, 3, 0}, "윈도우 설치 파일 버전 형식 오류"},
      {u"1.2.3-01", {1, 2, 3, 0}, "윈도우 설치 파일 버전 형식 오류"},
      {u"10.20.30", {10, 20, 30, 0}, "OK 10.20.30"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answer(pe_product_version(build_pe({version_resource(c.text, c.fixed)}))), c.expected);
  }
  // Here the directories sit at 136 instead of 120, so a reader with one fixed offset would fail.
  PeOptions plus;
  plus.pe32plus = true;
  EXPECT_EQ(answer(pe_product_version(build_pe({version_resource(u"2.0.1", {2, 0, 1, 0})}, plus))), "OK 2.0.1");
}

TEST(InstallerVersion, StoredLengthWithOrWithoutTheZero) {
  auto with_nul = block(u"VS_VERSION_INFO", 0, fixed_info(1, 2, 3, 0), 52,
                        {block(u"StringFileInfo", 1, "", 0, {block(u"0", 1, "", 0, {product_string(u"1.2.3", false)})})});
  EXPECT_EQ(answer(pe_product_version(build_pe({with_nul}))), "OK 1.2.3");
}

// Versions found in one file must agree, and repeats of the same version are fine. Both resources
// in the first check are consistent in themselves, so the error is about the pair and not about
// the fixed numbers.
TEST(InstallerVersion, ResourcesThatDisagreeOrAreMissing) {
  EXPECT_EQ(answer(pe_product_version(build_pe({version_resource(u"1.2.3"), version_resource(u"1.2.4", {1, 2, 4, 0})}))),
            "윈도우 설치 파일 버전 정보 불일치");
  EXPECT_EQ(answer(pe_product_version(build_pe({version_resource(u"1.2.3"), version_resource(u"1.2.3")}))), "OK 1.2.3");
  // Two ProductVersion strings in one resource.
  EXPECT_EQ(answer(pe_product_version(build_pe({version_resource(u"1.2.3", {1, 2, 3, 0}, {product_string(u"1.2.4")})}))),
            "윈도우 설치 파일 버전 정보 불일치");
  PeOptions none;
  none.resources = false;
  EXPECT_EQ(answer(pe_product_version(build_pe({version_resource(u"1.2.3")}, none))), "버전 정보 없음");
  // Type 3 is icons. A sound resource tree without a version resource counts as missing
  // information, not as a damaged file.
  PeOptions icons;
  icons.type_id = 3;
  EXPECT_EQ(answer(pe_product_version(build_pe({version_resource(u"1.2.3")}, icons))), "버전 정보 없음");
  auto no_string = block(u"VS_VERSION_INFO", 0, fixed_info(1, 2, 3, 0), 52);
  EXPECT_EQ(answer(pe_product_version(build_pe({no_string}))), "버전 정보 없음");
}

// The message depends on where the damage lies. A wrong root key, signature or fixed length is a
// version information error; damage in the blocks below is a file format error.
TEST(InstallerVersion, DamagedBlocks) {
  auto wrong_root = block(u"VS_VERSION_INFX", 0, fixed_info(1, 2, 3, 0), 52);
  EXPECT_EQ(answer(pe_product_version(build_pe({wrong_root}))), "버전 정보 형식 오류");
  auto bad_sig = block(u"VS_VERSION_INFO", 0, fixed_info(1, 2, 3, 0, 0x12345678), 52);
  EXPECT_EQ(answer(pe_product_version(build_pe({bad_sig}))), "버전 정보 형식 오류");
  auto short_value = block(u"VS_VERSION_INFO", 0, fixed_info(1, 2, 3, 0), 48);
  EXPECT_EQ(answer(pe_product_version(build_pe({short_value}))), "버전 정보 형식 오류");

  // Puts one block where ProductVersion would stand, under a valid root, so that s alone decides
  // the answer.
  auto wrap = [](const std::string& s) {
    return block(u"VS_VERSION_INFO", 0, fixed_info(1, 2, 3, 0), 52,
                 {block(u"StringFileInfo", 1, "", 0, {block(u"t", 1, "", 0, {s})})});
  };
  const std::string fmt = "윈도우 설치 파일 형식 오류";
  EXPECT_EQ(answer(pe_product_version(build_pe({wrap(product_string(u"1.2.3", true, 0))}))), fmt);
  // 200 units would be 400 bytes, far past the end of the block.
  EXPECT_EQ(answer(pe_product_version(build_pe({wrap(block(u"ProductVersion", 1, utf16(u"1.2.3"), 200))}))), fmt);
  EXPECT_EQ(answer(pe_product_version(build_pe({wrap(product_string(u"1.2.\xD800"))}))), fmt);
  // A key of 64 units is refused. One of 63 is read and merely turns out not to be ProductVersion.
  EXPECT_EQ(answer(pe_product_version(build_pe({wrap(block(std::u16string(64, u'k'), 1, "", 0))}))), fmt);
  EXPECT_EQ(answer(pe_product_version(build_pe({wrap(block(std::u16string(63, u'k'), 1, "", 0))}))),
            "버전 정보 없음");

  // 64 children are walked; a 65th is refused.
  std::vector<std::string> many(63, block(u"X", 1, "", 0));
  many.push_back(product_string(u"1.2.3"));
  auto table64 = block(u"VS_VERSION_INFO", 0, fixed_info(1, 2, 3, 0), 52,
                       {block(u"StringFileInfo", 1, "", 0, {block(u"t", 1, "", 0, many)})});
  EXPECT_EQ(answer(pe_product_version(build_pe({table64}))), "OK 1.2.3");
  // Inserted at the front, so that ProductVersion itself becomes the 65th child.
  many.insert(many.begin(), block(u"X", 1, "", 0));
  auto table65 = block(u"VS_VERSION_INFO", 0, fixed_info(1, 2, 3, 0), 52,
                       {block(u"StringFileInfo", 1, "", 0, {block(u"t", 1, "", 0, many)})});
  EXPECT_EQ(answer(pe_product_version(build_pe({table65}))), fmt);
}

TEST(InstallerVersion, HeadersAndLimits) {
  const std::string fmt = "윈도우 설치 파일 형식 오류";
  const std::string good = build_pe({version_resource(u"1.2.3")});
  EXPECT_EQ(answer(pe_product_version("")), fmt);
  std::string msi = good;
  msi[0] = '\xD0';
  EXPECT_EQ(answer(pe_product_version(msi)), fmt);
  // 63 points inside the 64-byte DOS header, 1048577 is one more than 1 MiB, and the last value
  // would wrap if 32-bit offsets were added to it.
  for (std::uint32_t lfanew : {63u, 1048577u, 0xFFFFFFFFu}) {
    std::string f = good;
    put32(f, 60, lfanew);
    EXPECT_EQ(answer(pe_product_version(f)), fmt) << lfanew;
  }
  std::string bad_magic = good;
  put16(bad_magic, 64 + 24, 0x107);
  EXPECT_EQ(answer(pe_product_version(bad_magic)), fmt);
  std::string no_sections = good;
  put16(no_sections, 64 + 6, 0);
  EXPECT_EQ(answer(pe_product_version(no_sections)), fmt);
  std::string many_sections = good;
  put16(many_sections, 64 + 6, 97);
  EXPECT_EQ(answer(pe_product_version(many_sections)), fmt);
  std::string few_dirs = good;
  // With 2 directories the resource slot, index 2, does not exist. That means no version
  // information, not damage.
  put32(few_dirs, 64 + 120 - 4, 2);
  EXPECT_EQ(answer(pe_product_version(few_dirs)), "버전 정보 없음");

  // A section claiming more raw data than the file holds.
  PeOptions lying;
  lying.raw_size_override = 0x7FFFFFFF;
  EXPECT_EQ(answer(pe_product_version(build_pe({version_resource(u"1.2.3")}, lying))), fmt);
  // A directory claiming 513 entries; a resource size beyond the file.
  PeOptions huge;
  huge.lang_count_override = 513;
  EXPECT_EQ(answer(pe_product_version(build_pe({version_resource(u"1.2.3")}, huge))), fmt);
  std::string big_res = good;
  put32(big_res, 64 + 120 + 20, 0xFFFFFFF0u);
  EXPECT_EQ(answer(pe_product_version(big_res)), fmt);

  // Sixteen version resources are read; a seventeenth is refused.
  EXPECT_EQ(answer(pe_product_version(build_pe(std::vector<std::string>(16, version_resource(u"1.2.3"))))), "OK 1.2.3");
  EXPECT_EQ(answer(pe_product_version(build_pe(std::vector<std::string>(17, version_resource(u"1.2.3"))))), fmt);
}

TEST(InstallerVersion, EveryTruncationAndRandomDamageGivesAKnownAnswer) {
  const std::string good = build_pe({version_resource(u"1.2.3"), version_resource(u"1.2.3")});
  const std::set<std::string> known = {"윈도우 설치 파일 형식 오류", "버전 정보 없음", "버전 정보 형식 오류",
                                       "윈도우 설치 파일 버전 정보 불일치", "윈도우 설치 파일 버전 형식 오류",
                                       "윈도우 설치 파일 버전 숫자 불일치"};
  // Even a prefix one byte short must fail, because the section header still claims raw data up to
  // the full length.
  for (std::size_t n = 0; n < good.size(); ++n) {
    auto r = pe_product_version(std::string_view(good).substr(0, n));
    ASSERT_FALSE(r) << n;
    EXPECT_TRUE(known.count(r.message())) << n << ": " << r.message();
  }
  // The fixed seed repeats the same damage on each run, so a failure can be reproduced.
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::string f = good;
    for (int k = 0; k < 4; ++k) f[rng() % f.size()] = static_cast<char>(rng());
    auto r = pe_product_version(f);
    // Success is allowed, as the changed bytes may land where they do not matter.
    if (!r) {
      EXPECT_TRUE(known.count(r.message())) << r.message();
    }
  }
}

// A directory is a 16-byte header and 8 bytes per entry, with named and numbered entries added
// together: 1 + 2 entries make 40 bytes.
TEST(ResourceDirectory, BoundsAndRunningTotal) {
  std::string dir(16, '\0');
  put16(dir, 12, 1);
  put16(dir, 14, 2);
  put32(dir, 16, 0x80000005u);
  put32(dir, 20, 0x80000040u);
  put32(dir, 24, 16);
  put32(dir, 28, 0x20);
  put32(dir, 32, 1);
  put32(dir, 36, 0x7FFFFFFFu);
  std::size_t total = 0;
  auto r = read_resource_directory(dir, 0, total);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 3u);
  // The high bit stays in an id but is taken off an offset, where it marks a directory: 0x80000040
  // becomes 0x40.
  EXPECT_EQ((*r)[0].id, 0x80000005u);
  EXPECT_TRUE((*r)[0].is_directory);
  EXPECT_EQ((*r)[0].offset, 0x40u);
  EXPECT_FALSE((*r)[1].is_directory);
  EXPECT_EQ((*r)[2].offset, 0x7FFFFFFFu);
  EXPECT_EQ(total, 3u);

  // The last entry one byte short.
  total = 0;
  EXPECT_FALSE(read_resource_directory(std::string_view(dir).substr(0, dir.size() - 1), 0, total));
  // Leaves 15 bytes, one less than the header needs.
  EXPECT_FALSE(read_resource_directory(dir, dir.size() - 15, total));

  std::string big(16 + 8 * 1500, '\0');
  put16(big, 12, 700);
  put16(big, 14, 800);
  total = 0;
  EXPECT_FALSE(read_resource_directory(big, 0, total));  // 1500 > 512 in one level
  // 256 + 256 is exactly the 512 allowed in one directory, and 1536 + 512 gives a running total of
  // 2048, still accepted. The repeated call starts from 2048 and is refused, so total has to carry
  // over between calls.
  put16(big, 12, 256);
  put16(big, 14, 256);
  total = 1536;
  EXPECT_TRUE(read_resource_directory(big, 0, total));
  EXPECT_EQ(total, 2048u);
  EXPECT_FALSE(read_resource_directory(big, 0, total));
  put16(big, 14, 257);
  total = 0;
  auto over = read_resource_directory(big, 0, total);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.message(), "윈도우 설치 파일 형식 오류");
}

TEST(ResourceDirectory, AddressMapping) {
  // Each span is virtual address, size and file offset. 0x1010 lies 0x10 into the first, so it
  // maps to 0x400 + 0x10 = 0x410.
  std::vector<SectionSpan> s = {{0x1000, 0x100, 0x400}, {0x2000, 0x200, 0x600}};
  EXPECT_EQ(*rva_to_file_offset(s, 0x1010, 0x10, 0x1000), 0x410u);
  EXPECT_EQ(*rva_to_file_offset(s, 0x2000, 0x200, 0x1000), 0x600u);
  EXPECT_FALSE(rva_to_file_offset(s, 0x10F0, 0x20, 0x1000));       // runs past the section
  EXPECT_FALSE(rva_to_file_offset(s, 0x2000, 0x10, 0x605));        // past the file
  EXPECT_FALSE(rva_to_file_offset(s, 0x1000, 0xFFFFFFFFu, 0x1000));  // overflow
  EXPECT_FALSE(rva_to_file_offset(s, 0x500, 1, 0x1000));
}

// A leading zero is refused in the three numbers and in a numeric pre-release part such as -01,
// while a lone 0 is fine.
TEST(SemVer, StrictRules) {
  for (const char* ok : {"0.0.0", "1.2.3", "1.2.3-alpha", "1.2.3-alpha.1", "1.2.3-0.3.7", "1.2.3-x.7.z.92",
                         "1.2.3+20130313144700", "1.2.3-beta+exp.sha.5114f85", "1.0.0-x-y-z.--"})
    EXPECT_TRUE(semver_core(ok)) << ok;
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "1.2.3-", "1.2.3+", "1.2.3-a..b",
                          "1.2.3-01", " 1.2.3", "1.2.3 ", "v1.2.3", "1.2.3-a_b", "1.-2.3", "1.2.3+a+b"})
    EXPECT_FALSE(semver_core(bad)) << bad;
  auto n = semver_core("4.8.0-rc.1+abc");
  ASSERT_TRUE(n);
  EXPECT_EQ((*n)[0], 4u);
  EXPECT_EQ((*n)[1], 8u);
  EXPECT_EQ((*n)[2], 0u);
}

TEST(InstallerVersion, Utf16UpToTheFirstZero) {
  // The length is passed because the literal contains zero bytes. Reading stops at the first zero
  // unit, so x is left out; in the three-byte case below, the odd last byte is dropped.
  const std::string bytes("Q\0s\0\0\0x\0", 8);
  EXPECT_EQ(read_utf16z(bytes), (std::vector<std::uint16_t>{'Q', 's'}));
  EXPECT_TRUE(read_utf16z(std::string("\0\0a\0", 4)).empty());
  EXPECT_EQ(read_utf16z(std::string("a\0b", 3)), (std::vector<std::uint16_t>{'a'}));
  EXPECT_TRUE(read_utf16z("").empty());
}

}  // namespace
}  // namespace qs::node
