/*
 * Runs one owner question as a loop of model calls, in which each answer is a final reply, a
 * screen proposal or a tool request whose data joins the transcript for the next call.
 * tavik_agent_chat checks the input, takes a usage slot and runs the loop under a time limit. The
 * loop may still be running when that limit passes, so the two sides share the slot and an
 * abandoned flag through shared pointers. Consent is read again around each model call, and a
 * tool's outcome must be audited before it is used.
 */
#include "assistant/agent_loop.h"

#include <array>
#include <mutex>
#include <optional>

#include "ai/agent_call.h"
#include "ai/usage_counters.h"
#include "assistant/deadline.h"
#include "assistant/tool_checks.h"
#include "assistant/tool_registry.h"
#include "assistant/tool_run.h"
#include "base/json.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "home/paths.h"

namespace qs::assistant {

namespace {

// Compared with lowercased text, so Latin entries must be lowercase here.
constexpr std::array<std::string_view, 18> kRichListWords = {
    "부자",     "보유량 순위", "보유자",    "큰 보유",    "상위 지갑",  "고래",
    "rich list", "richlist",   "rich-list", "top holders", "holder",     "whale",
    "주소 순위", "잔액 순위",   "잔액 몇 위", "富豪",        "持有者",     "保有者"};
constexpr std::string_view kStageTwoNote = "그 정보를 읽는 도구가 아직 없어요. 숫자를 지어내지 않을게요.";

// Built afresh for each step, so the growing transcript counts against kAgentRequestMax every
// time. The question goes in as a JSON string, which keeps its line breaks escaped and apart from
// the marker lines.
std::string request_text(const AgentTurn& turn, const Json& transcript) {
  Json offered = Json::array();
  for (Json& spec : offered_tool_specs(turn.start, turn.question)) offered.push_back(std::move(spec));
  std::string out = "ORIGINAL_USER_REQUEST_JSON:\n";
  out += json_write(Json(turn.question));
  out += "\nREGISTRY_JSON:\n";
  out += json_write(offered);
  if (question_asks_rich_list(turn.question)) out += "\nAPP_NOTE_STAGE2: " + std::string(kStageTwoNote);
  out += "\nBEGIN_TOOL_DATA_JSON\n";
  out += json_write(transcript);
  out += "\nEND_TOOL_DATA_JSON";
  return out;
}

// Stops the question when the consent can no longer be read or now takes
// something away from the one the question began with.
Status consent_still_holds(const AgentTurn& turn) {
  auto now = load_consent(turn.home);
  if (!now) return std::move(now).take_error();
  // A consent that has only widened lets the question go on, but the tools offered still follow
  // turn.start.
  if (consent_narrowed(turn.start, *now)) return fail(std::string(kConsentChangedText));
  return {};
}

Error stop(std::string_view text) { return fail(std::string(text)); }

}  // namespace

bool question_asks_rich_list(std::string_view question) {
  const std::string lower = to_lower_unicode(question);
  for (std::string_view word : kRichListWords)
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

BOOST_DESCRIBE_STRUCT(Proposal, (), (name, args))
const RecordForm<Proposal>& record_form(Tag<Proposal>) {
  static const RecordForm<Proposal> form = described_form<Proposal>("Proposal");
  return form;
}

BOOST_DESCRIBE_STRUCT(AgentAnswer, (), (reply, prepared))
const RecordForm<AgentAnswer>& record_form(Tag<AgentAnswer>) {
  static const RecordForm<AgentAnswer> form = described_form<AgentAnswer>("AgentAnswer");
  return form;
}

Result<AgentAnswer> run_agent_loop(const AgentTurn& turn) {
  Json transcript = Json::array();
  const auto given_up = [&] { return turn.abandoned && turn.abandoned->load(); };
  // Fails once the caller has given up, which ends the loop at its next audit instead of writing a
  // late entry.
  const auto audit = [&](const std::string& name, bool success) -> Status {
    if (given_up()) return stop(kAgentTimeText);
    return append_audit_entry(turn.home, name, success);
  };
  for (size_t steps = 0;; ++steps) {
    // Steps 0 to 3 each call the model, so after three tool reads the fourth answer must be a
    // reply or a proposal; a fourth read is run, but its data is never sent.
    if (steps == kAgentSteps) return stop(kStepsText);
    if (given_up()) return stop(kAgentTimeText);
    if (auto held = consent_still_holds(turn); !held) return std::move(held).take_error();
    const std::string request = request_text(turn, transcript);
    if (request.size() > kAgentRequestMax) return stop(kRequestTooLongText);
    auto answer = turn.model(request);
    if (!answer) return std::move(answer).take_error();
    // The model call can take long, and consent may have narrowed meanwhile; its answer is not
    // acted on then.
    if (auto held = consent_still_holds(turn); !held) return std::move(held).take_error();

    const std::string_view trimmed = trim_unicode_ws(*answer);
    // The size limit counts the raw answer with its outer white space, while line breaks matter
    // only inside the trimmed text: valid JSON spread over several lines is refused.
    if (answer->size() > kAgentAnswerMax || trimmed.find('\n') != std::string_view::npos) return stop(kAnswerShapeText);
    auto parsed = json_parse(trimmed);
    if (!parsed) return stop(kAnswerNotJsonText);
    if (!parsed->is_object()) return stop(kToolArgsText);
    const Json& said = *parsed;
    // A reply must be the sole member; an object with both "reply" and "tool" falls through and is
    // refused below.
    if (said.size() == 1 && said.contains("reply") && said["reply"].is_string() &&
        !trim_unicode_ws(said["reply"].get_ref<const std::string&>()).empty())
      return AgentAnswer{said["reply"].get<std::string>(), {}};
    if (said.size() != 2 || !said.contains("args") || !said.contains("tool") || !said["tool"].is_string())
      return stop(kToolArgsText);
    const std::string tool = said["tool"].get<std::string>();
    const Json& args = said["args"];

    // Bad arguments are audited as a failure and end the question; the model gets no second try.
    if (auto checked = check_tool_args(tool, args); !checked) {
      if (auto audited = audit(tool, false); !audited) return std::move(audited).take_error();
      return std::move(checked).take_error();
    }
    if (turn.progress) turn.progress(Json(tool));

    if (is_prepare_tool(tool)) {
      // Only what the owner asked for in this very question, and never run here.
      const bool accepted = tool_allowed(turn.start, tool) &&
                            check_ui_proposal(tool, args, ai::owner_message(turn.question, turn.pieces));
      // Recorded before the refusal, so a turned-down proposal leaves an entry too, and an
      // accepted one is not returned when the entry cannot be written.
      if (auto audited = audit(tool, accepted); !audited) return std::move(audited).take_error();
      if (!accepted) return stop(kProposalRefusedText);
      return AgentAnswer{std::string(kProposalReadyText), {Proposal{tool, args}}};
    }
    auto data = run_tool(ToolRun{tool, args, turn.question, turn.start, turn.tz});
    // A failed read is audited before its error is returned, and data joins the transcript only
    // after its entry is written.
    if (auto audited = audit(tool, tool_succeeded(data)); !audited) return std::move(audited).take_error();
    if (!data) return std::move(data).take_error();
    transcript.push_back(Json{{"tool", tool}, {"data", std::move(*data)}});
  }
}

Result<AgentAnswer> tavik_agent_chat(std::string_view provider, std::string_view message, int64_t tz,
                                     std::function<void(const Json& name)> progress, std::chrono::milliseconds limit,
                                     std::optional<std::vector<ai::MessagePiece>> pieces) {
  if (tz < -840 || tz > 840) return stop(kToolArgsText);
  if (trim_unicode_ws(message).empty() || message.size() > kQuestionMaxBytes) return stop(kQuestionSizeText);
  const fs::path home = app_home_dir();
  auto start = load_consent(home);
  if (!start) return std::move(start).take_error();

  // The slot is shared with the loop's model steps and given back here when
  // the limit passes, whatever the loop is still waiting on.
  struct SharedSlot {
    std::mutex lock;
    std::optional<ai::AiUseSlot> slot;
  };
  auto shared = std::make_shared<SharedSlot>();
  {
    // Taken after the input checks and the consent read, so their failures never hold a slot.
    auto slot = ai::ai_usage_begin(ai::ai_usage_counters(), ai::AiRole::owner);
    if (!slot) return std::move(slot).take_error();
    shared->slot.emplace(std::move(*slot));
  }
  auto abandoned = std::make_shared<std::atomic<bool>>(false);
  // Owns copies of the text, since the loop can outlive this call and the views passed to it.
  AgentTurn turn{std::string(message), tz, *start, home, {}, std::move(progress), abandoned, std::move(pieces)};
  turn.model = [shared, provider = std::string(provider)](const std::string& request) -> Result<std::string> {
    {
      std::lock_guard hold(shared->lock);
      // A late step finds the slot given back and stops without counting a use.
      if (!shared->slot) return stop(kAgentTimeText);
      if (auto counted = ai::ai_usage_charge(*shared->slot); !counted) return std::move(counted).take_error();
    }
    // Called with the lock released; otherwise giving the slot back would wait for the model's
    // answer.
    return ai::agent_model_reply(provider, request);
  };
  auto outcome = run_within(limit, [turn] { return run_agent_loop(turn); });
  // Set before the slot goes back, and after a normal finish as well, when no loop is left to read
  // it.
  abandoned->store(true);
  {
    std::lock_guard hold(shared->lock);
    shared->slot.reset();
  }
  // No outcome means the limit passed first; otherwise the loop's own answer or error is handed
  // on.
  if (!outcome) return stop(kAgentTimeText);
  return std::move(*outcome);
}

}  // namespace qs::assistant
