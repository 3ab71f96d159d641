// The phone transaction code, its review and its send: the reader as a
// table of codes, the commands on canned node answers (with a call log and
// held answers for the time limits), then both commands through dispatch
// against the simulated node.
#include "phone_api/phone_transaction.h"

#include <gtest/gtest.h>

#include "companion_fixtures.h"

#include <condition_variable>
#include <map>
#include <mutex>

#include "base/json.h"
#include "base/text.h"
#include "chain/broadcast.h"
#include "chain/tx_walk.h"
#include "crypto/base58.h"
#include "phone_api/phone_code.h"
#include "support/app_test_env.h"
#include "support/temp_dir.h"
#include "support/waiting.h"

namespace qs::phone_api::code_tests {
namespace {

// Raw transactions are assembled as hex from small builders, wrapped in the phone's code form, and
// put through the parser, the review and the send. The builders write numbers low byte first, so
// le(7, 4) gives 07000000. Canned plays the node: its callbacks log the method, may hold it, then
// look up the prepared answer. Fixture prepares answers that let a review pass, and the review
// tests then replace one answer or hold one method to reach a particular outcome. Answers and the
// held method are set before the call starts, because the callbacks read them while it runs.
std::string le(uint64_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return hex_encode(out);
}
// The script argument carries its own length byte: 0151 is one byte, 51, and a bare 00 is an empty
// script. With the defaults an input takes 32 + 4 + 2 + 4 = 42 bytes.
std::string input(std::string prev = std::string(64, '2'), uint32_t vout = 0, std::string script = "0151") {
  return prev + le(vout, 4) + script + "ffffffff";
}
// The script length is written as a single byte, which is a valid compact size only up to 252.
// Longer scripts need the fd form spelled out by hand, as the 100,000-byte transaction below does.
std::string output(uint64_t value, const std::string& script_hex) {
  return le(value, 8) + le(script_hex.size() / 2, 1) + script_hex;
}
// A count given as text replaces the real one, so a test can claim a number in an encoding of its
// choice while the list stays as it is. Without it the count takes one byte, which suits lists of
// up to 252 entries. The closing eight zeros are the lock time.
std::string tx(const std::vector<std::string>& ins, const std::vector<std::string>& outs, std::string version = "01000000",
               std::string in_count = "", std::string out_count = "") {
  std::string t = version + (in_count.empty() ? le(ins.size(), 1) : in_count);
  for (const auto& i : ins) t += i;
  t += out_count.empty() ? le(outs.size(), 1) : out_count;
  for (const auto& o : outs) t += o;
  return t + "00000000";
}
std::string code_of(const std::string& hex) { return "quillstone://transaction?v=1&hex=" + hex; }

const std::string kPayHash(40, '3');
const std::string kP2pkh = "76a914" + kPayHash + "88ac";
const std::string kP2sh = "a914" + std::string(40, '4') + "87";
// A transfer of 2.5 ART and the ownership token ART!.
const std::string kTransfer = kP2pkh + "c010" + "72766e74" "03" + hex_encode(std::string("ART")) + le(250'000'000, 8) + "75";
// The byte after c0 counts what follows up to the closing 75: here 4 tag bytes, 1 length byte and
// 4 name bytes make 09. In the transfer above, 4 + 1 + 3 + 8 make 16, written 10. A changed name
// needs both its own length and this count changed. The ownership script holds no quantity.
const std::string kOwner = kP2pkh + "c009" + "72766e6f" "04" + hex_encode(std::string("ART!")) + "75";
const std::string kData = "6a04deadbeef";
// One input and one output of 1.00000000, 86 bytes in all. Tests cut it at fixed digit positions,
// such as substr(10) to skip the version and the input count, so a change of its layout changes
// what those rows mean.
const std::string kPlain = tx({input()}, {output(100'000'000, kP2pkh)});

TEST(PhoneCode, OneUrlFormAndAWholeTransactionUnderItsLimits) {
  // The inputs differ in their output index, so the row that uses them is refused for its count of
  // 1,001 and not for naming a previous output twice.
  std::vector<std::string> many_inputs;
  for (int i = 0; i < 1'001; ++i) many_inputs.push_back(input(std::string(64, '2'), static_cast<uint32_t>(i)));
  // Exactly 100,000 bytes: two outputs whose scripts fill it.
  const std::string big = tx({input()}, {le(1, 8) + "fd" + le(49'963, 2) + std::string(2 * 49'963, '5'),
                                         le(1, 8) + "fd" + le(49'963, 2) + std::string(2 * 49'963, '5')});
  // 4 + 1 + 42 + 1 + 4 = 52 bytes stand around the outputs, and each output takes 8 + 3 + 49,963 =
  // 49,974, so the total is 52 + 99,948 = 100,000 bytes, or 200,000 digits.
  ASSERT_EQ(big.size(), 200'000u);
  struct Row {
    const char* name;
    std::string code;
    bool ok;
  };
  // Refused rows change one thing in an otherwise good code, so a failure points at one rule. The
  // row of 200,101 bytes holds a good code padded with spaces: the length is judged before outer
  // space is dropped, and the 200,033 characters around the largest transaction still pass. fde903
  // is 0x03e9, the true count of 1,001, whereas fd1000 spells 16 in three bytes where one is
  // enough.
  const Row rows[] = {
      {"plain", code_of(kPlain), true},
      {"white space and line breaks around", " \n\t\u3000" + code_of(kPlain) + " \r\n", true},
      {"tab inside", "quill\tstone://trans\naction?v=1&hex=" + kPlain, true},
      {"scheme in capitals", "QUILLSTONE://transaction?v=1&hex=" + kPlain, true},
      {"hex first, trailing ampersand", "quillstone://transaction?hex=" + kPlain + "&v=1&", true},
      {"upper-case digits", code_of(to_upper_unicode(kPlain)), true},
      {"empty output script, largest value", code_of(tx({input()}, {output(9'007'199'254'740'991, "")})), true},
      {"200,000 digits", code_of(big), true},
      {"200,101 bytes of mostly space", code_of(kPlain) + std::string(200'101 - code_of(kPlain).size(), ' '), false},
      {"host with a capital", "quillstone://Transaction?v=1&hex=" + kPlain, false},
      {"slash before the query", "quillstone://transaction/?v=1&hex=" + kPlain, false},
      {"no authority", "quillstone:transaction?v=1&hex=" + kPlain, false},
      {"a port", "quillstone://transaction:8790?v=1&hex=" + kPlain, false},
      {"a user", "quillstone://me@transaction?v=1&hex=" + kPlain, false},
      {"a fragment", code_of(kPlain) + "#", false},
      {"another scheme", "https://transaction?v=1&hex=" + kPlain, false},
      {"third pair", code_of(kPlain) + "&x=1", false},
      {"version 2 of the code", "quillstone://transaction?v=2&hex=" + kPlain, false},
      {"v twice", "quillstone://transaction?v=1&v=1&hex=" + kPlain, false},
      {"no hex pair", "quillstone://transaction?v=1", false},
      {"odd digits", code_of(kPlain + "0"), false},
      {"empty hex", code_of(""), false},
      {"not hex", code_of("zz" + kPlain.substr(2)), false},
      {"200,002 digits", code_of(big + "00"), false},
      {"transaction version 3", code_of(tx({input()}, {output(1, kP2pkh)}, "03000000")), false},
      {"no inputs", code_of(tx({}, {output(1, kP2pkh)})), false},
      {"witness marker", code_of("0100000000010151" + kPlain.substr(10)), false},
      {"1,001 inputs", code_of(tx(many_inputs, {output(1, kP2pkh)}, "01000000", "fde903")), false},
      {"input without a script", code_of(tx({input(std::string(64, '2'), 0, "00")}, {output(1, kP2pkh)})), false},
      {"same previous output twice", code_of(tx({input(), input()}, {output(1, kP2pkh)})), false},
      {"no outputs", code_of(tx({input()}, {})), false},
      {"output of 2^53", code_of(tx({input()}, {output(uint64_t{1} << 53, kP2pkh)})), false},
      {"16 in three bytes", code_of(tx({input()}, {output(1, kP2pkh)}, "01000000", "fd1000")), false},
      {"0xFF count", code_of(tx({input()}, {output(1, kP2pkh)}, "01000000", "ff01000000000000")), false},
      {"byte after the lock time", code_of(kPlain + "00"), false},
      {"cut short", code_of(kPlain.substr(0, kPlain.size() - 2)), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto r = parse_phone_tx_code(row.code);
    EXPECT_EQ(r.ok(), row.ok);
    if (!r.ok()) {
      // Whatever the reason for a refusal, the user gets the same text, so no row needs an
      // expected message of its own.
      EXPECT_EQ(r.message(), kPhoneCodeText);
    }
  }
  // The explicit length of 32 matters because the first byte is zero: a string built from the bare
  // literal would end there and be empty. The whole transaction is turned to capitals to show that
  // the parser accepts them and still stores small letters.
  auto two = parse_phone_tx_code(code_of(to_upper_unicode(tx(
      {input(hex_encode(std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
                                    "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f",
                                    32)),
             7),
       input()},
      {output(5, kData), output(150'000'000, kP2sh)}))));
  ASSERT_TRUE(two.ok()) << two.message();
  // Transaction ids are shown with their bytes in reverse of the order in the raw input, so 00 01
  // … 1f reads back as 1f … 01 00. An id of equal bytes, as in the second input, could not reveal
  // a missing reversal.
  EXPECT_EQ(two->inputs[0].txid, "1f1e1d1c1b1a191817161514131211100f0e0d0c0b0a09080706050403020100");
  EXPECT_EQ(two->inputs[0].vout, 7u);
  EXPECT_EQ(two->inputs[1].txid, std::string(64, '2'));
  ASSERT_EQ(two->outputs.size(), 2u);
  EXPECT_EQ(two->outputs[1].value, 150'000'000u);
  EXPECT_EQ(hex_encode(two->outputs[0].script), kData);
  EXPECT_EQ(two->hex, to_lower_ascii(two->hex));
}

TEST(PhoneCode, CompactSizesAreCanonicalAndCapped) {
  // A value must use its shortest form: fd starts at 253 and fe at 65,536, so fd1000 (16) and
  // feffff0000 (65,535) fail. The cap is 100,000, which is a0860100 low byte first; one more,
  // a1860100, fails. The eight-byte ff form is refused even for zero.
  const std::pair<const char*, std::optional<uint64_t>> rows[] = {
      {"fc", 252},        {"fdfd00", 253},        {"fd1000", std::nullopt},   {"fd1027", 10'000},
      {"fdffff", 65'535}, {"fe00000100", 65'536}, {"fea0860100", 100'000},   {"fea1860100", std::nullopt},
      {"feffff0000", std::nullopt},               {"ff0000000000000000", std::nullopt},
      {"fd", std::nullopt},                       {"fe0000", std::nullopt},
  };
  for (const auto& [hex, want] : rows) {
    SCOPED_TRACE(hex);
    // The extra byte stands for data that follows the number. A good read must stop right before
    // it, and for the two cut-off rows it is still too little to complete the number: fe needs
    // four bytes and finds three.
    const auto bytes = *hex_decode(std::string(hex) + "ee");
    size_t cursor = 0;
    auto r = read_code_compact_size(bytes, cursor);
    ASSERT_EQ(r.ok(), want.has_value());
    if (want) {
      EXPECT_EQ(*r, *want);
      EXPECT_EQ(cursor, bytes.size() - 1);
    } else {
      // A failed read leaves the cursor where it was, so a caller cannot go on from the middle of
      // a number.
      EXPECT_EQ(cursor, 0u);
    }
  }
}

// Canned answers by method, a call log, and methods whose answer waits
// until the test lets it go. Shared, so a dropped call may end after the
// test's own frame.
struct Canned {
  // Taken by the callbacks for their whole run except while they wait, since waiting on the
  // condition variable gives the lock up. That lets release() and count() in while a call is held.
  std::mutex m;
  std::condition_variable cv;
  // The transparent comparator lets find() take the method's string_view directly. A method
  // without an entry is answered as a refusal without an error code, which the tests treat as a
  // node that cannot be reached.
  std::map<std::string, NodeAnswer, std::less<>> answers;
  std::vector<std::string> calls;
  // The one method whose calls wait. It is compared again on each wake-up, so clearing it lets
  // waiting calls through.
  std::string held;
  // Calls that have entered and not yet passed their wait. release() relies on it coming back to
  // 0.
  int in_flight = 0;

  // The caller passes the same pointer it calls through. The callback's copy shares ownership,
  // which a captured this would not do.
  CompanionRpc rpc(std::shared_ptr<Canned> self) {
    return [self](std::string_view method, const Json&) {
      std::unique_lock lock(self->m);
      self->calls.emplace_back(method);
      ++self->in_flight;
      self->cv.wait(lock, [&] { return self->held != method; });
      --self->in_flight;
      // Held calls and release() wait on the same condition variable, so waking one waiter could
      // pick the wrong one and leave release() asleep after the count has reached 0.
      self->cv.notify_all();
      auto it = self->answers.find(method);
      return it == self->answers.end() ? node_error(std::nullopt, "refused") : it->second;
    };
  }
  // The review's form: a held answer waits no longer than the bound the
  // call was given, as the node call path gives up at its limit.
  std::vector<std::chrono::milliseconds> bounds;
  ReviewRpc bounded(std::shared_ptr<Canned> self) {
    return [self](std::string_view method, const Json&, std::chrono::milliseconds within) {
      std::unique_lock lock(self->m);
      self->calls.emplace_back(method);
      // Pushed under the same lock as the method name, so bounds[i] belongs to calls[i]. That
      // holds only for a node driven through bounded(), as rpc() records no bound.
      self->bounds.push_back(within);
      ++self->in_flight;
      // With a predicate, wait_for returns the predicate's value at the end: false means that the
      // time ran out with the method still held. The call then gets the same code-less refusal as
      // a method without an answer, even if one was prepared.
      const bool let_go = self->cv.wait_for(lock, within, [&] { return self->held != method; });
      --self->in_flight;
      self->cv.notify_all();
      auto it = self->answers.find(method);
      if (!let_go || it == self->answers.end()) return node_error(std::nullopt, "refused");
      return it->second;
    };
  }
  // The broadcast, answered as the "sendrawtransaction" of rpc().
  CompanionBroadcast broadcast(std::shared_ptr<Canned> self) {
    // The ticket is ignored. The send goes through rpc(), so it shows up in the call log and can
    // be held or answered like other methods.
    return [self](const JournalTicket&, std::string_view hex) {
      return self->rpc(self)("sendrawtransaction", Json::array({std::string(hex)}));
    };
  }
  int calls_in_flight() {
    std::lock_guard lock(m);
    return in_flight;
  }
  void release() {
    std::unique_lock lock(m);
    held.clear();
    cv.notify_all();
    // The wait lets the lock go, so the woken calls can finish and count themselves out. With
    // nothing in flight it returns at once, which makes a release after an expired bound harmless.
    cv.wait(lock, [&] { return in_flight == 0; });
  }
  int count(const std::string& method) {
    std::lock_guard lock(m);
    return static_cast<int>(std::count(calls.begin(), calls.end(), method));
  }
};

// Repeats one hex digit 40 times to fill the 20-byte hash, so address(60, '3') belongs to kP2pkh
// and address(122, '4') to kP2sh. The tests use 60 and 122 as mainnet versions and 111 as one the
// review must turn down.
std::string address(uint8_t version, char fill) {
  return base58check_encode(version, *hex_decode(std::string(40, fill)));
}

// The node's decoding of `hex`, with the addresses given per output.
Json decoding(const std::string& hex, const std::vector<Json>& addresses) {
  // The result is used unchecked, so `hex` must parse, and `addresses` needs an entry for each
  // output. A null entry leaves the member out, as for a data output that pays to no address.
  auto outs = chain::parse_transaction_outputs(hex);
  Json vout = Json::array();
  for (size_t i = 0; i < outs->size(); ++i) {
    Json spk{{"hex", hex_encode((*outs)[i].script)}};
    if (!addresses[i].is_null()) spk["addresses"] = addresses[i];
    vout.push_back(Json{{"n", i}, {"scriptPubKey", spk}});
  }
  return Json{{"txid", *chain::txid_from_hex(hex)}, {"vout", vout}};
}

struct Fixture {
  std::string hex;
  std::shared_ptr<Canned> node = std::make_shared<Canned>();
  // Prepares a node on which the review passes: on mainnet, decoding the same bytes, not knowing
  // the transaction yet (-5), and valuing each input at 1.23456789. The decoding is built from the
  // member, as the parameter has already been moved from.
  explicit Fixture(std::string h, std::vector<Json> addresses) : hex(std::move(h)) {
    node->answers["getblockchaininfo"] = answer(main_info());
    node->answers["decoderawtransaction"] = answer(decoding(hex, addresses));
    node->answers["getrawtransaction"] = node_error(-5, "No such mempool or blockchain transaction.");
    node->answers["gettxout"] = answer(Json{{"value", 1.23456789}});
  }
  Result<PhoneTxReview> review(ReviewLimits limits = {}) {
    return review_phone_transaction(node->bounded(node), code_of(hex), limits);
  }
};

TEST(PhoneReview, OutputsAddressesAssetsAndFee) {
  const std::string a60 = address(60, '3');
  const std::string hex = tx({input(std::string(64, '2'), 0), input(std::string(64, '2'), 1)},
                             {output(100'000'000, kP2pkh), output(5, kP2sh), output(0, kTransfer), output(0, kOwner),
                              output(0, kData)});
  Fixture f(hex, {Json::array({a60}), Json::array({address(122, '4')}), Json::array({a60}), Json::array({a60}), Json()});
  auto r = f.review();
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->txid, *chain::txid_from_hex(hex));
  EXPECT_EQ(r->fee, "1.46913573");  // 2 × 1.23456789 − 1.00000005
  ASSERT_EQ(r->outputs.size(), 5u);
  EXPECT_EQ(r->outputs[0].rvn, "1.00000000");
  EXPECT_EQ(r->outputs[1].rvn, "0.00000005");
  EXPECT_EQ(r->outputs[1].addresses, std::vector<std::string>{address(122, '4')});
  // A known asset state without an asset means a plain payment. The data output further down has
  // neither, so the two flags together tell "no asset" from "cannot say".
  EXPECT_TRUE(r->outputs[1].assetKnown);
  EXPECT_FALSE(r->outputs[1].asset);
  ASSERT_TRUE(r->outputs[2].asset);
  EXPECT_EQ(r->outputs[2].asset->name, "ART");
  EXPECT_EQ(r->outputs[2].asset->quantity, "2.50000000");
  ASSERT_TRUE(r->outputs[3].asset);
  // The ownership script has no amount in it, so the 1.00000000 comes from the review and not from
  // the bytes, unlike the transfer's 250,000,000 units shown as 2.50000000.
  EXPECT_EQ(r->outputs[3].asset->quantity, "1.00000000");
  EXPECT_TRUE(r->outputs[4].addresses.empty());
  EXPECT_FALSE(r->outputs[4].assetKnown);
  // Chain state, decoding and the check for a known transaction come before the input values, one
  // lookup for each of the two inputs. A call added or moved in the review shows up here.
  EXPECT_EQ(f.node->calls, (std::vector<std::string>{"getblockchaininfo", "decoderawtransaction", "getrawtransaction",
                                                      "gettxout", "gettxout"}));
}

TEST(PhoneReview, RefusalsInTheirOrder) {
  const std::string a60 = address(60, '3');
  const std::string no_node(kReviewNoNodeText);
  const std::string not_main(kReviewNotMainnetText);
  const std::string code(kPhoneCodeText);
  // Same input, same script and same number of outputs as kPlain, but it pays 2 units, so the id
  // is what gives it away.
  const std::string other = tx({input()}, {output(2, kP2pkh)});
  struct Row {
    const char* name;
    std::string method;
    NodeAnswer node;
    std::string want;
  };
  Json shorter = decoding(kPlain, {Json::array({a60})});
  shorter["vout"] = Json::array();
  Json wrong_script = decoding(kPlain, {Json::array({a60})});
  // Only the letter case of the script differs, which is enough for a refusal: the node's script
  // text must match exactly.
  wrong_script["vout"][0]["scriptPubKey"]["hex"] = to_upper_unicode(kP2pkh);
  // Without the download flag the review has to tell from the header count, here far ahead of the
  // blocks, that the node is still syncing.
  Json no_sync = main_info();
  no_sync.erase("initialblockdownload");
  no_sync["headers"] = 5000;
  // An empty text means that the review passes. The error code decides the meaning: -22 from the
  // decoding blames the code, an error without a code blames the node, and in the lookup -8 is not
  // read as "unknown" the way -5 is.
  const Row rows[] = {
      {"node down", "getblockchaininfo", node_error(std::nullopt, "down"), no_node},
      {"test network", "getblockchaininfo", answer(main_info(false, "test")), not_main},
      {"chain not a text", "getblockchaininfo", answer(Json{{"chain", 1}}), not_main},
      {"initial download", "getblockchaininfo", answer(main_info(true)), std::string(kReviewSyncingText)},
      {"syncing without the member", "getblockchaininfo", answer(no_sync), std::string(kReviewSyncingText)},
      {"undecodable", "decoderawtransaction", node_error(-22, "TX decode failed"), code},
      {"no answer to the decoding", "decoderawtransaction", node_error(std::nullopt, "timed out"), no_node},
      {"another id", "decoderawtransaction", answer(decoding(other, {Json::array({a60})})), code},
      {"fewer outputs", "decoderawtransaction", answer(shorter), code},
      {"another script", "decoderawtransaction", answer(wrong_script), code},
      {"test address", "decoderawtransaction", answer(decoding(kPlain, {Json::array({address(111, '3')})})), not_main},
      {"address not text", "decoderawtransaction", answer(decoding(kPlain, {Json::array({60})})), not_main},
      {"already known", "getrawtransaction", answer(Json{{"txid", "x"}}), std::string(chain::kAlreadyKnownText)},
      {"lookup refused otherwise", "getrawtransaction", node_error(-8, "x"), no_node},
      {"new: null", "getrawtransaction", answer(Json()), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture f(kPlain, {Json::array({a60})});
    f.node->answers[row.method] = row.node;
    auto r = f.review();
    if (row.want.empty()) {
      EXPECT_TRUE(r.ok()) << r.message();
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.message(), row.want);
      // A refused review must not have gone on to price the inputs.
      EXPECT_EQ(f.node->count("gettxout"), 0);
    }
  }
}

TEST(PhoneReview, FeeIsNullWhenItCannotBeEstablished) {
  const std::string a60 = address(60, '3');
  auto inputs = [](int n) {
    std::vector<std::string> ins;
    for (int i = 0; i < n; ++i) ins.push_back(input(std::string(64, '2'), static_cast<uint32_t>(i)));
    return ins;
  };
  struct Row {
    const char* name;
    int inputs;
    NodeAnswer txout;
    uint64_t paid;
    std::optional<std::string> fee;
    int lookups;
  };
  // Twenty inputs of 1 less an output of 1 give 19.00000000, while the 21st input switches the
  // lookups off altogether. With two inputs, the first bad answer ends them, hence one lookup.
  // 0.000000015 is one and a half units and is not rounded, and 1.23456789 − 0.23456789 must give
  // exactly 1.00000000.
  const Row rows[] = {
      {"20 inputs are looked up", 20, answer(Json{{"value", 1}}), 100'000'000, "19.00000000", 20},
      {"21 inputs are not", 21, answer(Json{{"value", 1}}), 1, std::nullopt, 0},
      {"a spent input", 2, answer(Json()), 1, std::nullopt, 1},
      {"a lookup refused", 2, node_error(-1, "x"), 1, std::nullopt, 1},
      {"outputs above inputs", 1, answer(Json{{"value", 1}}), 100'000'001, std::nullopt, 1},
      {"a value off the satoshi", 1, answer(Json{{"value", 0.000000015}}), 1, std::nullopt, 1},
      {"a text value", 1, answer(Json{{"value", "1"}}), 1, std::nullopt, 1},
      {"exact decimals", 1, answer(Json{{"value", 1.23456789}}), 23'456'789, "1.00000000", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture f(tx(inputs(row.inputs), {output(row.paid, kP2pkh)}), {Json::array({a60})});
    f.node->answers["gettxout"] = row.txout;
    auto r = f.review();
    // A fee that cannot be worked out does not fail the review; it is left empty in a result that
    // is otherwise good.
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r->fee, row.fee);
    EXPECT_EQ(f.node->count("gettxout"), row.lookups);
  }
}

TEST(PhoneReview, SlowNodesMeetTheTwoLimits) {
  const std::string a60 = address(60, '3');
  {
    Fixture f(kPlain, {Json::array({a60})});
    f.node->held = "gettxout";
    // Running out of the fee's own time costs just the fee. In the second half the limit on the
    // whole review runs out, and there the review itself fails.
    auto r = f.review({.whole = std::chrono::seconds(30), .fee = std::chrono::milliseconds(50)});
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_FALSE(r->fee);
    f.node->release();
  }
  Fixture f(kPlain, {Json::array({a60})});
  f.node->held = "getblockchaininfo";
  auto r = f.review({.whole = std::chrono::milliseconds(50), .fee = std::chrono::seconds(3)});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), kReviewNoNodeText);
  f.node->release();
  EXPECT_EQ(f.node->calls, std::vector<std::string>{"getblockchaininfo"});
}

// Each call is given what is left of the review's time (the fee lookups
// what is left of theirs), so a review that gave up leaves no call running.
TEST(PhoneReview, NodeCallsAreBoundedByWhatIsLeft) {
  const std::string a60 = address(60, '3');
  {
    Fixture f(kPlain, {Json::array({a60})});
    auto r = f.review();
    ASSERT_TRUE(r.ok()) << r.message();
    ASSERT_EQ(f.node->bounds.size(), f.node->calls.size());
    for (size_t i = 0; i < f.node->bounds.size(); ++i) {
      const auto limit =
          f.node->calls[i] == "gettxout" ? std::chrono::milliseconds(3'000) : std::chrono::milliseconds(18'000);
      EXPECT_LE(f.node->bounds[i], limit) << f.node->calls[i];
      // The bound must be what is left, at most the full limit and, on a test machine of ordinary
      // speed, less than two seconds below it. For the first calls that is above 16,000 and up to
      // 18,000 ms; a fixed smaller timeout would fail here.
      EXPECT_GT(f.node->bounds[i], limit - std::chrono::seconds(2)) << f.node->calls[i];
    }
  }
  Fixture f(kPlain, {Json::array({a60})});
  f.node->held = "decoderawtransaction";
  auto r = f.review({.whole = std::chrono::milliseconds(200), .fee = std::chrono::seconds(3)});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), kReviewNoNodeText);
  // Not let go: the held call ends at its own bound.
  EXPECT_TRUE(test::eventually([&] { return f.node->calls_in_flight() == 0; }, std::chrono::seconds(10)));
}

TEST(PhoneSendCommand, TheShownIdGuardsTheBroadcast) {
  const std::string txid = *chain::txid_from_hex(kPlain);
  const std::string code(kPhoneCodeText);
  struct Row {
    const char* name;
    std::string code;
    std::string expected;
    bool confirmed;
    NodeAnswer sent;
    std::string want;  // empty: sent
  };
  // The missing confirmation is reported ahead of the bad code in the same row, so it is checked
  // first. The shown id must match to the letter: capitals or a trailing space are refused,
  // although space around the code itself is accepted.
  const Row rows[] = {
      {"not confirmed, bad code", "x", txid, false, answer(txid), std::string(kSendNotConfirmedText)},
      {"upper-case id", code_of(kPlain), to_upper_unicode(txid), true, answer(txid), code},
      {"id with a trailing space", code_of(kPlain), txid + " ", true, answer(txid), code},
      {"code with spaces around", "  " + code_of(kPlain) + "\n", txid, true, answer(txid), ""},
      {"node cannot decode", code_of(kPlain), txid, true, node_error(-22, "TX decode failed"), code},
      // The node has it: no success, the owner checks by the id.
      {"already in a block", code_of(kPlain), txid, true, node_error(-27, "transaction already in block chain"),
       std::string(chain::kAlreadyKnownText)},
      {"lost answer", code_of(kPlain), txid, true, node_error(std::nullopt, "connection reset"),
       std::string(chain::kSendUnconfirmedText)},
      {"another id echoed", code_of(kPlain), txid, true, answer(std::string(64, 'f')),
       std::string(chain::kSendUnconfirmedText)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A data home of the row's own, in which nothing is written.
    test::TempDir home{"qs-phone-send"};
    const test::ScopedEnv env{"QUORN_DOROD_HOME", home.path().string()};
    auto node = std::make_shared<Canned>();
    node->answers["getblockchaininfo"] = answer(main_info());
    node->answers["sendrawtransaction"] = row.sent;
    auto r = send_phone_transaction_code(node->rpc(node), node->broadcast(node), row.code, row.expected, row.confirmed);
    if (row.want.empty()) {
      ASSERT_TRUE(r.ok()) << r.message();
      EXPECT_EQ(r->txid, txid);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.message(), row.want);
    }
    // Rows refused before the node is involved must leave the log empty. The row with -22 also
    // wants the code text, but there the node was asked and gave the refusal, so its answer's ok()
    // tells the two apart.
    if (!row.confirmed || (row.want == code && row.sent.ok())) {
      EXPECT_TRUE(node->calls.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(home.path() / "payouts"));
  }
}

}  // namespace
}  // namespace qs::phone_api::code_tests
