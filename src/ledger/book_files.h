#pragma once
// The till's JSON books in the data folder ("pending.json", "groupbuy.json",
// "sessions.json", "bookings.json"): read whole, written whole through the
// one atomic writer. A book that exists but cannot be read or parsed reads
// as its empty form; the first write that would replace it moves it aside
// as "<name>.bad-<unix>" (logged), and when that move fails the write is
// refused so that nothing is lost.
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace qs::ledger {

struct BookFile {
  Json value;            // null when missing or damaged
  bool parsed = false;   // read and parsed (the value may still be null)
  bool damaged = false;  // exists but could not be read or parsed
};

BookFile read_book_file(const std::filesystem::path& path);
// The same reading, kept while the file stays as it was: for readers asked
// on every request (the shop's public answer) that only look at the book.
std::shared_ptr<const BookFile> read_book_file_kept(const std::filesystem::path& path);

// Creates the data folder when missing (a failure there surfaces as the
// write's own failure), moves a damaged file aside, then writes the value
// as two-space indented JSON. `temp_name` as for write_file_atomic.
Status write_book_file(const std::filesystem::path& path, const Json& value, bool damaged,
                       std::string_view temp_name = {});

// A book that is one object holding one array ({"bookings": [...]}).
struct BookList {
  std::vector<Json> items;  // empty when missing, damaged or without the array
  bool damaged = false;
};
BookList read_book_list(const std::filesystem::path& path, const char* member);
Status write_book_list(const std::filesystem::path& path, const char* member, const BookList& list,
                       std::string_view temp_name = {});

// Appends the bytes at the end of the file, flushed to disk before this
// returns; a missing file is created 0600 and its name made durable too.
// The OS error of the step that failed: opening, or writing and flushing.
struct AppendFailure {
  bool opening = false;
  int error = 0;
};
std::optional<AppendFailure> append_durably(const std::filesystem::path& file, std::string_view bytes);

// Clamped a + b for Unix-time arithmetic that must not wrap.
int64_t add_saturating(int64_t a, int64_t b);

}  // namespace qs::ledger
