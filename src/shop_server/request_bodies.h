#pragma once
// Bodies that phones and tablets post to the shop server, read before the
// route's handler runs. Every body reads with `qs::read_body<T>`, which keeps
// the member keys and array positions leading to a failing value; the
// handler turns the failure and its path into its answer. Unknown keys are
// skipped with their values; each body may also come as a positional array.
// The readers check kinds only: values are the handlers' business. The
// server's own bodies are here; a topic's routes read bodies of its own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::shop_server {

// ---------------------------------------------------------------- customers

// POST /api/ask and POST /api/owner-ask.
struct AskBody {
  std::string question;
};
const RecordForm<AskBody>& record_form(Tag<AskBody>);

}  // namespace qs::shop_server
