#pragma once
// A value that is never destroyed: threads of the runtime (its pools, the
// server's lanes, its timers) may still read it while the process ends, and
// the end frees nothing under them. Held as a function's static, made on the
// function's first call as any static is, or as a namespace's; its storage
// is never destructed, so no exit handler is registered for it.
#include <new>
#include <type_traits>
#include <utility>

namespace qs {

template <class T>
class NeverDestroyed {
 public:
  // Made as `T(args...)`, or `T{args...}` for an aggregate.
  template <class... Args>
  explicit NeverDestroyed(Args&&... args) {
    if constexpr (std::is_aggregate_v<T>)
      ::new (static_cast<void*>(storage_)) T{std::forward<Args>(args)...};
    else
      ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
  }
  NeverDestroyed(const NeverDestroyed&) = delete;
  NeverDestroyed& operator=(const NeverDestroyed&) = delete;

  T* get() { return std::launder(reinterpret_cast<T*>(storage_)); }
  const T* get() const { return std::launder(reinterpret_cast<const T*>(storage_)); }
  T& operator*() { return *get(); }
  const T& operator*() const { return *get(); }
  T* operator->() { return get(); }
  const T* operator->() const { return get(); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace qs
