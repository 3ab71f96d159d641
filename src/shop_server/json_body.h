#pragma once
// How POST routes get their bodies. A JSON route runs its handler only once
// the Content-Type says JSON, the whole body is read under the route's limit
// and the bytes decode into the route's record; otherwise it answers the
// refusal of the first step that failed, before any caller check (an owner
// JSON route checks its caller first). A raw-body route only reads the
// bytes, checks its caller, then decodes them itself.
// Every refusal here is plain text.
#include <optional>
#include <string>
#include <utility>

#include "base/record.h"
#include "net/server_request.h"
#include "shop_server/routes.h"

namespace qs::shop_server {

inline constexpr std::string_view kJsonTypeRefusal = "Expected request with `Content-Type: application/json`";
inline constexpr std::string_view kBufferRefusalPrefix = "Failed to buffer the request body: ";
inline constexpr std::string_view kSyntaxRefusalPrefix = "Failed to parse the request body as JSON";
inline constexpr std::string_view kDataRefusalPrefix = "Failed to deserialize the JSON body into the target type";

// The first Content-Type is visible ASCII and names application/json or an
// application type ending in "+json", with or without parameters.
bool json_content_type(const HttpHeaders& headers);

// The whole body under the request's limit, or its refusal: 413 past the
// limit, 400 when the read broke off.
struct CollectedBody {
  std::string bytes;
  std::optional<ServerResponse> refusal;
};
CollectedBody collect_request_body(ServerRequest& request);

// 415 with kJsonTypeRefusal.
ServerResponse json_type_refusal();
// 400 for malformed text, 422 for a value that does not fit the record.
ServerResponse json_fault_refusal(const BodyFault& fault);

template <class T>
struct JsonBody {
  std::optional<T> value;
  ServerResponse refusal;
  bool ok() const { return value.has_value(); }
};

template <class T>
JsonBody<T> read_json_body(ServerRequest& request) {
  JsonBody<T> out;
  if (!json_content_type(request.headers)) {
    out.refusal = json_type_refusal();
    return out;
  }
  CollectedBody body = collect_request_body(request);
  if (body.refusal) {
    out.refusal = std::move(*body.refusal);
    return out;
  }
  BodyRead<T> read = read_body<T>(body.bytes);
  if (!read.ok()) {
    out.refusal = json_fault_refusal(read.fault);
    return out;
  }
  out.value = std::move(read.value);
  return out;
}

// A JSON route's handler: `handler(state, request, T body)` runs only with
// a decoded body.
template <class T, class F>
RouteHandler json_route(F handler) {
  return [handler = std::move(handler)](const ServerState& state, ServerRequest& request) -> ServerResponse {
    JsonBody<T> body = read_json_body<T>(request);
    if (!body.ok()) return std::move(body.refusal);
    return handler(state, request, std::move(*body.value));
  };
}

// The refusal of a caller that is not the owner (the owner gate's), or none.
std::optional<ServerResponse> owner_caller_refusal(const ServerState& state, const ServerRequest& request);

// A JSON route of the owner's alone: the caller is checked before the body
// is read, so a caller without the owner's token learns nothing of it.
template <class T, class F>
RouteHandler owner_json_route(F handler) {
  return [inner = json_route<T>(std::move(handler))](const ServerState& state, ServerRequest& request) {
    if (std::optional<ServerResponse> refused = owner_caller_refusal(state, request)) return std::move(*refused);
    return inner(state, request);
  };
}

}  // namespace qs::shop_server
