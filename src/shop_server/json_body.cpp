/*
 * Checks that a POST claims a JSON body, collects the bytes, and turns each failed step into a
 * plain-text refusal. `read_json_body` runs these in a fixed order: content type, then body, then
 * decoding, whose fault ends in `json_fault_refusal`. The owner check stands apart so that a route
 * can run it before the body is read.
 */
#include "shop_server/json_body.h"

#include "shop_server/device_roles.h"
#include "shop_server/gates.h"

#include <vector>

#include "base/text.h"

namespace qs::shop_server {

namespace {

// The read broke off without a reason the connection could tell.
constexpr std::string_view kJbodyBrokenRead = "error reading a body from connection";

bool jbody_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool jbody_token(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!jbody_token_char(c)) return false;
  return true;
}

// Only blanks and tabs go; a text of nothing else becomes empty, which the token and parameter
// checks then refuse.
std::string_view jbody_trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// token "=" (token | quoted-string)
bool jbody_parameter(std::string_view p) {
  // The first "=" splits name from value, so "a=b=c" leaves "b=c", which is no token and is
  // refused. Blanks around the "=" fail too, as a blank is no token character.
  const size_t eq = p.find('=');
  if (eq == std::string_view::npos || !jbody_token(p.substr(0, eq))) return false;
  std::string_view value = p.substr(eq + 1);
  if (jbody_token(value)) return true;
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return false;
  for (size_t i = 1; i + 1 < value.size(); ++i) {
    if (value[i] == '\\') {
      // A backslash takes the next character with it. If that character is the last one, the
      // closing quote itself was escaped and the string never ends.
      if (++i + 1 >= value.size()) return false;
    } else if (value[i] == '"') {
      return false;
    }
  }
  return true;
}

}  // namespace

bool json_content_type(const HttpHeaders& headers) {
  const auto value = headers.first("content-type");
  if (!value || !header_visible_text(*value)) return false;
  // Split at the semicolons outside quoted strings.
  std::vector<std::string_view> parts;
  // `application/json; a="x;y"` gives two parts, not three, because the semicolon inside the
  // quotes does not split.
  size_t start = 0;
  bool quoted = false;
  for (size_t i = 0; i < value->size(); ++i) {
    const char c = (*value)[i];
    if (quoted && c == '\\') {
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      parts.push_back(value->substr(start, i - start));
      start = i + 1;
    }
  }
  // The rest after the last semicolon is pushed even when empty, so `parts.front()` always exists.
  parts.push_back(value->substr(start));
  const std::string_view essence = jbody_trim(parts.front());
  const size_t slash = essence.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string type = to_lower_ascii(essence.substr(0, slash));
  // Everything after the first slash is the subtype; a second slash in it fails the token check.
  const std::string subtype = to_lower_ascii(essence.substr(slash + 1));
  if (!jbody_token(type) || !jbody_token(subtype)) return false;
  // A trailing semicolon leaves an empty last part, which has no "=" and so refuses the whole
  // header.
  for (size_t i = 1; i < parts.size(); ++i)
    if (!jbody_parameter(jbody_trim(parts[i]))) return false;
  return type == "application" && (subtype == "json" || subtype.ends_with("+json"));
}

std::optional<ServerResponse> owner_caller_refusal(const ServerState& state, const ServerRequest& request) {
  if (auto deny = owner_request_allowed(state, request)) return deny_reply(*deny);
  return std::nullopt;
}

// Callers must look at `refusal` before `bytes`: on a failed read `bytes` stays empty, just as it
// does for an empty body that was read without error.
CollectedBody collect_request_body(ServerRequest& request) {
  const BodyResult& read = request.read_body();
  CollectedBody out;
  switch (read.error) {
    case BodyError::none:
      out.bytes = read.bytes;
      break;
    case BodyError::too_large:
      out.refusal = ServerResponse::text(HttpStatus::payload_too_large,
                                         std::string(kBufferRefusalPrefix) + "length limit exceeded");
      break;
    case BodyError::failed:
      out.refusal = ServerResponse::text(HttpStatus::bad_request,
                                         std::string(kBufferRefusalPrefix) + std::string(kJbodyBrokenRead));
      break;
  }
  return out;
}

ServerResponse json_type_refusal() {
  return ServerResponse::text(HttpStatus::unsupported_media_type, std::string(kJsonTypeRefusal));
}

ServerResponse json_fault_refusal(const BodyFault& fault) {
  // Any kind of fault other than syntax is answered as 422.
  const bool syntax = fault.kind == FaultKind::syntax;
  std::string text(syntax ? kSyntaxRefusalPrefix : kDataRefusalPrefix);
  text += ": ";
  text += fault.text();
  return ServerResponse::text(syntax ? HttpStatus::bad_request : HttpStatus::unprocessable_content, std::move(text));
}

}  // namespace qs::shop_server
