#include "net/http_client.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <type_traits>
#include <vector>

#include "base/log.h"
#include "base/never_destroyed.h"
#include "base/text.h"

namespace qs {
namespace {

// libcurl opens with the first transfer, not with the program: it brings in
// a dozen libraries (GnuTLS with p11-kit, LDAP, SSH, RTMP) whose
// constructors run as they load, and a start makes no HTTP request for
// minutes. The functions this file calls, none when it cannot be opened.
struct Libcurl {
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_reset) easy_reset;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_mime_init) mime_init;
  decltype(&curl_mime_free) mime_free;
  decltype(&curl_mime_addpart) mime_addpart;
  decltype(&curl_mime_name) mime_name;
  decltype(&curl_mime_data) mime_data;
  decltype(&curl_mime_filename) mime_filename;
  decltype(&curl_mime_type) mime_type;
};

const Libcurl* libcurl() {
  static const Libcurl* const lib = []() -> const Libcurl* {
    void* so = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!so) {
      const char* why = ::dlerror();
      log_line("http", std::string("libcurl could not be opened: ") + (why ? why : "unknown"));
      return nullptr;
    }
    static NeverDestroyed<Libcurl> l;
    bool found = true;
    auto bind = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(so, name));
      found = found && fn != nullptr;
    };
    bind(l->easy_init, "curl_easy_init");
    bind(l->easy_cleanup, "curl_easy_cleanup");
    bind(l->easy_reset, "curl_easy_reset");
    bind(l->easy_setopt, "curl_easy_setopt");
    bind(l->easy_getinfo, "curl_easy_getinfo");
    bind(l->easy_perform, "curl_easy_perform");
    bind(l->easy_strerror, "curl_easy_strerror");
    bind(l->slist_append, "curl_slist_append");
    bind(l->slist_free_all, "curl_slist_free_all");
    bind(l->mime_init, "curl_mime_init");
    bind(l->mime_free, "curl_mime_free");
    bind(l->mime_addpart, "curl_mime_addpart");
    bind(l->mime_name, "curl_mime_name");
    bind(l->mime_data, "curl_mime_data");
    bind(l->mime_filename, "curl_mime_filename");
    bind(l->mime_type, "curl_mime_type");
    auto* global_init = reinterpret_cast<decltype(&curl_global_init)>(::dlsym(so, "curl_global_init"));
    if (!found || !global_init || global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      log_line("http", "libcurl lacks a function this program calls, or did not start");
      return nullptr;
    }
    return l.get();
  }();
  return lib;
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
    if (curl) libcurl()->easy_cleanup(curl);
  }
};

ThreadHandle* thread_handle() {
  thread_local ThreadHandle handle;
  if (!handle.curl) {
    if (!libcurl()) return nullptr;
    handle.curl = libcurl()->easy_init();
    if (!handle.curl) return nullptr;
  } else {
    libcurl()->easy_reset(handle.curl);  // keeps live connections and caches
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
  ~Headers() {
    if (list) libcurl()->slist_free_all(list);
  }
  bool add(const std::string& line) {
    curl_slist* next = libcurl()->slist_append(list, line.c_str());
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
  libcurl()->easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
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
    if (mime) libcurl()->mime_free(mime);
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
  if (dedicated && libcurl()) own.curl = libcurl()->easy_init();
  ThreadHandle* handle = dedicated ? &own : thread_handle();
  CURL* curl = handle ? handle->curl : nullptr;
  if (!curl) return failed(HttpFailure::ConnectFailed, "could not start an HTTP transfer");
  const Libcurl& lib = *libcurl();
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

  lib.easy_setopt(curl, CURLOPT_URL, req.url.c_str());
  if (lib.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, req.protocols.c_str()) != CURLE_OK)
    return failed(HttpFailure::BadRequest, "invalid protocol list");
  if (!req.ca_file.empty() && lib.easy_setopt(curl, CURLOPT_CAINFO, req.ca_file.c_str()) != CURLE_OK)
    return failed(HttpFailure::BadRequest, "invalid CA file setting");
  lib.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  lib.easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  lib.easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
  lib.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.connect_timeout.count()));
  if (req.stall_timeout) {
    const auto stall = std::chrono::ceil<std::chrono::seconds>(*req.stall_timeout);
    lib.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    lib.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, std::max<long>(1, static_cast<long>(stall.count())));
  }
  lib.easy_setopt(curl, CURLOPT_MAXAGE_CONN, static_cast<long>(req.keep_idle.count()));
  if (!req.on_head) lib.easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(req.max_body));
  if (pins.list) lib.easy_setopt(curl, CURLOPT_RESOLVE, pins.list);
  if (dial.list) lib.easy_setopt(curl, CURLOPT_CONNECT_TO, dial.list);
  if (req.no_proxy) lib.easy_setopt(curl, CURLOPT_NOPROXY, "*");
  lib.easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  lib.easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  lib.easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  lib.easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  lib.easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
  if (req.follow_redirects) {
    lib.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    lib.easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    lib.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  }
  if (req.basic_auth) {
    lib.easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    lib.easy_setopt(curl, CURLOPT_USERNAME, req.basic_auth->first.c_str());
    lib.easy_setopt(curl, CURLOPT_PASSWORD, req.basic_auth->second.c_str());
  }
  // When a kept-alive connection turns out dead before any answer came,
  // libcurl sends the request again on a new one. That is right for requests
  // safe to repeat; a request that must never arrive twice goes on a fresh
  // connection, which libcurl never retries.
  // Such a connection is closed with its transfer too: kept in the
  // thread's cache it would sit in CLOSE-WAIT once the far side closes,
  // for as long as the thread makes no other request.
  if (!req.idempotent) {
    lib.easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    lib.easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  }
  if (req.quick_ack) {
    // A connection keeps the open/close hooks it was made with, so reusing
    // it later keeps its socket in the list.
    lib.easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, on_socket_open);
    lib.easy_setopt(curl, CURLOPT_SOCKOPTDATA, handle);
    lib.easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, on_socket_close);
    lib.easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, handle);
    transfer.quick_sockets = &handle->quick_sockets;
  }

  if (req.keep_going) {
    lib.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    lib.easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    lib.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  }

  MimeBody mime;
  if (!req.form.empty()) {
    mime.mime = lib.mime_init(curl);
    for (const HttpRequest::FormPart& part : req.form) {
      curl_mimepart* p = lib.mime_addpart(mime.mime);
      if (!p || lib.mime_name(p, part.name.c_str()) != CURLE_OK ||
          lib.mime_data(p, part.data.data(), part.data.size()) != CURLE_OK ||
          (!part.filename.empty() && lib.mime_filename(p, part.filename.c_str()) != CURLE_OK) ||
          (!part.content_type.empty() && lib.mime_type(p, part.content_type.c_str()) != CURLE_OK))
        return failed(HttpFailure::BadRequest, "invalid form part");
    }
    lib.easy_setopt(curl, CURLOPT_MIMEPOST, mime.mime);
  } else if (req.method == "HEAD") {
    lib.easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (req.method == "GET" && req.body.empty()) {
    lib.easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "POST" || !req.body.empty()) {
    lib.easy_setopt(curl, CURLOPT_POSTFIELDS, req.body.data());
    lib.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    if (req.method != "POST") lib.easy_setopt(curl, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  } else {
    lib.easy_setopt(curl, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }

  CURLcode rc = lib.easy_perform(curl);

  long request_bytes = 0;
  curl_off_t body_bytes = 0;
  lib.easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &request_bytes);
  lib.easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &body_bytes);
  lib.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
  // Drop the pointers into this frame before the handle is kept for later.
  lib.easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  lib.easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  lib.easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
  lib.easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
  lib.easy_setopt(curl, CURLOPT_RESOLVE, nullptr);
  lib.easy_setopt(curl, CURLOPT_CONNECT_TO, nullptr);
  lib.easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);
  lib.easy_setopt(curl, CURLOPT_MIMEPOST, nullptr);
  // Any byte of the request written means the peer may have acted on it.
  bool sent = request_bytes > 0 || body_bytes > 0;

  if (rc == CURLE_OK) return out;

  out.body.clear();
  out.error = errbuf[0] ? errbuf : lib.easy_strerror(rc);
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
