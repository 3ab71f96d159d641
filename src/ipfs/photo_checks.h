#pragma once
// The checks a photo kept from an outside address passes: the address
// (public HTTPS on port 443, no credentials, no fragment), the addresses
// its host resolves to (public only), the declared type and the first
// bytes of the content, and the file name it is added under.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace qs::ipfs {

// An address as the WHATWG URL rules parse it, reduced to what the fetch
// needs. `host` is ASCII (an IDN host in its xn-- form, an IPv6 host in
// brackets); `target` is the path with its query.
struct PhotoUrl {
  std::string host;
  std::string target;
  std::string href;  // "https://" host target
};

inline constexpr std::string_view kPhotoUrlUnreadableText = "사진 HTTPS 주소를 확인해 주세요.";
inline constexpr std::string_view kPhotoUrlRefusedText = "인증정보 없는 공개 HTTPS 사진 주소(443 포트)를 사용해 주세요.";
inline constexpr std::string_view kPhotoAddressesRefusedText =
    "로컬·사설 주소는 보관하지 않습니다. 공개 사진 서버의 HTTPS 주소를 사용해 주세요.";
inline constexpr std::size_t kPhotoMaxBytes = 12 * 1024 * 1024;

Result<PhotoUrl> check_photo_url(std::string_view text);
// The host of an http(s) address as the WHATWG URL rules parse and write
// it (percent escapes decoded, UTS 46 to ASCII, IPv4 dotted, IPv6
// compressed in brackets); nothing when it does not parse.
std::optional<std::string> whatwg_special_host(std::string_view raw);
// Addresses as text ("203.0.113.9", "2001:4860::1"); 1 to 32, all public.
Status check_photo_addresses(const std::vector<std::string>& addresses);
// False for text that is no IPv4 or IPv6 address.
bool is_public_address(std::string_view address);
bool looks_like_photo(std::string_view bytes);
// The declared type before ";", trimmed, is one of the five picture types.
bool photo_type_accepted(const std::optional<std::string>& content_type);
// The part of the address text after its last "/", with '"', '\', CR, LF
// and other controls as "_", cut to 255 bytes at a character boundary.
std::string photo_file_name(std::string_view address_text);

// Two process-wide permits for the shop route's photo jobs; a job takes
// one without waiting and gives it back when it ends, however it ends.
class PhotoPermit {
 public:
  static std::optional<PhotoPermit> try_take();
  PhotoPermit(PhotoPermit&& other) noexcept : held_(other.held_) { other.held_ = false; }
  PhotoPermit& operator=(PhotoPermit&&) = delete;
  ~PhotoPermit();

 private:
  PhotoPermit() = default;
  bool held_ = true;
};

}  // namespace qs::ipfs
