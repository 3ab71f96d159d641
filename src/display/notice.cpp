#include "display/notice.h"

#include "base/json.h"

namespace qs::display {

Json notice_kind_text(NoticeKind kind) {
  static constexpr const char* kTexts[] = {"deposit_seen", "deposit_confirmed", "deposit_dropped",
                                           "order",        "node_down",         "node_disconnected",
                                           "node_stalled", "node_recovered",    "awake_lost"};
  return Json(kTexts[static_cast<int>(kind)]);
}

Json node_state_text(NodeState state) {
  static constexpr const char* kTexts[] = {"ok", "syncing", "rescanning", "down", "disconnected", "stalled", "unknown"};
  return Json(kTexts[static_cast<int>(state)]);
}

Json notice_to_json(const Notice& n) {
  Json out = Json::object();
  out["kind"] = notice_kind_text(n.kind);
  out["count"] = n.count;
  out["title"] = n.title;
  out["body"] = n.body;
  return out;
}

void write_notice(const Notice& notice, std::string& out) { json_write_to(out, notice_to_json(notice)); }

}  // namespace qs::display
