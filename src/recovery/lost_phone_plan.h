#pragma once
// What to do when the phone paired with the shop is lost. Fixed text: the
// phone holds no wallet key and does not know the passphrase, but it can
// open the shop's pages and act on orders and the door.
#include <string>
#include <vector>

#include "base/json_fwd.h"
#include "base/record.h"

namespace qs::recovery {

struct LostPhoneStep {
  std::string what;  // written as "do"
  std::string why;
};
const RecordForm<LostPhoneStep>& record_form(Tag<LostPhoneStep>);

struct LostPhonePlan {
  std::string calm;
  std::string risk;
  std::vector<LostPhoneStep> steps;
  std::vector<std::string> not_needed;
};
const RecordForm<LostPhonePlan>& record_form(Tag<LostPhonePlan>);

// {calm, risk, steps: [{do, why}], not_needed}.
const LostPhonePlan& lost_phone_plan();

}  // namespace qs::recovery
