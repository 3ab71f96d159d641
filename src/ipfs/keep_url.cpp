/*
 * Brings a photo from a web address into the local IPFS daemon, pinned. keep_photo_from_url checks
 * the address, looks up the host, checks the addresses found, fetches from exactly those, inspects
 * the bytes and uploads them. The first step that fails ends the job with a PhotoNotKept holding
 * its text, so nothing is uploaded before all checks have passed. The fetch settings are shared
 * under a mutex and copied once per job.
 */
#include "ipfs/keep_url.h"

#include <arpa/inet.h>

#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "base/never_destroyed.h"
#include "base/record.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "ipfs/daemon_client.h"
#include "ipfs/photo_checks.h"
#include "net/http_client.h"
#include "records/text_helpers.h"

namespace qs::ipfs {

namespace {

// The fetched address is written without a port, so this must stay the https default; the lookup
// and the pin entries use it too.
constexpr std::uint16_t kPhotoPort = 443;
constexpr std::chrono::seconds kLookupLimit{5};
constexpr std::chrono::seconds kConnectLimit{5};
constexpr std::chrono::seconds kFetchLimit{30};

PhotoNotKept photo_not_kept(std::string_view why) { return PhotoNotKept{false, std::string(why)}; }

std::mutex& photo_settings_mutex() {
  static std::mutex mu;
  return mu;
}
// The reference may be used only while photo_settings_mutex is held; photo_settings gives out a
// copy instead.
PhotoFetchSettings& photo_settings_slot() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<PhotoFetchSettings> settings;
  return *settings;
}
PhotoFetchSettings photo_settings() {
  std::lock_guard lock(photo_settings_mutex());
  return photo_settings_slot();
}

// True for a bracketed host or a dotted IPv4 one. Such a host needs no name lookup when
// connecting, so it gets no pin entry.
bool photo_ip_literal(const std::string& host) {
  if (!host.empty() && host.front() == '[') return true;
  in_addr v4{};
  return inet_pton(AF_INET, host.c_str(), &v4) == 1;
}

// The addresses as a pin entry's list: IPv6 in brackets.
std::string photo_pin_list(const std::vector<std::string>& addresses) {
  std::string out;
  for (const std::string& a : addresses) {
    if (!out.empty()) out += ',';
    // The entry itself separates host, port and addresses with colons, so an IPv6 address needs
    // its brackets.
    out += a.find(':') != std::string::npos ? "[" + a + "]" : a;
  }
  return out;
}

// The target as the WHATWG rules serialise it: controls, space, non-ASCII
// and the characters no address may hold raw are percent-encoded; in the
// path also ` { }. What is already encoded stays.
std::string photo_wire_target(std::string_view target) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  bool in_query = false;
  for (char ch : target) {
    // Unsigned, because a negative char would give a negative index into kHex. The byte 0xEA
    // becomes "%EA".
    const auto c = static_cast<unsigned char>(ch);
    if (c == '?') in_query = true;
    // "%" is not in the list, which keeps existing escapes from being encoded twice. "/a b?x={1}"
    // becomes "/a%20b?x={1}": the braces stay because they follow the "?".
    const bool encode = c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' ||
                        (!in_query && (c == '`' || c == '{' || c == '}'));
    if (encode) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

// What the answer's head decided, before any body byte is kept.
struct PhotoHead {
  // Tells a transfer that broke off after its head from one that never got an answer.
  bool seen = false;
  std::optional<std::string_view> why;
};

// The fetch: the photo's bytes, or the text that ends the job.
std::variant<std::string, std::string_view> fetch_photo(const PhotoUrl& url, const std::vector<std::string>& addresses,
                                                         const PhotoFetchSettings& settings) {
  HttpRequest req;
  req.url = "https://" + url.host + photo_wire_target(url.target);
  req.timeout = kFetchLimit;
  req.connect_timeout = kConnectLimit;
  req.max_body = kPhotoMaxBytes;
  // A redirect could lead to a host whose addresses were not checked. Left unfollowed, a 3xx is
  // refused by on_head like any other status outside 200 to 299.
  req.follow_redirects = false;
  // A proxy would connect on its own, past the address binding below.
  req.no_proxy = true;
  req.protocols = "https";
  req.ca_file = settings.ca_file;
  req.dedicated = true;
  const std::string port = std::to_string(kPhotoPort);
  // With a dial address set, connections meant for port 443 go to that address and port instead.
  // The URL keeps the real host name, so the certificate is still matched against it.
  if (!settings.dial_address.empty()) {
    const std::string there = std::to_string(settings.dial_port);
    req.resolve = {url.host + ":" + there + ":" + settings.dial_address};
    req.connect_to = {url.host + ":" + port + ":" + url.host + ":" + there};
  } else if (!photo_ip_literal(url.host)) {
    // The name is bound to exactly the checked addresses.
    req.resolve = {url.host + ":" + port + ":" + photo_pin_list(addresses)};
  }
  PhotoHead head;
  // Tested in order: status, type, declared length. A missing length passes here, and max_body
  // then limits what is actually received. The lambda refers to head, which must outlive the
  // request.
  req.on_head = [&head](const HttpResponse& answer, std::optional<std::uint64_t> declared) {
    head.seen = true;
    if (answer.status < 200 || answer.status > 299)
      head.why = kPhotoRefusedByServerText;
    else if (!photo_type_accepted(answer.header("content-type")))
      head.why = kPhotoTypeText;
    else if (declared && *declared > kPhotoMaxBytes)
      head.why = kPhotoTooLargeText;
    return !head.why;
  };
  HttpResponse r = http_send(req);
  // The head's verdict comes first: refusing the head stops the transfer, and the general failure
  // tests below would otherwise replace the precise reason.
  if (head.why) return *head.why;
  if (r.failure == HttpFailure::BodyTooLarge) return kPhotoTooLargeText;
  if (r.failure == HttpFailure::BadRequest) return kPhotoClientText;
  if (!r.ok()) return head.seen ? kPhotoCutText : kPhotoNotFetchedText;
  return std::move(r.body);
}

}  // namespace

void set_photo_fetch_for_tests(PhotoFetchSettings settings) {
  std::lock_guard lock(photo_settings_mutex());
  photo_settings_slot() = std::move(settings);
}

// Default settings have no dial address and no resolver, which brings back pinned fetching and the
// system resolver.
void reset_photo_fetch_for_tests() { set_photo_fetch_for_tests({}); }

BOOST_DESCRIBE_STRUCT(PhotoKept, (), (kept, cid, bytes))
const RecordForm<PhotoKept>& record_form(Tag<PhotoKept>) {
  static const RecordForm<PhotoKept> form = described_form<PhotoKept>("PhotoKept");
  return form;
}

BOOST_DESCRIBE_STRUCT(PhotoNotKept, (), (kept, why))
const RecordForm<PhotoNotKept>& record_form(Tag<PhotoNotKept>) {
  static const RecordForm<PhotoNotKept> form = described_form<PhotoNotKept>("PhotoNotKept");
  return form;
}

PhotoKeeping keep_photo_from_url(std::string_view address_text) {
  auto url = check_photo_url(address_text);
  if (!url) return photo_not_kept(url.message());
  // One copy serves the whole job, so a change made meanwhile cannot mix two settings.
  const PhotoFetchSettings settings = photo_settings();
  // Holding the shared pointer keeps the resolver alive through the lookup.
  const std::shared_ptr<NameResolver> resolver = settings.resolver ? settings.resolver : system_resolver();
  Resolution found = resolver->resolve(url->host, kPhotoPort, kLookupLimit);
  if (found.outcome == Resolution::Outcome::timed_out) return photo_not_kept(kPhotoSlowLookupText);
  if (found.outcome != Resolution::Outcome::found) return photo_not_kept(kPhotoLookupFailedText);
  // The list checked here is the list given to fetch_photo. Resolving the name again could yield
  // addresses that were never checked.
  if (auto checked = check_photo_addresses(found.addresses); !checked) return photo_not_kept(checked.message());

  auto fetched = fetch_photo(*url, found.addresses, settings);
  if (auto* why = std::get_if<std::string_view>(&fetched)) return photo_not_kept(*why);
  // A reference into the variant, which must stay untouched until the size is read at the end.
  const std::string& photo = std::get<std::string>(fetched);
  // The content type was only the server's claim; this looks at the bytes themselves.
  if (!looks_like_photo(photo)) return photo_not_kept(kPhotoNotPictureText);

  MultipartForm form;
  form.add_file("file", photo_file_name(address_text), photo);
  auto reply = ipfs_post_json("pin=true&cid-version=0", std::move(form));
  // Any upload error gets this one text; the error's own message is dropped.
  if (!reply) return photo_not_kept(kPhotoIpfsOffText);
  auto lines = parse_ipfs_add_lines(*reply);
  if (lines.empty()) return photo_not_kept(kPhotoIpfsSilentText);
  // The CID comes from the last line of the add reply, while the byte count is that of the fetched
  // photo, not a figure from the daemon.
  return PhotoKept{true, lines.back().hash, photo.size()};
}

}  // namespace qs::ipfs
