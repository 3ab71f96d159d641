/*
 * Reads the end of the node's debug.log in two ways. node_log_tail makes the answer for display:
 * it refuses during a wallet restore, reads a bounded window, repairs the text and masks each line
 * it returns. node_log_window hands its caller raw bytes, with neither the restore check nor the
 * masking.
 */
#include "node/node_log.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include <cerrno>
#include <cstring>

#include "home/node_conf_text.h"
#include "home/paths.h"
#include "base/files.h"
#include "base/text.h"
#include "node/node_conf.h"
#include "node/node_process.h"

namespace qs::node {

namespace {
constexpr std::uint64_t kTailWindow = 16384;
constexpr std::size_t kTailLines = 40;

NodeLogTail refused(std::string_view why) { return NodeLogTail{.ok = false, .why = std::string(why)}; }
}  // namespace

// With omit_absent a refusal carries only ok and why, plus path when the file was not found.
const RecordForm<NodeLogTail>& record_form(Tag<NodeLogTail>) {
  using T = NodeLogTail;
  static const RecordForm<T> form{"NodeLogTail",
                                  {{"ok", &T::ok},
                                   {"why", &T::why, omit_absent},
                                   {"path", &T::path, omit_absent},
                                   {"size_mb", &T::size_mb, omit_absent},
                                   {"lines", &T::lines, omit_absent}}};
  return form;
}

std::string redact_mnemonic_line(std::string_view line) {
  // The lower-cased copy serves only the search. A match hides the whole line, since the words
  // could stand anywhere on it; other lines come back unchanged.
  if (to_lower_ascii(line).find("mnemonic") != std::string::npos) return std::string(kMaskedLogLine);
  return std::string(line);
}

std::optional<NodeLogWindow> node_log_window(std::uint64_t window) {
  const fs::path path = node_network_dir(node_data_dir()) / "debug.log";
  std::error_code ec;
  const std::uint64_t size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // The comparison prevents unsigned wrap. A 10000-byte log with a window of 4096 starts at 5904
  // and counts as cut; with a window of 20000 it starts at 0 and does not.
  const std::uint64_t start = size > window ? size - window : 0;
  in.seekg(static_cast<std::streamoff>(start));
  if (!in) return std::nullopt;
  // Lines the node appends meanwhile are read too; callers bound the text.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return NodeLogWindow{std::move(bytes), size > window};
}

NodeLogTail node_log_tail() {
  const fs::path path = node_network_dir(node_data_dir()) / "debug.log";
  // Checked before the file is touched, so no log text is read while a restore is active.
  if (words_restore_active())
    return refused(
        "지갑을 되살리는 동안과 끝난 직후에는 노드 기록을 보여 드리지 않습니다 — 복구 단어가 섞일 수 있어서입니다.");
  std::error_code ec;
  auto st = fs::status(path, ec);
  std::uint64_t size = ec || !fs::exists(st) ? 0 : fs::file_size(path, ec);
  // The error code is tested again because file_size may have set it after the status check
  // passed.
  if (ec || !fs::exists(st)) {
    NodeLogTail o = refused("노드 기록 파일을 찾지 못했습니다.");
    o.path = path_text(path);
    return o;
  }
  const std::uint64_t start = size >= kTailWindow ? size - kTailWindow : 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return refused(os_error_text(errno));
  in.seekg(static_cast<std::streamoff>(start));
  // Only the window as it stood at the size check: a log that grows fast
  // while it is read must not make the read longer or larger.
  std::string bytes(static_cast<std::size_t>(size - start), '\0');
  // Reaching the end early, as when the log has shrunk, does not set bad(); gcount then trims the
  // unused zero bytes.
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return refused("기록을 읽지 못했습니다.");
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  in.close();

  // The window can start inside a multi-byte character, so broken bytes are replaced first. The
  // lines are views into text, which must outlive them.
  std::string text = utf8_replace_invalid(bytes);
  std::vector<std::string_view> lines = conf_lines(text);
  std::size_t from = lines.size() > kTailLines ? lines.size() - kTailLines : 0;
  std::vector<std::string> out_lines;
  for (std::size_t i = from; i < lines.size(); ++i) out_lines.push_back(redact_mnemonic_line(lines[i]));

  // size_mb describes the whole log, not the window, to one decimal: 1600000 bytes give 1.5.
  return NodeLogTail{.ok = true,
                     .path = path_text(path),
                     .size_mb = std::round(static_cast<double>(size) / 1048576.0 * 10.0) / 10.0,
                     .lines = std::move(out_lines)};
}

}  // namespace qs::node
