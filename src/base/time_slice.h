#pragma once

namespace qs {

// Asks for a short time slice on the calling thread (sched_setattr(2)): a
// thread woken for brief work that someone waits on then takes the
// processor as it wakes instead of waiting out the running thread's whole
// slice (milliseconds on a full processor). Nice level and policy stay as
// they are; a kernel without the request keeps the default.
void ask_short_time_slice();

}  // namespace qs
