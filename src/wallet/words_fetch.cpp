/*
 * Fetches the recovery words through a blocking task and a waiter that share one WordsExchange.
 * The task asks the node, turns the reply into a WordsFetch and wipes the JSON; the waiter sleeps
 * until an outcome is there or the limit passes. The mutex decides which of the two came first,
 * and a result that comes too late is dropped. Failures become a WordsFetchError, which
 * seed_error_text puts into words.
 */
#include "wallet/words_fetch.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "base/json.h"
#include "base/text.h"
#include "crypto/wipe_json.h"
#include "node_rpc/node_rpc.h"
#include "runtime/runtime.h"
#include "wallet/recovery_words.h"

namespace qs::wallet {

namespace {

constexpr std::chrono::milliseconds kWordsFetchLimit{25'000};
// Zero or less means that kWordsFetchLimit applies.
std::atomic<std::int64_t> g_limit_ms{0};

std::chrono::milliseconds words_fetch_limit() {
  const std::int64_t ms = g_limit_ms.load();
  return ms > 0 ? std::chrono::milliseconds(ms) : kWordsFetchLimit;
}

WordsFetchError classify_words_error(const NodeAnswer& a) {
  const std::string text = to_lower_unicode(a.error);
  if (!a.code) {
    // Without a code the message is all there is to go by. It was lower-cased, so the phrases here
    // must be lower case too, and a reworded message would fall to Other.
    if (text.find("노드에 닿지 못했습니다") != std::string::npos ||
        text.find("the node is probably not running") != std::string::npos)
      return WordsFetchError::Unavailable;
    return WordsFetchError::Other;
  }
  if (*a.code == -13) return WordsFetchError::Locked;
  // Code -4 does not settle it alone: the message must also say that there are no recovery words.
  if (*a.code == -4 && node_says(a.error, NodeSaying::NoRecoveryWords)) return WordsFetchError::NotMnemonic;
  return WordsFetchError::Other;
}

WordsFetch parse_my_words_reply(const Json& reply) {
  if (!reply.is_object()) return WordsFetchError::Other;
  const auto list = reply.find("word_list");
  if (list == reply.end() || !list->is_string()) return WordsFetchError::Other;
  // Taken by reference, so no further plain copy of the words is made here; the task wipes the
  // reply afterwards.
  const std::string& words = list->get_ref<const std::string&>();
  if (recovery_word_count(words) < 12) return WordsFetchError::Other;
  FetchedWords out;
  out.words.assign(words.begin(), words.end());
  if (const auto p = reply.find("passphrase"); p != reply.end() && p->is_string()) {
    const std::string& pass = p->get_ref<const std::string&>();
    out.passphrase.assign(pass.begin(), pass.end());
  }
  return out;
}

// What the call left for its waiter; the call wipes the reply itself when
// the waiter has gone.
struct WordsExchange {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<WordsFetch> outcome;
  bool abandoned = false;
};

}  // namespace

WordsFetch fetch_my_words_timed() {
  auto ex = std::make_shared<WordsExchange>();
  rt_spawn_blocking([ex] {
    NodeAnswer a = node_rpc_request("getmywords", Json::array());
    WordsFetch got = a.result ? parse_my_words_reply(*a.result) : WordsFetch(classify_words_error(a));
    if (a.result) wipe_json_value(*a.result);
    std::lock_guard lock(ex->mu);
    if (ex->abandoned) return;  // `got` wipes itself as it goes
    ex->outcome = std::move(got);
    ex->cv.notify_all();
  });
  std::unique_lock lock(ex->mu);
  // The predicate covers an outcome stored before the wait began, and false wake-ups. After a
  // timeout the lock is held again, so the task finds `abandoned` set once it gets the mutex.
  if (!ex->cv.wait_for(lock, words_fetch_limit(), [&] { return ex->outcome.has_value(); })) {
    ex->abandoned = true;
    return WordsFetchError::Other;
  }
  return std::move(*ex->outcome);
}

std::string seed_error_text(WordsFetchError kind) {
  switch (kind) {
    case WordsFetchError::Unavailable:
      return "[SEED_UNAVAILABLE] RVN 노드에 연결하지 못했습니다. 「이 컴퓨터 → RVN 노드」에서 켜져 있는지 확인해 주세요.";
    case WordsFetchError::Locked:
      return "[SEED_LOCKED] 지갑이 잠겨 있어 12단어를 읽을 수 없습니다. 「지갑 열기」를 눌러 주세요.";
    case WordsFetchError::NotMnemonic:
      return "[SEED_NOT_MNEMONIC] 이 지갑은 12단어로 만든 지갑이 아닙니다. 먼저 설정에서 지갑과 열쇠를 파일로 백업해 주세요. "
             "12단어가 필요한 기능은 12단어 지갑을 새로 만들거나, 가진 12단어로 「설정 → 복구 단어로 되살리기」를 이용해 주세요. "
             "기존 지갑을 지우거나 덮어쓰지 마세요.";
    case WordsFetchError::Other:
      break;
  }
  return "[SEED_OTHER] 12단어를 확인하지 못했습니다. 노드가 바쁘거나 지갑 조회에 문제가 있을 수 있습니다. 잠시 뒤 다시 시도해 주세요.";
}

void set_words_fetch_limit_for_tests(std::chrono::milliseconds limit) { g_limit_ms = limit.count(); }

}  // namespace qs::wallet
