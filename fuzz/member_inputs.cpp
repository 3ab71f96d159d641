// The members' readers of what a door relay and a phone send: the
// WWW-Authenticate challenge of a relay that asks for a password, answered
// with a Digest authorization, and the name of a photo a phone uploads.
// Nothing crashes; an authorization answers the relay's realm and nonce,
// which read back from it as sent, and holds no line break the challenge
// did not; a photo's name is never empty and holds no slash, backslash,
// quote or control character.
//
// Input: one byte that picks the reader (0 a challenge, 1 a photo's name),
// then the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "check.h"
#include "members/door_relay.h"
#include "members/photo_names.h"
#include "net/digest_challenge.h"

namespace {

using namespace qs::members;

bool breaks_line(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

void challenge(std::string_view text) {
  const auto header = digest_authorization(text, "admin", "door-pass", "GET", "/rpc/Switch.Set?id=0", "0a1b2c3d");
  if (!header) return;
  qs::fuzz::check(header->starts_with("Digest username=\"admin\", realm="), "an authorization is a Digest one");
  qs::fuzz::check(breaks_line(text) || !breaks_line(*header), "an authorization breaks no line");
  const auto offered = qs::auth_challenges(text);
  const auto answered = qs::auth_challenges(*header);
  qs::fuzz::check(answered.size() == 1 && answered[0].param("realm") && answered[0].param("nonce"),
                  "an authorization reads back");
  bool sent = false;
  for (const qs::AuthChallenge& c : offered)
    sent = sent || (c.param("realm") == answered[0].param("realm") && c.param("nonce") == answered[0].param("nonce"));
  qs::fuzz::check(sent, "an authorization answers a realm and nonce the relay sent");
}

void photo(std::string_view text) {
  const std::string name = photo_upload_name(text);
  qs::fuzz::check(!name.empty(), "a photo's name is never empty");
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    qs::fuzz::check(c != '/' && c != '\\' && c != '"' && u >= 0x20 && u != 0x7F,
                    "a photo's name holds no slash, quote or control character");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0)
    challenge(rest);
  else
    photo(rest);
  return 0;
}
