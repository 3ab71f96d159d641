#include "payout/payout_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>

#include "base/clock.h"
#include "base/json.h"
#include "base/never_destroyed.h"
#include "base/record_file.h"
#include "base/text.h"
#include "crypto/hash.h"
#include "crypto/secure.h"
#include "crypto/transaction_id.h"
#include "home/paths.h"

namespace qs {

// The one maker of the call path's tickets (a friend of JournalTicket that no
// header declares), called below once the payout is written down.
JournalTicket make_journal_ticket(JournalTicketFor what);
JournalTicket make_journal_ticket(JournalTicketFor what) { return JournalTicket(std::move(what)); }

}  // namespace qs

namespace qs::payout {

namespace {

std::string text_of(std::string_view t) { return std::string(t); }
Error unconfirmed() { return unconfirmed_payout_error(); }

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A whole file descriptor that closes itself.
struct OwnedFd {
  int fd = -1;
  explicit OwnedFd(int f) : fd(f) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
  // Closes now; false when the close reported a failure.
  bool close_now() {
    const int f = fd;
    fd = -1;
    return ::close(f) == 0 || errno == EINTR;
  }
};

bool write_whole(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void flush_folder(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Creates `path` exclusively and writes `data` into it, flushed.
enum class CreateStep { Ok, Exists, CreateFailed, WriteFailed };
CreateStep create_exclusive(const fs::path& path, std::string_view data) {
  OwnedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.fd < 0) return errno == EEXIST ? CreateStep::Exists : CreateStep::CreateFailed;
  if (!write_whole(fd.fd, data) || ::fsync(fd.fd) != 0) return CreateStep::WriteFailed;
  if (!fd.close_now()) return CreateStep::WriteFailed;
  return CreateStep::Ok;
}

bool remove_file(const fs::path& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

// A kind's lane: the kind itself, or for a scope "<kind>.<hex of scope>"
// (a dot is in no kind, so no lane is another kind's).
std::string lane_of(std::string_view kind, std::string_view scope) {
  std::string lane(kind);
  if (!scope.empty()) lane += "." + hex_encode(scope);
  return lane;
}
fs::path pending_path_of(const fs::path& folder, std::string_view kind, std::string_view scope = {}) {
  return folder / (lane_of(kind, scope) + ".pending");
}
fs::path done_path_of(const fs::path& folder, std::string_view kind, std::string_view id) {
  return folder / (std::string(kind) + "-" + std::string(id) + ".done");
}

// A done record that holds this body: its txid.
enum class DoneMatch { Missing, Matches, Differs, Unreadable };
struct DoneRead {
  DoneMatch match = DoneMatch::Missing;
  std::string txid;
};

bool done_record_well_formed(std::string_view content) {
  return content.size() >= 65 && content[64] == '\n' && payout_txid_valid(content.substr(0, 64));
}

DoneRead read_done(const fs::path& done_path, std::string_view body) {
  return read_file(done_path).match(
      [&](std::string_view content) {
        if (content.size() != body.size() + 65 || !done_record_well_formed(content) || content.substr(65) != body)
          return DoneRead{DoneMatch::Differs, {}};
        return DoneRead{DoneMatch::Matches, std::string(content.substr(0, 64))};
      },
      [] { return DoneRead{}; },
      [](std::string) {
        return DoneRead{DoneMatch::Unreadable, {}};
      });
}

// The txid a done record holds; nothing when the record is missing or not
// well formed, and `why` when it is there but could not be read.
std::optional<std::string> done_txid(const fs::path& path, std::string& why) {
  using Txid = std::optional<std::string>;
  return read_file(path).match(
      [](std::string_view content) { return done_record_well_formed(content) ? Txid(content.substr(0, 64)) : Txid(); },
      [] { return Txid(); },
      [&](std::string error) {
        why = std::move(error);
        return Txid();
      });
}

// The node reads an address without white space at its ends; so does the
// wallet's record of the payment.
std::string_view ascii_trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\n\v\f\r");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\n\v\f\r") - first + 1);
}

std::optional<Amount> body_amount(const Json& v) {
  return v.is_number() ? amount_from_rvn(v.get<double>()) : std::nullopt;
}
std::string body_text(const Json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

// The outputs of a body the program wrote; none when any part is missing.
std::vector<PayoutOutput> body_outputs(std::string_view kind, const std::string& body) {
  std::vector<PayoutOutput> out;
  auto add = [&out](const std::string& address, std::string asset, std::optional<Amount> amount) {
    if (!amount || ascii_trimmed(address).empty()) return false;
    out.push_back({std::string(ascii_trimmed(address)), std::move(asset), *amount});
    return true;
  };
  auto fail_all = [&out] {
    out.clear();
    return out;
  };
  if (kind == kWalletLinkKind && body.starts_with("link|")) {
    // "link|<link id>|<to>|<sats>|<fingerprint>"
    std::vector<std::string_view> parts;
    std::string_view rest(body);
    for (auto bar = rest.find('|'); bar != std::string_view::npos; bar = rest.find('|')) {
      parts.push_back(rest.substr(0, bar));
      rest.remove_prefix(bar + 1);
    }
    parts.push_back(rest);
    if (parts.size() != 5 || parts[3].empty() || parts[3].size() > 18) return fail_all();
    std::int64_t sats = 0;
    for (char c : parts[3]) {
      if (c < '0' || c > '9') return fail_all();
      sats = sats * 10 + (c - '0');
    }
    if (sats > Amount::kMaxSats || !add(std::string(parts[2]), "", Amount::from_sats(sats))) return fail_all();
    return out;
  }
  auto parsed = json_parse(body);
  if (!parsed) return out;
  const Json& b = *parsed;
  bool ok = false;
  if (b.is_array() && b.size() >= 3 && b[0] == "rvn") {
    ok = add(body_text(b[1]), "", body_amount(b[2]));
  } else if (b.is_array() && b.size() >= 4 && b[0] == "asset") {
    ok = add(body_text(b[3]), body_text(b[1]), body_amount(b[2])) && !out.front().asset.empty();
  } else if (b.is_array() && b.size() == 2 && b[0] == "many" && b[1].is_array() && !b[1].empty()) {
    ok = true;
    for (const Json& pair : b[1])
      ok = ok && pair.is_array() && pair.size() == 2 && add(body_text(pair[0]), "", body_amount(pair[1]));
  } else if (kind == kSaleKind && b.is_array() && b.size() == 7) {
    ok = add(body_text(b[6]), body_text(b[4]), body_amount(b[5])) && !out.front().asset.empty();
  } else if (b.is_object() && b.contains("owed") && b.contains("address")) {
    ok = add(body_text(b["address"]), "", body_amount(b["owed"]));
  }
  if (!ok) return fail_all();
  return out;
}

// A body of a call that keeps a wallet comment: "sendtoaddress" (["rvn", ...]
// without a paying address, the owed fee) or "sendmany" (["many", ...]).
bool sent_with_wallet_comment(const Json& b) {
  if (b.is_array() && b.size() >= 3 && b[0] == "rvn") return b.size() < 5 || !b[4].is_string();
  if (b.is_array() && b.size() == 2 && b[0] == "many") return true;
  return b.is_object() && b.contains("owed") && b.contains("address");
}

// What a body the program wrote says is paid.
void read_payout_body(PendingPayout& p) {
  auto parsed = json_parse(p.body);
  if (parsed) {
    const Json& b = *parsed;
    if (b.is_array() && b.size() >= 3 && b[0] == "rvn") {
      p.address = body_text(b[1]);
      p.amount = body_amount(b[2]);
    } else if (b.is_array() && b.size() >= 4 && b[0] == "asset") {
      p.asset = body_text(b[1]);
      p.amount = body_amount(b[2]);
      p.address = body_text(b[3]);
    } else if (b.is_object() && b.contains("owed") && b.contains("address")) {
      p.address = body_text(b["address"]);
      p.amount = body_amount(b["owed"]);
    } else if (b.is_array() && (b.size() == 5 || b.size() == 6) && b[0] == "mint") {
      p.asset = body_text(b[2]);
      p.amount = body_amount(b[3]);
      p.address = body_text(b[4]);
    }
  }
  if (parsed && p.kind == kRewardKind && parsed->is_array() && parsed->size() == 7 && (*parsed)[0] == "reward") {
    const Json& b = *parsed;
    p.distribution = Json::array({b[1], b[2], b[3], b[4], b[5]});
    p.asset = body_text(b[3]) == "RVN" ? std::string() : body_text(b[3]);
    p.amount = body_amount(b[4]);
  }
  if (parsed && parsed->is_array() && parsed->size() >= 5 && (*parsed)[0] == "rvn")
    p.change_address = std::string(ascii_trimmed(body_text((*parsed)[4])));
  if (parsed && sent_with_wallet_comment(*parsed)) p.wallet_comment = p.id;
  p.outputs = body_outputs(p.kind, p.body);
  // The other forms name their first output.
  if (p.address.empty() && !p.outputs.empty()) {
    p.address = p.outputs.front().address;
    p.asset = p.outputs.front().asset;
    p.amount = p.outputs.front().amount;
  }
  // A signed transaction is found by its txid alone: the wallet may list
  // its change as sent too (an address of its address book), and another
  // payment of the same outputs is not this one. A linked phone's body
  // without its txid (an earlier program's) has nothing that is its own: it
  // waits for the owner.
  if (!p.signed_txid.empty() || (p.kind == kWalletLinkKind && p.body.starts_with("link|"))) {
    p.outputs.clear();
    p.wallet_comment.clear();
    p.change_address.clear();
  }
  std::sort(p.outputs.begin(), p.outputs.end());
}

std::int64_t modified_unix(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_mtime);
}

std::string two_digits(std::int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// "YYYY-MM-DD HH:MM" in the computer's time zone.
std::string local_minute_text(std::int64_t unix_seconds) {
  const std::int64_t offset = local_offset_minutes(unix_seconds);
  std::int64_t in_day = (unix_seconds + offset * 60) % 86400;
  if (in_day < 0) in_day += 86400;
  return date_text(unix_seconds, offset) + " " + two_digits(in_day / 3600) + ":" + two_digits(in_day / 60 % 60);
}

std::string kind_label(std::string_view kind) {
  if (kind == kSendKind) return "보내기";
  if (kind == kDevfeeKind) return "개발비";
  if (kind == kRefundKind) return "환불";
  if (kind == kOrderKind) return "가게 결제";
  if (kind == kRewardKind) return "배당";
  if (kind == kMintKind) return "발행";
  if (kind == kSaleKind) return "판매 발송";
  if (kind == kWalletLinkKind) return "연결된 폰 보내기";
  if (kind == kPurchaseKind) return "마켓 구매";
  if (kind == kSwapKind) return "교환";
  if (kind == kSignedKind) return "서명된 거래";
  // The kinds of the features above the journal, by their names.
  if (kind == "sweep") return "매출 이동";
  if (kind == kStaffRefundKind) return "직원 환불";
  if (kind == "delivery") return "자동 발송";
  if (kind == "owner-token") return "소유권 토큰 이동";
  return std::string(kind);
}

// Whole satoshis of an amount's size, for comparing amounts the node and
// the body each wrote as a decimal (the node writes a payment out of the
// wallet as negative).
std::int64_t magnitude_sats(Amount amount) { return amount.is_negative() ? (-amount).sats() : amount.sats(); }

const Json* member_of(const Json& o, std::string_view key) {
  if (!o.is_object()) return nullptr;
  auto it = o.find(key);
  return it == o.end() ? nullptr : &*it;
}
std::string text_member(const Json& o, std::string_view key) {
  const Json* v = member_of(o, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}
std::int64_t int_member(const Json& o, std::string_view key, std::int64_t otherwise) {
  const Json* v = member_of(o, key);
  return v && v->is_number_integer() ? v->get<std::int64_t>() : otherwise;
}

// The txids already given to payouts, of any kind: a transaction one record
// holds pays no other. A record or the folder that could not be read makes
// the set unknown (a failure with the system's reason), never short.
Result<std::unordered_set<std::string>> recorded_txids(const fs::path& folder) {
  std::unordered_set<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.ends_with(".done")) continue;
    std::string why;
    if (const auto txid = done_txid(it->path(), why)) out.insert(*txid);
    if (!why.empty()) return fail("지급 기록을 읽지 못했습니다: " + name + ": " + why);
  }
  if (ec && ec != std::errc::no_such_file_or_directory)
    return fail("지급 기록을 읽지 못했습니다: " + os_error_text(ec.value()));
  return out;
}

// One wallet transaction as the listings show what it sent.
struct SentTx {
  std::int64_t time = 0;
  std::int64_t confirmations = 0;
  bool abandoned = false;
  bool unreadable = false;  // an entry of it the search cannot weigh
  std::string comment;      // the wallet's comment on it
  std::vector<PayoutOutput> outputs;
};

// Adds a listing's "send" entries to their transactions.
void gather_sent(const Json& entries, const char* address_key, bool assets, std::map<std::string, SentTx>& into) {
  if (!entries.is_array()) return;
  for (const Json& e : entries) {
    if (text_member(e, "category") != "send") continue;
    const std::string txid = text_member(e, "txid");
    if (!payout_txid_valid(txid)) continue;
    SentTx& tx = into[txid];
    tx.time = int_member(e, "time", 0);
    tx.confirmations = int_member(e, "confirmations", 0);
    tx.comment = text_member(e, "comment");
    if (const Json* abandoned = member_of(e, "abandoned");
        abandoned && abandoned->is_boolean() && abandoned->get<bool>())
      tx.abandoned = true;
    const Json* amount = member_of(e, "amount");
    const std::optional<Amount> sent =
        amount && amount->is_number() ? amount_from_rvn(amount->get<double>()) : std::nullopt;
    const std::string asset = assets ? text_member(e, "asset_name") : std::string();
    if (!sent || (assets && asset.empty())) {
      tx.unreadable = true;
      continue;
    }
    tx.outputs.push_back(
        {std::string(ascii_trimmed(text_member(e, address_key))), asset, Amount::from_sats(magnitude_sats(*sent))});
  }
}

// The transactions that pay exactly what the marker says, in its window,
// that the node took and no record holds.
std::vector<std::string> matching_txids(const PendingPayout& pending, std::map<std::string, SentTx>& sent,
                                        const std::unordered_set<std::string>& taken,
                                        const std::unordered_set<std::string>& mempool) {
  std::vector<std::string> out;
  for (auto& [txid, tx] : sent) {
    if (tx.abandoned || taken.count(txid) != 0) continue;
    if (tx.confirmations < 0 || (tx.confirmations == 0 && mempool.count(txid) == 0)) continue;
    // The payout's id as the wallet's comment: only the call that carried
    // it made this payment, whatever else pays the same.
    if (!pending.wallet_comment.empty()) {
      if (tx.comment == pending.wallet_comment) out.push_back(txid);
      continue;
    }
    if (tx.unreadable) continue;
    if (tx.time < pending.since - kPayoutClockSlackSeconds || tx.time > pending.since + kPayoutLateSeconds) continue;
    if (!pending.change_address.empty())
      std::erase_if(tx.outputs,
                    [&](const PayoutOutput& o) { return o.asset.empty() && o.address == pending.change_address; });
    std::sort(tx.outputs.begin(), tx.outputs.end());
    if (tx.outputs == pending.outputs) out.push_back(txid);
  }
  return out;
}

// The payment in the node's wallet, none when it is not there, or the node's
// failure. Two candidates are no answer: the payout waits.
Result<std::optional<std::string>> find_pending_payment(const fs::path& folder, const PendingPayout& pending) {
  if (!pending.signed_txid.empty()) {
    auto has = node_has_transaction(pending.signed_txid);
    if (!has) return std::move(has).take_error();
    return *has ? std::optional<std::string>(pending.signed_txid) : std::optional<std::string>();
  }
  if (!pending.distribution.is_null()) {
    auto status = node_rpc("getdistributestatus", pending.distribution);
    if (!status) return std::move(status).take_error();
    // "Distribution not found" (or the index-off text): the node made none.
    if (!status->is_object()) return std::optional<std::string>();
    std::string key = distribution_key(pending.body);
    auto recorded = recorded_txids(folder);
    if (!recorded) return std::move(recorded).take_error();
    if (recorded->count(key) != 0) return std::optional<std::string>();
    return std::optional<std::string>(std::move(key));
  }
  if (const PayoutMatcher matcher = payout_matcher(pending.kind)) {
    auto candidates = matcher(pending);
    if (!candidates) return std::move(candidates).take_error();
    auto claimed = recorded_txids(folder);
    if (!claimed) return std::move(claimed).take_error();
    std::erase_if(*candidates, [&](const std::string& t) { return claimed->count(t) != 0; });
    std::sort(candidates->begin(), candidates->end());
    candidates->erase(std::unique(candidates->begin(), candidates->end()), candidates->end());
    if (candidates->size() > 1) return unconfirmed_payout_error(pending);
    if (candidates->empty()) return std::optional<std::string>();
    return std::optional<std::string>(std::move(candidates->front()));
  }
  if (pending.outputs.empty()) return std::optional<std::string>();
  auto taken = recorded_txids(folder);
  if (!taken) return std::move(taken).take_error();
  auto mempool = node_mempool_txids();
  if (!mempool) return std::move(mempool).take_error();
  const bool assets = std::any_of(pending.outputs.begin(), pending.outputs.end(),
                                  [](const PayoutOutput& o) { return !o.asset.empty(); });
  std::map<std::string, SentTx> sent;
  if (assets) {
    auto since = node_rpc("listsinceblock", Json::array());
    if (!since) return std::move(since).take_error();
    if (const Json* list = member_of(*since, "asset_transactions")) gather_sent(*list, "destination", true, sent);
  } else {
    // Newest first, a page at a time, until the pages reach back past the
    // marker; one transaction's entries may lie on two pages.
    constexpr int kPage = 100;
    for (int skip = 0; skip < 100 * kPage; skip += kPage) {
      auto page = node_rpc("listtransactions", Json::array({"*", kPage, skip, true}));
      if (!page) return std::move(page).take_error();
      if (!page->is_array()) break;
      gather_sent(*page, "address", false, sent);
      std::int64_t oldest = INT64_MAX;
      for (const Json& e : *page) oldest = std::min(oldest, int_member(e, "time", 0));
      if (static_cast<int>(page->size()) < kPage || oldest < pending.since - kPayoutClockSlackSeconds) break;
    }
  }
  const std::vector<std::string> found = matching_txids(pending, sent, *taken, *mempool);
  if (found.size() > 1) return unconfirmed_payout_error(pending);
  if (found.empty()) return std::optional<std::string>();
  return std::optional<std::string>(found.front());
}

// The process-wide own-spend set.
struct OwnSpends {
  std::mutex mu;
  std::unordered_set<std::string> txids;
};
OwnSpends& own_spends() {
  static NeverDestroyed<OwnSpends> set;
  return *set;
}

}  // namespace

bool payout_name_valid(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  for (char c : name) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool payout_scope_valid(std::string_view scope) {
  if (scope.size() > kPayoutScopeMax) return false;
  return std::all_of(scope.begin(), scope.end(), [](char c) { return c > ' ' && c <= '~'; });
}

bool payout_txid_valid(std::string_view txid) {
  if (txid.size() != 64) return false;
  for (char c : txid)
    if (!is_hex_digit(c)) return false;
  return true;
}

std::string fresh_payout_id(std::string_view prefix) {
  return std::string(prefix) + "-" + hex_encode(random_bytes(16));
}

fs::path payout_folder() { return app_home_dir() / "payouts"; }

Result<PayoutGuardHold> payout_guard_acquire(const fs::path& folder, std::string_view kind) {
  // The guard file stays for good: only the kernel lock on it decides, so a
  // holder that died frees it without anyone deleting a file another opened.
  auto lock = FileLock::try_lock(folder / (std::string(kind) + ".guard"));
  if (!lock) return unconfirmed();
  return PayoutGuardHold(std::move(*lock));
}

Result<PayoutBegin> payout_journal_begin(const fs::path& folder, std::string_view kind, std::string_view id,
                                         std::string_view body, std::string_view scope, std::string_view signed_txid) {
  if (!payout_name_valid(kind) || !payout_name_valid(id) || !payout_scope_valid(scope) ||
      (!signed_txid.empty() && !payout_txid_valid(signed_txid)))
    return fail(text_of(kBadPayoutIdText));
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) return fail(text_of(kPayoutFolderText));
  auto guard = payout_guard_acquire(folder, lane_of(kind, scope));
  if (!guard) return std::move(guard).take_error();

  const fs::path done = done_path_of(folder, kind, id);
  const fs::path pending = pending_path_of(folder, kind, scope);
  DoneRead first = read_done(done, body);
  if (first.match == DoneMatch::Matches) return PayoutBegin{std::nullopt, std::move(first.txid)};
  if (first.match == DoneMatch::Differs) return fail(text_of(kOtherContentText));
  // A record that cannot be read may be this payout made: refused, and no
  // marker holds the kind for a payout never sent.
  if (first.match == DoneMatch::Unreadable) return unconfirmed();

  std::string marker(id);
  if (!signed_txid.empty()) marker.append(" ").append(signed_txid);
  marker += '\n';
  marker += body;
  switch (create_exclusive(pending, marker)) {
    case CreateStep::Ok:
      break;
    case CreateStep::Exists:
      if (auto other = payout_pending(folder, kind, scope); other && *other) return unconfirmed_payout_error(**other);
      return unconfirmed();
    case CreateStep::CreateFailed:
      return unconfirmed();
    case CreateStep::WriteFailed:
      return fail(text_of(kMarkerSaveText));
  }
  flush_folder(folder);

  // A finish of this very payout may have landed since the first look.
  DoneRead again = read_done(done, body);
  switch (again.match) {
    case DoneMatch::Missing:
      return PayoutBegin{PayoutGuard{pending, done, std::string(body)}, {}};
    case DoneMatch::Matches:
      if (!remove_file(pending)) return unconfirmed();
      return PayoutBegin{std::nullopt, std::move(again.txid)};
    case DoneMatch::Differs:
      return fail(text_of(kOtherContentText));
    case DoneMatch::Unreadable:
      break;
  }
  return unconfirmed();
}

Status payout_write_done(const PayoutGuard& guard, std::string_view txid) {
  if (!payout_txid_valid(txid)) return unconfirmed();
  std::string record(txid);
  record += '\n';
  record += guard.body;
  return write_record_file(guard.done_path, record);
}

Status payout_journal_finish(PayoutGuard&& guard, std::string_view txid) {
  Status written = payout_write_done(guard, txid);
  if (!written) return written;
  if (!remove_file(guard.pending_path)) return unconfirmed();
  return {};
}

Status payout_journal_abort(PayoutGuard&& guard) {
  if (!remove_file(guard.pending_path)) return unconfirmed();
  return {};
}

Status payout_journal_ack(const fs::path& folder, std::string_view kind, std::string_view id, std::string_view scope) {
  if (!payout_name_valid(kind) || !payout_name_valid(id) || !payout_scope_valid(scope))
    return fail(ErrorKind::BadInput, text_of(kPayoutIdErrorText));
  auto guard = payout_guard_acquire(folder, lane_of(kind, scope));
  if (!guard) return std::move(guard).take_error();
  const std::optional<std::string> done =
      read_file(done_path_of(folder, kind, id))
          .match([](std::string bytes) { return std::optional(std::move(bytes)); },
                 [] { return std::optional<std::string>(); }, [](std::string) { return std::optional<std::string>(); });
  if (!done || !done_record_well_formed(*done)) return unconfirmed();
  std::string expected(id);
  expected += '\n';
  expected.append(*done, 65);
  // A signed transaction's marker names the txid its done record holds.
  std::string expected_signed(id);
  expected_signed.append(" ").append(*done, 0, 64).append(*done, 64);
  const fs::path pending = pending_path_of(folder, kind, scope);
  enum class Marker { Ours, Missing, Other };
  const Marker marker = read_file(pending).match(
      [&](const std::string& bytes) {
        return bytes == expected || bytes == expected_signed ? Marker::Ours : Marker::Other;
      },
      [] { return Marker::Missing; }, [](std::string) { return Marker::Other; });
  if (marker == Marker::Missing) return {};
  if (marker != Marker::Ours) return unconfirmed();
  if (!remove_file(pending)) return unconfirmed();
  flush_folder(folder);
  return {};
}

Status payout_send_ack(std::string_view request_id) {
  return payout_journal_ack(payout_folder(), kSendKind, request_id);
}

Result<std::optional<std::string>> payout_done_lookup(const fs::path& folder, std::string_view kind,
                                                      std::string_view id, std::string_view body) {
  if (!payout_name_valid(kind) || !payout_name_valid(id)) return fail(ErrorKind::BadInput, text_of(kPayoutIdErrorText));
  DoneRead done = read_done(done_path_of(folder, kind, id), body);
  switch (done.match) {
    case DoneMatch::Missing:
      return std::optional<std::string>();
    case DoneMatch::Matches:
      return std::optional<std::string>(std::move(done.txid));
    case DoneMatch::Differs:
      return fail(ErrorKind::Conflict, text_of(kOtherContentLookupText));
    case DoneMatch::Unreadable:
      break;
  }
  return unconfirmed();
}

Result<std::optional<PendingPayout>> payout_pending(const fs::path& folder, std::string_view kind,
                                                    std::string_view scope) {
  if (!payout_scope_valid(scope)) return fail(ErrorKind::BadInput, text_of(kPayoutIdErrorText));
  const fs::path path = pending_path_of(folder, kind, scope);
  using Marker = Result<std::optional<std::string>>;
  Marker read = read_file(path).match([](std::string bytes) -> Marker { return std::optional(std::move(bytes)); },
                                      []() -> Marker { return std::optional<std::string>(); },
                                      [](std::string) -> Marker { return unconfirmed(); });
  if (!read) return std::move(read).take_error();
  if (!*read) return std::optional<PendingPayout>();
  const std::string& marker = **read;
  PendingPayout p;
  p.kind = std::string(kind);
  p.scope = std::string(scope);
  const auto line = marker.find('\n');
  p.id = marker.substr(0, line);
  if (line != std::string::npos) p.body = marker.substr(line + 1);
  if (const auto space = p.id.find(' '); space != std::string::npos) {
    p.signed_txid = p.id.substr(space + 1);
    p.id.erase(space);
    // A txid that is none cannot be asked for: the payout waits.
    if (!payout_txid_valid(p.signed_txid)) p.id.clear();
  }
  p.since = modified_unix(path);
  read_payout_body(p);
  return std::optional<PendingPayout>(std::move(p));
}

std::string pending_payout_text(const PendingPayout& pending) {
  std::string what = kind_label(pending.kind);
  if (!pending.address.empty()) what += " · " + std::string(ascii_trimmed(pending.address));
  if (pending.amount)
    what += " · " + json_write(amount_json(*pending.amount)) + " " + (pending.asset.empty() ? "RVN" : pending.asset);
  what += " · " + local_minute_text(pending.since);
  return std::string(kUnconfirmedPayoutText) + " (미확인 지급: " + what + ")";
}

Error unconfirmed_payout_error() { return fail(ErrorKind::PayoutUnconfirmed, text_of(kUnconfirmedPayoutText)); }

Error unconfirmed_payout_error(const PendingPayout& pending) {
  return fail(ErrorKind::PayoutUnconfirmed, pending_payout_text(pending));
}

Result<PayoutSettled> payout_settle_pending(const fs::path& folder, std::string_view kind,
                                            const PayoutSettleHooks& hooks, std::string_view scope) {
  if (!payout_name_valid(kind) || !payout_scope_valid(scope))
    return fail(ErrorKind::BadInput, text_of(kPayoutIdErrorText));
  const PayoutSettleHooks own = payout_settle_hooks(kind);
  const PayoutFoundHook& on_found = hooks.found ? hooks.found : own.found;
  const PayoutGivenUpHook& on_given_up = hooks.given_up ? hooks.given_up : own.given_up;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return PayoutSettled{};
  auto guard = payout_guard_acquire(folder, lane_of(kind, scope));
  if (!guard) return std::move(guard).take_error();
  auto read = payout_pending(folder, kind, scope);
  if (!read) return std::move(read).take_error();
  if (!*read) return PayoutSettled{};
  PayoutSettled out;
  out.pending = std::move(**read);
  const PendingPayout& p = *out.pending;
  const fs::path marker = pending_path_of(folder, kind, scope);
  auto free_kind = [&]() -> Status {
    if (!remove_file(marker)) return unconfirmed();
    flush_folder(folder);
    return {};
  };

  // Recorded already, only never acknowledged.
  if (payout_name_valid(p.id)) {
    DoneRead done = read_done(done_path_of(folder, kind, p.id), p.body);
    if (done.match == DoneMatch::Matches) {
      if (Status freed = free_kind(); !freed) return std::move(freed).take_error();
      out.outcome = PayoutSettled::Outcome::paid;
      out.txid = std::move(done.txid);
      return out;
    }
  }
  auto waiting = [&] {
    out.outcome = PayoutSettled::Outcome::waiting;
    return out;
  };
  if (!payout_name_valid(p.id)) return waiting();
  auto found = find_pending_payment(folder, p);
  if (!found) return waiting();
  if (*found) {
    if (on_found)
      if (Status kept = on_found(p, **found); !kept) return std::move(kept).take_error();
    PayoutGuard entry{marker, done_path_of(folder, kind, p.id), p.body};
    if (Status finished = payout_journal_finish(std::move(entry), **found); !finished)
      return std::move(finished).take_error();
    flush_folder(folder);
    out.outcome = PayoutSettled::Outcome::paid;
    out.txid = std::move(**found);
    return out;
  }
  // A body this program did not write cannot be looked for: it waits.
  if (p.outputs.empty() && p.distribution.is_null() && p.signed_txid.empty() && !payout_matcher(kind)) return waiting();
  if (now_unix() < p.since + kPayoutSettleSeconds) return waiting();
  if (on_given_up)
    if (Status kept = on_given_up(p); !kept) return std::move(kept).take_error();
  if (Status freed = free_kind(); !freed) return std::move(freed).take_error();
  out.outcome = PayoutSettled::Outcome::aborted;
  return out;
}

const RecordForm<SendSettled>& record_form(Tag<SendSettled>) {
  using S = SendSettled;
  static const RecordForm<S> form{"SendSettled",
                                  {{"settled", &S::settled},
                                   {"kind", &S::kind},
                                   {"id", &S::id},
                                   {"asset", &S::asset},
                                   {"address", &S::address},
                                   {"amount", &S::amount},
                                   {"since", &S::since},
                                   {"txid", &S::txid, omit_absent},
                                   {"txids", &S::txids, omit_absent},
                                   {"say", &S::say}}};
  return form;
}

namespace {

struct FoundHooks {
  std::mutex mu;
  std::map<std::string, PayoutSettleHooks, std::less<>> hooks;
  std::map<std::string, PayoutMatcher, std::less<>> matchers;
  DistributionTeller teller;
};
FoundHooks& found_hooks() {
  static NeverDestroyed<FoundHooks> hooks;
  return *hooks;
}

}  // namespace

namespace {

// One kind's entry of a table of hooks, under the tables' lock.
template <class Hook>
void set_kind_hook(std::map<std::string, Hook, std::less<>> FoundHooks::*table, std::string_view kind, Hook hook) {
  FoundHooks& h = found_hooks();
  std::lock_guard lock(h.mu);
  (h.*table)[std::string(kind)] = std::move(hook);
}
template <class Hook>
Hook kind_hook(std::map<std::string, Hook, std::less<>> FoundHooks::*table, std::string_view kind) {
  FoundHooks& h = found_hooks();
  std::lock_guard lock(h.mu);
  auto it = (h.*table).find(kind);
  return it == (h.*table).end() ? Hook() : it->second;
}

}  // namespace

void set_payout_matcher(std::string_view kind, PayoutMatcher matcher) {
  set_kind_hook(&FoundHooks::matchers, kind, std::move(matcher));
}

PayoutMatcher payout_matcher(std::string_view kind) { return kind_hook(&FoundHooks::matchers, kind); }

void set_payout_settle_hooks(std::string_view kind, PayoutSettleHooks hooks) {
  set_kind_hook(&FoundHooks::hooks, kind, std::move(hooks));
}

PayoutSettleHooks payout_settle_hooks(std::string_view kind) { return kind_hook(&FoundHooks::hooks, kind); }

void set_distribution_teller(DistributionTeller teller) {
  FoundHooks& h = found_hooks();
  std::lock_guard lock(h.mu);
  h.teller = std::move(teller);
}

namespace {

DistributionTeller distribution_teller() {
  FoundHooks& h = found_hooks();
  std::lock_guard lock(h.mu);
  return h.teller;
}

}  // namespace

Result<std::optional<SendSettled>> payout_send_ack_or_settle(std::string_view id, std::string_view kind,
                                                             std::string_view scope) {
  const fs::path folder = payout_folder();
  Status acked = payout_journal_ack(folder, kind, id, scope);
  if (acked) return std::optional<SendSettled>();
  if (acked.error_kind() == ErrorKind::BadInput) return std::move(acked).take_error();
  auto settled = payout_settle_pending(folder, kind, {}, scope);
  if (!settled) return std::move(settled).take_error();
  using Outcome = PayoutSettled::Outcome;
  if (settled->outcome == Outcome::none) {
    // No marker: with no done record of the id either, nothing of it went
    // out (the node refused it, or it was never begun).
    return read_file(done_path_of(folder, kind, id))
        .match([&](std::string) { return std::move(acked).take_error(); },
               [] { return fail(ErrorKind::NotFound, std::string(kNothingPendingText)); },
               [&](std::string) { return std::move(acked).take_error(); });
  }
  if (settled->outcome == Outcome::waiting) return unconfirmed_payout_error(*settled->pending);
  const PendingPayout& p = *settled->pending;
  SendSettled o{.settled = settled->outcome == Outcome::paid ? "paid" : "aborted",
                .kind = p.kind,
                .id = p.id,
                .asset = p.asset.empty() ? std::nullopt : std::optional<std::string>(p.asset),
                .address = p.address,
                .amount = p.amount,
                .since = p.since};
  if (settled->outcome == Outcome::paid && !p.distribution.is_null()) {
    // The node's record says only that it was made, never that it paid.
    const DistributionTeller tell = distribution_teller();
    DistributionTold told = tell ? tell(p) : DistributionTold{.say = std::string(kDistributionFoundText)};
    using Told = DistributionTold::Outcome;
    o.settled = told.outcome == Told::paid      ? "paid"
                : told.outcome == Told::waiting ? "waiting"
                : told.outcome == Told::unsure  ? "unsure"
                                                : "unpaid";
    o.txids = std::move(told.txids);
    o.say = std::move(told.say);
  } else if (settled->outcome == Outcome::paid) {
    note_own_spend_txid(settled->txid);
    o.txid = settled->txid;
    o.say = std::string(kPendingFoundText) + settled->txid;
  } else {
    o.say = std::string(kPendingAbortedText);
  }
  return std::optional<SendSettled>(std::move(o));
}

bool node_refused_outright(const NodeAnswer& failed) {
  // Only the node's own refusal (its error object, or the credentials
  // turned down) proves nothing was paid, every other failure kind may hide
  // a payment; and
  // one refused before it left never reached the node at all.
  return !failed.ok() && (failed.refused || failed.never_left);
}

Result<std::string> payout_once(const PayoutCall& call, bool* again) {
  auto begun = payout_journal_begin(call.folder, call.kind, call.id, call.body, call.scope);
  if (!begun) return std::move(begun).take_error();
  if (again) *again = begun->already_paid();
  if (begun->already_paid()) return std::move(begun->paid_txid);
  PayoutGuard guard = std::move(*begun->fresh);

  // A send that keeps a wallet comment carries the payout id as it, by which
  // a lost answer is settled: its ticket lets no other comment through.
  auto parsed = json_parse(call.body);
  const bool commented = parsed && sent_with_wallet_comment(*parsed) && wallet_comment_index(call.method);
  const JournalTicket ticket =
      make_journal_ticket({.method = call.method, .comment = commented ? call.id : std::string()});
  NodeAnswer answer = node_rpc_request(ticket, call.method, call.params);
  if (!answer.ok()) {
    if (node_refused_outright(answer)) {
      // Nothing was committed: free the kind. A marker that will not go
      // away blocks the kind like any other unsettled payout.
      Status aborted = payout_journal_abort(std::move(guard));
      if (!aborted) return std::move(aborted).take_error();
    }
    return Error{answer.kind(), std::move(answer.error)};
  }
  if (call.refused_by)
    if (std::optional<Error> refused = call.refused_by(*answer.result)) {
      Status aborted = payout_journal_abort(std::move(guard));
      if (!aborted) return std::move(aborted).take_error();
      return std::move(*refused);
    }
  auto txid = call.txid_of(*answer.result);
  if (!txid) return std::move(txid).take_error();
  if (call.before_record)
    if (Status kept = call.before_record(*txid); !kept) return std::move(kept).take_error();
  Status recorded = call.record == PayoutRecord::Finish ? payout_journal_finish(std::move(guard), *txid)
                                                        : payout_write_done(guard, *txid);
  if (!recorded) return std::move(recorded).take_error();
  note_own_spend_txid(*txid);
  return std::move(*txid);
}

namespace {

// ravend's codes: -5 for a transaction it does not have ("No such mempool
// or blockchain transaction", "Invalid or non-wallet transaction id",
// "Transaction not in mempool"),
// -32601 for "gettransaction" on a node without a wallet, -27 for a
// broadcast of a transaction already in its chain.
constexpr std::int64_t kNodeCodeNoSuchTransaction = -5;
constexpr std::int64_t kNodeCodeNoMethod = -32601;
constexpr std::int64_t kNodeCodeAlreadyInChain = -27;
// "Missing inputs": also what ravend answers for a transaction of its chain
// once every output of it is spent (it calls one "already in block chain"
// only while an output is unspent).
constexpr std::int64_t kNodeCodeMissingInputs = -25;

bool says_not_there(const NodeAnswer& a, bool wallet) {
  return a.refused && a.code && (*a.code == kNodeCodeNoSuchTransaction || (wallet && *a.code == kNodeCodeNoMethod));
}

bool says_it_has_it(const NodeAnswer& a) {
  return a.refused && ((a.code && *a.code == kNodeCodeAlreadyInChain) || node_says(a.error, NodeSaying::AlreadyKnown));
}

}  // namespace

Result<bool> node_has_transaction(const std::string& txid, const NodeAsk& ask) {
  const NodeAsk& call = ask ? ask : NodeAsk([](std::string_view m, const Json& p) { return node_rpc_request(m, p); });
  NodeAnswer raw = call("getrawtransaction", Json::array({txid}));
  if (raw.ok()) return true;
  if (!says_not_there(raw, false)) return Error{raw.kind(), std::move(raw.error)};
  // Without the transaction index a confirmed transaction whose outputs are
  // all spent is found only in the wallet. The wallet keeps every
  // transaction it saw, whatever became of it: only a block (confirmations
  // 1 or more) or the mempool is a payment. Below 0 a mined transaction
  // spent its coins; 0 out of the mempool is one abandoned or dropped.
  NodeAnswer wallet = call("gettransaction", Json::array({txid}));
  if (!wallet.ok()) {
    if (!says_not_there(wallet, true)) return Error{wallet.kind(), std::move(wallet.error)};
    return false;
  }
  const std::int64_t confirmations = int_member(*wallet.result, "confirmations", INT64_MIN);
  if (confirmations == INT64_MIN) return unconfirmed();
  if (confirmations != 0) return confirmations > 0;
  NodeAnswer pooled = call("getmempoolentry", Json::array({txid}));
  if (pooled.ok()) return true;
  if (!says_not_there(pooled, false)) return Error{pooled.kind(), std::move(pooled.error)};
  return false;
}

Result<std::string> payout_broadcast_once(const SignedCall& call, bool* again) {
  const std::optional<std::string> txid = transaction_id(call.hex);
  if (!txid) return fail(ErrorKind::BadInput, text_of(kSignedUnreadableText));
  auto begun = payout_journal_begin(call.folder, call.kind, call.id, call.body, call.scope, *txid);
  if (!begun) return std::move(begun).take_error();
  if (again) *again = begun->already_paid();
  if (begun->already_paid()) return std::move(begun->paid_txid);
  PayoutGuard guard = std::move(*begun->fresh);
  auto sent_out = [&]() -> Result<std::string> {
    Status recorded = payout_journal_finish(std::move(guard), *txid);
    if (!recorded) return sent_unknown_error(recorded.message());
    note_own_spend_txid(*txid);
    return *txid;
  };
  auto unsent = [&](Error why) -> Error {
    if (Status aborted = payout_journal_abort(std::move(guard)); !aborted) return sent_unknown_error(aborted.message());
    return why;
  };
  if (call.before_send)
    if (Status ready = call.before_send(); !ready) return unsent(std::move(ready).take_error());

  const JournalTicket ticket = make_journal_ticket({.method = "sendrawtransaction", .txid = *txid});
  NodeAnswer answer = call.broadcast ? call.broadcast(ticket, call.hex) : node_broadcast_signed(ticket, call.hex);
  if (answer.ok()) {
    // The node answers the id of the bytes; another is no answer of ours.
    if (answer.result->is_string() && answer.result->get_ref<const std::string&>() == *txid) return sent_out();
    return sent_unknown_error(text_of(kSignedOtherTxidText));
  }
  if (says_it_has_it(answer)) return sent_out();
  if (node_refused_outright(answer)) {
    // The node's own refusal may be of this very transaction, mined a while
    // ago: it is looked for by its txid before it counts as not sent.
    if (answer.refused && answer.code) {
      Result<bool> has = node_has_transaction(*txid, call.ask);
      if (has && *has) return sent_out();
      if (!has && *answer.code == kNodeCodeMissingInputs) return sent_unknown_error(answer.error);
    }
    return unsent(call.refusal ? call.refusal(answer) : Error{answer.kind(), std::move(answer.error)});
  }
  // The answer is lost: the node may have taken it already.
  if (Result<bool> has = node_has_transaction(*txid, call.ask); has && *has) return sent_out();
  if (answer.outcome_unknown) return Error{ErrorKind::SentUnknown, std::move(answer.error)};
  return sent_unknown_error(answer.error);
}

namespace {

// Whether a record of the folder holds the txid: a done record's, or the
// one a signed transaction's marker names. A record or folder that is there
// but could not be read may hold it: that fails.
Result<bool> journal_holds_txid(const fs::path& folder, std::string_view txid) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    return fail("지급 기록을 읽지 못했습니다: " + os_error_text(ec.value()));
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const bool done = name.ends_with(".done");
    if (!done && !name.ends_with(".pending")) continue;
    // Transactions signed elsewhere are no payout of the desk's.
    if (name.starts_with(std::string(kSignedKind) + "-") || name.starts_with(std::string(kSignedKind) + ".")) continue;
    Result<bool> holds =
        read_file(it->path())
            .match(
                [&](std::string_view content) -> Result<bool> {
                  if (done) return done_record_well_formed(content) && to_lower_ascii(content.substr(0, 64)) == txid;
                  const std::string_view head = content.substr(0, content.find('\n'));
                  const auto space = head.find(' ');
                  return space != std::string_view::npos && head.substr(space + 1) == txid;
                },
                []() -> Result<bool> { return false; },
                [&](std::string why) -> Result<bool> {
                  return fail("지급 기록을 읽지 못했습니다: " + name + ": " + why);
                });
    if (!holds || *holds) return holds;
  }
  if (ec && ec != std::errc::no_such_file_or_directory)
    return fail("지급 기록을 읽지 못했습니다: " + os_error_text(ec.value()));
  return false;
}

}  // namespace

NodeAnswer broadcast_phone_signed(std::string_view hex, const SignedBroadcast& broadcast) {
  const std::optional<std::string> txid = transaction_id(hex);
  NodeAnswer refused;
  refused.outside_journal = true;
  refused.never_left = true;
  if (!txid) {
    refused.error = text_of(kSignedUnreadableText);
    return refused;
  }
  const Result<bool> desk = journal_holds_txid(payout_folder(), *txid);
  if (!desk || *desk) {
    refused.error = desk ? text_of(kDeskSignedText) : desk.message();
    return refused;
  }
  const JournalTicket ticket = make_journal_ticket({.method = "sendrawtransaction", .txid = *txid});
  return broadcast ? broadcast(ticket, hex) : node_broadcast_signed(ticket, hex);
}

Result<std::string> payout_broadcast_signed_elsewhere(SignedCall call) {
  const std::optional<std::string> txid = transaction_id(call.hex);
  if (!txid) return fail(ErrorKind::BadInput, text_of(kSignedUnreadableText));
  call.kind = std::string(kSignedKind);
  call.id = "tx-" + *txid;
  call.body = json_write(Json::array({"signed", *txid}));
  call.scope = *txid;
  auto earlier = payout_settle_pending(call.folder, call.kind, {}, call.scope);
  if (earlier && earlier->outcome == PayoutSettled::Outcome::paid) return std::move(earlier->txid);
  if (earlier && earlier->outcome == PayoutSettled::Outcome::waiting)
    return unconfirmed_payout_error(*earlier->pending);
  return payout_broadcast_once(call);
}

Result<std::vector<PayoutDoneId>> payout_done_ids(const fs::path& folder, std::string_view kind,
                                                  std::string_view id_prefix) {
  std::vector<PayoutDoneId> out;
  const std::string head = std::string(kind) + "-" + std::string(id_prefix);
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(head) || !name.ends_with(".done")) continue;
    const std::string id = name.substr(kind.size() + 1, name.size() - kind.size() - 1 - 5);
    if (!payout_name_valid(id)) continue;
    std::string why;
    if (const auto txid = done_txid(it->path(), why)) out.push_back({id, *txid});
    if (!why.empty()) return fail("지급 기록을 읽지 못했습니다: " + name + ": " + why);
  }
  if (ec && ec != std::errc::no_such_file_or_directory)
    return fail("지급 기록을 읽지 못했습니다: " + os_error_text(ec.value()));
  std::sort(out.begin(), out.end(), [](const PayoutDoneId& a, const PayoutDoneId& b) { return a.id < b.id; });
  return out;
}

Status payout_record_carried_by(const fs::path& folder, std::string_view kind, std::string_view id,
                                std::string_view body, const std::vector<std::string>& txids) {
  for (const std::string& txid : txids) {
    const std::string by = std::string(id) + "-by-" + to_lower_ascii(txid);
    if (!payout_txid_valid(txid) || !payout_name_valid(kind) || !payout_name_valid(by))
      return fail(ErrorKind::BadInput, std::string(kBadPayoutIdText));
    if (Status written =
            write_record_file(done_path_of(folder, kind, by), to_lower_ascii(txid) + "\n" + std::string(body));
        !written)
      return written;
  }
  return {};
}

Result<std::unordered_set<std::string>> payout_recorded_txids(const fs::path& folder) { return recorded_txids(folder); }

std::unordered_set<std::string> refund_payout_txids(const fs::path& folder) {
  std::unordered_set<std::string> out;
  for (std::string_view kind : {kRefundKind, kStaffRefundKind})
    if (auto ids = payout_done_ids(folder, kind, ""))
      for (PayoutDoneId& done : *ids)
        if (payout_txid_valid(done.txid)) out.insert(std::move(done.txid));
  return out;
}

std::string distribution_key(std::string_view body) {
  const Hash256 h = sha256(ByteView(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
  return hex_encode(std::string_view(reinterpret_cast<const char*>(h.data()), h.size()));
}

void note_own_spend_txid(std::string_view txid) {
  if (txid.empty()) return;
  OwnSpends& set = own_spends();
  std::lock_guard lock(set.mu);
  set.txids.emplace(txid);
}

std::unordered_set<std::string> own_spend_txids() {
  OwnSpends& set = own_spends();
  std::lock_guard lock(set.mu);
  return set.txids;
}

Result<std::unordered_set<std::string>> node_mempool_txids() {
  auto reply = node_rpc("getrawmempool", Json::array());
  if (!reply) return std::move(reply).take_error();
  std::unordered_set<std::string> out;
  if (reply->is_array())
    for (const Json& t : *reply)
      if (t.is_string()) out.insert(t.get<std::string>());
  return out;
}

}  // namespace qs::payout
