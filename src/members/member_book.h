#pragma once
// The member book ("passes.json"): one record per member card, kept as the
// JSON objects read, in book order. Every change takes member_book_lock,
// reads the book, changes the list and writes it whole; the previous file
// is kept as "passes.json.bak".
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace qs::members {

inline constexpr std::string_view kBookUnreadable = "회원 장부를 읽지 못했습니다.";
inline constexpr std::string_view kNameRequired = "이름이 필요합니다.";
inline constexpr std::string_view kNotRegistered = "등록되지 않은 회원입니다.";
inline constexpr std::string_view kNotMemberText = "회원이 아닌 표입니다.";
inline constexpr std::string_view kMemberRedactedText = "이미 정보가 지워진 회원입니다.";

// A refusal the door pages answer by its code (the error's `code`); the
// owner reads it as "CODE: text". That opening is written only here, and
// refusal_text gives the text without it. `code` names a constant.
Error member_refusal(std::string_view code, std::string_view text, ErrorKind kind = ErrorKind::Failed);
std::string_view refusal_text(const Error& refusal);

struct PassBook {
  std::vector<Json> records;
  bool unreadable = false;  // exists but could not be read: records is empty
};

// The book for reading only: the records as last read, shared and never
// changed (a later write makes a new list), so that searches and lists read
// a large book without copying it.
struct PassView {
  std::shared_ptr<const std::vector<Json>> records;
  bool unreadable = false;
};

// Serialises every read-change-write of the member book. Taken after
// member_groups_lock and before ticket_book_lock, never the other way.
std::mutex& member_book_lock();

PassBook load_passes();
PassView load_passes_view();
// "저장하지 못했습니다: …" with the system's text.
Status save_passes(const std::vector<Json>& records);
// Rewrites "passes.json.bak" with the book as it is now; the system's text
// on failure.
Status refresh_passes_backup(const std::vector<Json>& records);

// The first record whose `asset` is this text, byte for byte.
Json* find_member(std::vector<Json>& records, std::string_view asset);
const Json* find_member(const std::vector<Json>& records, std::string_view asset);

// Replaces the member's record by a new one at the end of the book, keeping
// its visits, memos, groups, consent and first issue time. Only the list in
// memory changes.
Status upsert_member(std::vector<Json>& records, std::string_view asset, std::string_view name,
                     std::string_view phone, std::string_view kind, int64_t expires, int64_t visits_total,
                     std::string_view note, int64_t now, const std::optional<Json>& extra_changes);

// True when the record's `redacted` is the boolean true.
bool is_redacted(const Json& record);
// The text elements of the record's `groups` array (none when redacted).
Json member_group_names(const Json& record);

// a - b, held at the signed 64-bit limits.
int64_t saturating_difference(int64_t a, int64_t b);

// Visits left on a punch pass, never below 0; nothing for other kinds.
std::optional<int64_t> punch_visits_left(const Json& record);

// The indented form the book files share.
std::string passes_file_text(const std::vector<Json>& records);

}  // namespace qs::members
