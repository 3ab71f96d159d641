#pragma once
// Decoded arguments are wiped once their body has run. A body takes a text
// by moving it out of its decoded slot, but a short text lives inside the
// string object itself, so the move copies it and the slot keeps the bytes;
// a passphrase must not linger there until the call's frames are gone.
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/json_fwd.h"
#include "crypto/secure.h"

namespace qs {

// Numbers, flags, handles and records hold no text worth wiping.
template <class T>
void wipe_decoded(T&) {}
inline void wipe_decoded(std::string& text) { secure_wipe(text); }
void wipe_decoded(Json& value);
template <class T>
void wipe_decoded(std::optional<T>& value);
template <class T, class A>
void wipe_decoded(std::vector<T, A>& list);
template <class... T>
void wipe_decoded(std::tuple<T...>& values);

template <class T>
void wipe_decoded(std::optional<T>& value) {
  if (value) wipe_decoded(*value);
}
template <class T, class A>
void wipe_decoded(std::vector<T, A>& list) {
  for (T& e : list) wipe_decoded(e);
}
template <class... T>
void wipe_decoded(std::tuple<T...>& values) {
  std::apply([](auto&... v) { (wipe_decoded(v), ...); }, values);
}

// Wipes the decoded value when the frame that holds it ends, however it
// ends.
template <class T>
class WipedAtEnd {
 public:
  explicit WipedAtEnd(T& value) : value_(value) {}
  WipedAtEnd(const WipedAtEnd&) = delete;
  WipedAtEnd& operator=(const WipedAtEnd&) = delete;
  ~WipedAtEnd() { wipe_decoded(value_); }

 private:
  T& value_;
};

}  // namespace qs
