/*
 * Publishes the artist's profile to the Nostr relays, reads it back, and checks that an asset's
 * metadata on IPFS names the same key. The key is derived anew for each operation, and only its
 * public half and signed events appear in the results. Publishing checks the text first, then
 * derives, signs and sends; reading and checking both start from artist_pubkey. The only state
 * kept here is the time limit that tests can override.
 */
#include "asset_rights/artist.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "base/clock.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "ipfs/ipfs_gateway.h"
#include "node_rpc/node_rpc.h"
#include "nostr/events.h"
#include "nostr/relay_publish.h"
#include "nostr/relay_reads.h"
#include "wallet_link/identity_keys.h"

namespace qs::asset_rights {

namespace {

constexpr std::string_view kNoProfileText = "이 자산에는 아직 프로필이 안 붙어 있습니다.";
// 1,048,576 bytes, the most that is accepted as a metadata body.
constexpr std::size_t kMetadataMaxBytes = 1 << 20;
constexpr std::chrono::milliseconds kMetadataLimit{15'000};
// Zero means that kMetadataLimit applies. Atomic, so a test may set it while another thread reads
// it.
std::atomic<std::int64_t> g_metadata_limit_ms{0};

// Unicode white space or a control character anywhere.
bool has_space_or_control(std::string_view s) {
  // Walks by UTF-8 character, taking the length from the lead byte: 0xE3 starts one of 3 bytes.
  // For a character cut off at the end, substr returns what is there and the loop stops.
  for (std::size_t i = 0; i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::string_view ch = s.substr(i, len);
    i += len;
    if (lead <= 0x20 || lead == 0x7F) return true;
    // A single character that trims away to nothing is white space, so trim_unicode_ws stays the
    // one place that defines the set.
    if (trim_unicode_ws(ch).empty()) return true;
    // The control characters U+0080 to U+009F are encoded as C2 80 to C2 9F; U+0085, for instance,
    // is C2 85.
    if (len == 2 && lead == 0xC2 && ch.size() == 2 && static_cast<unsigned char>(ch[1]) <= 0x9F) return true;
  }
  return false;
}

// Returns the message of the first failed test, or nothing if the text passes. Empty text passes
// because both addresses are optional, and length is counted in characters, not bytes.
std::optional<std::string> address_error(std::string_view text, std::size_t max, const char* too_long,
                                          const char* spaces, const char* https) {
  if (text.empty()) return std::nullopt;
  if (utf8_length(text) > max) return too_long;
  if (has_space_or_control(text)) return spaces;
  if (!to_lower_ascii(text.substr(0, 8)).starts_with("https://")) return https;
  return std::nullopt;
}

Result<std::string> pubkey_of(const SecretKey& key) { return wallet_link::xonly_hex(key); }

// A non-object, a missing key and a value of another type all read as empty, so foreign JSON
// cannot cause a type error here.
std::string text_or_empty(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Result<std::string> artist_profile_text(std::string_view name, std::string_view about, std::string_view picture,
                                        std::string_view website) {
  if (utf8_length(name) > 40) return fail("이름이 너무 깁니다. 40자 아래로 줄여 주세요.");
  if (utf8_length(about) > 300) return fail("소개가 너무 깁니다. 300자 아래로 줄여 주세요.");
  // Stripped before the tests, so blanks around a pasted address are not reported as blanks inside
  // it. The link is tested before the picture, and its message wins when both are wrong.
  const std::string_view link = trim_unicode_ws(website);
  if (auto e = address_error(link, 300, "링크가 너무 깁니다.",
                             "링크에 띄어쓰기나 줄바꿈이 들어 있습니다. 주소만 붙여넣어 주세요.",
                             "링크는 https:// 로 시작해야 합니다."))
    return fail(*e);
  const std::string_view photo = trim_unicode_ws(picture);
  if (auto e = address_error(photo, 400, "사진 주소가 너무 깁니다.", "사진 주소에 띄어쓰기가 들어 있습니다.",
                             "사진 주소는 https:// 로 시작해야 합니다."))
    return fail(*e);
  // All four keys are written even when empty, so clearing a field publishes it as an empty
  // string.
  Json content = Json::object();
  content["name"] = std::string(name);
  content["about"] = std::string(about);
  content["picture"] = std::string(photo);
  content["website"] = std::string(link);
  return json_write(content);
}

BOOST_DESCRIBE_STRUCT(ArtistPubkey, (), (pubkey))
const RecordForm<ArtistPubkey>& record_form(Tag<ArtistPubkey>) {
  static const RecordForm<ArtistPubkey> form = described_form<ArtistPubkey>("ArtistPubkey");
  return form;
}

Result<ArtistPubkey> artist_pubkey() {
  auto key = wallet_link::derive_artist_key();
  if (!key) return std::move(key).take_error();
  auto pub = pubkey_of(*key);
  if (!pub) return std::move(pub).take_error();
  return ArtistPubkey{*pub};
}

BOOST_DESCRIBE_STRUCT(ArtistRefusal, (), (relay, why))
const RecordForm<ArtistRefusal>& record_form(Tag<ArtistRefusal>) {
  static const RecordForm<ArtistRefusal> form = described_form<ArtistRefusal>("ArtistRefusal");
  return form;
}

BOOST_DESCRIBE_STRUCT(ArtistPublished, (), (event, ok, failed))
const RecordForm<ArtistPublished>& record_form(Tag<ArtistPublished>) {
  static const RecordForm<ArtistPublished> form = described_form<ArtistPublished>("ArtistPublished");
  return form;
}

Result<ArtistPublished> artist_profile_set(const std::string& name, const std::string& about,
                                           const std::string& picture, const std::string& website) {
  // Trimmed first because artist_profile_text counts name and about as given; blanks around a name
  // of 40 characters would otherwise push it over the limit.
  auto content = artist_profile_text(trim_unicode_ws(name), trim_unicode_ws(about), trim_unicode_ws(picture),
                                     trim_unicode_ws(website));
  if (!content) return std::move(content).take_error();
  auto key = wallet_link::derive_artist_key();
  if (!key) return std::move(key).take_error();
  // Kind 0 is Nostr's profile event, of which the newest per key counts, so this replaces the
  // earlier profile as a whole. The max keeps the time from going negative if the clock stands
  // before 1970.
  auto event = nostr::sign_nostr_event(*key, 0, Json::array(), *content, std::max<int64_t>(now_unix(), 0));
  if (!event) return std::move(event).take_error();
  auto published = nostr::publish_event(*event);
  if (!published) return std::move(published).take_error();
  ArtistPublished out;
  out.event = *event;
  out.ok = std::move(published->ok);
  // Refusals by single relays are part of a successful result; the caller has to look at failed to
  // see them.
  for (nostr::RelayRefusal& f : published->failed) out.failed.push_back({std::move(f.relay), std::move(f.why)});
  return out;
}

BOOST_DESCRIBE_STRUCT(ArtistProfile, (), (pubkey, name, about, picture, website))
const RecordForm<ArtistProfile>& record_form(Tag<ArtistProfile>) {
  static const RecordForm<ArtistProfile> form = described_form<ArtistProfile>("ArtistProfile");
  return form;
}

Result<ArtistProfile> artist_profile_get() {
  auto pub = artist_pubkey();
  if (!pub) return std::move(pub).take_error();
  auto events = nostr::query_profiles({0}, {pub->pubkey}, 5);
  if (!events) return std::move(events).take_error();
  // From here on, a missing event or unreadable content returns success with only the key filled
  // in.
  ArtistProfile out{pub->pubkey, {}, {}, {}, {}};
  if (events->empty()) return out;
  // Only the first event is used, so the choice rests on the order query_profiles returns. Its
  // content is JSON held in a string and needs a parse of its own.
  const std::string content = text_or_empty(events->front(), "content");
  const auto parsed = json_parse(content);
  if (!parsed) return out;
  out.name = text_or_empty(*parsed, "name");
  out.about = text_or_empty(*parsed, "about");
  out.picture = text_or_empty(*parsed, "picture");
  out.website = text_or_empty(*parsed, "website");
  return out;
}

BOOST_DESCRIBE_STRUCT(ArtistCheck, (), (ok, mine, chain, why))
const RecordForm<ArtistCheck>& record_form(Tag<ArtistCheck>) {
  static const RecordForm<ArtistCheck> form = described_form<ArtistCheck>("ArtistCheck");
  return form;
}

// An unreadable profile is an error, whereas a missing or different key is a normal result with ok
// false and the reason in why.
Result<ArtistCheck> artist_check(const std::string& asset) {
  auto pub = artist_pubkey();
  if (!pub) return std::move(pub).take_error();
  auto data = node_rpc("getassetdata", Json::array({std::string(trim_unicode_ws(asset))}));
  if (!data) return std::move(data).take_error();
  ArtistCheck out;
  out.mine = pub->pubkey;
  const std::string hash = text_or_empty(*data, "ipfs_hash");
  // A hash that fails the content-id rule never enters the gateway address.
  if (hash.empty() || !ipfs::ipfs_cid_ok(hash)) {
    out.why = std::string(kNoProfileText);
    return out;
  }
  const HttpResponse got = http_send({.url = ipfs::ipfs_gateway_url(hash + "/metadata.json"),
                                      .timeout = g_metadata_limit_ms.load() > 0
                                                     ? std::chrono::milliseconds(g_metadata_limit_ms.load())
                                                     : kMetadataLimit,
                                      .max_body = kMetadataMaxBytes});
  if (!got.ok()) return fail("프로필을 못 읽었습니다 — " + got.error);
  if (got.status != 200) return fail("프로필을 못 읽었습니다 — HTTP " + std::to_string(got.status));
  auto metadata = json_parse(got.body);
  if (!metadata) return fail("프로필이 JSON 이 아닙니다 — " + metadata.message());
  // Descends through rip0014, metadata and other_data. A missing step or a value that is no object
  // sets the pointer to null and ends the walk, leaving chain empty.
  const Json* at = &*metadata;
  for (const char* step : {"rip0014", "metadata", "other_data"}) {
    const auto next = at->is_object() ? at->find(step) : at->end();
    at = next != at->end() ? &*next : nullptr;
    if (!at) break;
  }
  if (at) out.chain = text_or_empty(*at, "nostr_pubkey");
  // The test for empty keeps a missing key from ever counting as a match. The comparison is exact,
  // including the case of the hex digits.
  out.ok = !out.chain.empty() && out.chain == out.mine;
  if (out.ok) out.why = "";
  else if (out.chain.empty()) out.why = "공개 장부 프로필에 열쇠가 안 적혀 있습니다.";
  else out.why = "공개 장부가 가리키는 열쇠와 이 컴퓨터의 열쇠가 다릅니다. 12단어가 같은지 확인해 주세요.";
  return out;
}

void set_artist_metadata_limit_for_tests(std::chrono::milliseconds limit) { g_metadata_limit_ms = limit.count(); }

}  // namespace qs::asset_rights
