// The wallet-link inbox: phone requests judged (a table of outcomes at an
// injected clock), answers to the waiting offer, revocations, expiry, the
// replies queued again and pruning; then the commands through the command
// entry against the relay double, with the phone (nostr-tools) on the other
// side.
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "link_fixture.h"
#include "base/record_write.h"
#include "wallet_link/link_inbox.h"
#include "wallet_link/link_offer.h"
#include "wallet_link/link_outbox.h"
#include "wallet_link/link_overview.h"

namespace qs::wallet_link::test {
namespace {

using LinkInbox = LinkSuite;

constexpr int64_t kNow = 1'800'000'000'000;

Json view_json(const std::optional<OfferView>& view) { return view ? record_json(*view) : Json(nullptr); }

std::string req_id(int n) {
  std::string id(64, '0');
  const std::string tail = std::to_string(n);
  return id.replace(64 - tail.size(), tail.size(), tail);
}

TEST_F(LinkInbox, EachRequestOutcome) {
  put_link(1'000);
  // In flight with their fees, counted against the limit: 100 + 5 and 50 + 5.
  WalletLinkState s = state();
  for (const auto& [id, status] : {std::pair{"f1", "sending"}, std::pair{"f2", "unknown"}}) {
    Req r;
    r.link_id = link_id_;
    r.kind = "send";
    r.to = kPayee;
    r.sats = std::string(id) == "f1" ? 100 : 50;
    r.fee = 5;
    r.created = r.expires = r.received = kNow - 3 * 86'400'000LL;  // days ago still counts
    r.status = status;
    s.requests[id] = r;
  }
  ASSERT_TRUE(save_wallet_link_state(link_home(), s).ok());
  struct Case {
    std::string sats;
    int64_t created;
    int64_t expires;
    std::string to;
    const char* outcome;  // status/refused or "dropped"
  };
  const std::vector<Case> cases = {
      {"10", kNow - 1000, kNow + 60'000, kPayee, "pending/send"},
      {"10", kNow - 1000, kNow + 60'000, kPhoneAddress, "pending/fill"},
      {"10", kNow + 120'000, kNow + 120'001, kPayee, "pending/send"},
      {"10", kNow + 120'001, kNow + 120'002, kPayee, "refused/future"},
      {"10", kNow - 1000, kNow, kPayee, "pending/send"},
      {"10", kNow - 1000, kNow - 1, kPayee, "refused/expired"},
      {"841", kNow - 1000, kNow + 1, kPayee, "refused/daily-limit"},  // 160 in flight + 841
      {"10", kNow - 600'000, kNow, kPayee, "pending/send"},
      {"10", kNow - 600'001, kNow, kPayee, "dropped"},
      {"0", kNow - 1000, kNow + 1, kPayee, "dropped"},
      {"007", kNow - 1000, kNow + 1, kPayee, "dropped"},
      {"+5", kNow - 1000, kNow + 1, kPayee, "dropped"},
      {"1000000000000000000", kNow - 1000, kNow + 1, kPayee, "dropped"},
      {"10", kNow - 1000, kNow + 1, "XM3vsiD9NLJiDcVw3j1JJ8BkCgg1mBDAR4", "dropped"},
      {"840", kNow - 1000, kNow + 1, kPayee, "pending/send"},  // exactly to the limit
  };
  Json messages = Json::array();
  for (size_t i = 0; i < cases.size(); ++i)
    messages.push_back(Json{{"type", "request"},
                            {"body", request_body(req_id(int(i)), cases[i].to, cases[i].sats, cases[i].created,
                                                  cases[i].expires)}});
  const Json wraps = phone_sends(messages);
  // The table's requests one by one, so each sees the sum before it: the
  // pending ones above are not in flight and do not count.
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    auto out = process_link_inbox(link_home(), desk_, {wraps[i]}, kNow, nullptr);
    ASSERT_TRUE(out.ok()) << out.message();
    const WalletLinkState now = state();
    const auto it = now.requests.find(req_id(int(i)));
    if (std::string(cases[i].outcome) == "dropped") {
      EXPECT_EQ(it, now.requests.end());
      EXPECT_FALSE(now.seen.contains(req_id(int(i))));
      continue;
    }
    ASSERT_NE(it, now.requests.end());
    const Req& r = it->second;
    const std::string pending_kind = r.status == "pending" ? "pending/" + r.kind : r.status + "/" + r.refused.value_or("");
    EXPECT_EQ(pending_kind, cases[i].outcome);
    EXPECT_EQ(r.received, kNow);
    ASSERT_FALSE(out->empty());
    EXPECT_EQ(out->front().type, r.status == "pending" ? "seen" : "result");
    EXPECT_EQ(out->front().receiver, phone_pub_);
    if (r.status == "pending") {
      EXPECT_EQ(out->front().message["body"]["dailySats"], "1000");
      EXPECT_EQ(out->front().message["body"]["spentToday"], "160");
    }
  }
}

// How often the state file was written while `work` ran (each atomic write
// starts with a temporary file of its own beside it).
int state_writes_during(const std::filesystem::path& home, const std::function<void()>& work) {
  const std::filesystem::path folder = home / "wallet-link";
  std::filesystem::create_directories(folder);
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0 || ::inotify_add_watch(fd, folder.c_str(), IN_CREATE) < 0) return -1;
  work();
  int writes = 0;
  alignas(inotify_event) char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      if (e->len > 0 && std::string_view(e->name).starts_with("state.json")) ++writes;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  ::close(fd);
  return writes;
}

// A long inbox is judged in one pass and saved once, not once per request.
TEST_F(LinkInbox, ManyRequestsAreSavedOnce) {
  put_link(1'000'000);
  Json messages = Json::array();
  for (int i = 0; i < 40; ++i)
    messages.push_back(
        Json{{"type", "request"}, {"body", request_body(req_id(i), kPayee, "1", kNow - 1000, kNow + 60'000)}});
  const Json wraps = phone_sends(messages);
  const std::vector<Json> events(wraps.begin(), wraps.end());
  Result<std::vector<OutgoingLinkMessage>> out = fail("");
  EXPECT_EQ(
      state_writes_during(link_home(), [&] { out = process_link_inbox(link_home(), desk_, events, kNow, nullptr); }),
      1);
  ASSERT_TRUE(out.ok()) << out.message();
  EXPECT_EQ(state().requests.size(), 40u);
  EXPECT_EQ(out->size(), 40u) << "one seen for each";
}

TEST_F(LinkInbox, RepeatsRevokedLinksAndForgeries) {
  put_link(1'000);
  const Json body = request_body(req_id(1), kPayee, "10", kNow - 1000, kNow + 60'000);
  const SecretKey stranger = filled_key(0x66);
  Json wraps = phone_sends(Json::array({Json{{"type", "request"}, {"body", body}},
                                        Json{{"type", "request"}, {"body", body}},  // a new wrap, the same request
                                        Json{{"type", "request"},
                                             {"body", body},
                                             {"signed", *sign_link_message("request", body, stranger)}}}));
  auto first = process_link_inbox(link_home(), desk_, {wraps[0]}, kNow, nullptr);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->size(), 1u);
  // The same request again: not judged again; its pending "seen" is queued
  // again until published, once.
  auto again = process_link_inbox(link_home(), desk_, {wraps[1]}, kNow + 10, nullptr);
  ASSERT_TRUE(again.ok());
  ASSERT_EQ(again->size(), 1u);
  EXPECT_EQ(again->front().type, "seen");
  EXPECT_EQ(state().requests.at(req_id(1)).received, kNow);
  // Signed by someone else: dropped.
  ASSERT_TRUE(process_link_inbox(link_home(), desk_, {wraps[2]}, kNow + 20, nullptr).ok());
  EXPECT_EQ(state().requests.size(), 1u);
  // Expiry: refused "expired" with a result for the phone, queued.
  auto expired = process_link_inbox(link_home(), desk_, {}, kNow + 60'001, nullptr);
  ASSERT_TRUE(expired.ok());
  const Req r = state().requests.at(req_id(1));
  EXPECT_EQ(r.status, "refused");
  EXPECT_EQ(r.refused, "expired");
  ASSERT_TRUE(r.result);
  EXPECT_TRUE(verify_link_message("result", *r.result, desk_pub_));
  EXPECT_TRUE(std::any_of(expired->begin(), expired->end(), [](const auto& m) { return m.type == "result"; }));
  // Its result reached a relay; the same request in yet another wrap: not
  // judged again, the stored result goes to the phone again, once.
  ASSERT_TRUE(mark_link_messages_published(link_home(), {{"result", *r.result}}).ok());
  const Json resent = phone_sends(Json::array({Json{{"type", "request"}, {"body", body}}}));
  auto repeated = process_link_inbox(link_home(), desk_, {resent[0], resent[0]}, kNow + 60'002, nullptr);
  ASSERT_TRUE(repeated.ok());
  ASSERT_EQ(repeated->size(), 1u);
  EXPECT_EQ(repeated->front().type, "result");
  EXPECT_EQ(repeated->front().message, *r.result);
  EXPECT_EQ(state().requests.at(req_id(1)).received, kNow);
  // The phone revokes the link: later requests leave no trace.
  const Json revoke = Json{{"v", 1}, {"linkId", link_id_}, {"at", kNow}};
  const Json body2 = request_body(req_id(2), kPayee, "10", kNow - 1000, kNow + 60'000);
  wraps = phone_sends(Json::array({Json{{"type", "revoke"}, {"body", revoke}}, Json{{"type", "request"}, {"body", body2}}}));
  ASSERT_TRUE(process_link_inbox(link_home(), desk_, {wraps[0], wraps[1]}, kNow + 30, nullptr).ok());
  const WalletLinkState revoked = state();
  EXPECT_TRUE(revoked.links[0].revoked);
  EXPECT_EQ(revoked.links[0].revoked_at, kNow + 30);
  EXPECT_FALSE(revoked.requests.contains(req_id(2)));
  EXPECT_EQ(revoked.wraps.size(), 6u) << "every verified wrap is entered once";
}

TEST_F(LinkInbox, PruningWindows) {
  put_link(1'000);
  WalletLinkState s = state();
  const int64_t day = 86'400'000;
  s.last_fetch = kNow / 1000;
  s.seen = {{"old", kNow - day}, {"new", kNow - day + 1}};
  s.wraps = {{"old", kNow - 3 * day}, {"new", kNow - 3 * day + 1}};
  s.orphan_revokes = {{"old", {phone_pub_, kNow - 3 * day}}, {"new", {phone_pub_, kNow - 3 * day + 1}}};
  s.spends = {{"old", Spend{link_id_, kNow - 2 * day, 1}}, {"new", Spend{link_id_, kNow - 2 * day + 1, 1}}};
  for (const char* status : {"sent", "refused", "pending", "sending", "unknown"}) {
    Req r;
    r.link_id = link_id_;
    r.status = status;
    r.expires = kNow + 1;
    r.received = kNow - 7 * day;
    s.requests[std::string("old-") + status] = r;
  }
  ASSERT_TRUE(save_wallet_link_state(link_home(), s).ok());
  ASSERT_TRUE(process_link_inbox(link_home(), desk_, {}, kNow, nullptr).ok());
  const WalletLinkState after = state();
  for (const auto* m : {&after.seen, &after.wraps}) {
    EXPECT_EQ(m->size(), 1u);
    EXPECT_TRUE(m->contains("new"));
  }
  EXPECT_EQ(after.orphan_revokes.size(), 1u);
  EXPECT_TRUE(after.spends.contains("new") && !after.spends.contains("old"));
  std::vector<std::string> kept;
  for (const auto& [id, r] : after.requests) kept.push_back(id);
  EXPECT_EQ(kept, (std::vector<std::string>{"old-pending", "old-sending", "old-unknown"}));
}

TEST_F(LinkInbox, AnswersToTheWaitingOffer) {
  PendingOffer slot;
  slot.name = "데스크탑 지갑";
  slot.xpub = "xpub-test";
  slot.first_address = kPhoneAddress;
  const Offer offer = make_link_offer(slot, desk_pub_, kNow);
  const std::string id = *link_id_of(desk_pub_, phone_pub_, offer.nonce);
  const Json accept{{"v", 1}, {"linkId", id}, {"phoneKey", phone_pub_}, {"phoneAddresses", Json::array({kPhoneAddress})}};
  Json wrong = accept;
  wrong["linkId"] = std::string(64, 'f');
  const Json wraps = phone_sends(Json::array({Json{{"type", "accept"}, {"body", wrong}},
                                              Json{{"type", "accept"}, {"body", accept}},
                                              Json{{"type", "revoke"}, {"body", Json{{"v", 1}, {"linkId", id}, {"at", 5}}}}}));
  EXPECT_EQ(view_json(offer_view(&slot, nullptr)), (Json{{"stage", "waiting"}, {"expires", kNow + 60'000}}));
  // Too late: more than five minutes after the offer ran out.
  ASSERT_TRUE(process_link_inbox(link_home(), desk_, {wraps[1]}, kNow + 60'000 + 300'001, &slot).ok());
  EXPECT_FALSE(slot.answer);
  std::error_code ec;
  std::filesystem::remove(wallet_link_state_path(link_home()), ec);
  ASSERT_TRUE(process_link_inbox(link_home(), desk_, {wraps[0], wraps[1]}, kNow + 60'000 + 300'000, &slot).ok());
  ASSERT_TRUE(slot.answer);
  EXPECT_EQ(slot.answer->link_id, id);
  const WalletLinkState s = state();
  const Json view = view_json(offer_view(&slot, &s));
  EXPECT_EQ(view["stage"], "confirm");
  EXPECT_EQ(view["code"], *link_confirm_code(offer, phone_pub_));
  EXPECT_EQ(view["offer"]["nonce"], offer.nonce);
  // The phone withdraws before the owner confirms: the owner cannot
  // confirm, and the same answer to a fresh slot is dropped.
  ASSERT_TRUE(process_link_inbox(link_home(), desk_, {wraps[2]}, kNow + 1, &slot).ok());
  const WalletLinkState withdrawn = state();
  EXPECT_EQ(withdrawn.orphan_revokes.at(id), (std::pair<std::string, int64_t>{phone_pub_, kNow + 1}));
  EXPECT_EQ(view_json(offer_view(&slot, &withdrawn)), (Json{{"stage", "cancelled"}}));
  EXPECT_EQ(confirm_link(link_home(), slot, "1", "", kNow + 2).message(),
            "폰에서 연결을 취소했어요. 연결하지 않았어요. 처음부터 다시 해 주세요.");
  slot.answer.reset();
  const Json answered_again = phone_sends(Json::array({Json{{"type", "accept"}, {"body", accept}}}));
  ASSERT_TRUE(process_link_inbox(link_home(), desk_, {answered_again[0]}, kNow + 3, &slot).ok());
  EXPECT_FALSE(slot.answer);
}

TEST_F(LinkInbox, CommandsThroughRelaysWithThePhone) {
  EXPECT_EQ(outcome("wallet_link_list"), R"({"pending":[],"links":[]})");
  EXPECT_FALSE(std::filesystem::exists(wallet_link_state_path(link_home())));
  put_link(1'000);
  const int64_t now = now_unix_ms();
  const Json body = request_body(req_id(7), kPayee, "25", now - 1000, now + 300'000);
  const Json wraps = phone_sends(Json::array({Json{{"type", "request"}, {"body", body}}}));
  Json forged = wraps[0];
  forged["content"] = "x" + forged["content"].get<std::string>();
  // A forged copy first on one relay, the real one on another, a third
  // relay silent: one request, its "seen" published and readable by the phone.
  ASSERT_TRUE(relays_->reset());
  Json serve_forged = serve_script(Json::array({forged}));
  Json serve_real = serve_script(Json::array({wraps[0]}));
  ASSERT_TRUE(relays_->script("api/relay", Json::array({serve_forged, accept_script()})));
  ASSERT_TRUE(relays_->script("b", Json::array({serve_real, accept_script()})));
  ASSERT_TRUE(relays_->script("c", Json::array({serve_real, accept_script()})));
  ASSERT_TRUE(relays_->script("d", Json::parse(R"({"upgrade":"refuse"})")));
  const Json inbox = answer("wallet_link_inbox");
  EXPECT_EQ(inbox["online"], true);
  EXPECT_EQ(inbox["complete"], true);
  EXPECT_TRUE(inbox["offer"].is_null());
  ASSERT_EQ(inbox["pending"].size(), 1u);
  EXPECT_EQ(inbox["pending"][0]["id"], req_id(7));
  EXPECT_EQ(inbox["pending"][0]["sats"], "25");
  EXPECT_EQ(inbox["pending"][0]["phoneName"], "내 폰");
  EXPECT_GE(state().last_fetch, now / 1000);
  EXPECT_LE(state().last_fetch, now / 1000 + 30);
  const Json req_frame = Json::parse(relays_->frames("b").at(0));
  EXPECT_EQ(req_frame[2]["#p"], Json::array({desk_pub_}));
  EXPECT_EQ(req_frame[2]["kinds"], Json::array({1059}));
  // Never fetched before: from 48 hours before now.
  EXPECT_GE(req_frame[2]["since"].get<int64_t>(), now / 1000 - 172'800);
  EXPECT_LE(req_frame[2]["since"].get<int64_t>(), now / 1000 - 172'800 + 30);
  const int64_t fetched = state().last_fetch;
  const Json opened = phone_opens_published(phone_);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0]["type"], "seen");
  EXPECT_EQ(opened[0]["verified"], true);
  EXPECT_EQ(opened[0]["body"]["id"], req_id(7));
  EXPECT_FALSE(state().requests.at(req_id(7)).seen_out) << "published, so no longer pending";

  // The owner refuses it; the phone reads the refusal. A second refusal
  // changes nothing.
  relays_run(accept_script());
  EXPECT_EQ(outcome("wallet_link_refuse", Json{{"id", req_id(7)}}), "null");
  const Json refused = phone_opens_published(phone_);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0]["type"], "result");
  EXPECT_EQ(refused[0]["body"]["refused"], "refused");
  EXPECT_TRUE(state().requests.at(req_id(7)).result_published);
  EXPECT_EQ(outcome("wallet_link_refuse", Json{{"id", req_id(7)}}), "error: 이미 처리했거나 없는 요청이에요.");

  // Revoked while no relay takes it: saved, kept for the next inbox run,
  // which sends it.
  relays_run(refuse_script());
  EXPECT_EQ(outcome("wallet_link_revoke", Json{{"linkId", link_id_}}), "null");
  const Link revoked = state().links[0];
  EXPECT_TRUE(revoked.revoked);
  ASSERT_TRUE(revoked.revoke_out);
  EXPECT_EQ((*revoked.revoke_out)["body"]["at"], *revoked.revoked_at);
  EXPECT_EQ(outcome("wallet_link_revoke", Json{{"linkId", link_id_}}), "error: 이미 끊었거나 없는 연결이에요.");
  relays_run(Json::array({serve_script(Json::array()), accept_script()}));
  const Json later = answer("wallet_link_inbox");
  EXPECT_EQ(later["links"][0]["revoked"], true);
  // From 48 hours before the last complete fetch.
  EXPECT_EQ(Json::parse(relays_->frames("b").at(0))[2]["since"], fetched - 172'800);
  const Json sent = phone_opens_published(phone_);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["type"], "revoke");
  EXPECT_EQ(sent[0]["verified"], true);
  EXPECT_FALSE(state().links[0].revoke_out);
}

TEST_F(LinkInbox, EntriesDecodeTheirArgumentsBeforeAnythingRuns) {
  // A limit given as a number, a review without its id: the decoder's
  // words, naming the key and the command.
  const std::string number =
      outcome("wallet_link_set_limit", Json{{"linkId", link_id_}, {"dailyRvn", 5}, {"passphrase", "p"}});
  EXPECT_TRUE(number.starts_with("error: invalid args `")) << number;
  EXPECT_NE(number.find("dailyRvn"), std::string::npos) << number;
  const std::string missing = outcome("wallet_link_review", Json::object());
  EXPECT_TRUE(missing.starts_with("error: invalid args `")) << missing;
  EXPECT_NE(missing.find("wallet_link_review"), std::string::npos) << missing;
  EXPECT_NE(missing.find("id"), std::string::npos) << missing;
  // An approval without a passphrase, or with null, reaches its body (no
  // review here).
  const std::string no_review =
      "error: 확인한 거래가 바뀌었어요(동전이 이미 쓰였거나 내용이 달라졌어요). 다시 확인한 뒤 승인해 주세요.";
  EXPECT_EQ(outcome("wallet_link_approve", Json{{"id", req_id(1)}, {"fingerprint", "f"}}), no_review);
  EXPECT_EQ(outcome("wallet_link_approve", Json{{"id", req_id(1)}, {"fingerprint", "f"}, {"passphrase", nullptr}}),
            no_review);
  EXPECT_FALSE(std::filesystem::exists(wallet_link_state_path(link_home())));
}

TEST_F(LinkInbox, NoRelayReachable) {
  put_link(1'000);
  relays_run(Json::parse(R"({"upgrade":"refuse"})"));
  const Json inbox = answer("wallet_link_inbox");
  EXPECT_EQ(inbox["online"], false);
  EXPECT_EQ(inbox["complete"], false);
  EXPECT_EQ(inbox["links"].size(), 1u);
  EXPECT_EQ(state().last_fetch, 0);
}

}  // namespace
}  // namespace qs::wallet_link::test
