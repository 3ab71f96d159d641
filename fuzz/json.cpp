// The JSON reader on any bytes: it never crashes, and what it accepts the
// writer writes, in both forms, as text that reads back as the same value
// and writes again to the same text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qs::Result<qs::Json> parsed = qs::json_parse(text);
  if (!parsed) return 0;
  const std::string compact = qs::json_write(*parsed);
  const std::string pretty = qs::json_write_pretty(*parsed);
  for (const std::string* written : {&compact, &pretty}) {
    qs::Result<qs::Json> again = qs::json_parse(*written);
    qs::fuzz::check(again && *again == *parsed, "written JSON reads back as the value");
    qs::fuzz::check(qs::json_write(*again) == compact && qs::json_write_pretty(*again) == pretty,
                    "written JSON writes again to the same text");
  }
  return 0;
}
