#include "ai/redaction.h"

#include "base/json.h"
#include "base/reader_reach.h"
#include "base/text.h"

namespace qs::ai {

namespace {

std::string replace_all(std::string text, std::string_view what) {
  if (what.empty()) return text;
  std::string out;
  size_t from = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, from)) {
    out.append(text, from, at - from);
    out.append(kKeyMask);
    from = at + what.size();
  }
  out.append(text, from);
  return out;
}

}  // namespace

std::string redact_api_key(std::string_view text, std::string_view key) {
  if (key.empty() || text.empty()) return std::string(text);
  QS_READS_OUTSIDE_INPUT();
  std::string out = replace_all(std::string(text), key);
  const size_t chars = utf8_length(key);
  if (chars > 7) {
    const std::string_view first = utf8_prefix(key, 8);
    const std::string_view last = key.substr(utf8_prefix(key, chars - 8).size());
    out = replace_all(std::move(out), first);
    out = replace_all(std::move(out), last);
  }
  return out;
}

void redact_json_strings(Json& value, std::string_view key) {
  if (value.is_string()) {
    value = redact_api_key(value.get_ref<const std::string&>(), key);
  } else if (value.is_array() || value.is_object()) {
    for (auto& member : value) redact_json_strings(member, key);
  }
}

}  // namespace qs::ai
