#pragma once
// The threads of this test process beside a server's own lanes and
// workers, which start as clients come (up to the server's bound): the
// checks that clients start no thread anywhere else.
#include "net/http_server.h"
#include "support/process_threads.h"

namespace qs::test {

inline int threads_beside(const HttpServer& server) {
  const int all = process_threads();
  return all - static_cast<int>(server.threads_for_tests());
}

}  // namespace qs::test
