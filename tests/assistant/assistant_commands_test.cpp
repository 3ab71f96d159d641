/*
 * Checks the assistant's commands beside the chat: consent, the audit log, the tool list, the
 * lifecycle status and promotion drafts. Consent and audit are JSON files in the data home with
 * strict limits on size and fields, so the tests both place files by hand and compare what the
 * commands leave there. The lifecycle status gathers process-wide state, which its test has to set
 * and clear. Drafts go to simulated providers and draw on the owner's count of uses.
 */
#include <gtest/gtest.h>

#include "assistant/assistant_commands.h"
#include "assistant/consent_audit.h"
#include "ai/promotion.h"
#include "ai/usage_counters.h"
#include "assistant/tool_registry.h"
#include "base/files.h"
#include "commands/gate.h"
#include "home/quit_gate.h"
#include "platform/headless_shell.h"
#include "base/json.h"
#include "process_usage.h"
#include "support/ai_sim.h"
#include "support/data_home_test.h"

namespace qs::assistant {
namespace {

// Runs the commands through a shell and reads or plants their files in the test's data home, so
// both sides of each store can be checked.
class AssistantCommands : public test::DataHomeTest {
 protected:
  test::SubsystemShell shell_{assistant_subsystem()};
  std::string outcome(std::string_view command, const Json& payload = Json::object()) {
    auto a = shell_.run_json(command, payload);
    return a.is_error() ? "fail:" + a.error : json_write(a.value);
  }
  // The one answer for a stored file that cannot be read, whether it is the consent or the audit
  // log.
  const std::string store_failed_ = "fail:" + std::string(kAssistantStoreFailed);
};

TEST_F(AssistantCommands, ConsentReadsAndSaves) {
  // With no file saved yet, reading gives a consent with everything off and not an error.
  EXPECT_EQ(outcome("tavik_consent"), R"({"reviewed":false,"balance":false,"transactions":false,"shop":false})");
  const Json all_but_review{{"reviewed", false}, {"balance", true}, {"transactions", true}, {"shop", true}};
  // Grants without the review are refused before anything is written, as the absent file on the
  // next line shows.
  EXPECT_EQ(outcome("tavik_consent_save", {{"consent", all_but_review}}), "fail:도구 이름이나 인자가 올바르지 않아요.");
  EXPECT_FALSE(exists("tavik-consent.json"));
  const Json reviewed{{"reviewed", true}, {"balance", true}, {"transactions", false}, {"shop", true}};
  EXPECT_EQ(outcome("tavik_consent_save", {{"consent", reviewed}}), "null");
  EXPECT_EQ(content("tavik-consent.json"), json_write(reviewed));
  EXPECT_EQ(outcome("tavik_consent"), json_write(reviewed));
  // A missing field is not taken as false: the save is refused.
  EXPECT_TRUE(outcome("tavik_consent_save", {{"consent", {{"reviewed", true}}}}).starts_with("fail:"));

  // The file must hold exactly the four fields and at most 512 bytes. The JSON text is 66 bytes
  // long, so the padding brings it to 512, which still reads, and to 513, which does not.
  const struct {
    std::string text;
    bool reads;
  } files[] = {
      {R"({"reviewed":true,"balance":false,"transactions":false})", false},
      {R"({"reviewed":true,"balance":false,"transactions":false,"shop":true,"x":1})", false},
      {R"({"reviewed":true,"balance":false,"transactions":false,"shop":true})" + std::string(512 - 66, ' '), true},
      {R"({"reviewed":true,"balance":false,"transactions":false,"shop":true})" + std::string(513 - 66, ' '), false},
  };
  for (const auto& f : files) {
    put("tavik-consent.json", f.text);
    EXPECT_EQ(outcome("tavik_consent").starts_with("fail:"), !f.reads) << f.text.size();
    if (!f.reads) { EXPECT_EQ(outcome("tavik_consent"), store_failed_); }
  }
  // An unreadable file is not replaced by a save either way: the save writes whole.
  EXPECT_EQ(outcome("tavik_consent_save", {{"consent", reviewed}}), "null");
  EXPECT_EQ(outcome("tavik_consent"), json_write(reviewed));
}

TEST_F(AssistantCommands, AuditKeepsTheNewestEntries) {
  EXPECT_EQ(outcome("tavik_audit"), "[]");
  ASSERT_TRUE(append_audit_entry(home_.path(), "node_status", true));
  // This name and the empty one below are both stored as rejected, so the log does not repeat
  // whatever name it is handed.
  ASSERT_TRUE(append_audit_entry(home_.path(), "tavik_today", false));
  ASSERT_TRUE(append_audit_entry(home_.path(), "", false));
  const Json log = *json_parse(outcome("tavik_audit"));
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0]["name"], "node_status");
  EXPECT_EQ(log[0]["success"], true);
  EXPECT_EQ(log[1]["name"], "rejected");
  EXPECT_EQ(log[2]["name"], "rejected");
  EXPECT_GT(log[0]["at"].get<int64_t>(), 1'700'000'000);
  EXPECT_EQ(content("tavik-audit.json"), json_write(log));

  // 200 entries fill the log. One more pushes out the oldest: the entry with at 0 goes, at 1
  // becomes the first, and the new one sits at index 199.
  Json full = Json::array();
  for (int i = 0; i < 200; ++i) full.push_back({{"name", "fee_status"}, {"at", i}, {"success", false}});
  put("tavik-audit.json", json_write(full));
  ASSERT_TRUE(append_audit_entry(home_.path(), "shop_sales", true));
  const Json capped = *json_parse(content("tavik-audit.json"));
  ASSERT_EQ(capped.size(), 200u);
  EXPECT_EQ(capped[0]["at"], 1);
  EXPECT_EQ(capped[199]["name"], "shop_sales");

  // An unreadable log is told, not replaced.
  const std::string broken = R"([{"name":"fee_status","at":1,"success":false,"why":"x"}])";
  // One unknown field, why, makes the whole log unreadable. The append then fails too and leaves
  // the bytes as they were; starting a new log here would lose the old entries.
  put("tavik-audit.json", broken);
  EXPECT_EQ(outcome("tavik_audit"), store_failed_);
  EXPECT_EQ(append_audit_entry(home_.path(), "node_status", true).message(), kAssistantStoreFailed);
  EXPECT_EQ(content("tavik-audit.json"), broken);
  const std::string entry = R"({"name":"fee_status","at":1,"success":false})";
  // Builds a valid log of exactly 65,536 bytes, the largest that is read. The 2 in the loop
  // condition leaves room for the next comma and the closing bracket, and blanks fill the rest.
  // With 44 bytes an entry it holds over 1,400 of them and still loads, so the cap of 200 acts
  // when an entry is added and not on reading.
  std::string exact = "[" + entry;
  while (exact.size() + entry.size() + 2 <= 65'536) exact += "," + entry;
  exact += "]";
  exact += std::string(65'536 - exact.size(), ' ');
  put("tavik-audit.json", exact);
  EXPECT_FALSE(outcome("tavik_audit").starts_with("fail:"));
  put("tavik-audit.json", exact + " ");
  EXPECT_EQ(outcome("tavik_audit"), store_failed_);
}

TEST_F(AssistantCommands, RegistryListsEveryToolWithTheCatalogueScreens) {
  const Json specs = *json_parse(outcome("tavik_tool_registry"));
  ASSERT_EQ(specs.size(), kToolNames.size());
  // Order counts here, not only membership. The screen list below is found by position, so a tool
  // added ahead of it moves index 14.
  for (size_t i = 0; i < kToolNames.size(); ++i) EXPECT_EQ(specs[i]["name"], kToolNames[i]);
  EXPECT_EQ(specs[14]["args"]["properties"]["screen"]["enum"],
            (Json{"assets", "wallet", "create", "shop", "orders", "sales", "settings", "talk"}));
}

TEST(AssistantLifecycle, LockStateRunningCallsAndTray) {
  // The shell is wired by hand because the test itself has to create and remove the tray on it.
  HeadlessShell shell;
  auto registry = std::make_shared<Registry>();
  assistant_subsystem().register_commands(*registry);
  shell.set_command_handler(make_invoke_handler(registry));
  const auto status = [&] {
    auto a = shell.invoke("main", "tavik_lifecycle_status", Json::object()).wait();
    return a.is_error() ? "fail:" + a.error : json_write(a.value);
  };
  // With no lock operations set, the state reads as unknown. They outlive the test, so they are
  // cleared again at its end.
  set_wallet_lock_ops({});
  EXPECT_EQ(status(), R"({"lock":"unknown","active":0,"tray":false})");
  set_wallet_lock_ops({.lock_state = [] { return std::string("open"); }, .lock = [] { return Status(); }});
  {
    // A guard counts as an active call for as long as it lives, so leaving this block takes the
    // count from 2 back to 0.
    auto first = NodeCallGuard::admit();
    auto second = NodeCallGuard::admit();
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(shell.tray_create(TraySpec{.id = "main"}));
    EXPECT_EQ(status(), R"({"lock":"open","active":2,"tray":true})");
  }
  shell.tray_remove("main");
  EXPECT_EQ(status(), R"({"lock":"open","active":0,"tray":false})");
  set_wallet_lock_ops({});
}

class PromoCommand : public test::AiSimSuite {
 protected:
  static void SetUpTestSuite() {
    AiSimSuite::SetUpTestSuite();
    test::place_process_usage_once();
  }
  test::SubsystemShell shell_{assistant_subsystem()};
  std::string promo(const Json& payload) {
    auto a = shell_.run_json("ai_promo", payload);
    return a.is_error() ? "fail:" + a.error : json_write(a.value);
  }
  // A null target leaves the choice to the command, which settles on shop for the request about
  // today's special further down.
  static Json turn(std::string language, std::string request, Json target = nullptr, std::string provider = "") {
    return Json{{"provider", std::move(provider)}, {"language", std::move(language)}, {"request", std::move(request)},
                {"target", std::move(target)}};
  }
  static Json says(std::string_view text) {
    return Json::array({{{"body", {{"choices", Json::array({{{"message", {{"content", text}}}}})}}}}});
  }
  // The count is process-wide and may hold uses from earlier tests, so callers compare it with a
  // value read beforehand.
  uint32_t owner_uses() {
    std::lock_guard lock(ai::ai_usage_counters().lock);
    return ai::ai_usage_counters().state.usage.owner;
  }
};

TEST_F(PromoCommand, ChecksComeFirstAndTakeNoUse) {
  const uint32_t before = owner_uses();
  // Each row fails at a different check. Today's special needs a menu, and none is registered
  // here; the spring greeting needs none, so it gets as far as the key check and fails there, as
  // this test gives no keys.
  const struct {
    Json payload;
    std::string failure;
  } cases[] = {
      {turn("kr", "q"), "Unsupported promotion language"},
      {turn("ko", std::string(10'001, 'a')), "Promotion request too long"},
      {turn("ko", "q", "Shop"), "Unsupported promotion target"},
      {turn("ko", "오늘 특가"), "Register your menu first"},
      {turn("ko", "봄 인사"), "No owner AI key"},
  };
  for (const auto& c : cases) EXPECT_EQ(promo(c.payload), "fail:" + c.failure);
  EXPECT_EQ(owner_uses(), before);
  EXPECT_TRUE(sim_->requests().empty());
}

TEST_F(PromoCommand, DraftsFromTheOwnersProvidersInTurn) {
  give_keys({"anthropic", "groq"});
  // The menu has to be in place first: without it a request for today's special stops before a
  // provider is asked.
  ASSERT_TRUE(write_file_atomic(home_.path() / "shop.json", R"({"name":"빵집","menu":[{"name":"식빵","price":3000}],"order_url":"https://bread.example/o"})"));
  const std::string drafts = R"({"x":"X글 ","instagram":"인스타","kakao":"카톡","local":"동네","extra":1})";
  // groq is named in the request and so is asked first. Its status 500 makes the command go on to
  // anthropic.
  ASSERT_TRUE(sim_->answer("/groq/v1/chat/completions", Json::array({{{"status", 500}, {"raw", "down"}}})));
  // The draft arrives in a code fence and with a key too many. Both are dropped, while the blank
  // after the x text is kept as written.
  ASSERT_TRUE(sim_->answer("/v1/messages",
                           Json::array({{{"body", {{"content", Json::array({{{"text", "```json\n" + drafts + "\n```"}}})}}}}})));
  const uint32_t before = owner_uses();
  EXPECT_EQ(promo(turn("ko", "오늘 특가 식빵", nullptr, "groq")),
            R"({"x":"X글 ","instagram":"인스타","kakao":"카톡","local":"동네"})");
  EXPECT_EQ(owner_uses(), before + 2);  // one use per provider asked
  const Json all = sim_->requests();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["path"], "/groq/v1/chat/completions");
  // The recorded body is JSON text, and the message content inside it is JSON text again, hence
  // the second parse below.
  const Json asked = *json_parse(all[1]["body"].get<std::string>());
  EXPECT_EQ(asked["system"], std::string(ai::kPromoSystemPrompt));
  const Json input = *json_parse(asked["messages"][0]["content"].get<std::string>());
  // The request left the target open; shop was filled in, and the shop file's order link became
  // the public one.
  EXPECT_EQ(input["target"], "shop");
  EXPECT_EQ(input["public_url"], "https://bread.example/o");
  EXPECT_EQ(input["shop"]["menu"], (Json::array({{{"name", "식빵"}, {"price", 3000.0}}})));

  // kakao holds nothing but blanks, and one such text is enough to refuse the whole draft.
  ASSERT_TRUE(sim_->answer("/v1/messages", Json::array({{{"body", {{"content", Json::array({{{"text",
      R"({"x":"a","instagram":"b","kakao":"  ","local":"d"})"}}})}}}}})));
  EXPECT_EQ(promo(turn("en", "spring", "custom", "anthropic")), "fail:Invalid promotion draft");
  // The total includes the two requests made earlier. Unlike the 500 above, an answer that arrives
  // but is no valid draft ends the command.
  EXPECT_EQ(sim_->requests().size(), 3u);  // groq is not asked after a bad draft
}

}  // namespace
}  // namespace qs::assistant
