/*
 * Turns ledger lines into LedgerRow values by two routes that must agree. read_ledger_line first
 * tries CompactLine, which reads a line in one pass without building a Json value; what that
 * refuses goes through json_parse and ledger_row_of. Either way the row's text is the value's
 * compact JSON, which row_value can parse again. A change in how one route reads a member has to
 * be made in the other too.
 */
#include "ledger/ledger_rows.h"

#include <array>
#include <charconv>
#include <cmath>

#include "records/json_members.h"

namespace qs::ledger {

namespace {

// An unknown kind becomes `other`, so the line still counts as a readable row.
RowKind kind_of(std::string_view kind) {
  if (kind == "sale") return RowKind::sale;
  if (kind == "refund") return RowKind::refund;
  if (kind == "unreadable") return RowKind::unreadable;
  return RowKind::other;
}

// RVN sums are whole satoshi; a number past the supply counts as 0.
Amount rvn_of(const std::optional<double>& rvn) {
  if (!rvn) return Amount();
  return amount_from_rvn(*rvn).value_or(Amount());
}

// The lines the ledger appends are compact JSON as json_write writes it.
// Such a line is read here in one pass, member by member, and kept as it
// is: no white space, texts without escapes or control bytes, integers of
// at most 18 digits, fractions exactly as the writer writes their double,
// no repeated key, little nesting. Anything else is refused here and goes
// through json_parse and json_write, which decide for it as for any line.
class CompactLine {
 public:
  // Only pointers are kept, and keys and texts are views into the line, so its bytes must outlive
  // the reader.
  explicit CompactLine(std::string_view line) : p_(line.data()), end_(line.data() + line.size()) {}

  bool read(LedgerRow& row) {
    if (p_ == end_ || *p_ != '{') return false;
    const bool ok = object(1, [&](std::string_view key) { return top_member(key, row); });
    // The object must end exactly at the line's end; trailing bytes, even a space, send the line
    // to the full parser.
    return ok && p_ == end_;
  }

 private:
  // The depth limit bounds the recursion of object, array and skip. The key limit sizes the fixed
  // array used to find repeats: 32 keys pass, a 33rd refuses the line.
  static constexpr int kMaxDepth = 16;
  static constexpr size_t kMaxKeys = 32;

  // A scalar as the member readers see it.
  struct Scalar {
    enum Type : uint8_t { text, integer, floating, boolean, null, container } type = null;
    std::string_view text_value;
    int64_t integer_value = 0;
    double floating_value = 0;
    bool boolean_value = false;

    // Integers and fractions both serve as numbers, so an amount written 5 or 5.0 reads the same;
    // other types give nothing.
    std::optional<double> number() const {
      if (type == integer) return static_cast<double>(integer_value);
      if (type == floating) return floating_value;
      return std::nullopt;
    }
    std::optional<std::string> text_or_none() const {
      if (type != text) return std::nullopt;
      return std::string(text_value);
    }
  };

  bool top_member(std::string_view key, LedgerRow& row) {
    // Handled before the general read, which would pass over the array without keeping its items.
    // Depth counts from the line's object at 1: this array is 2, an item 3, an item's members 4.
    if (key == "items") {
      if (p_ != end_ && *p_ == '[') return items(row.items);
      row.items.clear();
      return skip(2);
    }
    Scalar v;
    // The value is read before the key is compared, so members the row has no use for are still
    // checked and stepped over.
    if (!scalar(v, 2)) return false;
    if (key == "kind") {
      row.kind = v.type == Scalar::text ? kind_of(v.text_value) : RowKind::other;
    } else if (key == "at") {
      // Only an integer is a time; a text or a fraction counts as 0.
      row.at = v.type == Scalar::integer ? v.integer_value : 0;
    } else if (key == "address") {
      row.address = v.text_or_none();
    } else if (key == "currency") {
      row.currency = v.text_or_none();
    } else if (key == "shop") {
      row.shop = v.text_or_none();
    } else if (key == "amount") {
      row.amount = v.number();
    } else if (key == "rvn") {
      row.rvn = rvn_of(v.number());
    } else if (key == "rate_unstable") {
      row.rate_unstable = v.type == Scalar::boolean && v.boolean_value;
    }
    return true;
  }

  bool items(std::vector<RowItem>& out) {
    ++p_;  // '['
    out.clear();
    if (p_ != end_ && *p_ == ']') return ++p_, true;
    for (;;) {
      RowItem item;
      // Kept apart from the item because price and qty may come in either order. They are
      // multiplied once the object has ended: price 3000 and qty 2 give 6000, and a price left out
      // gives 0.
      double price = 0.0;
      if (p_ != end_ && *p_ == '{') {
        if (!object(3, [&](std::string_view key) { return item_member(key, item, price); })) return false;
      } else if (!skip(3)) {
        return false;
      }
      item.amount = price * item.qty;
      out.push_back(std::move(item));
      if (p_ == end_) return false;
      if (*p_ == ']') return ++p_, true;
      if (*p_++ != ',') return false;
    }
  }

  bool item_member(std::string_view key, RowItem& item, double& price) {
    Scalar v;
    if (!scalar(v, 4)) return false;
    if (key == "name") {
      item.name = v.text_or_none();
    } else if (key == "qty") {
      item.qty = v.number().value_or(1.0);
    } else if (key == "price") {
      price = v.number().value_or(0.0);
    }
    return true;
  }

  // At '{': each member's key to on_member, which reads its value.
  template <class OnMember>
  bool object(int depth, OnMember&& on_member) {
    if (depth > kMaxDepth) return false;
    ++p_;
    if (p_ != end_ && *p_ == '}') return ++p_, true;
    std::array<std::string_view, kMaxKeys> keys;
    size_t count = 0;
    for (;;) {
      std::string_view key;
      if (p_ == end_ || *p_ != '"' || !string(key)) return false;
      // A repeated key is folded by the reader; this form has none.
      for (size_t k = 0; k < count; ++k)
        if (keys[k] == key) return false;
      if (count == kMaxKeys) return false;
      keys[count++] = key;
      if (p_ == end_ || *p_++ != ':') return false;
      if (!on_member(key)) return false;
      if (p_ == end_) return false;
      if (*p_ == '}') return ++p_, true;
      if (*p_++ != ',') return false;
    }
  }

  bool array(int depth) {
    if (depth > kMaxDepth) return false;
    ++p_;
    if (p_ != end_ && *p_ == ']') return ++p_, true;
    for (;;) {
      if (!skip(depth + 1)) return false;
      if (p_ == end_) return false;
      if (*p_ == ']') return ++p_, true;
      // After a comma another value must follow: in "[1,]" skip meets ']' where number finds no
      // digit, and the line is refused.
      if (*p_++ != ',') return false;
    }
  }

  bool skip(int depth) {
    Scalar ignored;
    return scalar(ignored, depth);
  }

  // Any value; a container is checked and passed over.
  bool scalar(Scalar& v, int depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '"': v.type = Scalar::text; return string(v.text_value);
      case '{': v.type = Scalar::container; return object(depth, [&](std::string_view) { return skip(depth + 1); });
      case '[': v.type = Scalar::container; return array(depth);
      case 't':
        v.type = Scalar::boolean;
        v.boolean_value = true;
        return literal("true");
      case 'f': v.type = Scalar::boolean; return literal("false");
      case 'n': v.type = Scalar::null; return literal("null");
      // Whatever starts no other value lands here, white space included, and fails for want of a
      // digit.
      default: return number(v);
    }
  }

  bool literal(std::string_view word) {
    // The length is compared first, so a line cut off inside a word is not read past its end.
    if (static_cast<size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  // At '"': the bytes up to the closing quote, none of them one the writer
  // escapes.
  bool string(std::string_view& out) {
    const char* start = ++p_;
    while (p_ != end_) {
      // Unsigned, because bytes of Korean text are negative where char is signed and would pass
      // for control bytes below.
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        out = std::string_view(start, static_cast<size_t>(p_ - start));
        ++p_;
        return true;
      }
      if (c < 0x20 || c == '\\') return false;
      ++p_;
    }
    return false;
  }

  bool number(Scalar& v) {
    const char* start = p_;
    if (p_ != end_ && *p_ == '-') ++p_;
    const char* digits = p_;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    const size_t n = static_cast<size_t>(p_ - digits);
    // No digits, or a leading zero as in "007", is not a JSON number.
    if (n == 0 || (n > 1 && *digits == '0')) return false;
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) return false;
    if (p_ == end_ || *p_ != '.') {
      // "-0" reads as a floating zero, written "-0.0".
      if (n > 18 || (start != digits && n == 1 && *digits == '0')) return false;
      v.type = Scalar::integer;
      // No error check is needed: 18 digits stay below the 64-bit limit of about 9.2 × 10^18.
      std::from_chars(start, p_, v.integer_value);
      return true;
    }
    ++p_;
    const char* fraction = p_;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    if (p_ == fraction || (p_ != end_ && (*p_ == 'e' || *p_ == 'E'))) return false;
    double d = 0;
    const auto [ptr, ec] = std::from_chars(start, p_, d);
    if (ec != std::errc() || ptr != p_ || !std::isfinite(d)) return false;
    // Kept only when the writer would write this double the same way.
    scratch_.clear();
    json_write_to(scratch_, Json(d));
    // "1.50" parses as 1.5, which is written back as "1.5". The texts differ, so the line is
    // refused, and the full route stores the writer's form.
    if (scratch_ != std::string_view(start, static_cast<size_t>(p_ - start))) return false;
    v.type = Scalar::floating;
    v.floating_value = d;
    return true;
  }

  const char* p_;
  const char* const end_;
  std::string scratch_;
};

}  // namespace

// The full route's reading of a value, and the measure for CompactLine: an absent or mistyped
// member must end the same in both, such as a quantity of 1 when none is given.
LedgerRow ledger_row_of(const Json& value) {
  LedgerRow row;
  if (const std::string* kind = member_str(value, "kind")) row.kind = kind_of(*kind);
  row.at = member_int(value, "at");
  if (const std::string* s = member_str(value, "address")) row.address = *s;
  if (const std::string* s = member_str(value, "currency")) row.currency = *s;
  if (const std::string* s = member_str(value, "shop")) row.shop = *s;
  row.amount = member_f64(value, "amount");
  row.rvn = rvn_of(member_f64(value, "rvn"));
  const Json* unstable = json_member(value, "rate_unstable");
  row.rate_unstable = unstable && unstable->is_boolean() && unstable->get<bool>();
  if (const Json* items = json_member(value, "items"); items && items->is_array()) {
    for (const Json& e : *items) {
      RowItem item;
      if (const std::string* name = member_str(e, "name")) item.name = *name;
      item.qty = member_f64(e, "qty").value_or(1.0);
      item.amount = member_float(e, "price") * item.qty;
      row.items.push_back(std::move(item));
    }
  }
  // Written anew from the value, so white space or escapes of the original line don't survive into
  // the row's text.
  row.text = json_write(value);
  return row;
}

// The row must be fresh: CompactLine sets only the members it meets, so values from an earlier
// line would remain.
bool read_ledger_line(std::string_view line, LedgerRow& row, bool copy_text) {
  if (CompactLine(line).read(row)) {
    // An accepted line is already what json_write would give, so it can be stored unchanged. With
    // copy_text false the empty text tells the caller to use its own line.
    if (copy_text) row.text = std::string(line);
    return true;
  }
  auto parsed = json_parse(line);
  if (!parsed) return false;
  // Replaces the whole row, including anything CompactLine had filled in before it refused the
  // line.
  row = ledger_row_of(*parsed);
  return true;
}

std::optional<LedgerRow> read_ledger_line(std::string_view line) {
  LedgerRow row;
  if (!read_ledger_line(line, row)) return std::nullopt;
  return row;
}

// Built through ledger_row_of so that its text is filled as well and row_value works on it.
LedgerRow unreadable_row() { return ledger_row_of(Json{{"kind", "unreadable"}}); }

// Needs a row whose text is filled; one read with copy_text false may have none, and value()
// expects a successful parse.
Json row_value(const LedgerRow& row) { return json_parse(row.text).value(); }

}  // namespace qs::ledger
