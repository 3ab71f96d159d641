/*
 * Starts the node on a configuration that is put together in memory and handed over through a
 * pipe. start_node_with_words builds the text with words_node_conf, gives it to the pipe server,
 * spawns the node with the arguments of words_node_args and then polls until the text is
 * delivered, the node exits or the time is up. On success the caller owns the running child; on
 * failure the child has been ended and reaped.
 */
#include "recovery/words_node_start.h"

#include <array>
#include <chrono>

#include "base/text.h"
#include "home/node_conf_text.h"
#include "node/node_start.h"
#include "platform/words_pipe.h"
#include "recovery/words_clock.h"

namespace qs::recovery {

namespace {

using namespace std::chrono_literals;

constexpr auto kWordsReadLimit = 90s;
constexpr auto kWordsReadPoll = 200ms;

// Keys the restore sets itself or that would keep the node from building
// the wallet the words give.
constexpr std::array<std::string_view, 6> kWordsConfDroppedKeys = {"bip44", "daemon", "wallet", "rescan", "mnemonic",
                                                          "mnemonicpassphrase"};

bool words_conf_key_dropped(std::string_view line) {
  const std::string_view trimmed = trim_unicode_ws(line);
  // Key and spaces are split off first, so " Wallet = x" is dropped. A line without "=" is
  // compared as a whole, and "# wallet=x" has the key "# wallet" and stays.
  const std::string_view key = trim_unicode_ws(trimmed.substr(0, trimmed.find('=')));
  for (const auto k : kWordsConfDroppedKeys)
    if (iequals_ascii(key, k)) return true;
  return false;
}

}  // namespace

SecretText words_node_conf(const NodeTarget& target, std::string_view words, std::string_view passphrase) {
  SecretText out;
  out.reserve(256 + words.size() + passphrase.size());
  out.append("mnemonic=").append(words).append("\n");
  if (!passphrase.empty()) out.append("mnemonicpassphrase=").append(passphrase).append("\n");
  out.append("bip44=1\n");
  std::string conf = conf_reader_text(target.node_folder / "dorod.conf");
  for (const std::string_view line : conf_lines(conf)) {
    if (words_conf_key_dropped(line)) continue;
    out.append(line).append("\n");
  }
  secure_wipe(conf);  // the RPC password is in it
  return out;
}

std::vector<std::string> words_node_args(const NodeTarget& target, std::string_view conf_path) {
  std::vector<std::string> args = node::node_start_args(target.node_folder);
  // The usual -conf argument is replaced in its place, so the node does not get two configuration
  // paths.
  for (auto& a : args)
    if (a.starts_with("-conf=")) a = "-conf=" + std::string(conf_path);
  // Keeps the node away from its peers during this start: no incoming connections, no automatic
  // outgoing ones and no port mapping.
  for (const char* more : {"-listen=0", "-connect=0", "-upnp=0"}) args.emplace_back(more);
  return args;
}

Result<Child> start_node_with_words(const NodeTarget& target, std::string_view words, std::string_view passphrase) {
  if (!target.node_program) return fail(std::string(kNoNodeProgramText));
  SecretText conf = words_node_conf(target, words, passphrase);

  auto pipe = WordsPipeServer::create();
  if (!pipe) {
    secure_wipe(conf);
    return fail(std::string(kNoWordsChannelText));
  }
  WordsPipeServer& server = **pipe;
  server.serve(conf);
  secure_wipe(conf);  // the server holds its own copy from here on

  // The path in the arguments and the descriptor mapped in options.inherit must name the same
  // number, or the node would open something else.
  std::vector<std::string> args = words_node_args(target, WordsPipeServer::child_path(kWordsPipeChildFd));
  // In the foreground the spawned process is the node itself. As a daemon it would fork and its
  // first process would exit, which the loop below would take for a dead node.
  args.emplace_back("-daemon=0");
  SpawnOptions options;
  options.inherit = {{server.child_end(), kWordsPipeChildFd}};
  auto spawned = spawn_process(*target.node_program, args, options);
  // The node has its own copy by now. While this process kept the reading end open, the pipe would
  // still seem to have a reader after the node had gone.
  server.close_child_end();
  if (!spawned) {
    server.cancel();
    return fail(std::string(kNodeSpawnFailedText));
  }
  Child node = std::move(*spawned);

  const auto start = words_now();
  for (;;) {
    // Delivery is looked at before the exit, so a node that read everything and stopped within one
    // poll still counts as started.
    if (server.delivered()) {
      server.finish();
      return node;
    }
    if (node.try_wait() || words_now() - start > kWordsReadLimit) {
      // The writer looks at the pipe once more before it ends: a node that
      // read everything and then stopped is the next step's to judge.
      server.cancel();
      if (server.delivered()) return node;
      end_node_process(node);
      return fail(ErrorKind::Upstream, std::string(kPipeUnreadText));
    }
    words_sleep(kWordsReadPoll);
  }
}

}  // namespace qs::recovery
