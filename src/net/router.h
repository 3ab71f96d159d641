#pragma once
// Routes a request by method and raw path to its handler through layers.
//
// Patterns are made of literal segments, "{name}" (one non-empty segment)
// and a final "{*name}" (the non-empty rest of the path). A literal segment
// wins over a captured one wherever both could match. Paths are matched as
// sent, never percent-decoded or normalised first ("/api/%61dmin" is not
// "/api/admin"); only the captured values are decoded.
//
// A request is matched once, before any layer runs: the layers read the
// route found (`ServerRequest::route`) and the route they judged is the one
// that serves. Matching walks the path in place and allocates nothing.
//
// A GET route also answers HEAD; a known path with a method it does not
// list answers 405 with an Allow header; an unknown path 404, empty.
//
// `layer` wraps every route the router holds at that moment and its 404
// answer; after `merge` the taken-in routes keep their own layers, which so
// see their paths before the method is dispatched (a preflight reaches a
// sub-router's layer). The parent's later layers wrap them as well.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/server_request.h"

namespace qs {

using HttpHandler = std::function<ServerResponse(ServerRequest&)>;

// A router's routes and layers, shared by the router and the `HttpNext`
// copies that still run them.
struct RouterTable;

// The rest of a request's way through its router: the layers inside the one
// it is handed to, then the route's handler (or the answer to a path no
// route holds). A layer may keep a copy, or hand one to a task that outlives
// the request (a time limit that answers first): a copy owns what it runs,
// the router's routes and layers, so it runs the same after the request's
// frames and the router itself are gone.
class HttpNext {
 public:
  HttpNext(const HttpNext& other);
  HttpNext& operator=(const HttpNext& other);
  ~HttpNext();
  ServerResponse operator()(ServerRequest& request) const;

 private:
  friend class Router;
  // Owns nothing: made only on the router's frames, while the router lives.
  HttpNext(const RouterTable& table, int route, size_t layers, bool bad_capture)
      : table_(&table), route_(route), layers_(layers), bad_capture_(bad_capture) {}
  const RouterTable* table_;
  // Set in every copy.
  std::shared_ptr<const RouterTable> owned_;
  int route_;      // its index; -1 for a path no route holds
  size_t layers_;  // how many of its layers, the innermost, are still to run
  bool bad_capture_;
};

using HttpLayer = std::function<ServerResponse(ServerRequest&, const HttpNext&)>;
// Whether a route answers at once now: from what the process keeps, waiting
// on nothing (the node, a body, a file, a lock held long), its layers
// included. Null: it may wait.
using AnswersAtOnce = bool (*)();
inline bool answers_at_once_always() { return true; }

// A router is built, then serves: it is changed only before its first
// request.
class Router {
 public:
  Router();
  ~Router();
  Router(Router&&) noexcept;
  Router& operator=(Router&&) noexcept;

  // A pattern given twice with one method is a construction fault (throws
  // std::logic_error). `word` is what the request carries of its route
  // (`ServerRequest::route`) for the layers; one path takes one word.
  // `at_once` tells when the route may be answered where nothing may wait.
  Router& route(std::string_view method, std::string_view pattern, HttpHandler handler, uint32_t word = 0,
                AnswersAtOnce at_once = nullptr);
  Router& get(std::string_view pattern, HttpHandler handler) { return route("GET", pattern, std::move(handler)); }
  Router& post(std::string_view pattern, HttpHandler handler) {
    return route("POST", pattern, std::move(handler));
  }
  // Takes in the other router's routes with their layers; its 404 goes.
  Router& merge(Router other);
  Router& layer(HttpLayer layer);

  // Runs the request through the layers to its handler. HEAD answers keep
  // their body here; the connection leaves it out.
  ServerResponse handle(ServerRequest& request) const;
  // Whether the route a request of `method` to `path` (raw, no query)
  // would reach answers at once now; false for one that may wait, for an
  // unknown path or method (their answers are the layers' to give).
  bool answers_at_once(std::string_view method, std::string_view path) const;
  // The route a request of `method` to `path` would reach: its pattern
  // (kept by the router), its word, and whether it may wait (it gave no
  // `at_once`); nothing for an unknown path or method.
  struct RouteSays {
    std::string_view pattern;
    uint32_t word = 0;
    bool may_wait = true;
  };
  std::optional<RouteSays> route_says(std::string_view method, std::string_view path) const;

  size_t path_count() const;
  size_t handler_count() const;
  // "GET /api/shop" lines of every route, in the order they were added.
  std::vector<std::string> describe() const;

 private:
  std::shared_ptr<RouterTable> impl_;
};

// Runs an in-process request (no socket) and leaves the body out of a HEAD
// answer as the connection would.
ServerResponse serve_in_process(const Router& router, ServerRequest& request);

}  // namespace qs
