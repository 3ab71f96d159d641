#pragma once
// The transactions the spend review drafted, kept per (home, request id)
// until the approval pays exactly that one or the owner refuses the request.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qs::wallet_link {

// One review: the funded, unsigned transaction as the node gave it, what
// the owner was shown of it, the coins it spends and its fee.
struct DraftedPayment {
  std::string hex;
  std::string fingerprint;
  std::vector<std::pair<std::string, uint64_t>> inputs;  // (txid, vout)
  uint64_t fee = 0;
  int64_t at = 0;  // Unix ms
};

void keep_review(const std::filesystem::path& home, const std::string& id, DraftedPayment draft);
std::optional<DraftedPayment> reviewed(const std::filesystem::path& home, const std::string& id);
// An absent entry is no error.
void forget_review(const std::filesystem::path& home, const std::string& id);

}  // namespace qs::wallet_link
