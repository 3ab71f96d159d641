#pragma once
// The restore of the node wallet from recovery words. The program never
// builds the wallet itself: it stops the node, sets the present wallet file
// aside, has the node build the wallet from the words once (handed over
// through a one-shot pipe, never a file or an argument), proves that the
// node's wallet is the words' wallet, and starts the node again for the
// rescan (or the reindex of a pruned node). Every step is recorded in
// "words-restore.json", so a run that was cut off resumes where the record
// stands when it is started again.
#include <string>
#include <string_view>

#include "base/result.h"
#include "crypto/secure.h"
#include "recovery/words_node_steps.h"

namespace qs::recovery {

inline constexpr std::string_view kFileChannelStoppedText =
    "임시 파일 복구는 중지되었습니다. 이름 있는 파이프를 사용해 주세요.";
inline constexpr std::string_view kPruneNeedsReindexText =
    "이 컴퓨터는 장부를 아껴 쓰고 있어(prune) 옛 거래를 찾을 수 없습니다. 「장부를 처음부터 다시 받으며 "
    "되살리기」를 고르셔야 합니다.";
inline constexpr std::string_view kNoAddressText = "주소를 만들지 못했습니다.";
inline constexpr std::string_view kAlreadyThisWalletText =
    "이미 이 컴퓨터의 지갑입니다. 되살릴 것이 없습니다. 옛 거래가 안 보이면 「옛 거래 다시 찾기」를 누르세요.";
inline constexpr std::string_view kConfirmNeededText =
    "지금 지갑에 돈·거래·자산이 있습니다. 확인 문장을 그대로 입력해야 옆에 둡니다.";
inline constexpr std::string_view kNodeFolderTakenText =
    "다른 프로그램이 노드 폴더를 쓰고 있습니다. 그 프로그램을 끄고 다시 해 주세요.";
inline constexpr std::string_view kOtherWalletWithHistoryText =
    "지갑 자리에 거래가 있는 다른 지갑이 생겼습니다. 여기서 멈춥니다 — 백업을 먼저 만들어 주세요.";
inline constexpr std::string_view kWordsNotTakenText =
    "다른 프로그램이 노드를 먼저 켜서 단어가 들어가지 않았습니다. 레이븐 코어 등을 끄고 이어 해 주세요.";

// What the start command hands to the run; the run owns it from then on.
// The words and the passphrase are wiped when it goes.
struct WordsRestoreRequest {
  SecretText words;       // normalised: lower case, single spaces
  SecretText passphrase;  // as given, or empty
  std::string confirm;
  std::string rescan = "now";
  bool prune_reindex = false;
  bool channel_file = false;  // the interface asked for the temporary-file channel

  WordsRestoreRequest() = default;
  WordsRestoreRequest(WordsRestoreRequest&&) = default;
  WordsRestoreRequest& operator=(WordsRestoreRequest&&) = default;
  ~WordsRestoreRequest() { wipe(); }
  void wipe() {
    secure_wipe(words);
    secure_wipe(passphrase);
  }
};

Status run_words_restore(WordsRestoreRequest& request, const NodeTarget& target);

// The run's task: a failure text becomes the last error; the running flag
// is cleared at the end whatever happened.
void words_restore_task(WordsRestoreRequest request);

}  // namespace qs::recovery
