/*
 * Keeps the refund journal on disk and answers the questions a refund asks before money moves.
 * Reading gives an empty journal only when there is no file; a file that is unreadable, too big or
 * unsound is an error, so earlier refunds are not mistaken for none. The request lookup and the
 * day's sum work on a journal already read, while the amount, address and limit helpers do not
 * touch it.
 */
#include "refunds/refund_journal_file.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <system_error>

#include "base/files.h"
#include "chain/address_views.h"
#include "crypto/secure.h"
#include "home/node_conf_text.h"
#include "home/paths.h"
#include "prices/price_services.h"
#include "shop/shop_profile.h"

namespace qs::refunds {

namespace {

std::uint64_t journal_random_u64() {
  const Bytes b = random_bytes(8);
  std::uint64_t v = 0;
  // The first byte ends up highest; eight shifts fill the 64 bits exactly.
  for (auto byte : b) v = (v << 8) | static_cast<std::uint8_t>(byte);
  return v;
}

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
double round_half_away(double x) { return std::round(x); }

}  // namespace

fs::path refund_journal_path() { return app_home_dir() / std::string(kRefundJournalFileName); }

Result<RefundJournal> read_refund_journal_file(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) {
    // A missing folder on the way counts like a missing file: no refund has been written yet.
    // Other errors, such as a denied permission, must not read as an empty journal.
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return RefundJournal{};
    return fail(std::string(kJournalUnreadableText));
  }
  if (size > kRefundJournalMaxBytes) return fail(std::string(kJournalTooBigText));
  using Read = Result<RefundJournal>;
  // The three handlers take the contents, a file gone since the size was read, and a read error.
  return read_file(path, ReadMost{kRefundJournalMaxBytes})
      .match(
          [](std::string_view bytes) -> Read {
            // The file may have grown between the two looks.
            if (bytes.size() > kRefundJournalMaxBytes) return fail(std::string(kJournalTooBigText));
            auto journal = read_refund_journal(bytes);
            if (!journal) return fail(std::string(kJournalDamagedText));
            // Text that parses can still break the journal's own rules, so it is checked before a
            // caller sees it.
            if (!journal_sound(*journal)) return fail(std::string(kJournalUnverifiedText));
            return journal;
          },
          []() -> Read { return RefundJournal{}; },
          [](std::string) -> Read { return fail(std::string(kJournalUnreadableText)); });
}

std::string refund_journal_temp_name(long pid, std::uint64_t random) {
  // Room for 16 hex digits and the closing zero. Process 412 with random 255 gives
  // ".refund-reservation-412-ff.tmp".
  char hex[17];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(random));
  return ".refund-reservation-" + std::to_string(pid) + "-" + hex + ".tmp";
}

Status write_refund_journal_file(const fs::path& path, const RefundJournal& journal) {
  const fs::path folder = path.parent_path();
  // A bare file name has an empty parent and is refused.
  if (folder.empty() || !path.has_filename()) return fail(std::string(kJournalNoFolderText));
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder)) return fail(std::string(kJournalFolderText));
  std::string text;
  write_refund_journal(journal, text);
  WriteOptions options;
  // The name is chosen here so that the failure branch knows which leftover to remove; process id
  // and random part keep two writers apart.
  options.temp_name = refund_journal_temp_name(static_cast<long>(::getpid()), journal_random_u64());
  auto written = write_file_atomic(path, text, options);
  if (!written) {
    fs::remove(folder / options.temp_name, ec);
    return fail(std::string(kJournalSaveText));
  }
  return {};
}

JournalRequest find_journal_request(const RefundJournal& journal, std::string_view request_id,
                                    std::string_view order_address, std::string_view to, double amount,
                                    std::string_view reason) {
  // The first reservation with this id decides. Its id may be repeated only if it was cancelled
  // and the details match; a stored reservation without a reason matches any reason. With no such
  // id the default answer is returned.
  for (const Reservation& r : journal.reservations) {
    if (r.request_id != request_id) continue;
    JournalRequest out;
    const bool same = r.state == "cancelled" && r.order_address == order_address && r.to == to &&
                      r.amount == amount && (!r.reason || *r.reason == reason);
    if (!same) {
      out.kind = JournalRequest::Kind::refused;
      out.message = std::string(kRequestUsedText);
      return out;
    }
    out.kind = JournalRequest::Kind::cancelled_before_sending;
    out.message = std::string(kCancelledBeforeSendingText);
    out.stored = RefundIntent{r.order_address, r.to, r.amount, r.reason};
    return out;
  }
  return {};
}

std::int64_t refund_day_key(std::int64_t now) {
  // Start of the UTC day: 1,700,000,000 has remainder 80,000 and gives 1,699,920,000. The
  // remainder of a negative time is negative, so -1 is lifted to 86,399 and gives -86,400.
  std::int64_t rem = now % 86400;
  if (rem < 0) rem += 86400;
  return now - rem;
}

double day_units_used(const RefundJournal& journal, std::int64_t day) {
  double used = 0;
  for (const Reservation& r : journal.reservations)
    if (r.day == day && r.state != "cancelled") used += r.usd;
  return used;
}

Result<std::uint64_t> refund_rvn_to_sats(double rvn) {
  // The range is checked before multiplying, so the product stays near 2.1e18 at most and fits the
  // integer cast.
  if (!std::isfinite(rvn) || rvn <= 0 || rvn > 21'000'000'000.0) return fail(std::string(kRefundAmountCheckText));
  // Rounded, not cut off, as the product can land just below a whole number. 1.5 gives
  // 150,000,000; 0.000000004 rounds to 0 and is refused below.
  const double sats = round_half_away(rvn * 100'000'000.0);
  if (sats < 1 || sats > 2.1e18) return fail(std::string(kRefundSatsRangeText));
  return static_cast<std::uint64_t>(sats);
}

bool lower_hex_text(std::string_view text, std::size_t size) {
  // The length must match exactly, and capital letters are refused, so one value has one spelling.
  if (text.size() != size) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool is_p2pkh_address(std::string_view address) {
  auto payload = chain::decode_base58check_address(address);
  // One version byte and a 20-byte hash. The version must be that of the node's network, which
  // refuses script addresses and those of other networks.
  return payload && payload->size() == 21 &&
         static_cast<std::uint8_t>((*payload)[0]) == node_network().p2pkh_version;
}

double nice_limit(double x) {
  // 12,345 becomes 10,000, 3,456 becomes 3,000, 347 becomes 350 and 23 becomes 25. At least one
  // step is kept, so 1 becomes 5 and not 0.
  const double step = x >= 10'000 ? 10'000 : x >= 1'000 ? 1'000 : x >= 100 ? 10 : 5;
  return step * std::max(1.0, round_half_away(x / step));
}

RefundLimits refund_limits_from_rate(std::string_view currency, std::optional<double> usd_rate) {
  RefundLimits out;
  out.currency = std::string(currency);
  // The rate is units of the currency for one US dollar. At 1,350 the limits are 33,750 and
  // 108,000, rounded to 30,000 and 110,000. Without a usable rate only KRW has fixed figures;
  // other currencies keep the defaults of RefundLimits.
  if (usd_rate && std::isfinite(*usd_rate) && *usd_rate > 0) {
    out.once = nice_limit(25 * *usd_rate);
    out.day = nice_limit(80 * *usd_rate);
  } else if (currency == "KRW") {
    out.once = 30'000;
    out.day = 100'000;
  }
  return out;
}

RefundLimits fetch_refund_limits() {
  const std::string code = shop::shop_currency();
  // Dollars need no rate and skip the rounding. For other currencies a failed lookup leaves the
  // rate empty and the fallback decides.
  if (code == "USD") return RefundLimits{25, 80, code};
  std::optional<double> rate;
  if (auto fx = prices::usd_rate(code)) rate = fx->rate;
  return refund_limits_from_rate(code, rate);
}

}  // namespace qs::refunds
