#include "net/digest_challenge.h"

#include "base/text.h"

namespace qs {

namespace {

// RFC 7230 token characters.
bool tchar(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool space(char c) { return c == ' ' || c == '\t'; }

class ChallengeReader {
 public:
  explicit ChallengeReader(std::string_view s) : s_(s) {}

  std::vector<AuthChallenge> read() {
    std::vector<AuthChallenge> out;
    while (true) {
      while (at_end() == false && (space(peek()) || peek() == ',')) ++i_;
      if (at_end()) break;
      const std::string name = token();
      if (name.empty()) {
        skip_item();
        continue;
      }
      skip_spaces();
      if (!at_end() && peek() == '=') {
        ++i_;
        skip_spaces();
        std::string value = !at_end() && peek() == '"' ? quoted() : token();
        if (out.empty()) out.emplace_back();
        out.back().params.emplace_back(name, std::move(value));
        skip_spaces();
        if (!at_end() && peek() != ',') skip_item();
      } else {
        out.push_back(AuthChallenge{.scheme = name, .params = {}});
      }
    }
    return out;
  }

 private:
  bool at_end() const { return i_ >= s_.size(); }
  char peek() const { return s_[i_]; }
  void skip_spaces() {
    while (!at_end() && space(peek())) ++i_;
  }
  // Up to the next comma outside quotes.
  void skip_item() {
    while (!at_end() && peek() != ',') {
      if (peek() == '"')
        quoted();
      else
        ++i_;
    }
  }
  std::string token() {
    const size_t start = i_;
    while (!at_end() && tchar(peek())) ++i_;
    return std::string(s_.substr(start, i_ - start));
  }
  // From the opening quote to the closing one (or the end), each
  // backslash-escaped character taken as itself.
  std::string quoted() {
    std::string out;
    ++i_;
    while (!at_end()) {
      const char c = s_[i_++];
      if (c == '"') break;
      if (c == '\\' && !at_end()) {
        out.push_back(s_[i_++]);
        continue;
      }
      out.push_back(c);
    }
    return out;
  }

  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace

std::optional<std::string> AuthChallenge::param(std::string_view name) const {
  for (const auto& [n, v] : params)
    if (iequals_ascii(n, name)) return v;
  return std::nullopt;
}

std::vector<AuthChallenge> auth_challenges(std::string_view header) { return ChallengeReader(header).read(); }

std::string http_quoted(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace qs
