/*
 * Binds the command names the window calls to the asset functions, and packs the startup hooks of
 * this area into one Subsystem value. Plain queries and record keeping go through r.add and return
 * their result directly. Actions that change something on the chain go through add_flow and answer
 * later through a Done callback, all with a TxidAnswer as their reply type. Arguments reach each
 * body by position, so the args list and the lambda's parameters must be changed together.
 */
#include "assets/assets_commands.h"

#include "assets/asset_calls.h"
#include "assets/asset_issue.h"
#include "assets/asset_kinds.h"
#include "assets/asset_names.h"
#include "assets/asset_rights.h"
#include "assets/issue_unknown.h"
#include "assets/mint_journal.h"
#include "wallet/wallet_flow.h"

namespace qs::assets {

using namespace qs::cmd;
using wallet::add_flow;
using wallet::Done;
using wallet::share_passphrase;
using OptText = std::optional<std::string>;

// Neighbouring arguments often share a type, such as ipfsHash and toAddress. Swapping two of them
// in only one place still compiles and sends each value to the wrong field.
void register_asset_issue_commands(Registry& r) {
  r.add<std::vector<AssetKind>>("asset_kinds", at_once, [] { return asset_kinds(); });
  r.add<NameCheck>("validate_name", at_once, args(text("name")),
                   [](std::string name) { return validate_asset_name(name); });
  r.add<bool>("name_taken", task, args(text("name")), [](std::string name) { return asset_name_taken(name); });
  // The window's issue holds the wallet session around the whole issue: the
  // window opened the wallet beforehand, and no other flow may lock it
  // before the issue call has gone.
  add_flow<TxidAnswer>(
      r, "issue_asset",
      args(text("name"), f64("qty"), u8("units"), boolean("reissuable"), opt_text("ipfsHash"), opt_text("toAddress")),
      [](Done done, std::string&& name, double&& qty, std::uint8_t&& units, bool&& reissuable, OptText&& ipfs_hash,
         OptText&& to_address) {
        // The request structs are filled by position as well, so their member order matters here
        // just as the argument order does.
        IssueRequest request{std::move(name), qty, units, reissuable, std::move(ipfs_hash), std::move(to_address)};
        // There is no passphrase argument, unlike in the flows below, because the wallet is
        // already open. Request and callback are moved into the lambda, so it owns them and stays
        // valid even if it has to wait for the session.
        wallet::with_wallet_session(
            [request = std::move(request), done = std::move(done)](wallet::WalletSession session) {
              // The inner lambda may capture by reference because its result is needed before the
              // next line runs, while session and request are still alive.
              Result<Json> outcome = wallet::flow_detail::guarded(
                  "issue_asset", [&]() -> Result<Json> { return issue_new_asset(session, request); });
              // Released before answering, so that a wallet flow started in response to the answer
              // does not find the session still held by this one.
              session.release();
              done(std::move(outcome));
            });
      });
  // The body only packs its arguments; run_reissue takes over the callback and gives the answer.
  // Its reply can also carry "again" and "say", when an earlier call turns out to have gone
  // through.
  add_flow<TxidAnswer>(r, "reissue",
                       args(text("asset"), f64("qty"), opt_text("toAddress"), boolean("keepReissuable"),
                            opt_text("newIpfs"), opt_text("passphrase")),
                       [](Done done, std::string&& asset, double&& qty, OptText&& to_address, bool&& keep,
                          OptText&& new_ipfs, OptText&& passphrase) {
                         run_reissue(
                             ReissueRequest{std::move(asset), qty, std::move(to_address), keep, std::move(new_ipfs)},
                             share_passphrase(std::move(passphrase)), std::move(done));
                       });

  // These three commands serve an issue whose outcome is unknown: mark notes it, check looks into
  // it, and clear drops it by name alone. Mark and clear run at_once, while check is a task like
  // name_taken.
  r.add<void>("issue_unknown_mark", at_once, args(text("name"), text("kind"), opt_text("probe"), text("state")),
              [](std::string name, std::string kind, OptText probe, std::string state) {
                return issue_unknown_mark(name, kind, probe, state);
              });
  r.add<void>("issue_unknown_clear", at_once, args(text("name")),
              [](std::string name) { return issue_unknown_clear(name); });
  r.add<IssueCheck>(
      "issue_unknown_check", task, args(text("name"), text("kind"), opt_text("probe")),
      [](std::string name, std::string kind, OptText probe) { return issue_unknown_check(name, kind, probe); });

  // Verifier and toAddress are both required texts side by side, so their order must agree in the
  // args list, the lambda and RestrictedIssue.
  add_flow<TxidAnswer>(r, "issue_restricted",
                       args(text("name"), f64("qty"), text("verifier"), text("toAddress"), u8("units"),
                            boolean("reissuable"), opt_text("ipfsHash"), opt_text("passphrase")),
                       [](Done done, std::string&& name, double&& qty, std::string&& verifier, std::string&& to_address,
                          std::uint8_t&& units, bool&& reissuable, OptText&& ipfs_hash, OptText&& passphrase) {
                         issue_restricted(
                             RestrictedIssue{std::move(name), qty, std::move(verifier), std::move(to_address), units,
                                             reissuable, std::move(ipfs_hash)},
                             share_passphrase(std::move(passphrase)), std::move(done));
                       });
  add_flow<TxidAnswer>(r, "issue_qualifier", args(text("name"), f64("qty"), opt_text("passphrase")),
                       [](Done done, std::string&& name, double&& qty, OptText&& passphrase) {
                         issue_qualifier(name, qty, share_passphrase(std::move(passphrase)), std::move(done));
                       });
  // One call takes a whole list of tags under one root, yet the reply still has the
  // single-transaction form of the other flows.
  add_flow<TxidAnswer>(
      r, "issue_many_unique", args(text("root"), text_list("tags"), opt_text("toAddress"), opt_text("passphrase")),
      [](Done done, std::string&& root, std::vector<std::string>&& tags, OptText&& to_address, OptText&& passphrase) {
        issue_many_unique(root, tags, to_address, share_passphrase(std::move(passphrase)), std::move(done));
      });

  // One body each for tagging and untagging, for freezing and unfreezing.
  const auto tag_body = [](bool add) {
    // The flag is captured by value because the returned body outlives the call of tag_body; a
    // reference to the parameter would dangle. tag_body(true) thus always tags and tag_body(false)
    // always untags.
    return [add](Done done, std::string&& tag, std::string&& address, OptText&& passphrase) {
      tag_address(add, tag, address, share_passphrase(std::move(passphrase)), std::move(done));
    };
  };
  add_flow<TxidAnswer>(r, "tag_address", args(text("tag"), text("address"), opt_text("passphrase")), tag_body(true));
  add_flow<TxidAnswer>(r, "untag_address", args(text("tag"), text("address"), opt_text("passphrase")), tag_body(false));
  // The look-ups by address or tag change nothing, so they need neither a passphrase nor a Done
  // callback.
  r.add<FreeJson>("tags_for_address", task, args(text("address")),
                  [](std::string address) { return tags_for_address(address); });
  r.add<FreeJson>("addresses_with_tag", task, args(text("tag")),
                  [](std::string tag) { return addresses_with_tag(tag); });

  // The same pattern as tag_body. The address is optional and passed on together with the
  // wholeAsset flag as given; judging the combination is left to freeze_asset.
  const auto freeze_body = [](bool freeze) {
    return [freeze](Done done, std::string&& asset, OptText&& address, bool&& whole, OptText&& passphrase) {
      freeze_asset(freeze, asset, address, whole, share_passphrase(std::move(passphrase)), std::move(done));
    };
  };
  add_flow<TxidAnswer>(r, "freeze",
                       args(text("asset"), opt_text("address"), boolean("wholeAsset"), opt_text("passphrase")),
                       freeze_body(true));
  add_flow<TxidAnswer>(r, "unfreeze",
                       args(text("asset"), opt_text("address"), boolean("wholeAsset"), opt_text("passphrase")),
                       freeze_body(false));
  r.add<FreeJson>("address_restrictions", task, args(text("address")),
                  [](std::string address) { return address_restrictions(address); });
  r.add<ReceiveCheck>("can_receive", task, args(text("address"), text("asset")),
                      [](std::string address, std::string asset) { return can_receive(address, asset); });
}

// Nothing is registered or installed here; the value only carries the two functions for the caller
// to run. Designated initializers must keep the order in which Subsystem declares its members.
Subsystem assets_subsystem() {
  return {.name = "assets", .register_commands = register_asset_issue_commands, .install = install_mint_matcher};
}

}  // namespace qs::assets
