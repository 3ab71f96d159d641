#include "base/time_slice.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace qs {
namespace {

// The scheduler's attributes of a thread; glibc has no wrapper for them.
struct SchedAttr {
  std::uint32_t size = sizeof(SchedAttr);
  std::uint32_t policy = 0;  // SCHED_OTHER
  std::uint64_t flags = 0;
  std::int32_t nice = 0;
  std::uint32_t priority = 0;
  std::uint64_t runtime_ns = 0;
  std::uint64_t deadline_ns = 0;
  std::uint64_t period_ns = 0;
};

}  // namespace

void ask_short_time_slice() {
  SchedAttr attr;
  if (::syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0) return;
  if (attr.policy != 0) return;
  attr.size = sizeof attr;
  attr.flags = 0;
  attr.runtime_ns = 100'000;
  ::syscall(SYS_sched_setattr, 0, &attr, 0);
}

}  // namespace qs
