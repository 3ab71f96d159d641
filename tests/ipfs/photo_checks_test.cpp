/*
 * Tests the checks a photo link goes through: the address text, the resolved IP addresses, the
 * leading bytes, the content type and the file name. These are called directly with tables of
 * input and expected result, with no daemon or network involved. The last test covers PhotoPermit,
 * which limits how many holders there are at once and keeps its count outside the objects, so
 * permits left over from one step affect the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ipfs/photo_checks.h"

namespace qs::ipfs {
namespace {

// Expected values checked against Node's URL (Debian nodejs 18): the
// address it gives, or whether it refuses to parse.
TEST(PhotoUrl, ParsedAsBrowsersDo) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://example.com/a.jpg", "https://example.com/a.jpg"},
      {" \t https://EXAMPLE.com/a.jpg?w=800 \n", "https://example.com/a.jpg?w=800"},
      {"https://example.com:443/p", "https://example.com/p"},
      {"https://example.com:8443/p", "refused"},
      {"http://example.com/p", "refused"},
      {"https://user@example.com/p", "refused"},
      {"https://user:pw@example.com/p", "refused"},
      {"https://:@example.com/p", "https://example.com/p"},
      {"https://@example.com/p", "https://example.com/p"},
      {"https://example.com/p#x", "refused"},
      {"https://example.com/p#", "refused"},
      {"https:\\\\example.com\\a\\b.png?x=\\y", "https://example.com/a/b.png?x=\\y"},
      {"https:///example.com/p", "https://example.com/p"},
      {"https://exa\nmple.com/p", "https://example.com/p"},
      {"https://", "unreadable"},
      {"https://ex ample.com/", "unreadable"},
      {"ht!tp://x", "unreadable"},
      {"no scheme", "unreadable"},
      {"", "unreadable"},
      {"mailto:a@b", "refused"},
      {"https://0x7f.1/p", "https://127.0.0.1/p"},
      {"https://2130706433/", "https://127.0.0.1/"},
      {"https://[::1]/p", "https://[::1]/p"},
      {"https://[2001:DB8::1]:443/p", "https://[2001:db8::1]/p"},
      {"https://münchen.de/bild.png", "https://xn--mnchen-3ya.de/bild.png"},
      {"https://xn--mnchen-3ya.de/", "https://xn--mnchen-3ya.de/"},
      {"https://example.com:/p", "https://example.com/p"},
      {"https://example.com:99999/", "unreadable"},
      {"https://example.com:44a3/", "unreadable"},
      {"https://a%41b.com/", "https://aab.com/"},
      {"https://1.2.3.4.5/", "unreadable"},
      {"https://256.1.1.1/", "unreadable"},
      {"https://example.com?q", "https://example.com/?q"},
      {"file:///etc/passwd", "refused"},
  };
  for (const auto& [in, expected] : cases) {
    auto r = check_photo_url(in);
    // Folds the result into one string to compare: the address on success, a short label for the
    // two known messages, and otherwise the message itself, so that an unexpected one shows up in
    // the failure.
    const std::string got = r                                        ? r->href
                            : r.message() == kPhotoUrlRefusedText    ? "refused"
                            : r.message() == kPhotoUrlUnreadableText ? "unreadable"
                                                                     : r.message();
    EXPECT_EQ(got, expected) << in;
  }
}

TEST(PhotoUrl, LengthLimitCountsTheTextAsGiven) {
  const std::string head = "https://example.com/";
  // The head is 20 characters, so 2028 more reach the limit of 2048 exactly. One more is refused,
  // with the text used for broken rules and not the one for unreadable input.
  EXPECT_TRUE(check_photo_url(head + std::string(2048 - head.size(), 'a')).ok());
  auto over = check_photo_url(head + std::string(2049 - head.size(), 'a'));
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.message(), kPhotoUrlRefusedText);
}

TEST(PhotoAddresses, PublicOnly) {
  // Refused: every range below, checked against Python's ipaddress networks.
  for (const char* a : {"0.0.0.0", "0.255.1.1", "10.1.2.3", "100.64.0.1", "100.127.255.255", "127.0.0.1",
                        "169.254.1.1", "172.16.0.1", "172.31.255.255", "192.0.1.1", "192.0.2.5", "192.168.0.5",
                        "198.18.0.1", "198.19.255.255", "198.51.100.7", "203.0.113.9", "224.0.0.1", "239.1.1.1",
                        "240.0.0.1", "255.255.255.255", "::1", "::", "fe80::1", "fd00::1", "fc00::1", "ff02::1",
                        "2001:db8::1", "2001:1::1", "2001:1ff::1", "2002::1", "::ffff:10.0.0.1", "::ffff:127.0.0.1",
                        "::127.0.0.1", "64:ff9b::808:808", "not an address", "", "1.2.3"})
    EXPECT_FALSE(is_public_address(a)) << a;
  for (const char* a : {"8.8.8.8", "100.63.255.255", "100.128.0.0", "172.15.255.255", "172.32.0.0", "192.1.0.1",
                        "192.167.1.1", "198.17.255.255", "198.20.0.0", "198.51.101.1", "203.0.114.1", "223.255.255.255",
                        "2001:4860:4860::8888", "2001:200::1", "2003::1", "3fff::1", "::ffff:8.8.8.8"})
    EXPECT_TRUE(is_public_address(a)) << a;

  EXPECT_TRUE(check_photo_addresses({"8.8.8.8", "2001:4860::1"}).ok());
  // One private address spoils the whole list, wherever it stands, and an empty list is refused as
  // well.
  EXPECT_EQ(check_photo_addresses({"8.8.8.8", "10.0.0.1", "1.1.1.1"}).message(), kPhotoAddressesRefusedText);
  EXPECT_FALSE(check_photo_addresses({}).ok());
  // A list may hold 32 addresses; the 33rd causes a refusal although it is public itself.
  std::vector<std::string> many(32, "8.8.8.8");
  EXPECT_TRUE(check_photo_addresses(many).ok());
  many.push_back("8.8.4.4");
  EXPECT_FALSE(check_photo_addresses(many).ok());
}

TEST(PhotoContent, SignaturesAndTypes) {
  // A signature must be complete: seven of the eight PNG bytes are not enough. The lengths are
  // spelled out where a literal contains zero bytes, because the string would otherwise end at the
  // first one. The RIFF size field is not compared with the real length, and of the ftyp brands
  // here avif and avis pass while heic does not.
  const std::vector<std::pair<std::string, bool>> bytes = {
      {std::string("\xFF\xD8\xFF", 3), true},
      {std::string("\xFF\xD8", 2), false},
      {std::string("\x89PNG\r\n\x1A\n", 8), true},
      {std::string("\x89PNG\r\n\x1A", 7), false},
      {"GIF87a", true},
      {"GIF89a!", true},
      {"GIF88a", false},
      {"RIFF\x01\x02\x03\x04WEBP", true},
      {"RIFF\x01\x02\x03\x04WEB", false},
      {std::string("\0\0\0\x1C", 4) + "ftypavif", true},
      {std::string("\0\0\0\x1C", 4) + "ftypavis", true},
      {std::string("\0\0\0\x1C", 4) + "ftypheic", false},
      {"<html>", false},
      {"", false},
  };
  for (const auto& [b, photo] : bytes) EXPECT_EQ(looks_like_photo(b), photo) << b;

  using O = std::optional<std::string>;
  // Parameters after a semicolon and outer spaces are ignored, but case is not, and a trailing
  // control byte is not trimmed away.
  const std::vector<std::pair<O, bool>> types = {
      {"image/jpeg", true},  {"image/jpeg; charset=binary", true}, {"  image/png  ", true}, {"image/avif", true},
      {"image/JPEG", false}, {"IMAGE/JPEG", false},                {"image/jpg", false},    {"application/octet-stream", false},
      {std::nullopt, false}, {"", false},                          {"image/png\x01", false}};
  for (const auto& [t, ok] : types) EXPECT_EQ(photo_type_accepted(t), ok) << t.value_or("<none>");
}

TEST(PhotoContent, FileNames) {
  // The name is what follows the last slash, query included. Quotes, backslashes and control bytes
  // each become one underscore, so the two bytes before .png in the last case give two.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://x.example/a/photo.jpg?w=800", "photo.jpg?w=800"},
      {"https://x.example/a/", ""},
      {"https://x.example/사진 \"1\".png", "사진 _1_.png"},
      {"https://x.example/a\\b\x01\x7F.png", "a_b__.png"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(photo_file_name(in), out) << in;
  // Cut at 255 bytes without splitting a character (3-byte 가 from byte 254).
  const std::string name = std::string(253, 'a') + "가가";
  // The first 가 would end at byte 256, one too many, so it is dropped whole and 253 bytes remain.
  EXPECT_EQ(photo_file_name("https://x.example/" + name), std::string(253, 'a'));
  EXPECT_EQ(photo_file_name("https://x.example/" + std::string(300, 'b')).size(), 255u);
}

TEST(PhotoPermits, TwoAtATimeAndReturnedOnEveryEnd) {
  auto first = PhotoPermit::try_take();
  auto second = PhotoPermit::try_take();
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(PhotoPermit::try_take());
  // Resetting the optional gives its place back, which lets the block below take one; leaving the
  // block returns it again.
  first.reset();
  {
    auto again = PhotoPermit::try_take();
    EXPECT_TRUE(again);
    EXPECT_FALSE(PhotoPermit::try_take());
  }
  // The place now belongs to moved. If resetting second gave it back as well, the count would be
  // one too low and the last try_take would wrongly succeed.
  std::optional<PhotoPermit> moved = std::move(second);
  second.reset();  // the moved-from one holds nothing
  auto third = PhotoPermit::try_take();
  EXPECT_TRUE(third);
  EXPECT_FALSE(PhotoPermit::try_take());
}

}  // namespace
}  // namespace qs::ipfs
