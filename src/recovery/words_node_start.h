#pragma once
// Starting the node once so that it builds the wallet from the recovery
// words. The words never touch a disk or an argument list: the node reads
// its whole configuration, words included, from a one-shot pipe it
// inherits as a descriptor ("-conf=/dev/fd/3"); the program's own
// "dorod.conf" is only read.
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "crypto/secure.h"
#include "platform/process.h"
#include "recovery/words_node_steps.h"

namespace qs::recovery {

inline constexpr std::string_view kNoNodeProgramText = "노드 프로그램(ravend)을 찾지 못했습니다.";
inline constexpr std::string_view kNoWordsChannelText = "단어를 건넬 통로를 만들지 못했습니다.";
inline constexpr std::string_view kNodeSpawnFailedText = "노드를 띄우지 못했습니다. 옛 지갑은 옆에 그대로 있습니다.";
inline constexpr std::string_view kPipeUnreadText =
    "PIPE_UNREAD: 이 컴퓨터에서는 디스크에 흔적 없이 단어를 건네지 못했습니다. 지금 지갑과 단어는 그대로입니다.";

// "mnemonic=<words>", "mnemonicpassphrase=<passphrase>" (only when it is
// not empty), "bip44=1", then every line of the node's "dorod.conf" but
// those whose key is bip44, daemon, wallet, rescan, mnemonic or
// mnemonicpassphrase; each line ends in a line feed.
SecretText words_node_conf(const NodeTarget& target, std::string_view words, std::string_view passphrase);

// The node's usual first arguments with the configuration from `conf_path`,
// then "-listen=0", "-connect=0", "-upnp=0" (the start adds "-daemon=0").
std::vector<std::string> words_node_args(const NodeTarget& target, std::string_view conf_path);

// The node started with the words and done reading them, or a failure
// (kPipeUnreadText, of kind Upstream, when it exited, or 90 s passed, with
// the text unread; the node is then ended). Nothing of what was made is left behind on failure.
Result<Child> start_node_with_words(const NodeTarget& target, std::string_view words, std::string_view passphrase);

}  // namespace qs::recovery
