/*
 * Checks the two steps that decide whether an asset name may be called free. chain_is_synced reads
 * a parsed chain report and answers yes or no; asset_name_verdict weighs such a report together
 * with the node's asset reply and gives Free, Taken or Unconfirmed. Both tests walk a table of
 * JSON texts.
 */
#include <gtest/gtest.h>

#include "assets/name_verdict.h"
#include "base/json.h"
#include "support/json_text.h"

namespace qs::assets {
namespace {

using test::parse;

TEST(NameVerdict, ChainIsSynced) {
  struct Case {
    const char* report;
    bool synced;
  };
  // A true needs blocks equal to headers and above zero, both as integers: 100 of 101 fails, and
  // so do 0 of 0, 100.0, -1 and the string "100". The flag has to be a real boolean, so a 0 in its
  // place is not read as false.
  const Case cases[] = {
      {R"({"initialblockdownload":false,"blocks":100,"headers":100})", true},
      {R"({"initialblockdownload":false,"blocks":100,"headers":101})", false},
      {R"({"initialblockdownload":false,"blocks":0,"headers":0})", false},
      // ravend 4.6.1 reports no "initialblockdownload": its progress decides.
      {R"({"blocks":100,"headers":100,"verificationprogress":1})", true},
      {R"({"blocks":100,"headers":100,"verificationprogress":0.5})", false},
      {R"({"blocks":100,"headers":100})", false},
      {R"({"initialblockdownload":true,"blocks":100,"headers":100})", false},
      {R"({"initialblockdownload":0,"blocks":100,"headers":100})", false},
      {R"({"initialblockdownload":false,"blocks":100.0,"headers":100})", false},
      {R"({"initialblockdownload":false,"blocks":-1,"headers":-1})", false},
      {R"({"initialblockdownload":false,"blocks":"100","headers":"100"})", false},
      {R"({"initialblockdownload":false,"blocks":100})", false},
      {"[]", false},
      {"null", false},
  };
  for (const auto& c : cases) EXPECT_EQ(chain_is_synced(parse(c.report)), c.synced) << c.report;
}

TEST(NameVerdict, CombinesTheTwoReplies) {
  const Result<Json> ready = parse(R"({"initialblockdownload":false,"blocks":9,"headers":9})");
  const Result<Json> catching_up = parse(R"({"initialblockdownload":true,"blocks":5,"headers":9})");
  const Result<Json> failed = fail("node down");
  struct Case {
    const Result<Json>* chain;
    Result<Json> asset;
    NameStatus status;
  };
  // Taken stands whatever the chain state, because a reply with the exact name shows the asset
  // exists. Free needs a null reply and a synced chain: a node at block 5 of 9 may not have
  // reached the issue yet. A different name or letter case stays Unconfirmed.
  const Case cases[] = {
      {&ready, parse("null"), NameStatus::Free},
      {&catching_up, parse("null"), NameStatus::Unconfirmed},
      {&failed, parse("null"), NameStatus::Unconfirmed},
      {&catching_up, parse(R"({"name":"QS.S.CAFE","amount":1})"), NameStatus::Taken},
      {&failed, parse(R"({"name":"QS.S.CAFE"})"), NameStatus::Taken},
      {&ready, parse(R"({"name":"QS.S.CAFE2"})"), NameStatus::Unconfirmed},
      {&ready, parse(R"({"name":"qs.s.cafe"})"), NameStatus::Unconfirmed},
      {&ready, parse(R"({"amount":1})"), NameStatus::Unconfirmed},
      {&ready, fail("Asset not found"), NameStatus::Unconfirmed},
      {&ready, parse(R"("QS.S.CAFE")"), NameStatus::Unconfirmed},
      {&ready, parse("[]"), NameStatus::Unconfirmed},
  };
  for (const auto& c : cases)
    EXPECT_EQ(asset_name_verdict("QS.S.CAFE", *c.chain, c.asset), c.status)
        << (c.asset ? json_write(*c.asset) : c.asset.message());
}

}  // namespace
}  // namespace qs::assets
