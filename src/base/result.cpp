/*
 * Rewords a failure by copying it and rebuilding only its message.
 */
#include "base/result.h"

namespace qs {

Error fail(std::string_view prefix, const Error& cause) {
  Error out = cause;
  out.message.clear();
  std::string_view rest = cause.message;
  // Prefix "Pay: " on "SENT_UNKNOWN: lost" gives "SENT_UNKNOWN: Pay: lost".
  if (cause.kind == ErrorKind::SentUnknown && rest.substr(0, kSentUnknownPrefix.size()) == kSentUnknownPrefix) {
    out.message.append(kSentUnknownPrefix);
    rest.remove_prefix(kSentUnknownPrefix.size());
  }
  out.message.append(prefix);
  out.message.append(rest);
  return out;
}

}  // namespace qs
