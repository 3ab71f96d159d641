#pragma once
// The fixed texts in front of every question: the rules of a customer
// answer, the background facts, and the stance towards customers or the
// owner. Sent to the provider as they stand.
#include <string>
#include <string_view>

#include "base/json_fwd.h"

namespace qs::ai {

extern const std::string_view kCustomerAnswerRules;
extern const std::string_view kAiBackground;
extern const std::string_view kCustomerStance;
extern const std::string_view kOwnerStance;

// The system text of a customer answer.
std::string customer_system_text();
// "SHOP INFORMATION:" with the profile, then "CUSTOMER QUESTION:" with the
// (trimmed) question.
std::string customer_user_text(const Json& shop, std::string_view question);
// The owner's read-only prompt around a snapshot of their own data
// ("(none available)" unless it is an object with members).
std::string owner_system_prompt(const Json* snapshot);

}  // namespace qs::ai
