#pragma once
// A marked sample shop for a first-time owner: a roastery profile, four
// member passes and two class sessions, filled into the data folder, counted
// and cleared again by their marks.
#include <cstdint>
#include <string>
#include <vector>

#include "base/record.h"
#include "base/result.h"

namespace qs::map {

inline constexpr std::string_view kSampleShopName = "샘플 로스터리";
inline constexpr std::string_view kSamplePassPrefix = "GYM/M#SAMPLE";
inline constexpr std::string_view kSampleSessionPrefix = "s-sample-";
// Suffix of the copy a forced fill keeps of each data file it may replace.
inline constexpr std::string_view kSampleAsideSuffix = ".덮기전";

struct SampleCounts {
  uint64_t menu = 0;
  uint64_t members = 0;
  uint64_t sessions = 0;
  bool has_real_work = false;
};
const RecordForm<SampleCounts>& record_form(Tag<SampleCounts>);

struct SampleFilled {
  bool filled = true;
  uint64_t menu = 4;
  uint64_t members = 4;
  uint64_t sessions = 2;
  std::string note;
  std::vector<std::string> walk;
};
const RecordForm<SampleFilled>& record_form(Tag<SampleFilled>);

struct SampleRemoved {
  std::string what;
  uint64_t count = 0;
};
const RecordForm<SampleRemoved>& record_form(Tag<SampleRemoved>);

struct SampleCleared {
  std::vector<SampleRemoved> removed;
};
const RecordForm<SampleCleared>& record_form(Tag<SampleCleared>);

// Entries of the list under `key` in the data file `name`; 0 when the file,
// the key or the list is missing or does not read.
uint64_t data_file_list_len(std::string_view name, const char* key);

SampleCounts sample_check();
// Refuses over real work unless forced; a forced fill first keeps a copy of
// each data file it may replace and stops when one cannot be made.
Result<SampleFilled> sample_fill(int64_t now_unix, bool force);
// Removes the marked passes and sessions and the sample profile; nothing
// else.
Result<SampleCleared> sample_clear();

}  // namespace qs::map
