#include "wallet/words_fetch.h"

#include <atomic>
#include <cctype>
#include <future>
#include <memory>

#include "base/json.h"
#include "base/text.h"
#include "node_rpc/node_rpc.h"
#include "runtime/runtime.h"

namespace qs::wallet {

namespace {

constexpr std::chrono::milliseconds kWordsFetchLimit{25'000};
std::atomic<std::int64_t> words_limit_ms_for_tests{0};

std::chrono::milliseconds words_fetch_limit() {
  const std::int64_t ms = words_limit_ms_for_tests.load();
  return ms > 0 ? std::chrono::milliseconds(ms) : kWordsFetchLimit;
}

// "word_list": at least 12 words separated by white space; "passphrase"
// when it is a text, else empty.
std::optional<MyWords> read_my_words_reply(const Json& reply) {
  if (!reply.is_object()) return std::nullopt;
  const auto list = reply.find("word_list");
  if (list == reply.end() || !list->is_string()) return std::nullopt;
  const std::string& text = list->get_ref<const std::string&>();
  MyWords out;
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const std::size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i == start) break;
    if (!out.words.empty()) out.words.push_back(' ');
    out.words.append(text.data() + start, i - start);
    ++count;
  }
  if (count < 12) return std::nullopt;
  const auto pass = reply.find("passphrase");
  if (pass != reply.end() && pass->is_string()) {
    const std::string& p = pass->get_ref<const std::string&>();
    out.passphrase.assign(p.data(), p.size());
  }
  return out;
}

}  // namespace

WordsError classify_words_error(std::optional<std::int64_t> code, std::string_view message) {
  const std::string lower = to_lower_ascii(message);
  if (code) {
    if (*code == kNodeCodeUnlockNeeded) return WordsError::Locked;
    if (*code == -4 && lower.find("wallet doesn't have 12 words") != std::string::npos) return WordsError::NotMnemonic;
    return WordsError::Other;
  }
  if (lower.find("노드에 닿지 못했습니다") != std::string::npos ||
      lower.find("the node is probably not running") != std::string::npos)
    return WordsError::Unavailable;
  return WordsError::Other;
}

std::string seed_error_text(WordsError kind) {
  switch (kind) {
    case WordsError::Unavailable:
      return "[SEED_UNAVAILABLE] RVN 노드에 연결하지 못했습니다. 「이 컴퓨터 → RVN 노드」에서 켜져 있는지 확인해 주세요.";
    case WordsError::Locked:
      return "[SEED_LOCKED] 지갑이 잠겨 있어 12단어를 읽을 수 없습니다. 「지갑 열기」를 눌러 주세요.";
    case WordsError::NotMnemonic:
      return "[SEED_NOT_MNEMONIC] 이 지갑은 12단어로 만든 지갑이 아닙니다. 먼저 설정에서 지갑과 열쇠를 파일로 백업해 주세요. "
             "12단어가 필요한 기능은 12단어 지갑을 새로 만들거나, 가진 12단어로 「설정 → 복구 단어로 되살리기」를 이용해 "
             "주세요. 기존 지갑을 지우거나 덮어쓰지 마세요.";
    case WordsError::Other:
      break;
  }
  return "[SEED_OTHER] 12단어를 확인하지 못했습니다. 노드가 바쁘거나 지갑 조회에 문제가 있을 수 있습니다. 잠시 뒤 다시 "
         "시도해 주세요.";
}

std::variant<MyWords, WordsError> fetch_my_words() {
  // The call runs on the blocking pool so that a node that never answers is
  // left behind at the limit; its own time limit ends it later.
  auto outcome = std::make_shared<std::promise<std::variant<MyWords, WordsError>>>();
  auto waiting = outcome->get_future();
  rt_spawn_blocking([outcome] {
    NodeAnswer answer = node_rpc_request("getmywords", Json::array());
    std::variant<MyWords, WordsError> out = WordsError::Other;
    if (answer.result) {
      if (auto words = read_my_words_reply(*answer.result)) out = std::move(*words);
      wipe_json_value(*answer.result);
    } else {
      out = classify_words_error(answer.code, answer.error);
    }
    outcome->set_value(std::move(out));
  });
  if (waiting.wait_for(words_fetch_limit()) != std::future_status::ready) return WordsError::Other;
  return waiting.get();
}

void set_words_fetch_limit_for_tests(std::chrono::milliseconds limit) { words_limit_ms_for_tests = limit.count(); }

}  // namespace qs::wallet
