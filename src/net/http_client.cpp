#include "net/http_client.h"

#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "base/text.h"

namespace qs {
namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One easy handle per thread: requests on the same thread share its
// connection cache, and no handle is ever used by two threads at once.
struct ThreadHandle {
  CURL* curl = nullptr;
  // Sockets opened for quick-ACK requests that libcurl still holds; closing
  // them goes through on_socket_close, so a closed number never lingers here.
  // Cleanup below runs while this list is still alive.
  std::vector<curl_socket_t> quick_sockets;
  ~ThreadHandle() {
    if (curl) curl_easy_cleanup(curl);
  }
};

ThreadHandle* thread_handle() {
  thread_local ThreadHandle handle;
  if (!handle.curl) {
    global_init();
    handle.curl = curl_easy_init();
    if (!handle.curl) return nullptr;
  } else {
    curl_easy_reset(handle.curl);  // keeps live connections and caches
  }
  return &handle;
}

void arm_quick_ack(curl_socket_t fd) {
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

void arm_quick_ack(const std::vector<curl_socket_t>& fds) {
  for (curl_socket_t fd : fds) arm_quick_ack(fd);
}

int on_socket_open(void* ctx, curl_socket_t fd, curlsocktype purpose) {
  if (purpose == CURLSOCKTYPE_IPCXN) {
    static_cast<ThreadHandle*>(ctx)->quick_sockets.push_back(fd);
    arm_quick_ack(fd);
  }
  return CURL_SOCKOPT_OK;
}

int on_socket_close(void* ctx, curl_socket_t fd) {
  auto& fds = static_cast<ThreadHandle*>(ctx)->quick_sockets;
  fds.erase(std::remove(fds.begin(), fds.end(), fd), fds.end());
  return ::close(fd);
}

struct Headers {
  curl_slist* list = nullptr;
  ~Headers() { curl_slist_free_all(list); }
  bool add(const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) return false;
    list = next;
    return true;
  }
};

struct Transfer {
  HttpResponse* out;
  size_t max_body;
  size_t received = 0;  // body bytes of the final answer so far
  bool too_large = false;
  const std::vector<curl_socket_t>* quick_sockets = nullptr;  // re-armed as the answer starts
  const HttpRequest* req = nullptr;
  CURL* curl = nullptr;
};

// The status of an "HTTP/x y ..." line, 0 when it has none.
long status_of_line(std::string_view line) {
  const size_t space = line.find(' ');
  long status = 0;
  for (size_t i = space == std::string_view::npos ? line.size() : space + 1; i < line.size(); ++i) {
    if (line[i] < '0' || line[i] > '9') break;
    status = status * 10 + (line[i] - '0');
    if (status > 999) return 0;
  }
  return status;
}

// The head of an answer is complete: the caller's hook may stop it here.
bool head_accepted(Transfer& t) {
  const HttpRequest& req = *t.req;
  const long status = t.out->status;
  if (!req.on_head || status < 200) return true;  // 1xx heads are not the answer
  if (req.follow_redirects && status >= 300 && status < 400) return true;
  curl_off_t declared = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
  std::optional<std::uint64_t> length;
  if (declared >= 0) length = static_cast<std::uint64_t>(declared);
  return req.on_head(*t.out, length);
}

size_t on_body(char* data, size_t size, size_t count, void* ctx) {
  auto* t = static_cast<Transfer*>(ctx);
  size_t n = size * count;
  if (t->received + n > t->max_body) {
    t->too_large = true;
    return 0;  // aborts the transfer
  }
  t->received += n;
  if (t->req->on_data) return t->req->on_data(std::string_view(data, n)) ? n : 0;
  t->out->body.append(data, n);
  return n;
}

std::string_view trim_http_ws(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

size_t on_header(char* data, size_t size, size_t count, void* ctx) {
  auto* t = static_cast<Transfer*>(ctx);
  size_t n = size * count;
  std::string_view line(data, n);
  auto& headers = t->out->headers;
  if (line.rfind("HTTP/", 0) == 0) {
    // The head came in. Sending the request took the socket out of
    // quick-ACK mode again, so it is set here: that sends our pending ACK
    // at once, and a body the server's Nagle holds back follows.
    if (t->quick_sockets) arm_quick_ack(*t->quick_sockets);
    headers.clear();  // a new answer (after 1xx or a redirect): keep only the last
    t->out->status = status_of_line(line);
  } else if (line == "\r\n" || line == "\n") {
    if (!head_accepted(*t)) return 0;  // aborts the transfer
  } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
    if (!headers.empty()) {
      auto more = trim_http_ws(line);
      if (!more.empty()) headers.back().second.append(" ").append(more);
    }
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    headers.emplace_back(to_lower_ascii(trim_http_ws(line.substr(0, colon))),
                         std::string(trim_http_ws(line.substr(colon + 1))));
  }
  return n;
}

bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

int on_progress(void* ctx, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(ctx);
  return t->req->keep_going() ? 0 : 1;  // non-zero aborts the transfer
}

// The multipart body of a request, freed with the call.
struct MimeBody {
  curl_mime* mime = nullptr;
  ~MimeBody() {
    if (mime) curl_mime_free(mime);
  }
};

HttpResponse failed(HttpFailure kind, std::string error) {
  HttpResponse r;
  r.failure = kind;
  r.error = std::move(error);
  return r;
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (iequals_ascii(key, name)) return value;
  return std::nullopt;
}

HttpResponse http_send(const HttpRequest& req) {
  // A dedicated request's handle goes with this call, its caches too.
  ThreadHandle own;
  const bool dedicated = req.dedicated || !req.resolve.empty() || !req.connect_to.empty();
  if (dedicated) {
    global_init();
    own.curl = curl_easy_init();
  }
  ThreadHandle* handle = dedicated ? &own : thread_handle();
  CURL* curl = handle ? handle->curl : nullptr;
  if (!curl) return failed(HttpFailure::ConnectFailed, "could not start an HTTP transfer");
  HttpResponse out;

  Headers headers;
  for (const auto& [name, value] : req.headers) {
    // A line break would smuggle extra header lines into the request.
    if (name.empty() || has_line_break(name) || has_line_break(value))
      return failed(HttpFailure::BadRequest, "invalid header");
    // "Name;" is libcurl's form for a header with an empty value.
    headers.add(value.empty() ? name + ";" : name + ": " + value);
  }
  // No "Expect: 100-continue" round trip before larger bodies.
  headers.add("Expect:");

  Headers pins;
  for (const std::string& entry : req.resolve)
    if (has_line_break(entry) || !pins.add(entry)) return failed(HttpFailure::BadRequest, "invalid host pin");
  Headers dial;
  for (const std::string& entry : req.connect_to)
    if (has_line_break(entry) || !dial.add(entry)) return failed(HttpFailure::BadRequest, "invalid connect-to entry");

  Transfer transfer{&out, req.max_body};
  transfer.req = &req;
  transfer.curl = curl;
  char errbuf[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(curl, CURLOPT_URL, req.url.c_str());
  if (curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, req.protocols.c_str()) != CURLE_OK)
    return failed(HttpFailure::BadRequest, "invalid protocol list");
  if (!req.ca_file.empty() && curl_easy_setopt(curl, CURLOPT_CAINFO, req.ca_file.c_str()) != CURLE_OK)
    return failed(HttpFailure::BadRequest, "invalid CA file setting");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.connect_timeout.count()));
  if (req.stall_timeout) {
    const auto stall = std::chrono::ceil<std::chrono::seconds>(*req.stall_timeout);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, std::max<long>(1, static_cast<long>(stall.count())));
  }
  curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN, static_cast<long>(req.keep_idle.count()));
  if (!req.on_head) curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(req.max_body));
  if (pins.list) curl_easy_setopt(curl, CURLOPT_RESOLVE, pins.list);
  if (dial.list) curl_easy_setopt(curl, CURLOPT_CONNECT_TO, dial.list);
  if (req.no_proxy) curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
  if (req.follow_redirects) {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  }
  if (req.basic_auth) {
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(curl, CURLOPT_USERNAME, req.basic_auth->first.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, req.basic_auth->second.c_str());
  }
  // When a kept-alive connection turns out dead before any answer came,
  // libcurl sends the request again on a new one. That is right for requests
  // safe to repeat; a request that must never arrive twice goes on a fresh
  // connection, which libcurl never retries.
  if (!req.idempotent) curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
  if (req.quick_ack) {
    // A connection keeps the open/close hooks it was made with, so reusing
    // it later keeps its socket in the list.
    curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, on_socket_open);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTDATA, handle);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, on_socket_close);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, handle);
    transfer.quick_sockets = &handle->quick_sockets;
  }

  if (req.keep_going) {
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  }

  MimeBody mime;
  if (!req.form.empty()) {
    mime.mime = curl_mime_init(curl);
    for (const HttpRequest::FormPart& part : req.form) {
      curl_mimepart* p = curl_mime_addpart(mime.mime);
      if (!p || curl_mime_name(p, part.name.c_str()) != CURLE_OK ||
          curl_mime_data(p, part.data.data(), part.data.size()) != CURLE_OK ||
          (!part.filename.empty() && curl_mime_filename(p, part.filename.c_str()) != CURLE_OK) ||
          (!part.content_type.empty() && curl_mime_type(p, part.content_type.c_str()) != CURLE_OK))
        return failed(HttpFailure::BadRequest, "invalid form part");
    }
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime.mime);
  } else if (req.method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (req.method == "GET" && req.body.empty()) {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "POST" || !req.body.empty()) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    if (req.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }

  CURLcode rc = curl_easy_perform(curl);

  long request_bytes = 0;
  curl_off_t body_bytes = 0;
  curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &request_bytes);
  curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &body_bytes);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
  // Drop the pointers into this frame before the handle is kept for later.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_RESOLVE, nullptr);
  curl_easy_setopt(curl, CURLOPT_CONNECT_TO, nullptr);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_MIMEPOST, nullptr);
  // Any byte of the request written means the peer may have acted on it.
  bool sent = request_bytes > 0 || body_bytes > 0;

  if (rc == CURLE_OK) return out;

  out.body.clear();
  out.error = errbuf[0] ? errbuf : curl_easy_strerror(rc);
  if (transfer.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
    out.failure = HttpFailure::BodyTooLarge;
    out.error = "answer larger than " + std::to_string(req.max_body) + " bytes";
    return out;
  }
  switch (rc) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_NOT_BUILT_IN:
    case CURLE_UNKNOWN_OPTION:
      out.failure = HttpFailure::BadRequest;
      break;
    case CURLE_OPERATION_TIMEDOUT:
      out.timed_out = true;
      out.failure = sent ? HttpFailure::FailedAfterSend : HttpFailure::TimedOutBeforeSend;
      break;
    default:
      out.failure = sent ? HttpFailure::FailedAfterSend : HttpFailure::ConnectFailed;
      break;
  }
  return out;
}

}  // namespace qs
