#pragma once
// A move-only callable that keeps a closure of up to `Size` bytes inside
// itself, and a larger one (or one whose move may throw) on the heap.
//
// Handing a small closure to another thread in a std::function allocates
// whenever a capture is not trivially copyable (a shared_ptr, a string),
// and the other thread then frees what this one allocated: on the path of
// a command's task both cost more than the work. Kept inline, neither
// happens, and move-only captures (an invoke, a promise) need no shared_ptr
// around them.
#include <cstddef>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

namespace qs {

namespace detail {
template <class T>
inline constexpr bool is_std_function = false;
template <class S>
inline constexpr bool is_std_function<std::function<S>> = true;
}  // namespace detail

template <class Signature, std::size_t Size = 48>
class InlineFunction;

template <class R, class... Args, std::size_t Size>
class InlineFunction<R(Args...), Size> {
 public:
  // Whether a closure of type D is kept inline. The buffer is aligned for
  // pointers and words only: closures rarely need more, and a wider one
  // would pad every responder and task.
  template <class D>
  static constexpr bool holds_inline = sizeof(D) <= Size &&
                                       alignof(D) <= alignof(void*) && std::is_nothrow_move_constructible_v<D>;

  InlineFunction() noexcept = default;
  InlineFunction(std::nullptr_t) noexcept {}  // NOLINT: as std::function takes nullptr

  template <class F, class D = std::decay_t<F>,
            class = std::enable_if_t<!std::is_same_v<D, InlineFunction> && std::is_invocable_r_v<R, D&, Args...>>>
  InlineFunction(F&& f) {  // NOLINT: converts from any callable, as std::function does
    // An empty std::function or a null pointer stays empty.
    if constexpr (std::is_pointer_v<D> || std::is_member_pointer_v<D> || detail::is_std_function<D>)
      if (!f) return;
    if constexpr (holds_inline<D>) {
      ::new (static_cast<void*>(buf_)) D(std::forward<F>(f));
      ops_ = &kInlineOps<D>;
    } else {
      ::new (static_cast<void*>(buf_)) D*(new D(std::forward<F>(f)));
      ops_ = &kHeapOps<D>;
    }
  }

  InlineFunction(InlineFunction&& o) noexcept : ops_(o.ops_) {
    if (ops_) {
      ops_->move(o.buf_, buf_);
      o.ops_ = nullptr;
    }
  }
  InlineFunction& operator=(InlineFunction&& o) noexcept {
    if (this != &o) {
      reset();
      if (o.ops_) {
        o.ops_->move(o.buf_, buf_);
        ops_ = std::exchange(o.ops_, nullptr);
      }
    }
    return *this;
  }
  InlineFunction& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }
  InlineFunction(const InlineFunction&) = delete;
  InlineFunction& operator=(const InlineFunction&) = delete;
  ~InlineFunction() { reset(); }

  explicit operator bool() const noexcept { return ops_ != nullptr; }

  // Like std::function, calling an empty one throws std::bad_function_call.
  R operator()(Args... args) {
    if (!ops_) throw std::bad_function_call();
    return ops_->call(buf_, std::forward<Args>(args)...);
  }

 private:
  struct Ops {
    R (*call)(void* self, Args&&... args);
    void (*move)(void* from, void* to) noexcept;  // leaves `from` destroyed
    void (*destroy)(void* self) noexcept;
  };

  template <class D>
  static constexpr Ops kInlineOps{
      [](void* self, Args&&... args) -> R { return std::invoke(*static_cast<D*>(self), std::forward<Args>(args)...); },
      [](void* from, void* to) noexcept {
        D* f = static_cast<D*>(from);
        ::new (to) D(std::move(*f));
        f->~D();
      },
      [](void* self) noexcept { static_cast<D*>(self)->~D(); },
  };

  template <class D>
  static constexpr Ops kHeapOps{
      [](void* self, Args&&... args) -> R {
        return std::invoke(**static_cast<D**>(self), std::forward<Args>(args)...);
      },
      [](void* from, void* to) noexcept { ::new (to) D*(*static_cast<D**>(from)); },
      [](void* self) noexcept { delete *static_cast<D**>(self); },
  };

  void reset() noexcept {
    if (ops_) std::exchange(ops_, nullptr)->destroy(buf_);
  }

  alignas(void*) unsigned char buf_[Size];
  const Ops* ops_ = nullptr;
};

}  // namespace qs
