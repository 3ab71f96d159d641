/*
 * Reports which talk name this computer uses and switches it between the older key and the person
 * key, both derived from the recovery words. The status and both switches rely on
 * derive_talk_keys, which gives a key pair or the reason the words could not be had.
 * identity_status saves nothing and puts such a reason into its fields, while the switches return
 * it as an error. adopt_person_key publishes linking posts before it saves the key;
 * identity_restore_legacy_key saves without posting. The shop key is reported but not switched.
 */
#include "wallet_link/identity.h"

#include <variant>

#include "base/clock.h"
#include "base/json.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "nostr/events.h"
#include "nostr/relay_publish.h"
#include "nostr/relay_reads.h"
#include "talk/talk_key.h"
#include "wallet_link/identity_keys.h"

namespace qs::wallet_link {

namespace {

constexpr std::string_view kLegacyPathText = "SHA256(\"QUORN-DOROD-TALKKEY-v1\" · 12단어)";
// Handed to save_talk_key as the path of the older key, while the answers to the user show
// kLegacyPathText.
constexpr std::string_view kLegacySavedPath = "legacy-talkkey-v1";
constexpr std::string_view kNoHistoryAnswer = "릴레이에 물어보지 못했습니다 — 있는지 없는지 모릅니다.";
constexpr std::string_view kSameAsWalletText = "이미 폰·웹 지갑과 같은 이름을 쓰고 있습니다. 바꿀 것이 없습니다.";
constexpr std::string_view kNothingPublishedText =
    "옛 이름과 새 이름을 잇는 글을 릴레이에 올리지 못했습니다. 그래서 **아무것도 바꾸지 않았습니다.** 인터넷이 "
    "연결됐는지 보고 다시 눌러 주세요.";

std::string words_error(wallet::WordsFetchError kind) { return wallet::seed_error_text(kind); }

// Signs and publishes one event; whether a relay took it.
bool published(const SecretKey& key, int64_t kind, Json tags, std::string content) {
  // A clock set before 1970 gives time 0 rather than a negative one.
  auto event = nostr::sign_nostr_event(key, kind, std::move(tags), std::move(content), std::max<int64_t>(now_unix(), 0));
  // A signing failure and a failed publication both give false, so callers can count successes but
  // not learn the cause.
  if (!event) return false;
  return nostr::publish_event(*event).ok();
}

// The "p" tag carries the public key of the other name, so a reader can follow the post from one
// name to the other.
Json link_tags(const std::string& other) {
  return Json::array({Json::array({"p", other}), Json::array({"t", "ravencoin"}),
                      Json::array({"alt", "nostr key migration announcement"})});
}

bool blank_content(const std::string& text) { return trim_unicode_ws(text).empty(); }

}  // namespace

BOOST_DESCRIBE_STRUCT(IdentityPathRow, (), (path, what, who, note))
const RecordForm<IdentityPathRow>& record_form(Tag<IdentityPathRow>) {
  static const RecordForm<IdentityPathRow> form = described_form<IdentityPathRow>("IdentityPathRow");
  return form;
}

BOOST_DESCRIBE_STRUCT(IdentityPaths, (), (seed, rows, hardening))
const RecordForm<IdentityPaths>& record_form(Tag<IdentityPaths>) {
  static const RecordForm<IdentityPaths> form = described_form<IdentityPaths>("IdentityPaths");
  return form;
}

// Fixed text: no key, file or node is read. The rows are filled by position as path, what, who and
// note, so reordering the fields of IdentityPathRow would swap texts without a compile error.
IdentityPaths identity_paths() {
  return {
      "BIP39 표준 (PBKDF2-HMAC-SHA512, 2048회)",
      {
          {"m/44'/175'/0'/0/*", "돈 · 받는 주소", "레이븐코어 · 웹 지갑 (BIP44 표준)",
           "우리가 정하는 값이 아닙니다. 손대지 않습니다."},
          {"m/44'/175'/7'/0/0", "사람 — 대화 · 쪽지 · 이름표", "웹 지갑이 이미 쓰던 자리 · 이제 이 앱도 같은 자리",
           "12단어만 있으면 어느 기계에서도 같은 이름이 나옵니다."},
          {"m/44'/175'/7'/2'/0'", "아티스트 이름 — 자산에 박히는 열쇠", "이 앱의 「내 소개」",
           "이 공개키가 공개 장부 자산에 박힙니다. 대화용 사람 열쇠와 일부러 나눴습니다 — 같이 쓰면 개인 대화와 "
           "아티스트 이름이 영원히 묶입니다."},
          {"m/44'/175'/7'/1'/0'", "가게 간판 (v2)", "아직 아무도 안 씀",
           "지금 가게는 옛 방식 열쇠를 쓰고 그 공개키가 공개 장부에 박혀 있습니다. 옮기려면 재발행(100 RVN)이 "
           "필요합니다."},
          {std::string(kLegacyPathText), "옛 대화 열쇠", "0.1.32 ~ 이 판 이전에 만든 이름",
           "지우지 않습니다. 이 이름으로 쓴 글이 세계 릴레이에 남아 있습니다."},
          {"SHA256(\"QUORN-DOROD-SHOPKEY-v1\" · 12단어)", "가게 간판 (v1 · 지금 쓰는 것)", "지금 모든 가게",
           "12단어에서 나오므로 복구는 됩니다. 표준 경로가 아닐 뿐입니다."},
      },
      "계정 자리(7')가 경화라 대화 열쇠가 새도 돈은 안전합니다. 마지막 두 자리는 웹 지갑에 맞추느라 경화가 "
      "아닙니다 — 그래서 확장공개키를 어디에도 내보내지 않습니다."};
}

BOOST_DESCRIBE_STRUCT(CurrentName, (), (pubkey, path, from))
const RecordForm<CurrentName>& record_form(Tag<CurrentName>) {
  static const RecordForm<CurrentName> form = described_form<CurrentName>("CurrentName");
  return form;
}

BOOST_DESCRIBE_STRUCT(CanonicalName, (), (pubkey, path))
const RecordForm<CanonicalName>& record_form(Tag<CanonicalName>) {
  static const RecordForm<CanonicalName> form = described_form<CanonicalName>("CanonicalName");
  return form;
}

BOOST_DESCRIBE_STRUCT(LegacyName, (), (pubkey, path, has_history, history_why))
const RecordForm<LegacyName>& record_form(Tag<LegacyName>) {
  static const RecordForm<LegacyName> form = described_form<LegacyName>("LegacyName");
  return form;
}

BOOST_DESCRIBE_STRUCT(IdentityStatus, (), (now, canonical, legacy, same_as_wallet, advice, seed_error, shop, shop_note))
const RecordForm<IdentityStatus>& record_form(Tag<IdentityStatus>) {
  static const RecordForm<IdentityStatus> form = described_form<IdentityStatus>("IdentityStatus");
  return form;
}

IdentityStatus identity_status() {
  IdentityStatus s;
  s.now.from = "none";
  // The key file is read apart from the derivation, so the current name is reported even when the
  // words cannot be had. Without a file, `from` stays "none".
  if (auto file = talk::read_talk_key_file()) {
    if (auto pub = xonly_hex(file->sk)) s.now.pubkey = *pub;
    s.now.path = file->path;
    s.now.from = file->from;
  }
  s.canonical.path = std::string(kPersonKeyPath);
  s.legacy.path = std::string(kLegacyPathText);
  auto keys = derive_talk_keys();
  // seed_error is set exactly when no key pair came, which is what lets the advice further down
  // dereference it without a test.
  if (auto* kind = std::get_if<wallet::WordsFetchError>(&keys)) {
    s.seed_error = words_error(*kind);
  } else {
    const auto& pair = std::get<TalkKeyPair>(keys);
    if (auto pub = xonly_hex(pair.person)) s.canonical.pubkey = *pub;
    if (pair.legacy)
      if (auto pub = xonly_hex(*pair.legacy)) s.legacy.pubkey = *pub;
  }
  if (s.now.pubkey && s.canonical.pubkey) s.same_as_wallet = *s.now.pubkey == *s.canonical.pubkey;
  if (s.now.pubkey && s.legacy.pubkey && *s.now.pubkey != *s.legacy.pubkey) {
    auto found = nostr::query_profiles({0, 1, 42}, {*s.legacy.pubkey}, 5);
    // Assigned after an answer only: an empty one gives false, while a failed query leaves it
    // unset, so "none found" and "could not ask" stay apart.
    if (found) s.legacy.has_history = !found->empty();
  }
  s.legacy.history_why = !s.legacy.has_history ? std::string(kNoHistoryAnswer)
                         : *s.legacy.has_history ? "옛 이름으로 쓴 글이 릴레이에 있습니다."
                                                 : "옛 이름으로 쓴 글을 릴레이에서 못 찾았습니다.";
  // The order of these tests matters. adopt_person_key also saves with the origin "seed", so the
  // equal-names case must come before the "seed" case, or a name already shared would be advised
  // to move. The last case takes every other origin.
  if (!std::holds_alternative<TalkKeyPair>(keys))
    s.advice = *s.seed_error;
  else if (!s.now.pubkey)
    s.advice = "아직 이야기 이름이 없습니다. 처음 글을 쓸 때 12단어에서 만들어지고, 그때부터 폰·웹 지갑과 같은 사람이 "
               "됩니다.";
  else if (s.same_as_wallet == true)
    s.advice = "이 컴퓨터의 이름과 폰·웹 지갑의 이름이 같습니다. 12단어만 있으면 어디서나 이 사람으로 돌아옵니다.";
  else if (s.now.from == "seed")
    s.advice = "이 컴퓨터의 이름이 폰·웹 지갑과 다릅니다. 옛 방식으로 뽑은 이름이기 때문입니다. 옮기면 하나가 되고, 옛 "
               "이름과 새 이름을 잇는 글을 양쪽 열쇠로 서명해 남깁니다. 옛 열쇠 파일은 지우지 않습니다.";
  else
    s.advice = "이 이름은 무작위로 만들어져서 12단어로는 되살릴 수 없습니다. 옮기면 12단어로 되살아나지만, 옛 이름으로 "
               "쓴 글은 옛 이름에 남습니다 — 옮길 때 「이 글도 나다」를 양쪽 열쇠로 서명해 남깁니다.";
  s.shop = shop_keys::shopkey_origin();
  s.shop_note = "가게 간판 열쇠는 옮기지 않습니다. 그 공개키가 공개 장부에 박혀 있어서, 바꾸려면 자산 재발행(100 RVN)이 "
                "필요합니다. 지금 열쇠도 12단어에서 나오므로 복구는 됩니다.";
  return s;
}

BOOST_DESCRIBE_STRUCT(LegacyRestored, (), (pubkey, path, kept, note))
const RecordForm<LegacyRestored>& record_form(Tag<LegacyRestored>) {
  static const RecordForm<LegacyRestored> form = described_form<LegacyRestored>("LegacyRestored");
  return form;
}

Result<LegacyRestored> identity_restore_legacy_key() {
  auto keys = derive_talk_keys();
  if (auto* kind = std::get_if<wallet::WordsFetchError>(&keys)) return fail(words_error(*kind));
  auto& pair = std::get<TalkKeyPair>(keys);
  // A key pair can come without the older key. No error kind comes with that, so the general text
  // is used.
  if (!pair.legacy) return fail(words_error(wallet::WordsFetchError::Other));
  auto legacy_pub = xonly_hex(*pair.legacy);
  if (!legacy_pub) return std::move(legacy_pub).take_error();
  // Restoring the key already in use is refused. With no key file, or one whose public key cannot
  // be computed, the restore goes on.
  if (auto file = talk::read_talk_key_file())
    if (auto current = xonly_hex(file->sk); current && *current == *legacy_pub)
      return fail("이미 옛 이름을 쓰고 있습니다. 바꿀 것이 없습니다.");
  // The origin "seed" decides what identity_status says next: a restored name that differs from
  // the person key gets the advice for an older-style name, not the one for a random name.
  auto saved = save_talk_key(*pair.legacy, "seed", kLegacySavedPath);
  if (!saved) return std::move(saved).take_error();
  return LegacyRestored{*saved, std::string(kLegacyPathText),
                        "직전 열쇠는 talkkey-old-<시각>.json 으로 옆에 남겼습니다. 지우지 않았습니다.",
                        "옛 이름으로 돌아왔습니다. 폰·웹 지갑에서는 다른 이름으로 보입니다 — 하나로 합치려면 「이름 "
                        "합치기」를 눌러 주세요."};
}

BOOST_DESCRIBE_STRUCT(PersonKeyAdopted, (), (pubkey, path, old_pubkey, linked, kept, note))
const RecordForm<PersonKeyAdopted>& record_form(Tag<PersonKeyAdopted>) {
  static const RecordForm<PersonKeyAdopted> form = described_form<PersonKeyAdopted>("PersonKeyAdopted");
  return form;
}

Result<PersonKeyAdopted> adopt_person_key() {
  auto keys = derive_talk_keys();
  if (auto* kind = std::get_if<wallet::WordsFetchError>(&keys)) return fail(words_error(*kind));
  const SecretKey& person = std::get<TalkKeyPair>(keys).person;
  auto new_name = xonly_hex(person);
  if (!new_name) return std::move(new_name).take_error();
  // Read before the save, because the old key is needed to sign its own post and the saved key
  // takes its place.
  const auto old = talk::read_talk_key_file();
  std::optional<std::string> old_name;
  // Counts the events that were published, 3 at most: two linking posts and one profile.
  std::uint64_t linked = 0;
  if (old) {
    auto name = xonly_hex(old->sk);
    if (!name) return std::move(name).take_error();
    // Compared before anything is posted, so calling this again after a successful switch
    // publishes nothing.
    if (*name == *new_name) return fail(std::string(kSameAsWalletText));
    old_name = *name;
    // The link is signed from both sides: the old key names the new one, and the new key names the
    // old one, so neither claim rests on a single key.
    linked += published(old->sk, 1, link_tags(*new_name), "이 이름은 " + *new_name + " 로 옮겼습니다. 같은 사람입니다.");
    linked += published(person, 1, link_tags(*old_name), "이 이름은 예전에 " + *old_name + " 였습니다. 같은 사람입니다.");
    // Kind 0 is a Nostr profile. The first one with text is posted again under the new key, and
    // the loop ends there even if that post fails. A failed query skips the copy without an error.
    if (auto profiles = nostr::query_profiles({0}, {*old_name}, 5)) {
      for (const Json& event : *profiles) {
        const auto content = event.find("content");
        if (content == event.end() || !content->is_string() || blank_content(content->get_ref<const std::string&>())) continue;
        linked += published(person, 0, Json::array(), content->get<std::string>());
        break;
      }
    }
    // The key is saved further down, so returning here leaves the current key in place. One
    // published event is enough to go on. Without an old key nothing is posted, and this test is
    // not reached.
    if (linked == 0) return fail(std::string(kNothingPublishedText));
  }
  auto saved = save_talk_key(person, "seed", kPersonKeyPath);
  if (!saved) return std::move(saved).take_error();
  // When there was no earlier key, old_name is empty and linked is 0.
  return PersonKeyAdopted{*saved, std::string(kPersonKeyPath), old_name, linked,
                          "옛 열쇠는 talkkey-old-<시각>.json 으로 옆에 남겼습니다. 지우지 않았습니다.",
                          "이제 이 컴퓨터와 폰·웹 지갑이 같은 사람입니다. 옛 이름으로 쓴 글은 옛 이름에 그대로 남아 "
                          "있고, 두 이름을 잇는 글을 양쪽 열쇠로 서명해 릴레이에 남겼습니다."};
}

}  // namespace qs::wallet_link
