#include "base/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <optional>

#include "base/files.h"
#include "base/never_destroyed.h"

namespace qs {

namespace {

bool is_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Key names that hold a secret somewhere inside them ("rpcpassword",
// "x-quorn-token", "client_secret"), compared lower-case with '_' and '-'
// dropped.
constexpr std::array<std::string_view, 14> kSecretInside = {
    "password", "passwd",  "passphrase", "mnemonic",   "secret", "cookie",        "token",
    "seed",     "privkey", "privatekey", "seckey",     "apikey", "authorization", "wordlist",
};

// Short words that are secret only as a whole part of the key ("walletPass",
// "shop_sk", "seed_words", an AI provider's "x-api-key"), not inside other
// words ("passes", "task", "keywords", "monkey").
constexpr std::array<std::string_view, 6> kSecretPart = {"pass", "pwd", "sk", "words", "pin", "key"};

bool secret_key(std::string_view key) {
  std::string squashed;
  for (char c : key) {
    if (c != '_' && c != '-') squashed += lower(c);
  }
  for (auto word : kSecretInside) {
    if (squashed.find(word) != std::string::npos) return true;
  }
  // Parts split at '_', '-' and lower-to-upper case steps.
  size_t i = 0;
  while (i < key.size()) {
    while (i < key.size() && (key[i] == '_' || key[i] == '-')) ++i;
    size_t j = i;
    while (j < key.size() && key[j] != '_' && key[j] != '-') {
      ++j;
      if (j < key.size() && key[j] >= 'A' && key[j] <= 'Z' && key[j - 1] >= 'a' && key[j - 1] <= 'z') break;
    }
    std::string part;
    for (size_t k = i; k < j; ++k) part += lower(key[k]);
    for (auto word : kSecretPart) {
      if (part == word) return true;
    }
    i = j;
  }
  return false;
}

// A quote of JSON text nested L times inside JSON strings is preceded by
// 2^L - 1 backslashes: '"', '\"', '\\\"'. Returns L, or -1 for another count.
int quote_level(size_t backslashes) {
  int level = 0;
  for (size_t b = backslashes; b > 0; b = (b - 1) / 2) {
    if (b % 2 == 0) return -1;
    ++level;
  }
  return level;
}

size_t backslashes_before(std::string_view t, size_t pos, size_t floor) {
  size_t n = 0;
  while (pos > floor + n && t[pos - 1 - n] == '\\') ++n;
  return n;
}

// True when the quote at pos, preceded by n backslashes, closes a string of
// nesting level L (the others are escaped content of that string).
bool closes_at_level(size_t n, int level) {
  size_t period = size_t{2} << level;  // 2^(L+1)
  return n % period == (period / 2) - 1;
}

// End of the quoted string whose content starts at from, or npos.
size_t closing_quote(std::string_view t, size_t from, int level) {
  for (size_t p = t.find('"', from); p != std::string_view::npos; p = t.find('"', p + 1)) {
    if (closes_at_level(backslashes_before(t, p, from), level)) return p;
  }
  return std::string_view::npos;
}

// End (one past) of the bracketed value at t[from], or npos when unbalanced.
size_t bracket_end(std::string_view t, size_t from, int level) {
  int depth = 0;
  bool in_string = false;
  size_t string_start = from;
  for (size_t p = from; p < t.size(); ++p) {
    char c = t[p];
    if (c == '"') {
      size_t n = backslashes_before(t, p, in_string ? string_start : from);
      if (closes_at_level(n, level)) {
        in_string = !in_string;
        string_start = p + 1;
      }
    } else if (!in_string) {
      if (c == '[' || c == '{') ++depth;
      if ((c == ']' || c == '}') && --depth == 0) return p + 1;
    }
  }
  return std::string_view::npos;
}

// Whether a "key=" or "key:" pair starts at p (after blanks and separators).
bool pair_follows(std::string_view t, size_t p) {
  while (p < t.size() && (is_blank(t[p]) || t[p] == ',' || t[p] == '&')) ++p;
  size_t k = p;
  while (k < t.size() && is_key_char(t[k])) ++k;
  if (k == p) return false;
  while (k < t.size() && is_blank(t[k])) ++k;
  return k < t.size() && (t[k] == '=' || t[k] == ':');
}

// End of a bare value of a key=value or key: value pair: the rest of the
// line (secrets may hold blanks), up to where another pair begins. A value
// that is itself a list of pairs ("Cookie: a=b; c=d") goes whole.
size_t bare_value_end(std::string_view t, size_t from) {
  const bool pair_list = pair_follows(t, from);
  for (size_t p = from; p < t.size(); ++p) {
    char c = t[p];
    if (c == '\n' || c == '\r') return p;
    if (!pair_list && (is_blank(c) || c == ',' || c == '&') && pair_follows(t, p)) return p;
  }
  return t.size();
}

// End of a bare JSON value (number, literal) at nesting level L.
size_t json_bare_end(std::string_view t, size_t from) {
  size_t p = from;
  while (p < t.size() && !is_blank(t[p]) && t[p] != ',' && t[p] != '}' && t[p] != ']' && t[p] != '\\' &&
         t[p] != '\n' && t[p] != '\r')
    ++p;
  return p;
}

// The bytes of a value to replace by "***".
struct Masked {
  size_t start;
  size_t end;
};

// After a secret key ending at pos: the separator and the value to hide.
std::optional<Masked> value_after_key(std::string_view t, size_t pos) {
  size_t k = pos;
  int level = 0;
  bool json = false;
  // A closing quote right after the key makes it a JSON member name.
  size_t b = 0;
  while (k + b < t.size() && t[k + b] == '\\') ++b;
  if (k + b < t.size() && t[k + b] == '"') {
    level = quote_level(b);
    if (level < 0) return std::nullopt;
    json = true;
    k += b + 1;
  }
  while (k < t.size() && is_blank(t[k])) ++k;
  if (k >= t.size()) return std::nullopt;
  if (t[k] == ':') {
    if (k + 1 < t.size() && t[k + 1] == ':') return std::nullopt;  // "Token::parse"
  } else if (t[k] != '=' || json || (k + 1 < t.size() && t[k + 1] == '=')) {
    return std::nullopt;
  }
  ++k;
  while (k < t.size() && is_blank(t[k])) ++k;
  if (k >= t.size() || t[k] == '\n' || t[k] == '\r') return std::nullopt;

  // A quoted value: hide what lies between the quotes, at its own level.
  size_t vb = 0;
  while (k + vb < t.size() && t[k + vb] == '\\') ++vb;
  if (k + vb < t.size() && t[k + vb] == '"' && quote_level(vb) >= 0) {
    size_t content = k + vb + 1;
    size_t close = closing_quote(t, content, quote_level(vb));
    if (close == std::string_view::npos) return Masked{content, t.size()};
    size_t close_start = close - vb;
    return Masked{content, close_start};
  }
  if (t[k] == '\'') {
    size_t close = t.find('\'', k + 1);
    size_t eol = t.find_first_of("\r\n", k + 1);
    if (close == std::string_view::npos || close > eol) {
      size_t end = eol == std::string_view::npos ? t.size() : eol;
      return Masked{k + 1, end};
    }
    return Masked{k + 1, close};
  }
  if (t[k] == '[' || t[k] == '{') {
    size_t end = bracket_end(t, k, level);
    if (end == std::string_view::npos) end = t.size();
    return Masked{k, end};
  }
  size_t end = json ? json_bare_end(t, k) : bare_value_end(t, k);
  // JSON literals tell nothing ("seed_saved":true stays readable).
  if (json) {
    std::string_view bare = t.substr(k, end - k);
    if (bare == "true" || bare == "false" || bare == "null") return std::nullopt;
  }
  // Blanks before the next pair stay as they were.
  while (end > k && is_blank(t[end - 1])) --end;
  if (end == k) return std::nullopt;
  return Masked{k, end};
}

struct Sink {
  std::mutex mu;
  int file_fd = -1;
  LogCapture capture = nullptr;
  void* capture_ctx = nullptr;
};

Sink& sink() {
  static NeverDestroyed<Sink> s;
  return *s;
}

void write_fd(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to report a failing log
    data.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

std::string mask_secrets(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (!is_key_char(text[i])) {
      out += text[i++];
      continue;
    }
    size_t j = i;
    while (j < text.size() && is_key_char(text[j])) ++j;
    if (secret_key(text.substr(i, j - i))) {
      if (auto m = value_after_key(text, j)) {
        out.append(text.substr(i, m->start - i));
        out.append("***");
        i = m->end;
        continue;
      }
    }
    out.append(text.substr(i, j - i));
    i = j;
  }
  return out;
}

void log_line(std::string_view topic, std::string_view message) {
  std::string line;
  line.reserve(topic.size() + message.size() + 4);
  line += '[';
  line += topic;
  line += "] ";
  line += mask_secrets(message);
  Sink& s = sink();
  std::lock_guard guard(s.mu);
  if (s.capture) {
    s.capture(line, s.capture_ctx);
    return;
  }
  line += '\n';
  write_fd(STDERR_FILENO, line);
  if (s.file_fd >= 0) write_fd(s.file_fd, line);
}

void set_log_file(const std::string& path) {
  int fd = -1;
  int open_err = 0;
  if (!path.empty()) {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    open_err = errno;
    // The log tells what the program does with secrets: owner-only.
    if (fd >= 0) ::fchmod(fd, 0600);
  }
  Sink& s = sink();
  int old;
  {
    std::lock_guard guard(s.mu);
    old = std::exchange(s.file_fd, fd);
  }
  if (old >= 0) ::close(old);
  if (!path.empty() && fd < 0) log_line("log", "could not open the log file " + path + ": " + os_error_text(open_err));
}

void set_log_capture(LogCapture capture, void* ctx) {
  Sink& s = sink();
  std::lock_guard guard(s.mu);
  s.capture = capture;
  s.capture_ctx = ctx;
}

}  // namespace qs
