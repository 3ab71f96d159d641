/*
 * Builds the JSON answers of the handlers: a failure's kind picks the status, and the text goes
 * into an `ErrorReply` record that is rendered as JSON. Public routes take one step more, in which
 * the full text is logged and a copy with its local paths shortened is sent.
 */
#include "shop_server/json_replies.h"

#include "base/json.h"
#include "base/log.h"
#include "base/record_describe.h"
#include "home/paths.h"
#include "shop_server/gates.h"

namespace qs::shop_server {

BOOST_DESCRIBE_STRUCT(ErrorReply, (), (error))
const RecordForm<ErrorReply>& record_form(Tag<ErrorReply>) {
  // Built on the first call and shared by later ones, so the returned reference stays valid.
  static const RecordForm<ErrorReply> form = described_form<ErrorReply>("ErrorReply");
  return form;
}

// The switch has no default; the kinds that break out of it share the 500 below it.
HttpStatus http_status(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::BadInput:
    case ErrorKind::WrongPassphrase: return HttpStatus::bad_request;
    case ErrorKind::NotFound:
    case ErrorKind::NoCommand: return HttpStatus::not_found;
    case ErrorKind::AlreadyExists:
    case ErrorKind::Conflict: return HttpStatus::conflict;
    case ErrorKind::Locked: return HttpStatus::locked;
    case ErrorKind::Busy: return HttpStatus::too_many_requests;
    case ErrorKind::NodeRefused:
    case ErrorKind::SentUnknown:
    case ErrorKind::Upstream:
    case ErrorKind::NodeUnreachable: return HttpStatus::bad_gateway;
    case ErrorKind::Unavailable: return HttpStatus::unavailable;
    case ErrorKind::Failed:
    case ErrorKind::UnreadableNotSaved:
    case ErrorKind::PayoutUnconfirmed:  // the owner's own payouts: answered as any failure
      break;
  }
  return HttpStatus::internal_error;
}

ServerResponse json_reply(HttpStatus status, const Json& body) {
  ServerResponse r = json_value_render(body);
  if (r.status == HttpStatus::ok) r.status = status;  // a value that cannot be written stays 500
  return r;
}

ServerResponse error_reply(ErrorKind kind, std::string_view text) {
  return record_reply(kind, ErrorReply{std::string(text)});
}

namespace {

bool path_break(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' || c == ',' || c == ';' ||
         c == '(' || c == ')' || c == '[' || c == ']';
}

}  // namespace

std::string public_failure_text(std::string_view text) {
  // The home folder first, so that one with a space in its name goes whole.
  std::string work(text);
  const std::string home = path_text(home_dir());
  // An empty home would match at every position and "/" would turn every slash into "~", so both
  // are left out. Each search resumes just past the "~" put in.
  if (home.size() > 1)
    for (size_t at = work.find(home); at != std::string::npos; at = work.find(home, at + 1)) work.replace(at, home.size(), "~");
  std::string out;
  out.reserve(work.size());
  for (size_t i = 0; i < work.size();) {
    // With `open '/a b/c.txt' failed`, the slash after the quote starts a path, the path runs to
    // the closing quote, and the result is `open 'c.txt' failed`.
    const bool starts = (i == 0 || path_break(work[i - 1])) && (work[i] == '/' || (work[i] == '~' && i + 1 < work.size() && work[i + 1] == '/'));
    if (!starts) {
      out += work[i++];
      continue;
    }
    // A quoted path runs to its closing quote, spaces and all.
    const char quote = i > 0 && (work[i - 1] == '\'' || work[i - 1] == '"') ? work[i - 1] : '\0';
    size_t end = i;
    while (end < work.size() && (quote ? work[end] != quote : !path_break(work[end]))) ++end;
    std::string_view path = std::string_view(work).substr(i, end - i);
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // A single name such as "/health" has no second slash and stays as it is. A bare "~" has no
    // slash at all: `rfind` gives npos, and npos + 1 wraps to 0, so the "~" is kept.
    if (path.find('/', 1) != std::string_view::npos || path.front() == '~') out += path.substr(path.rfind('/') + 1);
    else out += path;
    // The character that ended the path is not skipped; the next round copies it.
    i = end;
  }
  return out;
}

ServerResponse public_error_reply(ErrorKind kind, std::string_view what, std::string_view text) {
  log_line("shop", std::string(what) + ": " + std::string(text));
  return error_reply(kind, public_failure_text(text));
}

}  // namespace qs::shop_server
