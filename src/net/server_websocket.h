#pragma once
// The WebSocket session of an upgraded connection, run on the worker that
// upgraded it. Inside the server; `serve_websocket_bytes` is its face.
#include "net/http_server.h"

namespace qs::serving {

// Hands the connection to the WebSocket session. The socket is duplicated
// so that the server's own close of `fd` stays the one close of that number.
void run_websocket(int fd, const ServerRequest& req, const ServerResponse& resp, const HttpServerLimits& limits);

}  // namespace qs::serving
