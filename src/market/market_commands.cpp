/*
 * Binds the command names the interface calls to the market's purchase, query and swap functions.
 * Handlers get their arguments in the order the args list names them and pass them on with little
 * more than moves, so the checking of values lies in the functions called. Commands that may need
 * the wallet's passphrase are registered through wallet::add_flow and answer later through Done,
 * while the others return their result directly. A purchase takes two commands: prepare leaves it
 * in the process-wide slot and returns its id, then send takes it out by that id or cancel forgets
 * it.
 */
#include "market/market_commands.h"

#include "commands/registry.h"
#include "market/market_helpers.h"
#include "market/market_purchase.h"
#include "market/market_queries.h"
#include "market/swaps.h"
#include "wallet/wallet_flow.h"

namespace qs::market {

void register_market_commands(Registry& r) {
  using namespace cmd;
  using wallet::Done;
  using wallet::share_passphrase;
  // Amounts travel as text in atoms and are read by parse_atoms. The fee address may be absent,
  // but market_purchase_build refuses a fee above zero without one.
  r.add<PurchaseSummary>(
      "market_purchase_prepare", task,
      args(text("asset"), text("sellerAddress"), text("sellerAtoms"), opt_text("feeAddress"), text("feeAtoms"),
           text("memoScript")),
      [](std::string asset, std::string seller, std::string seller_atoms, std::optional<std::string> fee_address,
         std::string fee_atoms, std::string memo) {
        // The request is filled by position from texts, five of the six of one type, so two
        // swapped arguments would still compile. Keep this order equal to the args list and to the
        // fields of PurchaseRequest.
        return market_purchase_build({std::move(asset), std::move(seller), std::move(seller_atoms),
                                      std::move(fee_address), std::move(fee_atoms), std::move(memo)});
      });
  // The id must be the one the last preparation returned. The passphrase is optional and goes into
  // a shared holder, which market_purchase_send wipes when it refuses before reaching the wallet.
  wallet::add_flow<PurchaseSent>(r, "market_purchase_send", args(text("id"), opt_text("passphrase")),
                                 [](Done done, std::string&& id, std::optional<std::string>&& passphrase) {
                                   market_purchase_send(std::move(id), share_passphrase(std::move(passphrase)),
                                                        std::move(done));
                                 });
  // Just empties a slot in memory, without asking the node, and succeeds as well when nothing was
  // prepared.
  r.add<void>("market_purchase_cancel", at_once, [] { clear_pending_purchase(); });
  r.uncalled("market_http_get",
             "the signed lists' address is a build setting (empty unless set) that no page is told; the market "
             "card buys on the terms the owner types");
  r.add<ListFetched>("market_http_get", task, args(text("url")), [](std::string url) { return market_http_get(url); });
  r.add<ChainTip>("market_chain_tip", task, [] { return market_chain_tip(); });
  r.add<std::vector<ListedAsset>>("market_list_assets", task, args(text("pattern")),
                                  [](std::string pattern) { return market_list_assets(pattern); });

  r.add<SwapReady>("swap_ready", task, args(text("asset"), amount("amount")),
                   [](std::string asset, Amount quantity) { return swap_ready(asset, quantity); });
  // Making a lot and making an offer both take the passphrase last among their arguments and
  // finish through done, which is handed over by move.
  wallet::add_flow<LotMade>(
      r, "swap_make_lot", args(text("asset"), amount("amount"), opt_text("passphrase")),
      [](Done done, std::string&& asset, Amount&& quantity, std::optional<std::string>&& passphrase) {
        swap_make_lot(std::move(asset), quantity, share_passphrase(std::move(passphrase)), std::move(done));
      });
  wallet::add_flow<SwapOffered>(
      r, "swap_offer", args(text("asset"), amount("amount"), amount("price"), opt_text("passphrase")),
      [](Done done, std::string&& asset, Amount&& quantity, Amount&& price, std::optional<std::string>&& passphrase) {
        swap_offer(std::move(asset), quantity, price, share_passphrase(std::move(passphrase)), std::move(done));
      });
  r.add<SwapCheck>("swap_check", task, args(text("hex")),
                   [](std::string hex) { return check_swap_offer(hex, std::nullopt); });
  // The caller chooses with the broadcast flag, and a missing fee rate is passed on as absent, not
  // as 0.
  wallet::add_flow<SwapTaken>(
      r, "swap_take", args(text("hex"), boolean("broadcast"), opt_text("passphrase"), opt_f64("feeRate")),
      [](Done done, std::string&& hex, bool&& broadcast, std::optional<std::string>&& passphrase,
         std::optional<double>&& fee_rate) {
        swap_take(std::move(hex), broadcast, share_passphrase(std::move(passphrase)), fee_rate, std::move(done));
      });
}

Subsystem market_subsystem() { return {.name = "market", .register_commands = register_market_commands}; }

}  // namespace qs::market
