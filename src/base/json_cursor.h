#pragma once
// The JSON text reader underneath json_parse and the record frame.
//
// A cursor over one whole text. Every routine returns false on a fault and
// leaves the fault (its text ending with " at line L column C", and, when
// path keeping is on, the path to the failing value) in the cursor; the
// first fault wins. Positions follow one rule: the column counts the bytes
// of the line up to where reading stopped, so a fault found while looking at
// a byte counts that byte, and a fault found after a token counts the token.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"

namespace qs {

// One step of the path from the top of a document down to a value: a member
// name, or an array position counted from 0.
struct PathStep {
  std::string key;
  size_t index = 0;
  bool is_index = false;

  static PathStep member(std::string_view k) { return PathStep{std::string(k), 0, false}; }
  static PathStep position(size_t i) { return PathStep{{}, i, true}; }
  bool operator==(const PathStep&) const = default;
};

// Faults of the JSON text itself (syntax) versus well-formed JSON that does
// not fit what was asked for (data).
enum class FaultKind : uint8_t { syntax, data };

struct ReadFault {
  FaultKind kind = FaultKind::syntax;
  std::string message;
  std::vector<PathStep> path;
};

// A number as the reader classifies it: non-negative integers unsigned,
// negative integers signed, everything else floating.
struct JsonNumber {
  enum Kind : uint8_t { unsigned_int, signed_int, floating } kind = unsigned_int;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0;
};

// "integer `5`", "floating point `5.0`", ...: what a failure text says was found.
std::string describe_number(const JsonNumber& n);
std::string describe_float(double d);
std::string describe_string(std::string_view s);

class JsonCursor {
 public:
  // path: when given, kept up to date while reading and copied into a fault.
  explicit JsonCursor(std::string_view text, std::vector<PathStep>* path = nullptr)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), path_(path) {}

  JsonCursor(const JsonCursor&) = delete;
  JsonCursor& operator=(const JsonCursor&) = delete;

  // Skips white space; the next byte (not consumed) or -1 at the end.
  int peek_ws() {
    while (p_ < end_) {
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
        ++p_;
        continue;
      }
      return c;
    }
    return -1;
  }
  void bump() { ++p_; }

  // Whole values.
  bool parse_value(Json& out);  // any JSON value into the shared value
  bool skip_value();            // a complete value, checked and dropped
  // After the opening quote: the decoded text.
  bool parse_string_body(std::string& out);
  // At '-' or a digit.
  bool parse_number(JsonNumber& n);
  // The rest of true/false/null after its first letter.
  bool ident(const char* rest);

  // Typed reads of one value (white space before it skipped); a value of
  // another kind fails with "invalid type: {found}, expected {expected}".
  bool read_text(std::string& out);
  bool read_bool(bool& out);
  bool read_unsigned(uint64_t max, const char* expected, uint64_t& out);
  bool read_signed(int64_t min, int64_t max, const char* expected, int64_t& out);
  bool read_f64(double& out, const char* expected = "f64");
  // True (and consumed) when the next value is null; false otherwise or on a fault.
  bool take_null();

  // Fails with "invalid type: {what is here}, expected {expected}", reading
  // the offending scalar first so that the position follows it.
  bool invalid_type_here(std::string_view expected);

  // Containers. open() is called at '[' or '{' (after peek_ws) and checks
  // the nesting depth; close() undoes the depth count.
  bool open();
  void close() { ++depth_left_; }
  // Next member of an object: 1 with the decoded key, 0 at the closing
  // brace (not consumed), -1 on a fault. first starts true.
  int next_key(bool& first, std::string& key);
  bool colon();
  // Next element of an array: 1 when one follows, 0 at ']' (not consumed), -1.
  int next_element(bool& first);
  bool end_object();
  bool end_array();
  // A data fault raised once a container's reader gave up at its end (a
  // missing field, a short array): the closing bracket counts.
  bool fail_at_close(std::string message);
  // A data fault raised right after a member's key (duplicate or unknown
  // field): the white space after the key counts.
  bool fail_after_key(std::string message);
  // Only white space may follow the value.
  bool finish();

  // Faults.
  bool fail_eof_value();                       // nothing left where a value belongs
  bool fail_syntax_here(const char* message);  // at the current position
  bool fail_syntax_next(const char* message);  // counting the byte looked at
  bool fail_data(std::string message);         // at the current position
  bool failed() const { return failed_; }
  const ReadFault& fault() const { return fault_; }
  ReadFault take_fault() { return std::move(fault_); }

  // Path keeping.
  bool tracking() const { return path_ != nullptr; }
  void push_key(std::string_view key) {
    if (path_) path_->push_back(PathStep::member(key));
  }
  void push_index(size_t i) {
    if (path_) path_->push_back(PathStep::position(i));
  }
  void pop() {
    if (path_) path_->pop_back();
  }

 private:
  bool fail_at(const char* at, FaultKind kind, std::string message);
  bool parse_array(Json& out);
  bool parse_object(Json& out);
  bool number_here(const char* expected, JsonNumber& n);
  bool parse_long_number(const char* start, bool negative, uint64_t sig, bool too_long, JsonNumber& n);
  bool skip_string();
  bool skip_number();
  bool read_escape(std::string& out);
  bool hex4(uint16_t& out);

  const char* begin_;
  const char* p_;
  const char* end_;
  std::vector<PathStep>* path_;
  int depth_left_ = 128;
  bool failed_ = false;
  ReadFault fault_;
  std::string key_;           // scratch for object keys
  std::string text_scratch_;  // texts with escapes, decoded
  // Members and elements of the containers being built, gathered here so
  // that each container is allocated once at its final size.
  std::vector<std::pair<std::string, Json>> member_stack_;
  std::vector<Json> item_stack_;
};

}  // namespace qs
