#pragma once
// Keeping a photo from a public HTTPS address in the local IPFS node: the
// address checked, its host resolved and every answer checked public, the
// photo fetched only from those addresses (no proxy, no redirect, 12 MiB at
// most, a picture by type and by content), then added pinned. The desktop's
// `ipfs_keep_url` and the shop server's photo route share it.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "base/json.h"
#include "base/record.h"
#include "net/name_resolver.h"

namespace qs::ipfs {

inline constexpr std::string_view kPhotoSlowLookupText = "사진 서버 주소 확인이 오래 걸립니다.";
inline constexpr std::string_view kPhotoLookupFailedText = "사진 서버 주소를 확인하지 못했습니다.";
inline constexpr std::string_view kPhotoClientText = "안전한 사진 연결을 준비하지 못했습니다.";
inline constexpr std::string_view kPhotoNotFetchedText = "사진을 받지 못했습니다. 공개 HTTPS 직접 주소인지 확인해 주세요.";
inline constexpr std::string_view kPhotoRefusedByServerText = "사진 서버가 거절했습니다. 원래 사진 주소를 확인해 주세요.";
inline constexpr std::string_view kPhotoTypeText =
    "JPG·PNG·GIF·WebP·AVIF 사진만 보관합니다. 사진 파일의 직접 주소를 사용해 주세요.";
inline constexpr std::string_view kPhotoTooLargeText = "사진이 12 MB를 넘습니다. 사진을 줄여 다시 올려 주세요.";
inline constexpr std::string_view kPhotoCutText = "사진을 다 받지 못했습니다. 다시 시도해 주세요.";
inline constexpr std::string_view kPhotoNotPictureText =
    "사진 내용이 JPG·PNG·GIF·WebP·AVIF 형식과 다릅니다. 원래 사진 파일을 다시 올려 주세요.";
inline constexpr std::string_view kPhotoIpfsOffText = "IPFS 파일창고가 꺼져 있습니다";
inline constexpr std::string_view kPhotoIpfsSilentText = "IPFS 파일창고가 답을 안 했습니다";

// What the fetch uses besides the address. Tests put a resolver of their
// own, their test CA, and a loopback server that every checked address is
// dialled at instead (the name still resolves only through the pin).
struct PhotoFetchSettings {
  std::shared_ptr<NameResolver> resolver;  // null: the system's
  std::string ca_file;                     // empty: the system's roots
  std::string dial_address;                // empty: the checked addresses themselves
  std::uint16_t dial_port = 0;
};
void set_photo_fetch_for_tests(PhotoFetchSettings settings);
void reset_photo_fetch_for_tests();

struct PhotoKept {
  bool kept = true;
  std::string cid;
  std::uint64_t bytes = 0;
};
struct PhotoNotKept {
  bool kept = false;
  std::string why;
};
using PhotoKeeping = std::variant<PhotoKept, PhotoNotKept>;
const RecordForm<PhotoKept>& record_form(Tag<PhotoKept>);
const RecordForm<PhotoNotKept>& record_form(Tag<PhotoNotKept>);
// Never fails otherwise. Blocks on the resolver, the fetch and the daemon.
PhotoKeeping keep_photo_from_url(std::string_view address_text);

}  // namespace qs::ipfs
