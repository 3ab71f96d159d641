/*
 * Keeps routes in a list and their patterns in a tree of path segments, whose nodes refer to
 * routes by index. A request's path is walked down the tree, its captures are decoded into the
 * request, and the route's layers run from the outermost in to the handler of its method. A path
 * that matches nothing runs through the fallback layers to a 404. Layers close a route to further
 * methods, so methods are registered before layers are put on.
 */
#include "net/router.h"

#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>

#include "base/text.h"

namespace qs {

// Not in an unnamed namespace: RouterTable holds these.
namespace router_match {

enum class SegmentKind { literal, capture, rest };

struct PatternSegment {
  SegmentKind kind;
  std::string text;  // literal text or capture name
};

// "/a/{id}/{*tail}" gives the literal "a", the capture "id" and the rest "tail". "/" gives one
// empty literal, and "/a/" gives "a" and an empty literal, so a trailing slash makes another path.
std::vector<PatternSegment> parse_pattern(std::string_view pattern) {
  if (pattern.empty() || pattern.front() != '/') throw std::logic_error("route pattern must begin with '/'");
  std::vector<PatternSegment> out;
  std::string_view rest = pattern.substr(1);
  for (;;) {
    size_t slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    // Three characters are the least that hold a name, so "{}" is taken as literal text.
    if (seg.size() >= 3 && seg.front() == '{' && seg.back() == '}') {
      if (seg[1] == '*') {
        if (slash != std::string_view::npos) throw std::logic_error("'{*name}' must end a route pattern");
        out.push_back({SegmentKind::rest, std::string(seg.substr(2, seg.size() - 3))});
      } else {
        out.push_back({SegmentKind::capture, std::string(seg.substr(1, seg.size() - 2))});
      }
    } else {
      out.push_back({SegmentKind::literal, std::string(seg)});
    }
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }
  return out;
}

// One place in the tree. An index of -1 means that no route ends here. The transparent comparison
// lets a match look literals up by a view, without making a string.
struct MatchNode {
  std::map<std::string, std::unique_ptr<MatchNode>, std::less<>> literal;
  std::unique_ptr<MatchNode> capture;
  std::string capture_name;
  int rest_route = -1;
  std::string rest_name;
  int route = -1;
};

// Both are views, the name into the tree and the raw text into the request's path, so a capture is
// good only while both stay unchanged.
struct Capture {
  std::string_view name;
  std::string_view raw;
};

// The captures of one match, held in place: matching allocates nothing.
inline constexpr size_t kMaxCaptures = 8;
struct Captures {
  std::array<Capture, kMaxCaptures> items;
  size_t count = 0;
};

struct RouteMethod {
  std::string name;
  HttpHandler handler;
  AnswersAtOnce at_once = nullptr;
};

}  // namespace router_match

using namespace router_match;

// Held by shared_ptr, which copies of HttpNext need in order to share ownership of it.
struct RouterTable : std::enable_shared_from_this<RouterTable> {
  struct Route {
    std::string pattern;
    uint32_t word = 0;
    std::vector<RouteMethod> methods;
    std::vector<HttpLayer> layers;  // innermost first
  };
  // The tree holds indexes into this list, so entries must keep their places; dropping one calls
  // for a rebuild.
  std::vector<Route> routes;
  std::vector<HttpLayer> fallback_layers;
  MatchNode root;

  // A throw can leave nodes of the refused pattern in the tree. The capture count is checked
  // before the tree is touched, so no branch is deeper in captures than the array of a match can
  // hold.
  void insert(int index, const std::vector<PatternSegment>& segs) {
    if (std::count_if(segs.begin(), segs.end(), [](const PatternSegment& s) {
          return s.kind != SegmentKind::literal;
        }) > static_cast<std::ptrdiff_t>(kMaxCaptures))
      throw std::logic_error("too many captures: " + routes[index].pattern);
    MatchNode* node = &root;
    for (size_t i = 0; i < segs.size(); ++i) {
      const auto& s = segs[i];
      if (s.kind == SegmentKind::literal) {
        auto& child = node->literal[s.text];
        if (!child) child = std::make_unique<MatchNode>();
        node = child.get();
      } else if (s.kind == SegmentKind::capture) {
        if (!node->capture) {
          node->capture = std::make_unique<MatchNode>();
          node->capture_name = s.text;
        } else if (node->capture_name != s.text) {
          // A node has one capture name, so "/x/{a}" and "/x/{b}/c" cannot stand together.
          throw std::logic_error("two capture names at one place: " + routes[index].pattern);
        }
        node = node->capture.get();
      } else {
        if (node->rest_route >= 0) throw std::logic_error("route given twice: " + routes[index].pattern);
        node->rest_route = index;
        node->rest_name = s.text;
        return;
      }
    }
    if (node->route >= 0) throw std::logic_error("route given twice: " + routes[index].pattern);
    node->route = index;
  }

  void rebuild() {
    root = MatchNode{};
    for (size_t i = 0; i < routes.size(); ++i) insert(static_cast<int>(i), parse_pattern(routes[i].pattern));
  }

  int find_route(std::string_view pattern) const {
    for (size_t i = 0; i < routes.size(); ++i)
      if (routes[i].pattern == pattern) return static_cast<int>(i);
    return -1;
  }

  // Literal first, then one captured segment, then the captured rest.
  // `rest` is the path from the present segment on, `done` that no segment
  // is left; the path is walked in place.
  static int match(const MatchNode& node, std::string_view rest, bool done, Captures& caps) {
    // The route is -1 when the path ends at a node that is just the beginning of longer patterns.
    if (done) return node.route;
    const size_t slash = rest.find('/');
    const std::string_view seg = rest.substr(0, slash);
    const bool last = slash == std::string_view::npos;
    // `after` is empty both for "a" and for "a/"; `last` tells them apart, so "a/" still has an
    // empty segment to match.
    const std::string_view after = last ? std::string_view() : rest.substr(slash + 1);
    if (auto it = node.literal.find(seg); it != node.literal.end()) {
      // A literal that leads nowhere is not final: with "/a/b" and "/{x}/c", the path "/a/c" fails
      // under "a" and then matches with x = "a".
      int r = match(*it->second, after, last, caps);
      if (r >= 0) return r;
    }
    // An empty segment is not captured, so "/{x}/c" does not match "//c".
    if (node.capture && !seg.empty()) {
      caps.items[caps.count++] = {node.capture_name, seg};
      int r = match(*node.capture, after, last, caps);
      if (r >= 0) return r;
      // Takes back this branch's capture, so the rest below does not carry it along.
      --caps.count;
    }
    // "/files/{*p}" needs something after the slash: "/files/" does not match it.
    if (node.rest_route >= 0 && !rest.empty()) {
      // The rest of the path as sent, from this segment on.
      caps.items[caps.count++] = {node.rest_name, rest};
      return node.rest_route;
    }
    return -1;
  }
};

Router::Router() : impl_(std::make_shared<RouterTable>()) {}
Router::~Router() = default;
Router::Router(Router&&) noexcept = default;
Router& Router::operator=(Router&&) noexcept = default;

Router& Router::route(std::string_view method, std::string_view pattern, HttpHandler handler, uint32_t word,
                      AnswersAtOnce at_once) {
  int index = impl_->find_route(pattern);
  if (index < 0) {
    // The route goes into the list first, since insert reads its pattern there for error texts.
    impl_->routes.push_back({std::string(pattern), word, {}, {}});
    index = static_cast<int>(impl_->routes.size() - 1);
    try {
      impl_->insert(index, parse_pattern(pattern));
    } catch (...) {
      impl_->routes.pop_back();
      // Clears the nodes the failed insert may have left; a capture name among them would refuse
      // later patterns.
      impl_->rebuild();
      throw;
    }
  } else if (!impl_->routes[index].layers.empty()) {
    // A layered route is closed: a method added later would skip its layers.
    throw std::logic_error("route already layered: " + std::string(pattern));
  } else if (impl_->routes[index].word != word) {
    throw std::logic_error("route with another word than its path's: " + std::string(pattern));
  }
  auto& methods = impl_->routes[index].methods;
  for (const auto& m : methods)
    if (m.name == method)
      throw std::logic_error("route given twice: " + std::string(method) + " " + std::string(pattern));
  methods.push_back({std::string(method), std::move(handler), at_once});
  return *this;
}

// Routes bring the layers they already have; the fallback layers of `other` are not taken over.
Router& Router::merge(Router other) {
  for (auto& r : other.impl_->routes) {
    if (impl_->find_route(r.pattern) >= 0) throw std::logic_error("route given twice: " + r.pattern);
    impl_->routes.push_back(std::move(r));
    impl_->insert(static_cast<int>(impl_->routes.size() - 1), parse_pattern(impl_->routes.back().pattern));
  }
  return *this;
}

// Wraps the routes present now, and one added later goes without. The newest layer is the
// outermost: after layer(A) and layer(B), B runs first and A inside it.
Router& Router::layer(HttpLayer layer) {
  for (auto& r : impl_->routes) r.layers.push_back(layer);
  impl_->fallback_layers.push_back(std::move(layer));
  return *this;
}

namespace {

// The method's entry, a HEAD taking its GET's; null when it has none.
const RouteMethod* method_entry(const std::vector<RouteMethod>& methods, std::string_view method) {
  const RouteMethod* get = nullptr;
  for (const RouteMethod& m : methods) {
    // An entry of the method's own wins, so a handler given for HEAD is taken before GET's.
    if (m.name == method) return &m;
    if (m.name == "GET") get = &m;
  }
  return method == "HEAD" ? get : nullptr;
}

// The method is judged before the captures: a wrong method answers 405 even when a capture cannot
// be decoded. Methods GET and POST give "GET, HEAD, POST" in allow.
ServerResponse dispatch_method(const std::vector<RouteMethod>& methods, ServerRequest& req, bool bad_capture) {
  if (const RouteMethod* m = method_entry(methods, req.method))
    return bad_capture ? bad_request_undecodable() : m->handler(req);
  ServerResponse r = ServerResponse::empty(HttpStatus::method_not_allowed);
  std::string allow;
  for (const RouteMethod& m : methods) {
    if (!allow.empty()) allow += ", ";
    allow += m.name;
    if (m.name == "GET") allow += ", HEAD";
  }
  r.set_header("allow", std::move(allow));
  return r;
}

}  // namespace

// A copy is made by a layer that keeps it, or hands it on: the table lives
// while the copy does. The router's own steps, made on its frames, hold none.
HttpNext::HttpNext(const HttpNext& other)
    : table_(other.table_),
      owned_(other.owned_ ? other.owned_ : other.table_->shared_from_this()),
      route_(other.route_),
      layers_(other.layers_),
      bad_capture_(other.bad_capture_) {}

// The assigned copy gets a share of the table even when `other` holds none, as the router's own
// steps do.
HttpNext& HttpNext::operator=(const HttpNext& other) {
  owned_ = other.owned_ ? other.owned_ : other.table_->shared_from_this();
  table_ = other.table_;
  route_ = other.route_;
  layers_ = other.layers_;
  bad_capture_ = other.bad_capture_;
  return *this;
}

HttpNext::~HttpNext() = default;

// `layers_` counts the layers still to run. With two, the call runs layers[1] and hands it a step
// with one, which runs layers[0] with a step of none, which reaches the handler. A layer that does
// not call its step ends the request there.
ServerResponse HttpNext::operator()(ServerRequest& req) const {
  const bool routed = route_ >= 0;
  const RouterTable::Route* route = routed ? &table_->routes[static_cast<size_t>(route_)] : nullptr;
  if (layers_ == 0)
    return routed ? dispatch_method(route->methods, req, bad_capture_) : ServerResponse::empty(HttpStatus::not_found);
  // The step inside runs while this one does, which keeps the table.
  const HttpNext inner(*table_, route_, layers_ - 1, bad_capture_);
  return (routed ? route->layers : table_->fallback_layers)[layers_ - 1](req, inner);
}

ServerResponse Router::handle(ServerRequest& request) const {
  const std::string_view path = request.path();
  Captures caps;
  // Only a path is routed: a target without its leading slash matches nothing.
  const int index = path.starts_with('/') ? RouterTable::match(impl_->root, path.substr(1), false, caps) : -1;
  if (index < 0) {
    request.route.reset();
    return HttpNext(*impl_, -1, impl_->fallback_layers.size(), false)(request);
  }
  // Only noted here, so that the layers still run and the 400 passes out through them.
  bool bad_capture = false;
  request.params.clear();
  for (size_t i = 0; i < caps.count; ++i) {
    const Capture& c = caps.items[i];
    // Decoding comes after the path is split, so an encoded slash stays within its capture:
    // "a%2Fb" arrives as the one value "a/b".
    auto decoded = percent_decode(c.raw);
    if (!decoded || !utf8_valid(*decoded)) {
      bad_capture = true;
      continue;
    }
    request.params.emplace(std::string(c.name), std::move(*decoded));
  }
  const auto& route = impl_->routes[static_cast<size_t>(index)];
  request.route = MatchedRoute{route.pattern, route.word};
  return HttpNext(*impl_, index, route.layers.size(), bad_capture)(request);
}

// Asks the route's own callback anew at each call; without a route, a method entry or a callback
// the answer is false.
bool Router::answers_at_once(std::string_view method, std::string_view path) const {
  Captures caps;
  if (!path.starts_with('/')) return false;
  const int index = RouterTable::match(impl_->root, path.substr(1), false, caps);
  if (index < 0) return false;
  const RouteMethod* m = method_entry(impl_->routes[static_cast<size_t>(index)].methods, method);
  return m && m->at_once && m->at_once();
}

std::optional<Router::RouteSays> Router::route_says(std::string_view method, std::string_view path) const {
  Captures caps;
  if (!path.starts_with('/')) return std::nullopt;
  const int index = RouterTable::match(impl_->root, path.substr(1), false, caps);
  if (index < 0) return std::nullopt;
  const auto& route = impl_->routes[static_cast<size_t>(index)];
  const RouteMethod* m = method_entry(route.methods, method);
  if (!m) return std::nullopt;
  // The last value is true when the route was given no callback; the callback itself is not asked.
  return RouteSays{route.pattern, route.word, m->at_once == nullptr};
}

size_t Router::path_count() const { return impl_->routes.size(); }

// Counts handlers as registered, so a HEAD served by its GET adds nothing.
size_t Router::handler_count() const {
  size_t n = 0;
  for (const auto& r : impl_->routes) n += r.methods.size();
  return n;
}

std::vector<std::string> Router::describe() const {
  std::vector<std::string> out;
  for (const auto& r : impl_->routes)
    for (const auto& m : r.methods) out.push_back(m.name + " " + r.pattern);
  return out;
}

namespace {

// A streamed answer gathered whole, for an in-process request.
class CollectedStream final : public BodyStream {
 public:
  // The length is not needed, since the body is gathered in memory as it comes.
  bool begin(const ServerResponse& head, std::optional<uint64_t>) override {
    answer_.status = head.status;
    answer_.headers = head.headers;
    began_ = true;
    return true;
  }
  bool write(std::string_view bytes) override {
    answer_.body.append(bytes);
    return true;
  }
  // What was gathered before stays in the answer, which is marked to close.
  void abort() override { answer_.close = true; }
  bool began() const override { return began_; }
  ServerResponse take() { return std::move(answer_); }

 private:
  ServerResponse answer_;
  bool began_ = false;
};

}  // namespace

ServerResponse serve_in_process(const Router& router, ServerRequest& request) {
  ServerResponse r = router.handle(request);
  if (r.streamed) {
    CollectedStream stream;
    // Kept apart from `r`, which owns the function being run. A stream that never began sends
    // nothing, and this returned answer stands instead.
    ServerResponse unstarted = r.streamed(stream);
    r = stream.began() ? stream.take() : std::move(unstarted);
  }
  if (request.method == "HEAD") {
    // The length is taken before the body is dropped, so a HEAD tells the size its GET would send;
    // one set by the handler is kept.
    if (!r.header("content-length")) r.set_header("content-length", std::to_string(r.body.size()));
    r.body.clear();
  }
  return r;
}

}  // namespace qs
