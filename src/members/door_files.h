#pragma once
// The door list ("doors.json") and the door log ("door-log.json"). A door
// is a relay on the shop network that holds the lock open for a few
// seconds; its record is kept as read, key order and unknown keys included.
// A relay password is sealed with the device key store's entry key before
// it reaches the file, and opened again only where a relay asks for it.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::members {

inline constexpr std::string_view kNoSuchDoor = "없는 문입니다.";
inline constexpr std::string_view kSealedPasswordPrefix = "sealed:v1:";
inline constexpr std::size_t kDoorLogCap = 2000;

struct DoorList {
  std::vector<Json> doors;  // door views: no password, `protected` and `warn` added
};
const RecordForm<DoorList>& record_form(Tag<DoorList>);

struct DoorLog {
  std::vector<Json> log;  // oldest first
};
const RecordForm<DoorLog>& record_form(Tag<DoorLog>);

// Serialises every read-change-write of both door files. No other lock is
// taken while it is held, and it is never held across a relay request.
std::mutex& door_files_lock();

// The stored records; a missing or damaged file gives none.
std::vector<Json> load_doors();
// Seals every password not sealed yet; "저장하지 못했습니다: …" on failure.
Status save_doors(const std::vector<Json>& doors);
// The first door whose `id` is this text, byte for byte, or kNoSuchDoor.
Result<Json> find_door(std::string_view id);

// What a relay exchange reads of a door, with the readers' defaults.
struct DoorTarget {
  std::string ip;
  bool first_generation = false;  // exactly the integer 1
  uint64_t channel = 0;
  uint64_t seconds = 5;           // capped at 30
  std::string user = "admin";
  std::string password;           // opened; empty when none or not openable
};
DoorTarget door_target(const Json& door);
// The door's `name` text, empty when it has none.
std::string door_name(const Json& door);

// "sealed:v1:" and the Base64 of the key store's entry layout.
Result<std::string> seal_door_password(std::string_view password);
// A sealed text opened, a plain one as it is; empty when a sealed text
// does not open.
std::string open_door_password(std::string_view stored);

// The door as the window shows it: never its password.
Json door_view(const Json& stored);

DoorList door_list();
Result<DoorList> door_remove(std::string_view id);

struct DoorInput {
  std::string id, name, ip;
  uint8_t gen = 0;
  uint32_t channel = 0, seconds = 0;
  std::string user, password;
};
Result<DoorList> door_save(const DoorInput& input);

// Appends one entry, keeping the newest kDoorLogCap; a failure is dropped.
void append_door_log(Json entry);
DoorLog door_log();
// Blanks `name` in every log entry whose `asset` is one of these. Taken
// after member_book_lock by the clean-up.
Status redact_door_log_names(const std::vector<std::string>& assets);

}  // namespace qs::members
