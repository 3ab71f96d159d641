#include "payout/payout_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

#include "base/json.h"
#include "base/never_destroyed.h"
#include "base/record_file.h"
#include "base/text.h"
#include "crypto/transaction_id.h"
#include "payout/payout_files.h"
#include "payout/payout_settle.h"

namespace qs {

// The one maker of the call path's tickets (a friend of JournalTicket that no
// header declares), called below once the payout is written down.
JournalTicket make_journal_ticket(JournalTicketFor what);
JournalTicket make_journal_ticket(JournalTicketFor what) { return JournalTicket(std::move(what)); }

}  // namespace qs

namespace qs::payout {

namespace {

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

// Creates `path` exclusively and writes `data` into it, flushed.
enum class CreateStep { Ok, Exists, CreateFailed, WriteFailed };
CreateStep create_exclusive(const fs::path& path, std::string_view data) {
  OwnedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.fd < 0) return errno == EEXIST ? CreateStep::Exists : CreateStep::CreateFailed;
  if (!write_whole(fd.fd, data) || ::fsync(fd.fd) != 0) return CreateStep::WriteFailed;
  if (!fd.close_now()) return CreateStep::WriteFailed;
  return CreateStep::Ok;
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
      read_file(done_path_of(folder, kind, id), kSettingsMost)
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
  const Marker marker = read_file(pending, kSettingsMost)
                            .match(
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

// ravend's codes: -27 for a broadcast of a transaction already in its chain.
constexpr std::int64_t kNodeCodeAlreadyInChain = -27;
// "Missing inputs": also what ravend answers for a transaction of its chain
// once every output of it is spent (it calls one "already in block chain"
// only while an output is unspent).
constexpr std::int64_t kNodeCodeMissingInputs = -25;

bool says_it_has_it(const NodeAnswer& a) {
  return a.refused && ((a.code && *a.code == kNodeCodeAlreadyInChain) || node_says(a.error, NodeSaying::AlreadyKnown));
}

}  // namespace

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
        read_file(it->path(), kSettingsMost)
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

}  // namespace qs::payout
