/*
 * Exposes the asset-rights operations as named commands. Registration pairs a command name with
 * its argument list and a lambda that forwards the decoded values to a function of this namespace,
 * so checks on names, heights and amounts happen there and not here. Plain commands hand back a
 * value or Result from the lambda; the payout instead goes through a wallet flow and answers by
 * its Done callback. The subsystem entry at the end hands the registration function and the
 * install hook to whoever starts the subsystems.
 */
#include "asset_rights/asset_rights_commands.h"

#include "asset_rights/address_whose.h"
#include "asset_rights/artist.h"
#include "asset_rights/asset_keep_commands.h"
#include "asset_rights/asset_verify.h"
#include "asset_rights/owner_tokens.h"
#include "asset_rights/rewards.h"
#include "commands/registry.h"
#include "sending/wallet_sends.h"
#include "wallet/wallet_flow.h"

namespace qs::asset_rights {

namespace {

// The entries in args are matched to the lambda's parameters by position, so the two lists must
// change together: swapping two text entries would still compile and would silently exchange their
// values.
void register_asset_rights_commands(Registry& r) {
  using namespace cmd;
  r.add<ipfs::AssetKeepView>("asset_keep_state", task, [] { return asset_keep_state(); });
  r.add<ipfs::AssetKeepView>("asset_keep_set", task, args(text_list("cids"), text("decision")),
                             [](std::vector<std::string> cids, std::string decision) {
                               return asset_keep_set(cids, decision);
                             });
  r.add<ipfs::AssetKeepView>("asset_keep_auto_mine", task, args(boolean("on")),
                             [](bool on) { return asset_keep_auto_mine(on); });
  r.add<ipfs::AssetKeepView>("asset_keep_reset", task, [] { return asset_keep_reset(); });

  r.add<AssetVerification>("asset_verify", task, args(text("name")), [](std::string name) { return verify_asset(name); });
  r.add<FileVerification>("asset_verify_file", task, args(text("name"), text("path")),
                          [](std::string name, std::string path) { return verify_asset_file(name, path); });

  // Besides answering, this stores the looked-up position in the holder cache, so it has an effect
  // beyond its reply and is not a pure query.
  r.add<PinReady>("owner_pin_ready", task, args(text("kind"), text("name")),
                  [](std::string kind, std::string name) { return owner_pin_ready(kind, name); });
  r.add<OwnerTokensWhere>("owner_tokens_where", task, [] { return owner_tokens_where(); });
  r.add<AddressWhose>("addr_whose", task, args(text("address")), [](std::string address) { return addr_whose(address); });

  // The artist key comes from the recovery words: each call waits on the node.
  r.add<ArtistPubkey>("artist_pubkey", at_once, [] { return artist_pubkey(); });
  r.add<ArtistPublished>("artist_profile_set", task,
                         args(text("name"), text("about"), text("picture"), text("website")),
                         [](std::string name, std::string about, std::string picture, std::string website) {
                           return artist_profile_set(name, about, picture, website);
                         });
  r.add<ArtistProfile>("artist_profile_get", task, [] { return artist_profile_get(); });
  r.add<ArtistCheck>("artist_check", task, args(text("asset")), [](std::string asset) { return artist_check(asset); });

  r.add<RewardReady>("reward_ready", task, [] { return reward_ready(); });
  r.add<RewardNow>("reward_now", task, [] { return reward_now(); });
  // The height must lie beyond the current block: at block 100, a request for 100 is refused, and
  // one for 101 is booked as 1 block away.
  r.add<RewardBooked>("reward_request", task, args(text("asset"), i64("height")),
                      [](std::string asset, std::int64_t height) { return reward_request(asset, height); });
  // An empty asset name is accepted here and lists the requests of all assets, whereas
  // reward_request refuses it.
  r.add<RewardRequests>("reward_requests", task, args(text("asset")),
                        [](std::string asset) { return reward_requests(asset); });
  r.add<RewardCancelled>("reward_cancel", task, args(text("asset"), i64("height")),
                         [](std::string asset, std::int64_t height) { return reward_cancel(asset, height); });
  r.add<RewardSnapshot>("reward_snapshot", task, args(text("asset"), i64("height")),
                        [](std::string asset, std::int64_t height) { return reward_snapshot(asset, height); });
  r.add<FreeJson>(
      "reward_status", task, args(text("asset"), i64("height"), text("payWith"), f64("amount"), text_list("skip")),
      [](std::string asset, std::int64_t height, std::string pay_with, double amount, std::vector<std::string> skip) {
        // typed_amount carries a refusal along with the amount, and reward_status returns that
        // refusal before it asks the node anything.
        return reward_status(asset, height, pay_with, sending::typed_amount(amount), skip);
      });
  // The passphrase is wiped from the payload once decoded; a real payout
  // holds the wallet session from its first question to its relock.
  wallet::add_flow<RewardDistributed>(
      r, "reward_distribute",
      args(text("asset"), i64("height"), text("payWith"), f64("amount"), text_list("skip"), boolean("dry"),
           opt_text("passphrase")),
      [](wallet::Done done, std::string&& asset, std::int64_t&& height, std::string&& pay_with, double&& amount,
         std::vector<std::string>&& skip, bool&& dry, std::optional<std::string>&& passphrase) {
        // With dry set, the run wipes the passphrase and answers with a preview, without opening a
        // wallet session. The passphrase is shared so that the early refusals can wipe it too, and
        // done moves along because the answer comes through it, not through a return value.
        run_reward_distribution(RewardDistribution{std::move(asset), height, std::move(pay_with),
                                                   sending::typed_amount(amount), std::move(skip), dry},
                                wallet::share_passphrase(std::move(passphrase)), std::move(done));
      });
}

}  // namespace

// The install hook gives the payout code its way to settle a pending distribution. It runs under a
// once flag, so the second call made by each payout run changes nothing.
Subsystem asset_rights_subsystem() {
  return {
      .name = "asset_rights", .register_commands = register_asset_rights_commands, .install = install_reward_teller};
}

}  // namespace qs::asset_rights
