#include "ipfs/cid_tried.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "base/never_destroyed.h"

namespace qs::ipfs {

namespace {

constexpr std::size_t kTriedCap = 5000;
constexpr std::int64_t kTriedSeconds = 21'600;

struct TriedMemory {
  std::mutex mu;
  std::unordered_map<std::string, std::chrono::steady_clock::time_point> at;
  std::function<std::chrono::steady_clock::time_point()> now;
};

TriedMemory& tried() {
  static NeverDestroyed<TriedMemory> m;
  return *m;
}

std::chrono::steady_clock::time_point tried_now(const TriedMemory& m) {
  return m.now ? m.now() : std::chrono::steady_clock::now();
}

}  // namespace

void mark_cid_tried(const std::string& cid) {
  TriedMemory& m = tried();
  std::lock_guard lock(m.mu);
  if (m.at.size() > kTriedCap) m.at.clear();
  m.at[cid] = tried_now(m);
}

bool cid_tried_recently(const std::string& cid) {
  TriedMemory& m = tried();
  std::lock_guard lock(m.mu);
  const auto it = m.at.find(cid);
  if (it == m.at.end()) return false;
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(tried_now(m) - it->second).count();
  return age < kTriedSeconds;
}

void forget_cid_tried(const std::string& cid) {
  TriedMemory& m = tried();
  std::lock_guard lock(m.mu);
  m.at.erase(cid);
}

void set_tried_clock_for_tests(std::function<std::chrono::steady_clock::time_point()> now) {
  TriedMemory& m = tried();
  std::lock_guard lock(m.mu);
  m.now = std::move(now);
}

void clear_tried_cids_for_tests() {
  TriedMemory& m = tried();
  std::lock_guard lock(m.mu);
  m.at.clear();
}

std::size_t tried_cids_for_tests() {
  TriedMemory& m = tried();
  std::lock_guard lock(m.mu);
  return m.at.size();
}

}  // namespace qs::ipfs
