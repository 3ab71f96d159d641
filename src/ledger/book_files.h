#pragma once
// The till's JSON books in the data folder ("pending.json", "groupbuy.json",
// "sessions.json", "bookings.json"): read whole, written whole through the
// one atomic writer. A book that is missing, or that was read but is not
// JSON (damaged), reads as its empty form; the first write that would
// replace a damaged one moves it aside as "<name>.bad-<unix>" (logged), and
// when that move fails the write is refused so that nothing is lost. A book
// that is there but could not be read (no descriptor free, no permission)
// is neither: it is unreadable, with the system's reason, and no write
// replaces it.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "base/json.h"
#include "base/result.h"

namespace qs::ledger {

struct BookFile {
  Json value;              // null when missing, damaged or unreadable
  bool parsed = false;     // read and parsed (the value may still be null)
  bool damaged = false;    // read, and its bytes are not JSON
  std::string unreadable;  // there but not read: the system's reason
};

BookFile read_book_file(const std::filesystem::path& path);
// The same reading, kept while the file stays as it was: for readers asked
// on every request (the shop's public answer) that only look at the book.
std::shared_ptr<const BookFile> read_book_file_kept(const std::filesystem::path& path);

// Creates the data folder when missing (a failure there surfaces as the
// write's own failure), moves a damaged file aside, then writes the value
// as two-space indented JSON. `temp_name` as for write_file_atomic. The
// caller refuses the write of a book it could not read.
Status write_book_file(const std::filesystem::path& path, const Json& value, bool damaged,
                       std::string_view temp_name = {});

// A book that is one object holding one array ({"bookings": [...]}).
struct BookList {
  std::vector<Json> items;  // empty when missing, damaged, unreadable or without the array
  bool damaged = false;
  std::string unreadable;  // as BookFile's
};
BookList read_book_list(const std::filesystem::path& path, const char* member);
// Fails with the reason, writing nothing, when the list could not be read.
Status write_book_list(const std::filesystem::path& path, const char* member, const BookList& list,
                       std::string_view temp_name = {});

// Appends the bytes at the end of the file, flushed to disk before this
// returns; a missing file is created 0600 and its name made durable too.
// A file whose last line was cut short (a crash) gets a line end first, so
// that the bytes start a line of their own. A failed append leaves the file
// as it was: what it wrote is cut off again (a file it created is removed).
// One append at a time. The failure: the OS error of the step that failed
// (opening, or writing and flushing) and what was left.
struct AppendFailure {
  bool opening = false;
  int error = 0;
  WriteLeft left = WriteLeft::Unchanged;
};
std::optional<AppendFailure> append_durably(const std::filesystem::path& file, std::string_view bytes);
// The failure in the log's words: the system's reason and what was left.
std::string append_failure_text(const AppendFailure& failure);
// Test hook: while set, the appends write through it in place of ::write
// (the same answers: bytes taken, or -1 with errno); null clears it.
using AppendWrite = std::function<ssize_t(int fd, const char* data, size_t size)>;
void set_append_write_for_tests(AppendWrite write);
// Test hook: while set, the appends flush through it in place of
// ::fdatasync (0, or -1 with errno); null clears it.
using AppendFlush = std::function<int(int fd)>;
void set_append_flush_for_tests(AppendFlush flush);

// Clamped a + b for Unix-time arithmetic that must not wrap.
int64_t add_saturating(int64_t a, int64_t b);

}  // namespace qs::ledger
