#pragma once
// The owner's controls around automatic delivery: arming it with a tested
// passphrase, what the armed wallet exposes, the owner tokens it holds, and
// rebuilding the delivered list from the wallet's asset sends.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/amounts.h"
#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "wallet/wallet_flow.h"

namespace qs::sales {

inline constexpr std::string_view kOwnerTokensHeldOpen = "소유권 토큰이 이 컴퓨터에 있습니다 (";
inline constexpr std::string_view kOwnerTokensHeldClose =
    "). 다른 지갑으로 옮긴 뒤에 켜 주세요 — 이 컴퓨터가 털리면 재고뿐 아니라 그 자산을 무한히 찍을 권리까지 넘어갑니다.";
inline constexpr std::int64_t kEnableTestSeconds = 2;

// Names ending in "!" among the members of "listmyassets", in its order.
Result<std::vector<std::string>> list_owner_tokens();

struct AutoEnabled {
  bool on = true;
  bool encrypted = false;
};
const RecordForm<AutoEnabled>& record_form(Tag<AutoEnabled>);

// Refuses while owner tokens are held; on an encrypted wallet tests the
// passphrase (unlock for 2 s, then lock, also a wallet the owner had
// opened) inside the wallet session and remembers it.
void auto_enable(wallet::SharedPassphrase passphrase, wallet::Done done);

struct Exposure {
  Amount rvn;
  std::optional<double> krw;  // in the shop's currency, whatever the key says
  bool armed = false;
};
const RecordForm<Exposure>& record_form(Tag<Exposure>);
Exposure exposure();

struct DeliveredOrder {
  std::string address;
  std::string asset;
};
const RecordForm<DeliveredOrder>& record_form(Tag<DeliveredOrder>);
struct Rebuilt {
  std::vector<DeliveredOrder> delivered;
  std::uint64_t count = 0;
};
const RecordForm<Rebuilt>& record_form(Tag<Rebuilt>);
// Marks every order whose asset the wallet already sent to its delivery address.
Result<Rebuilt> rebuild_delivered(const std::vector<Json>& orders);

}  // namespace qs::sales
