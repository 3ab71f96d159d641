#pragma once
// What the restore-from-recovery-words screen's commands do: check the
// words, start a restore, report its status, rescan, abort the rescan and
// undo a restore, with their answers.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "crypto/secure.h"

namespace qs::recovery {

inline constexpr std::string_view kPassphraseRefusedText =
    "추가 암호에 # 이나 앞뒤 빈칸이 있으면 이 방법으로는 건넬 수 없습니다.";
inline constexpr std::string_view kPassphraseRefusedLongText =
    "추가 암호에 # 이나 앞뒤 빈칸이 있으면 이 방법으로는 건넬 수 없습니다. 그런 암호였다면 이 화면으로는 되살릴 수 "
    "없으니, 다른 백업(wallet.dat 백업 파일이나 가게 전체 백업)이 있으면 그것으로 되살려 주세요.";
inline constexpr std::string_view kAlreadyRestoringText = "이미 되살리는 중입니다.";
inline constexpr std::string_view kRescanRefusedNowText = "지금은 찾을 수 없습니다. 되살리기를 먼저 이어 해 주세요.";
inline constexpr std::string_view kUndoWhileRunningText =
    "되살리는 중에는 되돌릴 수 없습니다. 끝나거나 멈춘 뒤 눌러 주세요.";
inline constexpr std::string_view kUndoNoRecordText = "되돌릴 되살리기 기록이 없습니다.";
inline constexpr std::string_view kUndoNoAsideText = "옆에 둔 옛 지갑이 없습니다(처음부터 지갑이 없던 컴퓨터).";
inline constexpr std::string_view kUndoNotBegunText =
    "되살리기는 옛 지갑을 옆에 두기 전에 멈췄습니다. 이 컴퓨터의 지갑은 그대로라 되돌릴 것이 없습니다. 되살리기 기록을 "
    "닫았습니다.";
inline constexpr std::string_view kUndoAsideMissingText =
    "옆에 둔 옛 지갑 파일을 찾지 못했습니다. 노드 폴더를 확인해 주세요.";

// A secret argument (words, passphrase): its text lives in one wiping
// buffer, moved by pointer, wiped when it goes; the invoke's own copy is
// wiped as soon as it is read.
struct SecretArg {
  std::unique_ptr<SecretText> text;
  SecretArg() = default;
  explicit SecretArg(std::string_view t) : text(std::make_unique<SecretText>(t)) {}
  SecretArg(SecretArg&&) noexcept = default;
  SecretArg& operator=(SecretArg&& other) noexcept {
    if (this != &other) {
      wipe();
      text = std::move(other.text);
    }
    return *this;
  }
  ~SecretArg() { wipe(); }
  // Overwrites the text (a short one lives inside the string object).
  void wipe() noexcept {
    if (text) secure_wipe(*text);
  }
  std::string_view view() const { return text ? std::string_view(*text) : std::string_view(); }
};

struct WordsCheckErrorAnswer {
  bool ok = false;
  std::string kind;
  std::vector<std::uint64_t> at;
  std::uint64_t count = 0;
  std::string message;
};

struct WordsCheckRefusedAnswer {
  bool ok = false;
  std::string kind;
  std::string message;
};

struct WordsCheckAnswer {
  bool ok = true;
  std::uint64_t count = 0;
  std::string first;
  Json same_wallet;
  std::string history;
};

// The three forms of the check: words that do not make a seed, a seed the
// node could not take, and the seed's first address with what the node knows.
using WordsCheckForms = std::variant<WordsCheckErrorAnswer, WordsCheckRefusedAnswer, WordsCheckAnswer>;

struct WordsStartedAnswer {
  bool started = true;
};

struct WordsStoppedAnswer {
  Json stopped;
};

struct WordsUndoAnswer {
  std::string stage;
  std::optional<std::string> note;  // what happened, when there was nothing to undo
};

struct WordsRescanProgressAnswer {
  std::uint64_t height = 0;
  std::uint64_t tip = 0;
  double pct = 0;
  std::optional<double> eta_min;
};

struct WordsReindexProgressAnswer {
  Json height;
  double pct = 0;
};

struct WordsStatusAnswer {
  std::optional<Json> state;
  bool busy = false;
  bool rescanning = false;
  std::optional<std::string> error;
  // A rescan's or a reindex's, while one is seen.
  std::optional<std::variant<WordsRescanProgressAnswer, WordsReindexProgressAnswer>> progress;
};

const RecordForm<WordsCheckErrorAnswer>& record_form(Tag<WordsCheckErrorAnswer>);
const RecordForm<WordsCheckRefusedAnswer>& record_form(Tag<WordsCheckRefusedAnswer>);
const RecordForm<WordsCheckAnswer>& record_form(Tag<WordsCheckAnswer>);
const RecordForm<WordsStartedAnswer>& record_form(Tag<WordsStartedAnswer>);
const RecordForm<WordsStoppedAnswer>& record_form(Tag<WordsStoppedAnswer>);
const RecordForm<WordsUndoAnswer>& record_form(Tag<WordsUndoAnswer>);
const RecordForm<WordsRescanProgressAnswer>& record_form(Tag<WordsRescanProgressAnswer>);
const RecordForm<WordsReindexProgressAnswer>& record_form(Tag<WordsReindexProgressAnswer>);
const RecordForm<WordsStatusAnswer>& record_form(Tag<WordsStatusAnswer>);

WordsCheckForms words_restore_check(SecretArg words, SecretArg passphrase);
Result<WordsStartedAnswer> words_restore_start(SecretArg words, SecretArg passphrase,
                                               std::optional<std::string> confirm, std::optional<std::string> rescan,
                                               std::optional<bool> prune_reindex, std::optional<std::string> channel);
WordsStatusAnswer words_restore_status();
Result<WordsStartedAnswer> words_restore_rescan();
Result<WordsStoppedAnswer> words_restore_abort();
Result<WordsUndoAnswer> words_restore_undo();

}  // namespace qs::recovery
