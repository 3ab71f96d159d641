// The wallet-link readers on any text a linked phone or a relay may send:
// the gift wrap fetched from a relay (opened with the desktop's link key),
// and the signed message inside it with a phone's revoke. Nothing crashes;
// a body signed with the phone's key verifies under that key and type and
// no other type; a message the phone seals for the desktop opens there to
// its sender, type and signed part.
//
// Input: one byte that picks the reader (0 a wrap, 1 [type, signed
// message], 2 [type, body] signed here, 3 [type, signed part] sealed here),
// then the JSON text.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/json.h"
#include "check.h"
#include "crypto/secure.h"
#include "wallet_link/link_messages.h"
#include "wallet_link/link_seal.h"

namespace {

using namespace qs::wallet_link;
using qs::Json;

constexpr int64_t kNow = 1'760'000'000'000;

const qs::SecretKey& key_of(uint8_t fill) {
  static std::map<uint8_t, qs::SecretKey> keys;
  auto [it, made] = keys.try_emplace(fill);
  if (made)
    for (size_t i = 0; i < 32; ++i) it->second[i] = fill;
  return it->second;
}
const qs::SecretKey& desk() { return key_of(3); }
const qs::SecretKey& phone() { return key_of(5); }
const std::string& public_hex(const qs::SecretKey& key) {
  static std::map<const qs::SecretKey*, std::string> known;
  auto [it, made] = known.try_emplace(&key);
  if (made) it->second = *link_public_key_hex(key);
  return it->second;
}

void wrap(const Json& event) {
  std::map<std::string, int64_t> wraps;
  (void)open_link_wrap(event, desk(), kNow, wraps);
}

void signed_message(const Json& v) {
  if (!v.is_array() || v.size() != 2 || !v[0].is_string()) return;
  const std::string type = v[0].get<std::string>();
  (void)verify_link_message(type, v[1], public_hex(phone()));
  (void)check_phone_revoke(v[1], public_hex(phone()), std::string(64, 'a'));
}

void signed_here(const Json& v) {
  if (!v.is_array() || v.size() != 2 || !v[0].is_string()) return;
  const std::string type = v[0].get<std::string>();
  const auto message = sign_link_message(type, v[1], phone());
  if (!message.ok()) return;
  qs::fuzz::check(verify_link_message(type, *message, public_hex(phone())), "a signed body verifies");
  qs::fuzz::check(!verify_link_message(type + "x", *message, public_hex(phone())),
                  "a signature of one type does not pass as another");
  qs::fuzz::check(!verify_link_message(type, *message, public_hex(desk())), "nor under another key");
}

void sealed_here(const Json& v) {
  if (!v.is_array() || v.size() != 2 || !v[0].is_string()) return;
  const std::string type = v[0].get<std::string>();
  const auto event = seal_link_message(phone(), public_hex(desk()), type, v[1]);
  if (!event.ok()) return;
  std::map<std::string, int64_t> wraps;
  const auto opened = open_link_wrap(*event, desk(), kNow, wraps);
  const bool known_type = type == "request" || type == "accept" || type == "result" || type == "revoke";
  if (!known_type || !v[1].is_object() || qs::json_write(v).size() > 1000) return;
  qs::fuzz::check(opened.has_value(), "what the phone seals for the desktop opens there");
  qs::fuzz::check(opened->sender == public_hex(phone()) && opened->type == type &&
                      qs::json_write(opened->signed_part) == qs::json_write(v[1]),
                  "it opens to its sender, type and signed part");
  qs::fuzz::check(!open_link_wrap(*event, desk(), kNow, wraps), "a wrap opens once");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto value = qs::json_parse(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  if (!value) return 0;
  switch (data[0] % 4) {
    case 0: wrap(*value); break;
    case 1: signed_message(*value); break;
    case 2: signed_here(*value); break;
    case 3: sealed_here(*value); break;
  }
  return 0;
}
