/*
 * Evaluates a verifier expression while parsing it, with one method per precedence level: any()
 * for "|", all() for "&" and one() for "!", groups and names. Verifier and tags pass through the
 * same stripping first, so that they compare equal with or without "#".
 */
#include "assets/verifier_string.h"

#include <set>
#include <string>

#include "base/json.h"

namespace qs::assets {

namespace {

bool name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

std::string without_marks(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != '#' && c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') out += c;
  return out;
}

// Recursive descent over the stripped text; `ok` falls to false at the
// first thing it cannot read, and the value is then meaningless.
class VerifierReader {
 public:
  VerifierReader(std::string_view text, const std::set<std::string>& tags) : text_(text), tags_(tags) {}

  std::optional<bool> read() {
    const bool v = any();
    // Text left over, as in "A)", makes the whole verifier unreadable.
    if (!ok_ || pos_ != text_.size()) return std::nullopt;
    return v;
  }

 private:
  bool any() {
    bool v = all();
    while (ok_ && peek() == '|') {
      ++pos_;
      // The right side is read first on purpose: with v in front, a true v would skip the call and
      // leave pos_ before unread text. all() does the same for "&".
      v = all() || v;
    }
    return v;
  }
  bool all() {
    bool v = one();
    while (ok_ && peek() == '&') {
      ++pos_;
      v = one() && v;
    }
    return v;
  }
  bool one() {
    const char c = peek();
    if (c == '!') {
      ++pos_;
      // Negates just the next item, so "!A&B" reads as (!A)&B.
      return !one();
    }
    if (c == '(') {
      ++pos_;
      const bool v = any();
      // At the end of the text the step below moves pos_ past it; the loops' ok_ test then keeps
      // substr from being reached with that position.
      if (peek() != ')') ok_ = false;
      ++pos_;
      return v;
    }
    const std::size_t start = pos_;
    while (pos_ < text_.size() && name_char(text_[pos_])) ++pos_;
    const std::string_view name = text_.substr(start, pos_ - start);
    if (name.empty()) {
      ok_ = false;
      return false;
    }
    if (name == "1") return true;
    if (name == "0") return false;
    return tags_.count(std::string(name)) != 0;
  }
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

  std::string_view text_;
  const std::set<std::string>& tags_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace

std::optional<bool> verifier_holds(std::string_view verifier, const Json& tags) {
  const std::string text = without_marks(verifier);
  // Within a longer expression "true" is an ordinary tag name.
  if (text == "true") return true;
  std::set<std::string> held;
  if (tags.is_array())
    for (const Json& t : tags)
      if (t.is_string()) held.insert(without_marks(t.get_ref<const std::string&>()));
  return VerifierReader(text, held).read();
}

}  // namespace qs::assets
