#include "display/mini_snapshot.h"

#include <mutex>

#include "base/json.h"
#include "display/mini_window.h"
#include "home/app_mode.h"
#include "node/keep_awake.h"

namespace qs::display {

const RecordForm<SnapshotNode>& record_form(Tag<SnapshotNode>) {
  using S = SnapshotNode;
  static const RecordForm<S> form{
      "SnapshotNode", {{"state", &S::state}, {"blocks", &S::blocks}, {"peers", &S::peers}, {"behind", &S::behind}}};
  return form;
}

const RecordForm<SnapshotBalance>& record_form(Tag<SnapshotBalance>) {
  using S = SnapshotBalance;
  static const RecordForm<S> form{"SnapshotBalance",
                                  {{"known", &S::known},
                                   {"confirmed", &S::confirmed},
                                   {"pending", &S::pending},
                                   {"has_pending", &S::has_pending}}};
  return form;
}

const RecordForm<SnapshotMove>& record_form(Tag<SnapshotMove>) {
  using S = SnapshotMove;
  static const RecordForm<S> form{"SnapshotMove",
                                  {{"dir", &S::dir},
                                   {"sale", &S::sale},
                                   {"amount", &S::amount},
                                   {"unit", &S::unit},
                                   {"conf", &S::conf},
                                   {"done", &S::done},
                                   {"ago", &S::ago}}};
  return form;
}

const RecordForm<SnapshotAwake>& record_form(Tag<SnapshotAwake>) {
  using S = SnapshotAwake;
  static const RecordForm<S> form{"SnapshotAwake", {{"holding", &S::holding}, {"note", &S::note}}};
  return form;
}

const RecordForm<SnapshotSeller>& record_form(Tag<SnapshotSeller>) {
  using S = SnapshotSeller;
  static const RecordForm<S> form{"SnapshotSeller",
                                  {{"sales", &S::sales},
                                   {"sales_rvn", &S::sales_rvn},
                                   {"deposits", &S::deposits},
                                   {"deposits_rvn", &S::deposits_rvn},
                                   {"pending", &S::pending}}};
  return form;
}

const RecordForm<SnapshotNotice>& record_form(Tag<SnapshotNotice>) {
  using S = SnapshotNotice;
  static const RecordForm<S> form{
      "SnapshotNotice", {{"kind", &S::kind}, {"count", &S::count}, {"title", &S::title}, {"body", &S::body}}};
  return form;
}

const RecordForm<MiniSnapshot>& record_form(Tag<MiniSnapshot>) {
  using S = MiniSnapshot;
  static const RecordForm<S> form{"MiniSnapshot",
                                  {{"masked", &S::masked},
                                   {"locale", &S::locale},
                                   {"status", &S::status},
                                   {"node", &S::node},
                                   {"balance", &S::balance},
                                   {"recent", &S::recent},
                                   {"lock", &S::lock},
                                   {"awake", &S::awake},
                                   {"seller", &S::seller},
                                   {"unseen", &S::unseen},
                                   {"need", &S::need},
                                   {"watching", &S::watching},
                                   {"notice", &S::notice}}};
  return form;
}

std::string snapshot_status(std::string_view node_state) {
  if (node_state == "ok") return "ok";
  if (node_state == "down" || node_state == "disconnected" || node_state == "stalled") return "bad";
  return "warn";
}

MiniSnapshot mini_snapshot(Shell& app) {
  const MiniSettings prefs = mini_prefs(app);
  const Json mode = current_app_mode();
  const bool seller = mode.is_object() && mode.contains("mode") && mode["mode"] == "shop";
  const node::AwakeReport awake = node::awake_status();

  MiniSnapshot s;
  s.masked = prefs.mask;
  s.locale = prefs.locale;
  s.status = snapshot_status(s.node.state);
  s.awake.holding = awake.holding;
  if (prefs.locale != "en") s.awake.note = awake.note;
  if (seller) s.seller = SnapshotSeller{};
  s.need = prefs.need == 0 ? 1 : prefs.need;
  if (auto mini = app.state().get<Mini>()) {
    std::lock_guard lock(mini->watch_mu);
    s.unseen = mini->unseen;
  }
  return s;
}

}  // namespace qs::display
