#pragma once
// One plain HTTP request to a service on this computer (127.0.0.1) on a
// fresh connection, closed after the answer: how the program asks its own
// loopback services (the IPFS API, a shop server already on its port)
// whether they answer. It goes the node's way, not the general client's,
// so that a start which only asks these leaves libcurl and the dozen
// libraries it brings unloaded.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

#include "net/http_client.h"

namespace qs {

struct LoopbackRequest {
  int port = 0;
  std::string_view method = "GET";
  std::string_view path = "/";
  std::chrono::milliseconds limit{2000};  // the whole exchange
  std::size_t max_body = 1024 * 1024;
};

// The status and body of the answer, or the failure in the general
// client's kinds. Headers are not kept.
HttpResponse loopback_request(const LoopbackRequest& request);

// The port of a root "http://127.0.0.1:<port>" (a final "/" allowed);
// none for any other root, which the general client asks.
std::optional<int> loopback_port(std::string_view root);

}  // namespace qs
