#pragma once
// JSON records kept in files. A missing file reads as the caller's empty
// value; a file that exists but cannot be read or parsed is a failure, so
// that no write started from the empty record ever replaces it.
#include "base/files.h"
#include "base/json.h"

namespace qs {

enum class JsonFileKind { Ok, Missing, Unreadable, Damaged };

struct JsonFileRead {
  JsonFileKind kind = JsonFileKind::Missing;
  Json value;         // when Ok
  std::string error;  // Unreadable: the system's text; Damaged: the reader's
  bool ok() const { return kind == JsonFileKind::Ok; }
  bool missing() const { return kind == JsonFileKind::Missing; }
};

// Each read with the most of the file's kind (base/files.h).
JsonFileRead read_json_file(const fs::path& path, ReadMost most);

// Missing: `empty`. Unreadable or damaged: the failure text, for the caller
// to turn into its own message (kUnreadableNotSaved where it has none).
Result<Json> load_json_file(const fs::path& path, ReadMost most, Json empty);

enum class JsonStyle { Compact, Pretty };

// The value through the program's writer and the one atomic file writer.
Status save_json_file(const fs::path& path, const Json& value, const WriteOptions& options = {},
                      JsonStyle style = JsonStyle::Compact);

}  // namespace qs
