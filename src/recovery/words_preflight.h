#pragma once
// What a words restore would restore over: whether the node runs, whether
// the present wallet holds anything (then the owner types the confirmation
// sentence), whether it has recovery words of its own, what kind of chain
// the node keeps (rescan or reindex), and what rules a restore out. Never
// fails and changes nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/amounts.h"
#include "base/json.h"
#include "base/record.h"
#include "recovery/words_node_steps.h"

namespace qs::recovery {

inline constexpr std::string_view kConfirmPhrase = "지금 지갑을 옆에 둡니다";

inline constexpr std::string_view kBlockedConfText =
    "이 컴퓨터의 노드 설정이 지갑을 끄거나 다른 지갑 파일을 쓰게 되어 있어 여기서는 되살릴 수 없습니다.";
inline constexpr std::string_view kBlockedNoProgramText =
    "노드 프로그램(ravend)이 이 컴퓨터에 없어서 되살릴 수 없습니다. 아래 「노드 프로그램 설치하기」를 누르면 받아 "
    "설치합니다. 설치한 뒤 이 화면을 다시 열어 주세요.";
inline constexpr std::string_view kBlockedNoWalletAnswerText =
    "지갑을 읽지 못했습니다. 노드가 다 켜진 뒤(몇 분) 다시 열어 주세요.";
inline constexpr std::string_view kBlockedStartNodeText =
    "노드를 켜서 지금 지갑을 확인한 뒤에 할 수 있습니다. 「노드」 화면에서 「켜기」를 눌러 노드를 켜 주세요.";

struct PreflightWallet {
  std::uint64_t txcount = 0;
  Amount balance;
  Amount unconfirmed;  // unconfirmed and immature together, summed exactly
  std::uint64_t assets = 0;
  bool encrypted = false;
  std::optional<bool> bip44;  // made from recovery words; null when unknown
};
const RecordForm<PreflightWallet>& record_form(Tag<PreflightWallet>);

struct PreflightChain {
  std::uint64_t blocks = 0;
  Json headers;
  bool pruned = false;
  std::uint64_t pruneheight = 0;
  Json ibd;
  Json progress;
};
const RecordForm<PreflightChain>& record_form(Tag<PreflightChain>);

struct PreflightFacts {
  bool running = false;
  bool brand_new = false;
  bool wallet_file = false;
  std::optional<PreflightWallet> wallet;
  bool has_value = false;
  bool need_confirm = false;
  std::optional<PreflightChain> chain;
  std::string branch;  // "prune", "full", "new" or "unknown"
  std::optional<std::string> blocked;
  std::string phrase;
};
const RecordForm<PreflightFacts>& record_form(Tag<PreflightFacts>);

// The command's answer: the facts, then the restore's own state.
struct PreflightReport {
  bool running = false;
  bool brand_new = false;
  bool wallet_file = false;
  std::optional<PreflightWallet> wallet;
  bool has_value = false;
  bool need_confirm = false;
  std::optional<PreflightChain> chain;
  std::string branch;
  std::optional<std::string> blocked;
  std::string phrase;
  std::optional<Json> state;  // the record's JSON form
  bool busy = false;
  bool rescanning = false;
  bool shop = false;
  std::string channel;  // "pipe"
};
const RecordForm<PreflightReport>& record_form(Tag<PreflightReport>);

// A setting of "dorod.conf" switched on: a line "<key>=<value>" (key
// without regard to ASCII case, blanks around both) whose value is neither
// empty nor "0"; "#" lines are skipped.
bool conf_setting_on(std::string_view conf_text, std::string_view key);

PreflightFacts preflight_facts(const NodeTarget& target);

// The words_restore_preflight command.
PreflightReport words_restore_preflight();

}  // namespace qs::recovery
