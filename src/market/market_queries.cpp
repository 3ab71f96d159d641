/*
 * Answers read-only questions: it fetches the signed list over HTTP and asks the node for its
 * chain tip and for matching assets. The list's address is one process-wide setting behind a
 * mutex, and a fetch works on a copy of it, so a change counts from the next fetch. The body of
 * the list passes a size check and then utf8_lossy before it reaches the caller. A pattern is
 * checked before the node is asked.
 */
#include "market/market_queries.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "market/market_helpers.h"
#include "net/http_client.h"
#include "node_rpc/node_rpc.h"

#ifndef QS_SIGNED_LIST_URL
#error "QS_SIGNED_LIST_URL (the signed lists' address, may be empty) is a build setting"
#endif

namespace qs::market {

namespace {

struct SignedListSetting {
  std::mutex mu;
  std::string address{QS_SIGNED_LIST_URL};
};
SignedListSetting& signed_list_setting() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<SignedListSetting> s;
  return *s;
}

// The length of the well-formed sequence at `i`, or 0 with `bad` set to the
// length of its longest valid start (at least one byte).
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t& bad) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = b(i);
  bad = 1;
  if (b0 < 0x80) return 1;
  std::size_t need = 0;
  // The second byte has a narrower range after four lead bytes: E0 and F0 would otherwise admit
  // overlong forms, ED surrogates, and F4 code points above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) need = 1;
  else if (b0 >= 0xE0 && b0 <= 0xEF) need = 2, lo = b0 == 0xE0 ? 0xA0 : 0x80, hi = b0 == 0xED ? 0x9F : 0xBF;
  else if (b0 >= 0xF0 && b0 <= 0xF4) need = 3, lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
  else return 0;
  // `bad` grows with each accepted byte: E2 82 41 fails at its third byte with `bad` at 2, so the
  // caller skips two bytes and reads 41 afresh.
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return 0;
    const unsigned char c = b(i + k);
    if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return 0;
    bad = k + 1;
  }
  return need + 1;
}

}  // namespace

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t bad = 1;
    if (const std::size_t n = utf8_sequence(s, i, bad); n > 0) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      i += bad;
    }
  }
  return out;
}

std::string signed_list_address() {
  std::lock_guard lock(signed_list_setting().mu);
  return signed_list_setting().address;
}

void set_signed_list_address(std::string address) {
  std::lock_guard lock(signed_list_setting().mu);
  signed_list_setting().address = std::move(address);
}

BOOST_DESCRIBE_STRUCT(ListFetched, (), (ok, status, text))
const RecordForm<ListFetched>& record_form(Tag<ListFetched>) {
  static const RecordForm<ListFetched> form = described_form<ListFetched>("ListFetched");
  return form;
}

Result<ListFetched> market_http_get(const std::string& url) {
  const std::string allowed = signed_list_address();
  if (allowed.empty() || url != allowed) return fail(std::string(kNotAllowedUrlText));
  HttpRequest request;
  request.url = url;
  request.timeout = std::chrono::seconds(20);
  request.connect_timeout = std::chrono::seconds(20);
  request.max_body = kListMaxBytes;
  // A redirect would lead away from the one allowed address; it comes back as its 3xx status with
  // `ok` false.
  request.follow_redirects = false;
  const HttpResponse answer = http_send(request);
  const bool answered = answer.status > 0;
  // Tested before the failure kind: a 404 whose body broke off is still reported as a 404.
  if (answered && (answer.status < 200 || answer.status > 299)) {
    return ListFetched{false, answer.status, ""};
  }
  switch (answer.failure) {
    case HttpFailure::None: break;
    case HttpFailure::BadRequest: return fail(std::string(kClientNotReadyText));
    case HttpFailure::BodyTooLarge: return fail(std::string(kListTooLargeText));
    case HttpFailure::FailedAfterSend:
      // A 2xx status had arrived, so the list began to come and then broke off; a timeout counts
      // as unreachable instead.
      if (answered && !answer.timed_out) return fail(std::string(kListCutText));
      return fail(std::string(kListUnreachableText));
    default: return fail(std::string(kListUnreachableText));
  }
  // Measured before the repair below, in which one bad byte becomes three, so the text can be
  // longer than kListMaxBytes.
  if (answer.body.size() > kListMaxBytes) return fail(std::string(kListTooLargeText));
  return ListFetched{true, answer.status, utf8_lossy(answer.body)};
}

bool asset_pattern_valid(std::string_view p) {
  if (p.size() < 3 || p.size() > 40 || !p.starts_with("QS.") || !p.ends_with('*')) return false;
  if (std::count(p.begin(), p.end(), '*') != 1) return false;
  // The last character is the star already tested, so the range stops before it; the shortest
  // pattern that passes is "QS.*".
  return std::all_of(p.begin(), p.end() - 1, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
  });
}

Result<ChainTip> market_chain_tip() {
  auto info = node_rpc("getblockchaininfo", Json::array());
  if (!info) return std::move(info).take_error();
  return chain_tip_summary(*info);
}

Result<std::vector<ListedAsset>> market_list_assets(const std::string& pattern) {
  if (!asset_pattern_valid(pattern)) return fail(std::string(kBadPatternText));
  std::vector<Json> pages;
  for (int page = 0; page < kListAssetsPages; ++page) {
    auto answer = node_rpc("listassets", Json::array({pattern, true, kListAssetsPageSize, page * kListAssetsPageSize}));
    if (!answer) return std::move(answer).take_error();
    // A page that is not full ends the loop. With exactly 200 matches a second call is made and
    // comes back empty; after five full pages, 1000 assets, the loop ends anyway.
    const bool full = answer->is_object() && answer->size() >= static_cast<std::size_t>(kListAssetsPageSize);
    pages.push_back(std::move(*answer));
    if (!full) break;
  }
  return asset_rows_from_listassets(pages);
}

}  // namespace qs::market
