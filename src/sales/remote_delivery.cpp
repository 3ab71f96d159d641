#include "sales/remote_delivery.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>

#include "base/files.h"
#include "base/never_destroyed.h"
#include "base/record_write.h"
#include "home/paths.h"
#include "ledger/journal_lock.h"
#include "node_rpc/node_rpc.h"
#include "payout/payout_journal.h"
#include "sales/sale_send.h"

namespace qs::sales {

namespace {

fs::path binding_path(const fs::path& folder, const Order& o) {
  return folder / kOutpointsFolder / (sale_payout_id(o.payment_txid, o.payment_vout) + ".binding");
}

bool order_complete(const Order& o) {
  return !o.id.empty() && o.id.size() <= 128 && !o.asset.empty() && o.asset.back() != '!' &&
         positive_finite(o.qty.as_given) && positive_finite(o.paid_rvn.as_given) && !o.to.empty() &&
         !o.order_addr.empty() && payout::payout_txid_valid(o.payment_txid);
}

// Binds the paying output to the order, or finds it bound to it already.
Status bind_output(const fs::path& folder, const Order& o) {
  const fs::path path = binding_path(folder, o);
  // Bound already: to this order, or to another. Nothing: free to bind.
  std::optional<Status> bound =
      read_file(path, kSettingsMost)
          .match(
              [&](std::string_view id) {
                return std::optional<Status>(id == o.id ? Status()
                                                        : fail(ErrorKind::Conflict, std::string(kOutputTakenText)));
              },
              [] { return std::optional<Status>(); },
              [](std::string) { return std::optional<Status>(fail(std::string(kBindingText))); });
  if (bound) return std::move(*bound);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return fail(std::string(kBindingText));
  if (auto written = write_file_atomic(path, o.id); !written) return std::move(written).take_error();
  return {};
}

const Json* member(const Json& v, const char* key) {
  if (!v.is_object()) return nullptr;
  const auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

bool whole_at_least(const Json* v, std::int64_t least) {
  return v && v->is_number_integer() && v->get<std::int64_t>() >= least;
}

// The output of `tx` numbered `n`, when `tx` is the transaction `txid`.
const Json* output_of(const Json& tx, const std::string& txid, std::uint64_t n) {
  const Json* id = member(tx, "txid");
  const Json* outs = member(tx, "vout");
  if (!id || *id != txid || !outs || !outs->is_array()) return nullptr;
  for (const Json& o : *outs)
    if (const Json* k = member(o, "n"); k && k->is_number_unsigned() && k->get<std::uint64_t>() == n) return &o;
  return nullptr;
}

}  // namespace

TurnLock& remote_sales_lock() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<TurnLock> lock;
  return *lock;
}

fs::path remote_sales_folder() { return app_home_path(kRemoteSalesFolder); }

Result<FileLock> lock_remote_sales_folder() {
  const fs::path folder = remote_sales_folder();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(std::string(kOrderFolderText));
  return ledger::acquire_ledger_lock(folder, kOrdersLockName);
}

Result<std::optional<Record>> read_sale_record(const fs::path& folder, std::string_view id) {
  using Read = Result<std::optional<Record>>;
  return read_file(folder / remote_sale_file_name(id), kSettingsMost)
      .match(
          [](std::string_view bytes) -> Read {
            auto record = read_text<Record>(bytes);
            if (!record) return fail(ErrorKind::UnreadableNotSaved, std::string(kRecordDamagedText));
            return std::optional<Record>(std::move(*record));
          },
          []() -> Read { return std::optional<Record>(); },
          [](std::string) -> Read { return fail(std::string(kRecordReadText)); });
}

Status write_sale_record(const fs::path& folder, const Record& record) {
  std::string text;
  try {
    text = json_write(record_json(record));
  } catch (const std::exception&) {
    return fail(std::string(kRecordWriteText));
  }
  return write_file_atomic(folder / remote_sale_file_name(record.order.id), text);
}

Result<PreparedOrder> prepare_sale_order(const fs::path& folder, const Order& order) {
  if (!order_complete(order)) return fail(ErrorKind::BadInput, std::string(kNoOrderProofText));
  auto existing = read_sale_record(folder, order.id);
  if (!existing) return std::move(existing).take_error();
  if (*existing) {
    if (!remote_order_equal((*existing)->order, order)) return fail(ErrorKind::Conflict, std::string(kOrderTermsChangedText));
    return PreparedOrder{std::move(**existing), false};
  }
  if (auto bound = bind_output(folder, order); !bound) return std::move(bound).take_error();
  Record record{order, std::string(kPrepared), std::nullopt};
  if (auto written = write_sale_record(folder, record); !written) return std::move(written).take_error();
  return PreparedOrder{std::move(record), true};
}

Status adopt_finished_payout(const fs::path& folder, const fs::path& payouts, Record& record) {
  if (record.txid) return {};
  const Order& o = record.order;
  // No payout was begun for an amount that no output pays.
  const std::optional<Amount> paid = paid_amount(o.paid_rvn.as_given);
  if (!paid) return {};
  auto body = sale_payout_body(o.order_addr, o.payment_txid, o.payment_vout, *paid, o.asset, o.qty.amount, o.to);
  if (!body) return std::move(body).take_error();
  auto done = payout::payout_done_lookup(payouts, kSaleKind, sale_payout_id(o.payment_txid, o.payment_vout), *body);
  if (!done) return std::move(done).take_error();
  if (!*done) return {};
  record.txid = **done;
  record.state = std::string(kCompletionPending);
  return write_sale_record(folder, record);
}

Status prove_order_payment(const Order& o) {
  auto tx = node_rpc("gettransaction", Json::array({o.payment_txid}));
  if (!tx) return std::move(tx).take_error();
  const Json* abandoned = member(*tx, "abandoned");
  const Json* details = member(*tx, "details");
  const std::optional<Amount> stated = paid_amount(o.paid_rvn.as_given);
  bool paid = false;
  if (stated && details && details->is_array())
    for (const Json& d : *details) {
      const Json *category = member(d, "category"), *to = member(d, "address"), *n = member(d, "vout"),
                 *asset = member(d, "asset_name"), *amount = member(d, "amount");
      paid = paid || (category && *category == "receive" && to && *to == o.order_addr && n && n->is_number_unsigned() &&
                      n->get<std::uint64_t>() == o.payment_vout && (!asset || asset->is_null()) && amount &&
                      amount->is_number() && paid_amount(amount->get<double>()) == stated);
    }
  if (!whole_at_least(member(*tx, "confirmations"), 1) || (abandoned && *abandoned == true) || !paid)
    return fail(ErrorKind::Conflict, std::string(kProofOutputText));

  auto raw = node_rpc("getrawtransaction", Json::array({o.payment_txid, 1}));
  if (!raw) return std::move(raw).take_error();
  if (const Json* id = member(*raw, "txid"); !id || *id != o.payment_txid)
    return fail(ErrorKind::Conflict, std::string(kProofTxText));
  const Json* vin = member(*raw, "vin");
  if (!vin || !vin->is_array() || vin->empty() || vin->size() > kMaxProofInputs)
    return fail(ErrorKind::Conflict, std::string(kProofNoInputsText));
  for (const Json& in : *vin) {
    const Json *txid = member(in, "txid"), *n = member(in, "vout");
    if (!txid || !txid->is_string() || !payout::payout_txid_valid(txid->get_ref<const std::string&>()) || !n || !n->is_number_unsigned())
      return fail(ErrorKind::Conflict, std::string(kProofInputText));
    auto spent = node_rpc("getrawtransaction", Json::array({*txid, 1}));
    if (!spent) return std::move(spent).take_error();
    const Json* out = output_of(*spent, txid->get<std::string>(), n->get<std::uint64_t>());
    if (!out) return fail(ErrorKind::Conflict, std::string(kProofInputOutputText));
    const Json* script = member(*out, "scriptPubKey");
    const Json* type = script ? member(*script, "type") : nullptr;
    const Json* addresses = script ? member(*script, "addresses") : nullptr;
    if (!type || *type != "pubkeyhash" || !addresses || *addresses != Json::array({o.to}))
      return fail(ErrorKind::Conflict, std::string(kProofPayerText));
  }
  return {};
}

namespace {

struct Delivery {
  Order order;
  wallet::SharedPassphrase passphrase;
  wallet::Done done;
  std::shared_ptr<TurnHold> hold;
  std::shared_ptr<FileLock> folder_lock;
  std::optional<Record> record;

  // Both locks go before the answer.
  void answer(Result<Json> outcome) {
    passphrase->wipe();
    folder_lock.reset();
    hold->release();
    done(std::move(outcome));
  }
};

// Steps up to the decision: the txid to answer, or nothing when the order
// is to be sent now.
Result<std::optional<std::string>> settle_or_send(Delivery& d) {
  const fs::path folder = remote_sales_folder();
  auto lock = lock_remote_sales_folder();
  if (!lock) return std::move(lock).take_error();
  d.folder_lock = std::make_shared<FileLock>(std::move(*lock));
  auto existing = read_sale_record(folder, d.order.id);
  if (!existing) return std::move(existing).take_error();
  if (!*existing)
    if (auto proven = prove_order_payment(d.order); !proven) return std::move(proven).take_error();
  auto prepared = prepare_sale_order(folder, d.order);
  if (!prepared) return std::move(prepared).take_error();
  if (auto adopted = adopt_finished_payout(folder, payout::payout_folder(), prepared->record); !adopted)
    return std::move(adopted).take_error();
  if (prepared->record.txid) return std::optional<std::string>(*prepared->record.txid);
  if (!prepared->fresh) return fail(ErrorKind::Conflict, std::string(kOrderUnconfirmedText));
  d.record = std::move(prepared->record);
  return std::optional<std::string>();
}

}  // namespace

bool nothing_went_out(const Error& failed) {
  switch (failed.kind) {
    case ErrorKind::BadInput:
    case ErrorKind::Conflict:
    case ErrorKind::Locked:
    case ErrorKind::WrongPassphrase:
    case ErrorKind::NodeRefused:
      return true;
    case ErrorKind::PayoutUnconfirmed:
      // The journal refuses after a send too; only the refusal for another
      // sale comes before this one's.
      return failed.code == kOtherSaleWaitsCode;
    default:
      return false;
  }
}

void deliver_sale_order(Order order, wallet::SharedPassphrase passphrase, wallet::Done done) {
  auto d = std::make_shared<Delivery>(Delivery{std::move(order), std::move(passphrase), std::move(done), {}, {}, {}});
  remote_sales_lock().when_free([d](TurnHold hold) {
    d->hold = std::make_shared<TurnHold>(std::move(hold));
    std::optional<std::string> settled;
    Result<Json> decided = wallet::flow_detail::guarded("deliver_remote_sale", [&]() -> Result<Json> {
      auto s = settle_or_send(*d);
      if (!s) return std::move(s).take_error();
      settled = std::move(*s);
      return Json();
    });
    if (!decided) return d->answer(std::move(decided));
    if (settled) return d->answer(Json(*settled));
    const Order& o = d->order;
    send_sale(Sale{o.asset, o.to, o.qty, o.paid_rvn, o.order_addr, o.payment_txid, o.payment_vout}, d->passphrase,
              [d](Result<Json> sent) {
                if (sent) {
                  // A failed save loses nothing: the journal's done record answers the next call.
                  d->record->txid = sent->get<std::string>();
                  d->record->state = std::string(kCompletionPending);
                  if (auto saved = write_sale_record(remote_sales_folder(), *d->record); !saved)
                    return d->answer(std::move(saved).take_error());
                }
                d->answer(std::move(sent));
              });
  });
}

}  // namespace qs::sales
