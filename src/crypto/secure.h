#pragma once
// Byte types shared by the crypto module, buffers for secrets that are wiped
// when released, secure random bytes and constant-time comparison.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qs {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;
template <size_t N>
using FixedView = std::span<const uint8_t, N>;

using Hash160 = std::array<uint8_t, 20>;
using Hash256 = std::array<uint8_t, 32>;
using Hash512 = std::array<uint8_t, 64>;

// The bytes of a text, for the hash and cipher functions.
inline ByteView bytes_of(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Overwrites memory in a way the optimiser may not drop.
void secure_wipe(void* data, size_t size);
template <class A>
void secure_wipe(std::basic_string<char, std::char_traits<char>, A>& s) {
  // Wipes the whole allocation (or the space inside the object for a short
  // text), not only the characters in use.
  s.resize(s.capacity());
  secure_wipe(s.data(), s.size());
  s.clear();
}
template <class T, class A>
void secure_wipe(std::vector<T, A>& v) {
  secure_wipe(v.data(), v.capacity() * sizeof(T));
  v.clear();
}

// Allocator that wipes every block before giving it back, so a container of
// secrets leaves nothing behind when it grows, shrinks or is destroyed.
template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() noexcept = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept {
    secure_wipe(p, n * sizeof(T));
    ::operator delete(p);
  }
  template <class U>
  bool operator==(const WipingAllocator<U>&) const noexcept { return true; }
};

// A variable-length secret (plaintexts, derived keys, passphrase bytes).
using SecureBytes = std::vector<uint8_t, WipingAllocator<uint8_t>>;
// Text that may hold a secret (a cookie, a password read from a file).
using SecretText = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

inline SecureBytes secure_copy(ByteView b) { return SecureBytes(b.begin(), b.end()); }

// A fixed-size secret (private keys, shared secrets, seeds). Wiped when
// destroyed; a moved-from value is wiped too.
template <size_t N>
class Secret {
 public:
  Secret() noexcept { bytes_.fill(0); }
  explicit Secret(FixedView<N> src) noexcept { std::copy(src.begin(), src.end(), bytes_.begin()); }
  Secret(const Secret&) noexcept = default;
  Secret& operator=(const Secret&) noexcept = default;
  Secret(Secret&& o) noexcept : bytes_(o.bytes_) { o.wipe(); }
  Secret& operator=(Secret&& o) noexcept {
    if (this != &o) {
      bytes_ = o.bytes_;
      o.wipe();
    }
    return *this;
  }
  ~Secret() { wipe(); }

  // Nothing when the size is not N.
  static std::optional<Secret> from(ByteView src) {
    if (src.size() != N) return std::nullopt;
    return Secret(FixedView<N>(src.data(), N));
  }

  static constexpr size_t size() { return N; }
  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  uint8_t& operator[](size_t i) { return bytes_[i]; }
  const uint8_t& operator[](size_t i) const { return bytes_[i]; }
  FixedView<N> view() const { return FixedView<N>(bytes_); }
  operator FixedView<N>() const { return view(); }
  operator ByteView() const { return ByteView(bytes_); }
  void wipe() noexcept { secure_wipe(bytes_.data(), N); }

 private:
  std::array<uint8_t, N> bytes_;
};

using SecretKey = Secret<32>;

// Fills the buffer from the operating system's secure random source.
void random_fill(std::span<uint8_t> out);
Bytes random_bytes(size_t n);
template <size_t N>
std::array<uint8_t, N> random_array() {
  std::array<uint8_t, N> a;
  random_fill(a);
  return a;
}
template <size_t N>
Secret<N> random_secret() {
  Secret<N> s;
  random_fill(std::span<uint8_t>(s.data(), N));
  return s;
}

// Equal contents, in time that does not depend on where they differ.
// Inputs of different lengths are unequal (the length is not secret).
bool const_time_equal(ByteView a, ByteView b);

}  // namespace qs
