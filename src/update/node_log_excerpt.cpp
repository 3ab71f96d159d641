/*
 * Turns the tail of the node's log into a short text fit for a report. report_log_excerpt reads a
 * window of bytes and passes it to log_excerpt_from, which repairs the encoding, splits it into
 * lines and walks them from the newest back until a bound is reached. Each line goes through
 * redact_log_line, which either hides it whole or runs it through the four mask steps. Nothing is
 * shared between calls.
 */
#include "update/node_log_excerpt.h"

#include <algorithm>
#include <vector>

#include "base/text.h"
#include "node/node_log.h"
#include "node/node_process.h"

namespace qs::update {

namespace {

constexpr std::uint64_t kLogWindow = 163'840;
constexpr size_t kMaxLines = 100;
constexpr size_t kMaxBytes = 20'480;
constexpr size_t kMaxLineChars = 400;

// Searched as substrings of a lower-cased line, so entries must be lower case; "passw" catches
// both "password" and "passwd".
constexpr std::string_view kSecretWords[] = {"rpcpassword", "rpcauth", "rpcuser", "token",  "key",
                                             "seed",        "mnemonic", "passw",  "secret", "cookie",
                                             "wif",         "xprv",     "bearer", "authorization"};
constexpr std::string_view kUserMarkers[] = {"\\Users\\", "/Users/", "/home/", "\\users\\", "/users/", "\\home\\"};

// A space does not end a name, so a folder name of two words is masked whole.
bool name_end(char c) { return c == '"' || c == '\'' || c == '/' || c == '\\'; }

// Each marker makes its own pass over the previous pass's result. "/home/abc/x" becomes
// "/home/<사용자>/x"; a name with no separator after it is masked to the end of the line.
std::string mask_user_names(std::string line) {
  for (std::string_view marker : kUserMarkers) {
    std::string out;
    size_t i = 0;
    while (true) {
      const size_t at = line.find(marker, i);
      if (at == std::string::npos) {
        out.append(line, i, std::string::npos);
        break;
      }
      const size_t name_start = at + marker.size();
      size_t name_stop = name_start;
      while (name_stop < line.size() && !name_end(line[name_stop])) ++name_stop;
      out.append(line, i, name_start - i);
      if (name_stop > name_start) out += "<사용자>";
      // Resumes on the separator, not after it, because it may open the next marker: in
      // "/home/a/home/b" the slash after "a" starts the second "/home/".
      i = name_stop;
    }
    line = std::move(out);
  }
  return line;
}

bool seed_like(std::string_view piece) {
  return piece.size() >= 3 && piece.size() <= 8 &&
         std::all_of(piece.begin(), piece.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Splits at every single space, so a double space yields an empty piece and the join restores the
// spacing exactly. The pieces are views into `line` and stay valid until the join.
std::string mask_word_runs(const std::string& line) {
  std::vector<std::string_view> pieces;
  for (size_t start = 0;;) {
    const size_t sp = line.find(' ', start);
    pieces.emplace_back(std::string_view(line).substr(start, sp == std::string::npos ? std::string::npos : sp - start));
    if (sp == std::string::npos) break;
    start = sp + 1;
  }
  std::vector<std::string_view> out;
  for (size_t i = 0; i < pieces.size();) {
    size_t j = i;
    while (j < pieces.size() && seed_like(pieces[j])) ++j;
    // Twelve or more seed-like pieces in a row collapse into one mask, ordinary words beside them
    // included; a run of eleven is copied unchanged.
    if (j - i >= 12) {
      out.push_back(kMasked);
      i = j;
    } else if (j > i) {
      out.insert(out.end(), pieces.begin() + static_cast<long>(i), pieces.begin() + static_cast<long>(j));
      i = j;
    } else {
      out.push_back(pieces[i++]);
    }
  }
  std::string joined;
  for (size_t k = 0; k < out.size(); ++k) {
    if (k) joined += ' ';
    joined += out[k];
  }
  return joined;
}

bool hex_char(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

bool ipv4_core(std::string_view core) {
  if (std::count(core.begin(), core.end(), ':') >= 2) return false;
  const std::string_view host = core.substr(0, core.find(':'));
  int parts = 0;
  for (size_t start = 0;;) {
    const size_t dot = host.find('.', start);
    const std::string_view part = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Must come before std::stoi, which throws on text without digits and on overflow.
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), digit)) return false;
    if (std::stoi(std::string(part)) > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

// Needs "::" or exactly seven colons, so a clock time such as "12:34:56" is not taken for an
// address. Empty groups pass because "::" produces them.
bool ipv6_core(std::string_view core) {
  const auto colons = std::count(core.begin(), core.end(), ':');
  if (colons < 2 || (core.find("::") == std::string_view::npos && colons != 7)) return false;
  for (size_t start = 0;;) {
    const size_t c = core.find(':', start);
    const std::string_view group = core.substr(start, c == std::string_view::npos ? std::string_view::npos : c - start);
    if (group.size() > 4 || !std::all_of(group.begin(), group.end(), hex_char)) return false;
    if (c == std::string_view::npos) return true;
    start = c + 1;
  }
}

std::string mask_addresses(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size();) {
    const auto in_run = [&](char c) { return hex_char(c) || c == '.' || c == ':'; };
    if (!in_run(line[i])) {
      out += line[i++];
      continue;
    }
    size_t j = i;
    while (j < line.size() && in_run(line[j])) ++j;
    const std::string_view run = std::string_view(line).substr(i, j - i);
    size_t core_len = run.size();
    while (core_len > 0 && (run[core_len - 1] == '.' || run[core_len - 1] == ':')) --core_len;
    const std::string_view core = run.substr(0, core_len);
    if (!core.empty() && (ipv4_core(core) || ipv6_core(core))) {
      out += "<ip>";
      out += run.substr(core_len);
    } else {
      out += run;
    }
    i = j;
  }
  return out;
}

bool alnum(char c) { return digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A run of letters and digits goes on whole, or masked when it looks like
// a key, a hash or an address.
void flush_log_token(std::string& run, std::string& out) {
  if (run.empty()) return;
  bool mask = run.size() >= 32;
  // From 32 characters a run is always masked. From 26 to 31 it needs an address prefix, or a
  // leading 'R' with none of the four characters that Base58 leaves out.
  if (!mask && run.size() >= 26) {
    const bool base58 = run[0] == 'R' && run.find_first_of("0IOl") == std::string::npos;
    const std::string lower = to_lower_ascii(run);
    mask = base58 || lower.starts_with("bc1") || lower.starts_with("tb1") || lower.starts_with("rvn1");
  }
  out += mask ? std::string(kMasked) : run;
  run.clear();
}

// Bytes of non-ASCII characters are not alnum, so they are copied through and also end a token.
// The flush after the loop handles a token that reaches the end of the line.
std::string mask_tokens(const std::string& line) {
  std::string out, run;
  for (char c : line) {
    if (alnum(c)) {
      run += c;
    } else {
      flush_log_token(run, out);
      out += c;
    }
  }
  flush_log_token(run, out);
  return out;
}

}  // namespace

// One secret word hides the whole line, since its value may stand anywhere in it. Otherwise the
// nested calls run from the inside out: user names, word runs, addresses, tokens.
std::string redact_log_line(std::string_view line) {
  const std::string lower = to_lower_ascii(line);
  for (std::string_view word : kSecretWords)
    if (lower.find(word) != std::string::npos) return std::string(kMasked);
  return mask_tokens(mask_addresses(mask_word_runs(mask_user_names(std::string(line)))));
}

std::optional<std::string> log_excerpt_from(std::string_view bytes, bool cut) {
  // `text` owns the repaired bytes; every view below points into it.
  std::string text = node::utf8_replace_invalid(bytes);
  std::string_view view = text;
  // A cut window usually begins in the middle of a line, and the missing start could have held the
  // word that marks the line as secret.
  if (cut)
    if (const size_t nl = view.find('\n'); nl != std::string_view::npos) view.remove_prefix(nl + 1);
  std::vector<std::string_view> lines;
  while (!view.empty()) {
    const size_t nl = view.find('\n');
    std::string_view line = view.substr(0, nl);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    view.remove_prefix(nl + 1);
  }
  if (lines.size() > kMaxLines) lines.erase(lines.begin(), lines.end() - kMaxLines);
  std::vector<std::string> kept;
  size_t used = 0;
  // Newest first, so that the byte bound drops the oldest lines.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    // Redaction comes before the length cut: a 64-digit hash cut down to 20 digits would no longer
    // be long enough to be masked.
    std::string line = redact_log_line(*it);
    if (utf8_length(line) > kMaxLineChars) line = std::string(utf8_prefix(line, kMaxLineChars)) + "…";
    // The 1 is for the newline. A cut ASCII line takes 400 + 3 + 1 = 404 bytes, so 50 of them fit.
    const size_t next = used + line.size() + 1;
    // Stops instead of trying shorter, older lines, which keeps the excerpt free of gaps.
    if (next > kMaxBytes) break;
    used = next;
    kept.push_back(std::move(line));
  }
  std::string out;
  // `kept` runs from newest to oldest; walking it backwards restores the log's order.
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    if (it != kept.rbegin()) out += '\n';
    out += *it;
  }
  if (trim_unicode_ws(out).empty()) return std::nullopt;
  return out;
}

std::optional<std::string> report_log_excerpt() {
  // Asked before the log is read, so no log text is even loaded during a restore.
  if (node::words_restore_active()) return std::nullopt;
  auto window = node::node_log_window(kLogWindow);
  if (!window) return std::nullopt;
  return log_excerpt_from(window->bytes, window->cut);
}

}  // namespace qs::update
