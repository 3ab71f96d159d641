/*
 * Reads what the node leaves on disk while a words restore runs, and closes the record of a
 * restore that has ended. A caller notes debug_log_size before it starts the node and later passes
 * that number to read_node_log_since, so lines of an earlier run stay out of the text;
 * parse_rescan_progress then works on such text. The reading functions turn a failure into 0, an
 * empty text, false or no value, so their callers have no separate error to handle.
 * close_words_restore does not touch the log: it works on the stored record and the last failure
 * text.
 */
#include "recovery/words_node_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <vector>

#include "base/json.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "home/paths.h"
#include "node/node_process.h"

namespace qs::recovery {

namespace {

constexpr std::string_view kLogRescanMarker = "Still rescanning. At block ";
constexpr std::string_view kLogAtBlock = "At block ";
constexpr std::string_view kLogProgressKey = "Progress=";

// The text between the first `key` and the next one (or the end).
std::optional<std::string_view> log_piece_after(std::string_view text, std::string_view key) {
  const auto at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + key.size());
  // Without a second key, find gives npos and substr keeps the whole rest.
  return rest.substr(0, rest.find(key));
}

std::optional<std::uint64_t> log_block_number(std::string_view s) {
  // from_chars refuses a plus sign, so one is taken off here: "+12" gives 12, while "+" alone ends
  // as empty and gives nothing.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (const char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The digits are already checked, so what can still fail is the range: 18446744073709551616, one
  // above the largest 64-bit value, gives nothing.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Plain decimal notation with an optional sign and exponent; no "inf",
// "nan" or hexadecimal forms.
std::optional<double> log_fraction(std::string_view s) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - from;
  };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t mantissa = digits();
  if (i < s.size() && s[i] == '.') {
    ++i;
    mantissa += digits();
  }
  // At least one digit must stand before or after the point: "5." and ".5" pass, "." and "-" do
  // not.
  if (mantissa == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // An exponent mark needs digits after it, so "1e" and "1e+" are refused.
    if (digits() == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  std::string_view number = s;
  if (number.front() == '+') number.remove_prefix(1);  // from_chars takes no plus sign
  double value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // A well-formed number can still be out of range for a double, such as "1e999"; that gives
  // nothing too.
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

}  // namespace

std::uint64_t debug_log_size(const NodeTarget& target) {
  struct stat st {};
  // With 0 for a log that does not exist yet, a later read starts at the first byte of the new
  // file.
  if (::stat((target.node_files() / "debug.log").c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

std::string read_node_log_since(const NodeTarget& target, std::uint64_t offset) {
  const fs::path path = target.node_files() / "debug.log";
  int fd;
  do {
    // O_NONBLOCK keeps the open from hanging if the path is a FIFO without a writer; O_CLOEXEC
    // keeps the descriptor out of programs started meanwhile.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {};
  struct stat st {};
  std::uint64_t start = 0;
  if (::fstat(fd, &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);  // no plain file: nothing the node wrote
      return {};
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // With offset 1000 and size 5000 the read starts at 1000. With size 500000 more than the limit
    // lies past the offset, so it starts at 500000 - 262144 = 237856. If the log has shrunk to
    // 800, it starts at 800 and finds nothing old to repeat.
    start = size > offset + kNodeLogReadLimit ? size - kNodeLogReadLimit : std::min(offset, size);
  }
  std::string bytes;
  std::vector<char> buf(65536);
  while (bytes.size() < kNodeLogReadLimit) {
    const std::size_t want = std::min<std::size_t>(buf.size(), kNodeLogReadLimit - bytes.size());
    // pread may return less than asked, so the position is worked out from the bytes already held.
    // Lines the node adds meanwhile are picked up too, until the limit is reached.
    const ssize_t n = ::pread(fd, buf.data(), want, static_cast<off_t>(start + bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the end, or an error: what was read stands
    bytes.append(buf.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  // A start in the middle of a character leaves broken UTF-8 at the front, which is replaced
  // before anyone parses or shows the text.
  return node::utf8_replace_invalid(bytes);
}

// Walks the lines from the end backwards, so the newest matching line is found first and older
// ones are not looked at.
std::optional<RescanProgress> parse_rescan_progress(std::string_view text) {
  std::string_view line;
  bool found = false;
  std::size_t end = text.size();
  while (!found) {
    // The search starts before the line feed that ended the previous pass. At end 0, end - 1 would
    // wrap round to npos and find the first lines again, so a text that begins with a line feed
    // would loop without end.
    const std::size_t nl = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
    const std::size_t begin = nl == std::string_view::npos ? 0 : nl + 1;
    std::string_view candidate = text.substr(begin, end - begin);
    if (!candidate.empty() && candidate.back() == '\r') candidate.remove_suffix(1);
    if (candidate.find(kLogRescanMarker) != std::string_view::npos) {
      line = candidate;
      found = true;
    }
    if (nl == std::string_view::npos) break;
    end = nl;
  }
  if (!found) return std::nullopt;

  const auto piece = log_piece_after(line, kLogAtBlock);
  if (!piece) return std::nullopt;
  // For "Still rescanning. At block 1200. Progress=0.25" the piece is "1200. Progress=0.25";
  // cutting at the first point leaves "1200", and the fraction 0.25 is then taken from the same
  // piece.
  const std::string_view block_text = trim_unicode_ws(piece->substr(0, piece->find('.')));
  const auto block = log_block_number(block_text);
  if (!block) return std::nullopt;
  const auto progress_text = log_piece_after(*piece, kLogProgressKey);
  if (!progress_text) return std::nullopt;
  const auto progress = log_fraction(trim_unicode_ws(*progress_text));
  if (!progress) return std::nullopt;
  return RescanProgress{*block, *progress};
}

bool database_has_log_files(const NodeTarget& target) {
  std::error_code ec;
  fs::directory_iterator it(target.node_files() / "database", ec);
  // A missing or unreadable folder counts as holding no log files.
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    const std::string name = it->path().filename().string();
    // The name must begin with "log.", as "log.0000000001" does; "catalog.1" does not count.
    if (name.size() >= 4 && name.starts_with("log.")) return true;
  }
  return false;
}

BOOST_DESCRIBE_STRUCT(WordsClosedAnswer, (), (closed))
const RecordForm<WordsClosedAnswer>& record_form(Tag<WordsClosedAnswer>) {
  static const RecordForm<WordsClosedAnswer> form = described_form<WordsClosedAnswer>("WordsClosedAnswer");
  return form;
}

Result<WordsClosedAnswer> close_words_restore() {
  const fs::path home = app_home_dir();
  auto state = load_words_restore_state(home);
  if (state) {
    const std::string& stage = state->stage;
    // Only these two stages are rewritten. The reindex and rescan stages below are let through
    // with their stage unchanged, as is "closed", so closing twice is harmless; another stage,
    // such as "set_aside", is refused.
    if (stage == "done" || stage == "undone") {
      state->stage = "closed";
      // When the record cannot be saved, the last failure text is left in place as well.
      if (auto saved = save_words_restore_state(home, *state); !saved) return std::move(saved).take_error();
    } else if (!(stage == "closed" || stage == "reindexing" || stage == "rescan_wait" || stage == "rescan_stopped")) {
      return fail(std::string(kNotFinishedText));
    }
    clear_words_restore_last_error();
  }
  return WordsClosedAnswer{};
}

}  // namespace qs::recovery
