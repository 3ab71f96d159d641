#pragma once
// The outcome of a failed check of an AI provider's connection (a passed
// check answers null). Written only.
#include <cstdint>
#include <optional>

#include <string>

#include "base/json_fwd.h"
#include "base/record.h"

namespace qs::ai {

struct ConnectionError {
  enum class Kind : uint8_t { storage, format, setup, timeout, network, rejected, quota, server, http };
  Kind kind = Kind::network;
  std::optional<uint16_t> status;  // exactly for rejected, quota, server and http
};

const char* connection_error_kind_text(ConnectionError::Kind kind);

// The failure that an HTTP answer outside 200..299 stands for.
ConnectionError connection_error_from_status(uint16_t status);

// The answer of a failed check: {"kind":…} or {"kind":…,"status":…};
// status is left out, never null.
struct ConnectionErrorAnswer {
  std::string kind;
  std::optional<int64_t> status;
};
const RecordForm<ConnectionErrorAnswer>& record_form(Tag<ConnectionErrorAnswer>);

ConnectionErrorAnswer connection_error_answer(const ConnectionError& error);

}  // namespace qs::ai
