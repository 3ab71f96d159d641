#pragma once
// One task per relay for the relay exchanges (publishing, reads, the
// wallet-link inbox): each relay's task runs at the same time as the
// others, with its own address, its own copy of the shared text and the
// shared context.
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/runtime.h"

namespace qs::nostr {

// Starts `body(address, text, context)` on the runtime's blocking pool for
// every relay address and hands back the futures of all of them; the caller
// waits on each (in any order). A body's exception comes out of its future.
template <class Context, class Body>
auto per_relay_tasks(std::vector<std::string> relays, const std::string& text, std::shared_ptr<Context> context,
                     Body body) {
  using R = std::invoke_result_t<Body&, std::string, std::string, std::shared_ptr<Context>>;
  std::vector<std::future<R>> tasks;
  tasks.reserve(relays.size());
  auto shared_body = std::make_shared<Body>(std::move(body));
  for (std::string& relay : relays) {
    auto done = std::make_shared<std::promise<R>>();
    tasks.push_back(done->get_future());
    rt_spawn_blocking([done, shared_body, relay = std::move(relay), copy = text, context]() mutable {
      try {
        if constexpr (std::is_void_v<R>) {
          (*shared_body)(std::move(relay), std::move(copy), context);
          done->set_value();
        } else {
          done->set_value((*shared_body)(std::move(relay), std::move(copy), context));
        }
      } catch (...) {
        done->set_exception(std::current_exception());
      }
    });
  }
  return tasks;
}

}  // namespace qs::nostr
