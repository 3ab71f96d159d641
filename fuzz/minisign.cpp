// The minisign readers on any text an update server may send: the key
// file (and its Base64 form, as configurations carry it) and the signature
// file of a release statement, checked against the tests' signing key over
// the tests' statement. Nothing crashes; a signature that reads is written
// again as a signature file that reads to the same parts; what verifies is
// prehashed and carries the key's ID.
//
// Input: one byte that picks the reader (0 key file, 1 key in Base64,
// 2 signature file), then the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "check.h"
#include "update/minisign.h"

namespace {

using namespace qs::update;

// tests/support/update-signer.pub and tests/update/signed/release.json.
constexpr std::string_view kKeyFile =
    "untrusted comment: minisign public key 27C417FDC86E29E7\n"
    "RWTnKW7I/RfEJ7eVbwxy/rCcnbu6HrOBviVmJUMgLLJmAnYIr53a1B9D\n";
constexpr std::string_view kStatement =
    R"({"version":"0.9.11","sha256":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",)"
    R"("target":"linux-x86_64","expires":4102444800,"sequence":8})";

std::string raw(const auto& bytes) { return std::string(bytes.begin(), bytes.end()); }

void signature(std::string_view text) {
  const auto sig = read_minisign_signature(text);
  if (!sig) return;
  if (sig->trusted_comment.find_first_of("\r\n") == std::string::npos) {
    const std::string again_text =
        "untrusted comment: again\n" + qs::base64_encode(raw(sig->algorithm) + raw(sig->key_id) + raw(sig->signature)) +
        "\ntrusted comment: " + sig->trusted_comment + "\n" + qs::base64_encode(raw(sig->global_signature)) + "\n";
    const auto again = read_minisign_signature(again_text);
    qs::fuzz::check(again && again->algorithm == sig->algorithm && again->key_id == sig->key_id &&
                        again->signature == sig->signature && again->trusted_comment == sig->trusted_comment &&
                        again->global_signature == sig->global_signature,
                    "a signature written again reads to the same parts");
  }
  static const auto key = read_minisign_key_file(kKeyFile);
  qs::fuzz::check(key.has_value(), "the tests' key reads");
  for (std::string_view message : {kStatement, std::string_view("")}) {
    if (!minisign_verify(*key, *sig, message)) continue;
    qs::fuzz::check(raw(sig->algorithm) == "ED" && sig->key_id == key->key_id,
                    "what verifies is prehashed under the key's ID");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: (void)read_minisign_key_file(text); break;
    case 1: (void)read_minisign_key_base64(text); break;
    case 2: signature(text); break;
  }
  return 0;
}
