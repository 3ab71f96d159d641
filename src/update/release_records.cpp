/*
 * Maps release statements and the version floor between JSON text and structs, and picks one
 * platform's signed statement out of the service's answer. The record forms drive both reading and
 * writing; no signature is verified here.
 */
#include "update/release_records.h"

#include "base/record_describe.h"
#include "base/record_write.h"

namespace qs::update {

BOOST_DESCRIBE_STRUCT(Release, (), (version, sha256, target, expires, sequence))
const RecordForm<Release>& record_form(Tag<Release>) {
  // Unknown keys are refused, so a signed statement with a member this program does not know fails
  // to read. Floor's form below does not ask for this.
  static const RecordForm<Release> form = described_form<Release>("Release", refuse_unknown_keys);
  return form;
}

BOOST_DESCRIBE_STRUCT(Floor, (), (version, sequence, sha256))
const RecordForm<Floor>& record_form(Tag<Floor>) {
  static const RecordForm<Floor> form = described_form<Floor>("Floor");
  return form;
}

Result<Release> read_release(std::string_view statement) { return read_text<Release>(statement); }
Result<Floor> read_floor(std::string_view text) { return read_text<Floor>(text); }
std::string write_floor(const Floor& floor) { return write_record(floor); }

// The error tells what is absent: no entry or no statement text gives kNoSignedRelease, a
// statement without signature text gives kNoReleaseSignature.
Result<SignedStatement> signed_statement_for(const Json& answer, std::string_view platform) {
  const Json* entry = nullptr;
  if (answer.is_object()) {
    auto releases = answer.find("signed_releases");
    if (releases != answer.end() && releases->is_object()) {
      auto it = releases->find(std::string(platform));
      if (it != releases->end()) entry = &*it;
    }
  }
  // Also covers a missing or non-object entry, so the lookups below need no checks of their own.
  const auto text_member = [&](const char* key) -> const std::string* {
    if (entry == nullptr || !entry->is_object()) return nullptr;
    auto it = entry->find(key);
    return it != entry->end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
  };
  const std::string* statement = text_member("statement");
  if (statement == nullptr) return fail(std::string(kNoSignedRelease));
  const std::string* signature = text_member("signature");
  if (signature == nullptr) return fail(std::string(kNoReleaseSignature));
  if (statement->size() > kMaxSignedPart || signature->size() > kMaxSignedPart)
    return fail(std::string(kReleaseSizeError));
  return SignedStatement{*statement, *signature};
}

}  // namespace qs::update
