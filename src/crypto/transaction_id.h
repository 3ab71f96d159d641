#pragma once
// The id of a serialized transaction, known before it is broadcast: SHA-256
// of SHA-256 of the transaction serialized without its witness data, in the
// node's byte order (the digest reversed), lower-case hex. It is what the
// node's "sendrawtransaction" answers for the same bytes.
#include <optional>
#include <string>
#include <string_view>

namespace qs {

// Reads the hex (either case) as the node reads a transaction: a witness
// marker after the version when the input count is zero, the witness after
// the outputs when its flag says so. None for hex or bytes the node would
// not read as one transaction (trailing bytes included).
std::optional<std::string> transaction_id(std::string_view hex);

}  // namespace qs
