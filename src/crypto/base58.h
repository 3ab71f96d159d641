#pragma once
// Base58 (the Bitcoin alphabet) and Base58Check (payload + 4-byte double
// SHA-256 checksum).
#include <cstdint>

#include "crypto/secure.h"

namespace qs {

// Ravencoin main-network address version bytes.
inline constexpr std::uint8_t kMainP2pkhVersion = 60;
inline constexpr std::uint8_t kMainP2shVersion = 122;

std::string base58_encode(ByteView data);
// Nothing on a character outside the alphabet (no white space is skipped) or
// a result longer than max_bytes; the bound keeps the quadratic decoding of
// long outside input cheap.
std::optional<Bytes> base58_decode(std::string_view text, size_t max_bytes = 256);

std::string base58check_encode(ByteView payload);
// Version byte, payload and 4 check bytes in Base58: an address.
std::string base58check_encode(std::uint8_t version, ByteView payload);
// The payload without its checksum; nothing when the checksum does not match.
std::optional<Bytes> base58check_decode(std::string_view text, size_t max_payload = 256);

}  // namespace qs
