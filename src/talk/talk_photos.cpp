/*
 * Takes a photo from a dropped file or from bytes in the request, checks it, pins it in the local
 * IPFS node and publishes a signed post that links to it. talk_photo_post runs the whole path in a
 * fixed order: caption, reading, check_talk_photo, room gate, node status, and only then the
 * upload, signing and publishing. The early steps leave nothing behind when they refuse, whereas a
 * failure after the upload leaves the photo pinned. The gateway address is a shared setting that
 * is filled on first use and can be replaced at run time.
 */
#include "talk/talk_photos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "base/files.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/slot.h"
#include "base/text.h"
#include "crypto/hash.h"
#include "home/paths.h"
#include "ipfs/daemon_client.h"
#include "ipfs/dropped_paths.h"
#include "ipfs/ipfs_gateway.h"
#include "members/photo_names.h"
#include "talk/talk_posts.h"

namespace qs::talk {

namespace {

// Counted in characters, not bytes: 2000 Hangul syllables pass although they take 6000 bytes in
// UTF-8.
constexpr size_t kCaptionChars = 2000;

// The photo gateway's address, read from the environment on first use.
Slot<std::string>& photo_gateway_setting() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<Slot<std::string>> base;
  return *base;
}

// One MB is 1,048,576 bytes here, so 12,582,912 bytes read as "12.0". Even the largest 64-bit size
// needs only 14 digits before the point, well within the buffer.
std::string size_text(std::uint64_t bytes) {
  char mb[32];
  std::snprintf(mb, sizeof mb, "%.1f", static_cast<double>(bytes) / 1048576.0);
  return std::string("사진이 너무 큽니다(") + mb +
         "MB). 8MB 까지만 보낼 수 있습니다.\n이 사진은 우리 컴퓨터에서만 나가기 때문에, 이보다 크면 받는 분 화면에서 "
         "끝내 안 뜹니다. 사진 크기를 줄여서 다시 보내 주세요.";
}

// Besides the two general image brands this takes "he", then "v" or "i", then one of c, m, s, x:
// "heic" and "hevx" pass, "heif" does not. The length is tested before the single letters are
// read.
bool heic_brand(std::string_view brand) {
  if (brand == "mif1" || brand == "msf1") return true;
  return brand.size() == 4 && brand.starts_with("he") && (brand[2] == 'v' || brand[2] == 'i') &&
         std::string_view("cmsx").find(brand[3]) != std::string_view::npos;
}

// A dropped file: its size first (one too large is refused unread), then at
// most one byte more than it said, so a file that grows meanwhile is still
// bounded.
Result<std::string> read_dropped_photo(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe; the S_ISREG
  // test then refuses anything that is not a regular file.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail("사진을 읽지 못했습니다: " + os_error_text(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = errno != 0 ? errno : EINVAL;
    ::close(fd);
    return fail("사진을 읽지 못했습니다: " + os_error_text(S_ISDIR(st.st_mode) ? EISDIR : err));
  }
  if (static_cast<std::uint64_t>(st.st_size) > kPhotoMaxBytes) {
    ::close(fd);
    return fail(size_text(static_cast<std::uint64_t>(st.st_size)));
  }
  // The extra byte reveals growth past the limit: a file of exactly 8,388,608 bytes that grows
  // meanwhile is read as 8,388,609, which check_talk_photo refuses.
  const std::uint64_t want = static_cast<std::uint64_t>(st.st_size) + 1;
  std::string bytes(want, '\0');
  size_t got = 0;
  // A read may return less than asked, so it repeats until the buffer is full or the file ends. An
  // interrupted read is tried again. The resize afterwards cuts the unused zero bytes, at least
  // the extra one when the file did not grow.
  while (got < want) {
    const ssize_t n = ::read(fd, bytes.data() + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return fail("사진을 읽지 못했습니다: " + os_error_text(err));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return bytes;
}

constexpr std::string_view kNoPeersSay =
    "사진을 올렸습니다. 다만 지금 이 컴퓨터가 IPFS 파일창고 그물에 아무와도 이어져 있지 않아, 밖에 계신 분은 이 사진을 "
    "못 받습니다. 잠시 뒤 다시 확인해 주세요.";
constexpr std::string_view kHeldHereSay =
    "사진은 지금 이 컴퓨터가 들고 있습니다. 다른 곳에 사본이 생기기 전까지는, 이 컴퓨터를 끄면 상대가 사진을 못 볼 수 "
    "있습니다.";

}  // namespace

// The name's ending only admits the file; the returned type comes from the content alone. A PNG
// named "a.jpg" therefore gives image/png, and a name without a dot is refused.
Result<std::string> check_talk_photo(std::string_view name, std::string_view bytes) {
  if (bytes.empty()) return fail("빈 파일입니다. 사진을 다시 골라 주세요.");
  if (bytes.size() > kPhotoMaxBytes) return fail(size_text(bytes.size()));
  const size_t dot = name.rfind('.');
  const std::string ending = dot == std::string_view::npos ? "" : to_lower_ascii(name.substr(dot + 1));
  static const std::string_view kEndings[] = {"jpg", "jpeg", "png", "gif", "webp", "heic", "heif", "avif"};
  if (std::find(std::begin(kEndings), std::end(kEndings), ending) == std::end(kEndings))
    return fail("사진만 보낼 수 있습니다. 보낼 수 있는 것: JPG · PNG · GIF · WEBP · HEIC · AVIF.\n고르신 것: " +
                std::string(name));
  const std::string_view not_photo = "사진 파일이 아닙니다. 이름은 사진인데 안은 다른 파일이라 보내지 않았습니다.";
  // The tests below look at bytes 8 to 11, and substr throws when its start lies past the end, so
  // shorter input has to leave here.
  if (bytes.size() < 12) return fail(std::string(not_photo));
  if (bytes.starts_with("\xFF\xD8\xFF")) return std::string("image/jpeg");
  if (bytes.starts_with("\x89PNG\r\n\x1A\n")) return std::string("image/png");
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return std::string("image/gif");
  if (bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return std::string("image/webp");
  // ISO media files carry "ftyp" in bytes 4 to 7 and their main brand in bytes 8 to 11. AVIF and
  // HEIC share this layout and differ by that brand.
  if (bytes.substr(4, 4) == "ftyp") {
    const std::string_view brand = bytes.substr(8, 4);
    if (brand == "avif" || brand == "avis") return std::string("image/avif");
    if (heic_brand(brand)) return std::string("image/heic");
  }
  return fail(std::string(not_photo));
}

std::string photo_gateway_base() {
  return photo_gateway_setting().with([](std::optional<std::string>& base) {
    if (!base) {
      const auto env = env_text("QS_PHOTO_GATEWAY_URL");
      base = env && env->starts_with("https://") ? *env : std::string(kDefaultPhotoGateway);
      while (base->size() > 8 && base->back() == '/') base->pop_back();
    }
    return *base;
  });
}

// An address that is empty, or nothing but slashes, brings back the default gateway.
void set_photo_gateway_base(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  photo_gateway_setting().put(base.empty() ? std::string(kDefaultPhotoGateway) : std::move(base));
}

BOOST_DESCRIBE_STRUCT(PhotoPostAnswer, (), (event, sent, cid, mime, size, sha256, local_url, url, peers, say))
const RecordForm<PhotoPostAnswer>& record_form(Tag<PhotoPostAnswer>) {
  static const RecordForm<PhotoPostAnswer> form = described_form<PhotoPostAnswer>("PhotoPostAnswer");
  return form;
}

Result<PhotoPostAnswer> talk_photo_post(const PhotoPostRequest& request) {
  const std::string caption(trim_unicode_ws(request.text.value_or("")));
  if (utf8_length(caption) > kCaptionChars) return fail("사진에 붙이는 글이 너무 깁니다. 2000자 아래로 줄여 주세요.");

  std::string name;
  std::string bytes;
  if (request.path) {
    // Only a path recorded as dropped on the window is opened, so a request cannot name just any
    // file on the computer.
    if (!ipfs::is_dropped_path(*request.path))
      return fail("이 파일은 창에 떨어뜨린 것이 아닙니다. 사진을 창에 끌어다 놓거나 「사진 고르기」로 골라 주세요.");
    const std::filesystem::path p(*request.path);
    name = p.has_filename() ? path_text(p.filename()) : "photo";
    auto read = read_dropped_photo(*request.path);
    if (!read) return std::move(read).take_error();
    bytes = std::move(*read);
  } else if (request.bytes) {
    name = request.name.value_or("photo");
    bytes.assign(request.bytes->begin(), request.bytes->end());
  } else {
    return fail("보낼 사진이 없습니다.");
  }
  auto mime = check_talk_photo(name, bytes);
  if (!mime) return std::move(mime).take_error();

  // The gate comes before the upload, so a post refused by its room leaves no photo pinned.
  if (request.room)
    if (Status gate = room_gate(*request.room); !gate) return std::move(gate).take_error();
  // A failed status query and any state other than IpfsUp are answered alike, as a node that is
  // switched off.
  auto status = ipfs::ipfs_node_status();
  const ipfs::IpfsUp* up = status ? std::get_if<ipfs::IpfsUp>(&*status) : nullptr;
  if (!up)
    return fail(
        "사진을 둘 IPFS 파일창고가 꺼져 있습니다. 「켜기」를 눌러 IPFS 파일창고를 켠 다음 다시 보내 주세요. 글은 지금도 "
        "보낼 수 있습니다.");
  PhotoPostAnswer out;
  out.peers = up->peers;
  out.mime = *mime;
  out.size = bytes.size();
  const Hash256 digest = sha256(ByteView(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  out.sha256 = hex_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));

  auto added = ipfs::ipfs_add_pinned(members::photo_upload_name(name), bytes);
  if (!added) return std::move(added).take_error();
  if (added->cid.empty()) return fail("IPFS 파일창고가 사진 주소를 안 돌려줬습니다.");
  out.cid = added->cid;
  out.url = photo_gateway_base() + "/ipfs/" + out.cid;
  out.local_url = "http://127.0.0.1:8080/ipfs/" + out.cid;
  // The address stands on its own line below the caption, or alone without one, so clients that
  // ignore the tags still show a link.
  std::string content = caption.empty() ? out.url : caption + "\n" + out.url;

  Json tags = post_tags(request.room, request.reply_to, request.reply_pub);
  // Each part after the name is a key, a space and its value, such as "m image/png". The hash and
  // size are those of the bytes handed to the upload, so a reader can check what the gateway
  // delivers.
  tags.push_back(Json::array({"imeta", "url " + out.url, "m " + out.mime, "x " + out.sha256,
                              "size " + std::to_string(out.size)}));
  tags.push_back(Json::array({"ipfs", out.cid}));
  auto signed_event = sign_talk_event(request.room ? 42 : 1, std::move(tags), std::move(content));
  if (!signed_event) return std::move(signed_event).take_error();
  auto published = nostr::publish_event(*signed_event);
  // The photo stays pinned: the failure names it.
  if (!published) return fail("사진은 올라갔는데(" + out.cid + ") 글을 못 보냈습니다: " + published.message());
  auto event = talk_event_of(*signed_event);
  if (!event) return std::move(event).take_error();
  out.event = std::move(*event);
  out.sent = std::move(*published);
  // Only a known count of zero gives the no-peers text. An unknown count falls to the other one,
  // as nothing shows that the node is cut off.
  out.say = out.peers && *out.peers == 0 ? kNoPeersSay : kHeldHereSay;
  return out;
}

}  // namespace qs::talk
