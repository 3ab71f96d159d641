#pragma once
// Reading a photographed paper roster into a table the owner checks before
// any certificate is issued: the photo and a fixed prompt go to one
// provider, and the reply is rebuilt from scratch into clean rows. Blocking:
// run it on the blocking pool.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::ai {

inline constexpr std::size_t kRosterRowsMax = 500;
inline constexpr std::size_t kRosterFieldChars = 120;
inline constexpr std::size_t kRosterWhyChars = 200;
inline constexpr std::size_t kRosterPhotoBytes = 6'291'456;
inline constexpr std::uint32_t kRosterTokens = 4000;
inline constexpr std::size_t kRosterExcerptChars = 600;
inline constexpr std::string_view kRosterInstruction = "이 명단을 표로 옮겨 주세요.";
inline constexpr std::string_view kRosterUnreadText =
    "AI가 명단을 표로 옮기지 못했습니다. 명단이 길면 반씩 나눠 찍어 다시 눌러 보세요.";

struct RosterRow {
  std::string recipient;
  std::string course;
  std::string grade;
  std::string date;
  std::string number;
  std::string note;
};
const RecordForm<RosterRow>& record_form(Tag<RosterRow>);

struct RosterTable {
  std::vector<RosterRow> rows;
  std::vector<std::uint64_t> unsure;  // indexes into rows, ascending, no repeats
  std::string why;
};
const RecordForm<RosterTable>& record_form(Tag<RosterTable>);

// A text as one clean line of at most `limit` characters: a JSON text as it
// is, a number as its JSON text, anything else (or nothing) empty.
std::string clean_value_text(const Json* value, std::size_t limit);

// The table rebuilt from a parsed reply; nothing without a `rows` array.
std::optional<RosterTable> roster_table_from_json(const Json& reply);

// The OpenAI-compatible user content: the instruction, then the picture.
Json roster_openai_content(std::string_view data_url);
// The failure of an unreadable reply: the text, two line feeds and the
// reply's first characters, the key hidden.
std::string roster_failure_text(std::string_view reply, std::string_view key);

// Task "cert_roster_photo" only; `image` a PNG or JPEG data URL.
Result<RosterTable> ai_read_image_task(std::string_view provider, std::string_view task, std::string_view image);

}  // namespace qs::ai
