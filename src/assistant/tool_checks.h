#pragma once
// What bounds the assistant's tools before any of them runs: which tools
// the owner's consent opens, which words of a question make a tool worth
// offering, the argument check of a tool request, and the check that the
// owner asked in so many words for a screen action the model proposes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/passed_on.h"
#include "assistant/consent_audit.h"
#include "base/json_fwd.h"
#include "base/result.h"

namespace qs::assistant {

// The consent table: before review only the public tools; after it, the
// wallet and shop tools by their own field. A name outside the table is
// refused before review and allowed after it.
bool tool_allowed(const Consent& consent, std::string_view name);
// True when at least one tool allowed by `before` is refused by `after`.
bool consent_narrowed(const Consent& before, const Consent& after);
// True for a tool without a word list, or when the lower-cased question
// holds one of its words.
bool tool_relevant(std::string_view name, std::string_view question);
// Tools whose run first asks whether the wallet is open.
bool is_wallet_tool(std::string_view name);

// The screen ids of the capability catalogue, in its order.
const std::vector<std::string>& screen_ids();
bool is_screen_id(std::string_view text);
// The specs, in tool order, of the tools the consent allows and the
// question makes relevant.
std::vector<Json> offered_tool_specs(const Consent& consent, std::string_view question);

// Days since 1970-01-01 of a YYYYMMDD whole number naming a real date from
// 19700101 to 21001231.
std::optional<int64_t> period_day_number(const Json& value);
// The inclusive range of a node setting the assistant may propose.
std::optional<std::pair<int64_t, int64_t>> setting_limits(std::string_view key);
// The name and the argument object against the tool's spec and limits;
// every refusal is kToolArgsText.
Status check_tool_args(std::string_view name, const Json& args);

// Some maximal run of ASCII digits in the text equals n.
bool text_has_number(std::string_view text, int64_t n);
// The owner's question asked for exactly this screen action: none where
// the question holds a refusal word (`holds_refusal_word`); a send when the
// whole question is the one request sentence naming it
// (`message_asks_send`); the other tools by their words, a word that tells
// how the node stands ("꺼져 있어") asking for no change.
bool check_ui_proposal(std::string_view name, const Json& args, std::string_view question);
// The same where the question came as pieces, typed or passed on: the
// words asking are the typed pieces' alone, and a piece passed on counts
// only as the address, amount or number the typed words point at.
bool check_ui_proposal(std::string_view name, const Json& args, const ai::OwnerMessage& question);

}  // namespace qs::assistant
