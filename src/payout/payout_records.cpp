/*
 * Turns the payout journal's files into values: which payout a lane has pending, what its body
 * says is paid, and which txids the done records hold. A marker goes from payout_pending through
 * read_payout_body to body_outputs, and the fields they fill decide how the settle looks for the
 * payment: by txid, distribution, wallet comment or sorted outputs. All state is on disk and
 * nothing is cached. No lock is taken here, so code that acts on a marker holds the lane's guard
 * around the read, as payout_settle_pending does.
 */
#include "payout/payout_records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/record_file.h"
#include "base/text.h"
#include "crypto/hash.h"
#include "crypto/secure.h"
#include "home/paths.h"
#include "payout/payout_files.h"

namespace qs::payout {

std::string text_of(std::string_view t) { return std::string(t); }
Error unconfirmed() { return unconfirmed_payout_error(); }

// Makes a removed or new name in the folder durable: on POSIX systems a directory entry is
// separate from the file's data, and fsync on the directory pushes it out. It is best effort, so a
// folder that cannot be opened is passed over without an error.
void flush_folder(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// An absent file counts as removed, so an interrupted removal can be repeated.
bool remove_file(const fs::path& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

// The scope is hex encoded because it may hold characters such as '/' that would change the path.
// A valid kind has no dot, so a scoped lane cannot take the name of another kind's own lane: kind
// "mint" with scope "AB" gives "mint.4142".
std::string lane_of(std::string_view kind, std::string_view scope) {
  std::string lane(kind);
  if (!scope.empty()) lane += "." + hex_encode(scope);
  return lane;
}
fs::path pending_path_of(const fs::path& folder, std::string_view kind, std::string_view scope) {
  return folder / (lane_of(kind, scope) + ".pending");
}
fs::path done_path_of(const fs::path& folder, std::string_view kind, std::string_view id) {
  return folder / (std::string(kind) + "-" + std::string(id) + ".done");
}

// The size is tested before content[64] is read. 64 digits and the newline make 65 bytes, so a
// record with an empty body still passes.
bool done_record_well_formed(std::string_view content) {
  return content.size() >= 65 && content[64] == '\n' && payout_txid_valid(content.substr(0, 64));
}

DoneRead read_done(const fs::path& done_path, std::string_view body) {
  return read_file(done_path, kSettingsMost)
      .match(
          [&](std::string_view content) {
            // The sizes must agree exactly: for a body of 10 bytes the record has to be 75 bytes
            // long. The same id with any other body is Differs, after which the settle still
            // searches for the payment.
            if (content.size() != body.size() + 65 || !done_record_well_formed(content) || content.substr(65) != body)
              return DoneRead{DoneMatch::Differs, {}};
            return DoneRead{DoneMatch::Matches, std::string(content.substr(0, 64))};
          },
          [] { return DoneRead{}; },
          [](std::string) {
            // Kept apart from a missing record, because the settle must wait when the record may
            // hold this very payout.
            return DoneRead{DoneMatch::Unreadable, {}};
          });
}

namespace {

// The txid a done record holds; nothing when the record is missing or not
// well formed, and `why` when it is there but could not be read.
std::optional<std::string> done_txid(const fs::path& path, std::string& why) {
  using Txid = std::optional<std::string>;
  // A missing record and a malformed one both give no txid and leave `why` alone. Only a failed
  // read fills it, which is how the callers tell "holds none" from "not known".
  return read_file(path, kSettingsMost)
      .match(
          [](std::string_view content) {
            return done_record_well_formed(content) ? Txid(content.substr(0, 64)) : Txid();
          },
          [] { return Txid(); },
          [&](std::string error) {
            why = std::move(error);
            return Txid();
          });
}

}  // namespace

// The result points into the caller's bytes, so a trimmed temporary has to be copied into a string
// within the same expression. For "  ab " the first kept index is 2 and the last is 3, which gives
// a length of 2.
std::string_view ascii_trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\n\v\f\r");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\n\v\f\r") - first + 1);
}

const Json* member_of(const Json& o, std::string_view key) {
  if (!o.is_object()) return nullptr;
  auto it = o.find(key);
  return it == o.end() ? nullptr : &*it;
}
// A missing key, a value that is no object and a member of another type all give the empty string,
// so callers only have to test for empty.
std::string text_member(const Json& o, std::string_view key) {
  const Json* v = member_of(o, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}
std::int64_t int_member(const Json& o, std::string_view key, std::int64_t otherwise) {
  const Json* v = member_of(o, key);
  return v && v->is_number_integer() ? v->get<std::int64_t>() : otherwise;
}

bool sent_with_wallet_comment(const Json& b) {
  // A string in fifth place is the paying address, and such a send keeps no comment; ["rvn", to,
  // amount, comment] has four elements and does. The answer matters because matching_txids trusts
  // the comment over the outputs when there is one.
  if (b.is_array() && b.size() >= 3 && b[0] == "rvn") return b.size() < 5 || !b[4].is_string();
  if (b.is_array() && b.size() == 2 && b[0] == "many") return true;
  return b.is_object() && b.contains("owed") && b.contains("address");
}

// Reads the done records of all kinds, the "-by-" ones included, so that one transaction cannot
// settle two payouts. A folder that does not exist yet gives an empty set.
Result<std::unordered_set<std::string>> recorded_txids(const fs::path& folder) {
  std::unordered_set<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // With `ec` the iterator reports a failure instead of throwing. The loop then ends early, and
  // the check after it keeps a broken walk from passing as a complete set.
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

namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::optional<Amount> body_amount(const Json& v) {
  // An amount written as text, such as "1.5", is no number and gives none, which makes the whole
  // body unusable to body_outputs.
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
  // Drops what was gathered before a bad part turned up. A half-read body could otherwise match a
  // transaction that paid only those first outputs.
  auto fail_all = [&out] {
    out.clear();
    return out;
  };
  if (kind == kWalletLinkKind && body.starts_with("link|")) {
    // "link|<link id>|<to>|<sats>|<fingerprint>"
    std::vector<std::string_view> parts;
    // Empty fields are kept, and the text after the last bar is pushed after the loop:
    // "link|ab|RX|150000000|ff" gives five parts with the satoshis at index 3.
    std::string_view rest(body);
    for (auto bar = rest.find('|'); bar != std::string_view::npos; bar = rest.find('|')) {
      parts.push_back(rest.substr(0, bar));
      rest.remove_prefix(bar + 1);
    }
    parts.push_back(rest);
    // Eighteen digits at most keep the sum below 10^18, inside a signed 64-bit integer, so the
    // loop below cannot overflow before the supply cap is tested. "150000000" ends as 1.5 RVN.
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
    // An empty asset would be taken for RVN, so the asset forms require a name. out.front() is
    // looked at only after `add` succeeded, when there is an element.
    ok = add(body_text(b[3]), body_text(b[1]), body_amount(b[2])) && !out.front().asset.empty();
  } else if (b.is_array() && b.size() == 2 && b[0] == "many" && b[1].is_array() && !b[1].empty()) {
    ok = true;
    // After the first bad pair the && keeps further outputs from being added, and fail_all below
    // discards the earlier ones.
    for (const Json& pair : b[1])
      ok = ok && pair.is_array() && pair.size() == 2 && add(body_text(pair[0]), "", body_amount(pair[1]));
  } else if (kind == kSaleKind && b.is_array() && b.size() == 7) {
    // The kind decides this form, since a sale's body has no leading tag and a "reward" body has
    // seven elements too.
    ok = add(body_text(b[6]), body_text(b[4]), body_amount(b[5])) && !out.front().asset.empty();
  } else if (b.is_object() && b.contains("owed") && b.contains("address")) {
    ok = add(body_text(b["address"]), "", body_amount(b["owed"]));
  }
  if (!ok) return fail_all();
  return out;
}

// What a body the program wrote says is paid.
void read_payout_body(PendingPayout& p) {
  // Needs kind, id, body and signed_txid set already. The order below matters: first what is shown
  // to the owner, then what the search uses, and last the clearing for signed payouts.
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
    // Keeps the five arguments of the node's query and leaves out the last element, `dry`. A
    // reward body yields no outputs, so a non-null `distribution` is what directs the settle to
    // that query.
    p.distribution = Json::array({b[1], b[2], b[3], b[4], b[5]});
    // The body spells RVN out, while the struct marks it with an empty asset.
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
    // Done after the first output was copied into address, asset and amount, so the pending text
    // still names the payment. Without a txid nothing is left to search by, and the settle answers
    // waiting.
    p.outputs.clear();
    p.wallet_comment.clear();
    p.change_address.clear();
  }
  // matching_txids sorts a transaction's outputs the same way and compares the lists whole. The
  // order in the body therefore does not matter, but an output paid twice has to appear twice.
  std::sort(p.outputs.begin(), p.outputs.end());
}

// The marker holds no time of its own, so its modification time stands for the payout's start.
// Rewriting or touching the file moves the search window and the giving-up time with it.
std::int64_t modified_unix(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_mtime);
}

std::string two_digits(std::int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// "YYYY-MM-DD HH:MM" in the computer's time zone.
std::string local_minute_text(std::int64_t unix_seconds) {
  const std::int64_t offset = local_offset_minutes(unix_seconds);
  // At 5000 seconds with an offset of 540 minutes this is 37400, shown as 10:23. The remainder of
  // a negative time is negative in C++, so a day is added: -60 becomes 86340, shown as 23:59.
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
  // A kind without a label is shown by its own name, so a new kind works without an entry here.
  return std::string(kind);
}

}  // namespace

// Names go into file names and the marker's first line unescaped. Keeping out '/', '.', spaces and
// newlines holds them inside the folder and keeps "I <txid>" and the body separable.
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

// The hyphen and digits take 33 characters, so a prefix of up to 95 valid ones stays within the
// 128 of payout_name_valid; the prefix is not checked here.
std::string fresh_payout_id(std::string_view prefix) {
  return std::string(prefix) + "-" + hex_encode(random_bytes(16));
}

fs::path payout_folder() { return app_home_dir() / "payouts"; }

Result<std::optional<PendingPayout>> payout_pending(const fs::path& folder, std::string_view kind,
                                                    std::string_view scope) {
  if (!payout_scope_valid(scope)) return fail(ErrorKind::BadInput, text_of(kPayoutIdErrorText));
  const fs::path path = pending_path_of(folder, kind, scope);
  using Marker = Result<std::optional<std::string>>;
  // Absence alone means that nothing is pending. A marker that exists but cannot be read becomes
  // the unconfirmed error, since reading it as absent could let a second payment start.
  Marker read = read_file(path, kSettingsMost)
                    .match([](std::string bytes) -> Marker { return std::optional(std::move(bytes)); },
                           []() -> Marker { return std::optional<std::string>(); },
                           [](std::string) -> Marker { return unconfirmed(); });
  if (!read) return std::move(read).take_error();
  if (!*read) return std::optional<PendingPayout>();
  const std::string& marker = **read;
  PendingPayout p;
  p.kind = std::string(kind);
  p.scope = std::string(scope);
  const auto line = marker.find('\n');
  // For "a-1 <64 hex>\n<body>" the id is first "a-1 <64 hex>", then split at the space. Without a
  // newline the whole marker is the id and the body stays empty.
  p.id = marker.substr(0, line);
  if (line != std::string::npos) p.body = marker.substr(line + 1);
  if (const auto space = p.id.find(' '); space != std::string::npos) {
    // The txid is copied before the id is shortened. When it is malformed the id is emptied, and
    // the settle waits on an id that fails payout_name_valid.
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

Result<std::vector<PayoutDoneId>> payout_done_ids(const fs::path& folder, std::string_view kind,
                                                  std::string_view id_prefix) {
  std::vector<PayoutDoneId> out;
  const std::string head = std::string(kind) + "-" + std::string(id_prefix);
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(head) || !name.ends_with(".done")) continue;
    // Cuts off the kind, its hyphen and the five characters of ".done": "refund-A7-500.done" has
    // 18 characters, so 6 are taken from index 7, giving "A7-500". Ids of "-by-" records pass as
    // well.
    const std::string id = name.substr(kind.size() + 1, name.size() - kind.size() - 1 - 5);
    if (!payout_name_valid(id)) continue;
    std::string why;
    if (const auto txid = done_txid(it->path(), why)) out.push_back({id, *txid});
    if (!why.empty()) return fail("지급 기록을 읽지 못했습니다: " + name + ": " + why);
  }
  if (ec && ec != std::errc::no_such_file_or_directory)
    return fail("지급 기록을 읽지 못했습니다: " + os_error_text(ec.value()));
  // A directory is walked in no particular order, so sorting makes the answer repeatable. The
  // order is by bytes: "A-10" comes before "A-9".
  std::sort(out.begin(), out.end(), [](const PayoutDoneId& a, const PayoutDoneId& b) { return a.id < b.id; });
  return out;
}

Status payout_record_carried_by(const fs::path& folder, std::string_view kind, std::string_view id,
                                std::string_view body, const std::vector<std::string>& txids) {
  for (const std::string& txid : txids) {
    // Lower case gives one transaction one file name however its txid was written. "-by-" and the
    // txid take 68 characters, so an id longer than 60 is refused. A failure ends the loop with
    // earlier records left in place, and a repeated call uses the same names.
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
  // A kind whose records could not be read adds nothing and raises no error, so the set suits
  // labelling a list but not deciding whether a refund was paid.
  for (std::string_view kind : {kRefundKind, kStaffRefundKind})
    if (auto ids = payout_done_ids(folder, kind, ""))
      for (PayoutDoneId& done : *ids)
        if (payout_txid_valid(done.txid)) out.insert(std::move(done.txid));
  return out;
}

std::string distribution_key(std::string_view body) {
  // The 32 bytes become 64 hexadecimal digits, the shape a done record needs in place of a txid.
  // Equal bodies give equal keys.
  const Hash256 h = sha256(ByteView(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
  return hex_encode(std::string_view(reinterpret_cast<const char*>(h.data()), h.size()));
}

}  // namespace qs::payout
