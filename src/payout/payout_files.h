#pragma once
// What the journal's files share inside the module: the records' paths,
// the reading of a done record, the body's members, the folder's flush.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/json.h"
#include "base/result.h"
#include "payout/payout_records.h"

namespace qs::payout {

std::string text_of(std::string_view t);
Error unconfirmed();

void flush_folder(const fs::path& dir);
bool remove_file(const fs::path& path);

// A kind's lane: the kind itself, or for a scope "<kind>.<hex of scope>"
// (a dot is in no kind, so no lane is another kind's).
std::string lane_of(std::string_view kind, std::string_view scope);
fs::path pending_path_of(const fs::path& folder, std::string_view kind, std::string_view scope = {});
fs::path done_path_of(const fs::path& folder, std::string_view kind, std::string_view id);

// A done record that holds this body: its txid.
enum class DoneMatch { Missing, Matches, Differs, Unreadable };
struct DoneRead {
  DoneMatch match = DoneMatch::Missing;
  std::string txid;
};

bool done_record_well_formed(std::string_view content);
DoneRead read_done(const fs::path& done_path, std::string_view body);
// The txids already given to payouts, of any kind: a transaction one record
// holds pays no other. A record or the folder that could not be read makes
// the set unknown (a failure with the system's reason), never short.
Result<std::unordered_set<std::string>> recorded_txids(const fs::path& folder);

// The node reads an address without white space at its ends; so does the
// wallet's record of the payment.
std::string_view ascii_trimmed(std::string_view s);
// A body of a call that keeps a wallet comment: "sendtoaddress" (["rvn", ...]
// without a paying address, the owed fee) or "sendmany" (["many", ...]).
bool sent_with_wallet_comment(const Json& b);

const Json* member_of(const Json& o, std::string_view key);
std::string text_member(const Json& o, std::string_view key);
std::int64_t int_member(const Json& o, std::string_view key, std::int64_t otherwise);

}  // namespace qs::payout
