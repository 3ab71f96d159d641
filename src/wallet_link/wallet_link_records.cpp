/*
 * Maps the wallet link's records to their stored form and moves the whole state between memory and
 * its file. The record forms name the keys and say which may be missing; reading and writing the
 * text both go through them. Loading tells a missing file from an unreadable or damaged one, and
 * saving replaces the file in one step. Neither takes a lock, so a load, change and save must run
 * under a lock of the caller's, or one of two concurrent changes is lost.
 */
#include "wallet_link/wallet_link_records.h"

#include "base/files.h"
#include "base/record_describe.h"
#include "base/record_write.h"

namespace qs::wallet_link {

// The listing order is part of the format, since an array carries its values by position. A new
// field therefore goes at the end and is marked `defaulted`, or records already stored would no
// longer read.
const RecordForm<Link>& record_form(Tag<Link>) {
  // An array may end after `revoked`.
  static const RecordForm<Link> form{"Link",
                                     {{"link_id", &Link::link_id},
                                      {"phone_key", &Link::phone_key},
                                      {"phone_addresses", &Link::phone_addresses},
                                      {"name", &Link::name},
                                      {"daily_sats", &Link::daily_sats},
                                      {"created", &Link::created},
                                      {"revoked", &Link::revoked},
                                      {"revoked_at", &Link::revoked_at, defaulted},
                                      {"revoke_out", &Link::revoke_out, defaulted}}};
  return form;
}

// The first eight fields must be present and the last six may be missing. An array of eight
// values, for example, reads as a request with no txid, a fee of 0 and its result not yet
// published.
const RecordForm<Req>& record_form(Tag<Req>) {
  // An array may end after `status`.
  static const RecordForm<Req> form{"Req",
                                    {{"link_id", &Req::link_id},
                                     {"kind", &Req::kind},
                                     {"to", &Req::to},
                                     {"sats", &Req::sats},
                                     {"created", &Req::created},
                                     {"expires", &Req::expires},
                                     {"received", &Req::received},
                                     {"status", &Req::status},
                                     {"txid", &Req::txid, defaulted},
                                     {"refused", &Req::refused, defaulted},
                                     {"result", &Req::result, defaulted},
                                     {"result_published", &Req::result_published, defaulted},
                                     {"fee", &Req::fee, defaulted},
                                     {"seen_out", &Req::seen_out, defaulted}}};
  return form;
}

// The keys come from the member names listed here, so renaming a member of Spend changes the file
// format. No field is marked as defaulted.
BOOST_DESCRIBE_STRUCT(Spend, (), (link_id, at, sats))
const RecordForm<Spend>& record_form(Tag<Spend>) {
  static const RecordForm<Spend> form = described_form<Spend>("Spend");
  return form;
}

// Since a missing key is no error, text that has `links` but lacks `spends` loads with nothing
// counted against the daily limits.
const RecordForm<WalletLinkState>& record_form(Tag<WalletLinkState>) {
  static const RecordForm<WalletLinkState> form{"State",
                                                {{"links", &WalletLinkState::links, defaulted},
                                                 {"requests", &WalletLinkState::requests, defaulted},
                                                 {"seen", &WalletLinkState::seen, defaulted},
                                                 {"spends", &WalletLinkState::spends, defaulted},
                                                 {"wraps", &WalletLinkState::wraps, defaulted},
                                                 {"last_fetch", &WalletLinkState::last_fetch, defaulted},
                                                 {"orphan_revokes", &WalletLinkState::orphan_revokes, defaulted}}};
  return form;
}

std::string write_wallet_link_state(const WalletLinkState& state) { return write_record_pretty(state); }

Result<WalletLinkState> read_wallet_link_state(std::string_view text) { return read_text<WalletLinkState>(text); }

// Loading and saving both take the path from here, so they can't drift apart.
std::filesystem::path wallet_link_state_path(const std::filesystem::path& home) {
  return home / "wallet-link" / "state.json";
}

Result<WalletLinkState> load_wallet_link_state(const std::filesystem::path& home) {
  const auto path = wallet_link_state_path(home);
  using State = Result<WalletLinkState>;
  // The three handlers are for bytes read, no file, and a failed read. Only the second may give an
  // empty state: treating a failed read the same way would let the next save wipe the links.
  return read_file(path, kBookMost)
      .match(
          [](std::string_view bytes) -> State {
            auto state = read_wallet_link_state(bytes);
            // The reader's own message is dropped for the fixed text, which callers can compare
            // against.
            if (!state.ok()) return fail(std::string(kStateDamaged));
            return state;
          },
          []() -> State { return WalletLinkState{}; },
          [](std::string) -> State { return fail(std::string(kStateUnreadable)); });
}

Status save_wallet_link_state(const std::filesystem::path& home, const WalletLinkState& state) {
  const auto path = wallet_link_state_path(home);
  // The folder must exist before the file can be written, and a failure here returns with the
  // state file untouched.
  if (auto dir = ensure_owner_only_dir(path.parent_path()); !dir.ok()) return dir;
  WriteOptions options;
  options.owner_only = true;
  // Written atomically because wallet_link_list reads without the lock: a reader gets the old text
  // or the new one, not a mix.
  return write_file_atomic(path, write_wallet_link_state(state), options);
}

}  // namespace qs::wallet_link
