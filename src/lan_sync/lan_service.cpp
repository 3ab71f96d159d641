#include "lan_sync/lan_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>

#include "base/json.h"
#include "base/text.h"

namespace qs::lan_sync {

int64_t system_clock_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : ms;
}

LanService::LanService(std::shared_ptr<const LanKeyState> state, std::string journal_store_id, LanLog journal,
                       LanClock clock, RandomSource random)
    : clock_(std::move(clock)),
      random_(std::move(random)),
      state_(std::move(state)),
      journal_store_id_(std::move(journal_store_id)),
      journal_(std::move(journal)) {}

std::array<uint8_t, 24> LanService::random_bytes() const {
  std::array<uint8_t, 24> out{};
  random_(out);
  return out;
}

Secret<32> LanService::random_key() const {
  Secret<32> key;
  random_(std::span<uint8_t>(key.data(), key.size()));
  return key;
}

std::shared_ptr<const LanKeyState> LanService::key_state_snapshot() const {
  std::shared_lock lock(slot_mutex_);
  return state_;
}

std::optional<std::string> LanService::install_key_state(std::shared_ptr<const LanKeyState> state) {
  std::lock_guard journal(journal_mutex_);
  if (!state || state->store_id != journal_store_id_) return std::string("other-store");
  std::unique_lock slot(slot_mutex_);
  state_ = std::move(state);
  return std::nullopt;
}

void LanService::install_store_and_keys(std::shared_ptr<const LanKeyState> state, std::string store_id,
                                        LanLog journal) {
  std::lock_guard journal_lock(journal_mutex_);
  journal_store_id_ = std::move(store_id);
  journal_ = std::move(journal);
  std::unique_lock slot(slot_mutex_);
  state_ = std::move(state);
}

void LanService::replace_revocation_list(std::shared_ptr<const Json> list) {
  std::unique_lock slot(slot_mutex_);
  auto next = std::make_shared<const LanKeyState>(
      build_lan_key_state(state_->store_key, state_->store_id, state_->keys, std::move(list)));
  state_ = std::move(next);
}

std::shared_ptr<const Json> LanService::current_revocation_list() const {
  return copy_key_state_list(*key_state_snapshot());
}

ListInForce LanService::revocation_status() const {
  const auto snapshot = key_state_snapshot();
  ListInForce status;
  if (snapshot->revocation)
    if (const auto* read = std::get_if<RevocationListParts>(&*snapshot->revocation)) {
      status.in_force = true;
      status.seq = read->seq;
      status.issued_at = read->issued_at;
    }
  return status;
}

void LanService::roll_rate_window(int64_t now_ms) {
  if (now_ms - window_start_ >= kRateWindowMs || now_ms < window_start_) {
    window_start_ = now_ms;
    service_count_ = 0;
    device_counts_.clear();
    address_counts_.clear();
    network_counts_.clear();
  }
}

namespace {

// The network of an address or of a client's /64: its first three IPv4
// bytes or first eight IPv6 bytes (an IPv4-mapped one as IPv4), as a key no
// address takes; "" for text that is neither.
std::string address_network(std::string_view address) {
  const std::string text(address.substr(0, address.find_first_of("%/")));
  in6_addr v6{};
  in_addr v4{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_V4MAPPED(&v6))
      return "net " + std::to_string(v6.s6_addr[12]) + "." + std::to_string(v6.s6_addr[13]) + "." +
             std::to_string(v6.s6_addr[14]);
    return "net " + hex_encode(std::string_view(reinterpret_cast<const char*>(v6.s6_addr), 8));
  }
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    const auto* b = reinterpret_cast<const unsigned char*>(&v4.s_addr);
    return "net " + std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]);
  }
  return std::string();
}

}  // namespace

int& LanService::address_count(std::string_view address) {
  auto it = address_counts_.find(address);
  if (it != address_counts_.end()) return it->second;
  if (address_counts_.size() < kRateAddressesKept)
    return address_counts_.emplace(std::string(address), 0).first->second;
  std::string network = address_network(address);
  if (!network_counts_.contains(network) && network_counts_.size() >= kRateAddressesKept) network.clear();
  return network_counts_[network];
}

bool LanService::rate_allow(int64_t now_ms, std::optional<std::string_view> device_id) {
  std::lock_guard lock(rate_mutex_);
  roll_rate_window(now_ms);
  if (device_id) {
    auto it = device_counts_.find(*device_id);
    if (it == device_counts_.end()) it = device_counts_.emplace(std::string(*device_id), 0).first;
    if (it->second >= kRateDeviceLimit) return false;
    ++it->second;
    return true;
  }
  if (service_count_ >= kRateServiceLimit) return false;
  ++service_count_;
  return true;
}

bool LanService::rate_allow_address(int64_t now_ms, std::string_view address) {
  std::lock_guard lock(rate_mutex_);
  roll_rate_window(now_ms);
  int& count = address_count(address);
  if (count >= kRateAddressLimit) return false;
  ++count;
  return true;
}

bool LanService::nonce_seen(std::string_view nonce) const {
  std::lock_guard lock(journal_mutex_);
  return journal_.nonce_live(nonce);
}

std::shared_ptr<const Json> copy_key_state_list(const LanKeyState& state) {
  if (!state.revocation_json) return nullptr;
  return std::make_shared<const Json>(*state.revocation_json);
}

}  // namespace qs::lan_sync
