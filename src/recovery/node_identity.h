#pragma once
// This computer's node identity: a short identifier derived from the
// machine identifier and the user's home folder (so a lost "node.json" comes
// back with the same identifier), and a name the owner gives it. Kept in
// "node.json" in the data home.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::recovery {

namespace fs = std::filesystem;

inline constexpr std::string_view kNodeFile = "node.json";

// The record in "node.json" as it stands (any JSON value; an object is not
// checked or repaired). With no readable JSON there, a new {id, name: ""} is
// built, written as indented JSON and answered; a file that exists but does
// not load is first moved aside as "node.json.bad-<unix>". A failed write is
// ignored: the record is still answered. Never fails.
Json load_or_create_node_json();

// Stores `name` (Unicode white space trimmed at both ends) in the record's
// `name`, which keeps its place (or comes last when missing); a record that
// is not an object is written back unchanged. Answers the record, or
// "저장하지 못했습니다: <system text>" with the file left as it was.
Result<Json> rename_node(std::string_view name);

// The first 12 lower-case hex digits of SHA-256("<machine id>-<home>").
std::string node_id_for(std::string_view machine_id, std::string_view home_text);

// The machine identifier: the first of /etc/machine-id and
// /var/lib/dbus/machine-id that holds one, trimmed; "" when neither does.
std::string machine_identifier();
// The files asked for the machine identifier, in order; empty restores the
// system's two.
void set_machine_id_files_for_tests(std::vector<fs::path> files);

// The shop profile's `name` for a small screen: trimmed, at most its first
// 20 characters (may be empty); nothing when the name is missing or not a
// text.
std::optional<std::string> shop_name_short();

// A time shown with its age: `secs` is (now - at) / 1000 with the fraction
// dropped, 0 when below 1. Both times in milliseconds.
struct AgeStamp {
  std::int64_t at = 0;
  std::uint64_t secs = 0;
};
const RecordForm<AgeStamp>& record_form(Tag<AgeStamp>);

}  // namespace qs::recovery
