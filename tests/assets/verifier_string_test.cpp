/*
 * Evaluates verifier strings, boolean expressions over tag names, against a JSON list of tags and
 * expects true, false or no answer at all.
 */
#include "assets/verifier_string.h"

#include <gtest/gtest.h>

#include "base/json.h"

namespace qs::assets {
namespace {

TEST(VerifierString, JudgedAgainstTheTags) {
  const Json tags = Json::array({"#KYC", "#US", "ADULT"});
  // nullopt marks text that is malformed, which is kept apart from a false. BAD&KYC|US reads as
  // (BAD&KYC)|US and holds through US. A verifier may leave out the # of a tag, but letter case
  // counts, so kyc is false.
  struct Case {
    const char* verifier;
    std::optional<bool> holds;
  } cases[] = {
      {"true", true},        {" true ", true},        {"KYC", true},          {"#KYC", true},
      {"BAD", false},        {"!BAD", true},          {"KYC&BAD", false},     {"BAD|KYC", true},
      {"BAD&KYC|US", true},  {"BAD&(KYC|US)", false}, {"!(BAD|KYC)", false},  {"ADULT & !#BAD", true},
      {"((KYC))", true},     {"1&!0", true},          {"0|BAD", false},       {"!!KYC", true},
      {"", std::nullopt},    {"(KYC", std::nullopt},  {"KYC)", std::nullopt}, {"KYC&&US", std::nullopt},
      {"KYC&", std::nullopt}, {"()", std::nullopt},   {"KYC/US", std::nullopt}, {"(KYC)(US)", std::nullopt},
      {"kyc", false},
  };
  for (const Case& c : cases) EXPECT_EQ(verifier_holds(c.verifier, tags), c.holds) << c.verifier;
  // Without usable tags the expression is still well formed, so the answer is false and not
  // nullopt.
  EXPECT_EQ(verifier_holds("KYC", Json::array()), false);
  EXPECT_EQ(verifier_holds("KYC", Json::object()), false);
}

}  // namespace
}  // namespace qs::assets
