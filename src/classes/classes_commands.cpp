/*
 * Binds the session command names to the functions of class_sessions and hands the binding
 * function over inside a Subsystem. Each lambda passes its decoded arguments on and returns the
 * result as it is, while the template argument declares the type of the answer.
 */
#include "classes/classes_commands.h"

#include "base/json.h"
#include "classes/class_sessions.h"
#include "commands/registry.h"

namespace qs::classes {

namespace {

void register_classes_commands(Registry& r) {
  using namespace cmd;
  // Keys pair with the lambda's parameters by position, so both lists must be reordered together:
  // minutes and seats share a type, and a swap in one list would still compile.
  r.add<SavedSession>("session_save", at_once,
        args(text("id"), text("title"), text("starts"), i64("minutes"), i64("seats"), f64("price"), text("currency"),
             text("place"), text("note"), i64("nowUnix")),
        [](std::string id, std::string title, std::string starts, int64_t minutes, int64_t seats, double price,
           std::string currency, std::string place, std::string note, int64_t now) {
          // The braces fill SessionFields in its declaration order.
          return session_save({std::move(id), std::move(title), std::move(starts), minutes, seats, price,
                               std::move(currency), std::move(place), std::move(note), now});
        });
  r.add<SessionListAnswer>("session_list", at_once, [] { return session_list(); });
  r.add<SessionBooked>("session_book", at_once, args(text("id"), text("name"), text("phone"), i64("people"), i64("nowUnix")),
        [](std::string id, std::string name, std::string phone, int64_t people, int64_t now) {
          return session_book(id, name, phone, people, now);
        });
  r.add<SessionCancelled>("session_cancel", at_once, args(text("id"), text("name"), i64("nowUnix")),
        [](std::string id, std::string name, int64_t now) { return session_cancel(id, name, now); });
  r.add<void>("session_remove", at_once, args(text("id")), [](std::string id) { return session_remove(id); });
}

}  // namespace

Subsystem classes_subsystem() { return {.name = "classes", .register_commands = register_classes_commands}; }

}  // namespace qs::classes
