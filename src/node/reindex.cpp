#include "node/reindex.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "base/files.h"
#include "base/json.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "home/node_conf_text.h"
#include "home/paths.h"
#include "node/node_conf.h"
#include "node/node_process.h"
#include "node/node_start.h"
#include "node_rpc/node_rpc.h"
#include "platform/process.h"

namespace qs::node {

namespace {

constexpr std::string_view kAssetProbeName = "SHOP.QUORN";

// The address index is asked about an address of the node's own network:
// one of another network is refused whether the index answers or not.
Json address_probe_params() {
  Json addr = Json::object();
  addr["addresses"] = Json::array({std::string(node_network().burn_address)});
  return Json::array({addr});
}

Error fail_end(bool agent_held, std::string text) {
  if (agent_held) node_agent_load();
  reindex_running().store(false);
  keep_awake_refresh();
  return fail(std::move(text));
}

std::optional<std::int64_t> signed_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // One sign at most: from_chars would take a second minus.
  if (s.empty() || s[0] < '0' || s[0] > '9') return std::nullopt;
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return neg ? -v : v;
}

}  // namespace

BOOST_DESCRIBE_STRUCT(ReindexState, (), (armed, running, want, done))
const RecordForm<ReindexState>& record_form(Tag<ReindexState>) {
  using S = ReindexState;
  static const RecordForm<S> form = described_form<S>("ReindexState");
  return form;
}

BOOST_DESCRIBE_STRUCT(ReindexStarted, (), (started))
const RecordForm<ReindexStarted>& record_form(Tag<ReindexStarted>) {
  static const RecordForm<ReindexStarted> form = described_form<ReindexStarted>("ReindexStarted");
  return form;
}

BOOST_DESCRIBE_STRUCT(ReindexProgress, (), (running, progress, blocks, answers, asset))
const RecordForm<ReindexProgress>& record_form(Tag<ReindexProgress>) {
  using P = ReindexProgress;
  static const RecordForm<P> form = described_form<P>("ReindexProgress");
  return form;
}

const RecordForm<ReindexWindow>& record_form(Tag<ReindexWindow>) {
  using W = ReindexWindow;
  static const RecordForm<W> form{"ReindexWindow",
                                  {{"kind", &W::kind},
                                   {"starts_in_min", &W::starts_in_min, omit_absent},
                                   {"window_min", &W::window_min, omit_absent},
                                   {"tight", &W::tight, omit_absent},
                                   {"need_min", &W::need_min, omit_absent},
                                   {"addressindex_on", &W::addressindex_on}}};
  return form;
}

bool reindex_arm(bool on) {
  if (on)
    (void)marker_write(kMarkerReindexArmed);
  else
    marker_remove(kMarkerReindexArmed);
  return marker_exists(kMarkerReindexArmed);
}

ReindexState reindex_state() {
  return ReindexState{marker_exists(kMarkerReindexArmed), reindex_running().load(), conf_address_index_on(),
                      marker_exists(kMarkerReindexedAddress)};
}

Result<ReindexStarted> reindex_start() {
  if (auto note = words_restore_progress_note()) return fail(*note);
  if (reindex_running().exchange(true)) return fail(std::string(kReindexBusyText));
  const SupervisionTimings t = supervision_timings();
  keep_awake_refresh();
  const bool agent_held = node_agent_unload();

  // Read-modify-write: the other managed settings keep their values.
  Json changes = Json::object();
  changes["assetindex"] = 1;
  changes["addressindex"] = 1;
  const Json values = record_json(conf_read().values);
  if (auto w = conf_write(conf_values_with(values, changes)); !w) return fail_end(agent_held, w.message());

  (void)node_rpc("stop", Json::array());
  bool old_gone = false;
  for (int i = 0; i < t.reindex_stop_tries; ++i) {
    supervision_sleep(t.reindex_stop_step);
    if (!node_rpc("getblockcount", Json::array()).ok()) {
      old_gone = true;
      break;
    }
  }
  // A second node on the same folder would only fail on its lock, and any
  // answer later would come from the old one: do not start a run then.
  if (!old_gone) return fail_end(agent_held, std::string(kOldNodeStillOnText));

  auto program = find_node_program("ravend");
  if (!program) return fail_end(agent_held, "ravend 를 찾지 못했습니다.");
  std::vector<std::string> args = node_start_args(node_data_dir());
  args.insert(args.end(), {"-reindex", "-daemon"});
  auto pid = spawn_detached(*program, args);
  if (!pid) return fail_end(agent_held, "노드를 다시 띄우지 못했습니다: " + pid.message());

  bool answered = false;
  for (int i = 0; i < t.reindex_answer_tries && !answered; ++i) {
    supervision_sleep(t.reindex_answer_step);
    answered = node_rpc("getblockchaininfo", Json::array()).ok();
  }
  if (!answered) return fail_end(agent_held, "노드가 다시 뜨지 않았습니다. 「이 컴퓨터」에서 상태를 봐 주세요.");
  if (agent_held) (void)marker_write(kMarkerAgentHeld);
  keep_awake_refresh();
  return ReindexStarted{true};
}

ReindexProgress reindex_progress() {
  auto chain = node_rpc("getblockchaininfo", Json::array());
  double progress = 0;
  Json blocks = nullptr;
  if (chain.ok() && chain->is_object()) {
    if (auto v = chain->find("verificationprogress"); v != chain->end() && v->is_number()) progress = v->get<double>();
    if (auto b = chain->find("blocks"); b != chain->end()) blocks = *b;
  }
  const bool asset = node_rpc("listaddressesbyasset", Json::array({std::string(kAssetProbeName)})).ok();
  const bool address = node_rpc("getaddressbalance", address_probe_params()).ok();
  const bool answers = address && asset;
  if (answers) {
    reindex_running().store(false);
    keep_awake_refresh();
    (void)marker_write(kMarkerReindexedAddress);
    (void)marker_write(kMarkerReindexedAsset);
    if (marker_exists(kMarkerAgentHeld)) {
      node_agent_load();
      marker_remove(kMarkerAgentHeld);
    }
  }
  return ReindexProgress{reindex_running().load(), progress, std::move(blocks), answers, asset};
}

std::optional<std::int64_t> parse_clock_minutes(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto h = signed_number(trim_unicode_ws(text.substr(0, colon)));
  auto m = signed_number(trim_unicode_ws(text.substr(colon + 1)));
  if (!h || !m) return std::nullopt;
  if (*h >= 0 && *h <= 23 && *m >= 0 && *m <= 59) return *h * 60 + *m;
  if (*h == 24 && *m == 0) return 1440;
  return std::nullopt;
}

ReindexWindow reindex_window_for(const Json& hours, std::int64_t now_unix, std::int64_t tz_offset_min,
                                 bool addressindex_on) {
  constexpr std::int64_t kWeek = 10080, kNeed = 360, kTight = 540;
  auto answer = [&](const char* kind) { return ReindexWindow{.kind = kind, .addressindex_on = addressindex_on}; };
  // Each term reduced first: the sum cannot overflow, whatever the caller sends.
  std::int64_t now = ((now_unix / 60) % kWeek + tz_offset_min % kWeek + 5760) % kWeek;
  if (now < 0) now += kWeek;

  struct Interval {
    std::int64_t start, end;
  };
  std::vector<Interval> open;
  if (hours.is_object()) {
    for (int d = 0; d < 7; ++d) {
      auto it = hours.find(std::to_string(d));
      if (it == hours.end()) continue;
      std::optional<std::int64_t> o_min, c_min;
      if (it->is_object()) {
        auto op = it->find("open"), cl = it->find("close");
        if (op != it->end() && op->is_string()) o_min = parse_clock_minutes(op->get<std::string>());
        if (cl != it->end() && cl->is_string()) c_min = parse_clock_minutes(cl->get<std::string>());
      }
      if (!o_min || !c_min) return answer("bad_hours");
      std::int64_t start = d * 1440 + *o_min;
      std::int64_t end = *c_min > *o_min ? d * 1440 + *c_min : (d + 1) * 1440 + *c_min;
      open.push_back({start, end});
    }
  }
  if (open.empty()) return answer("no_hours");

  std::vector<bool> is_open(kWeek, false);
  for (const auto& iv : open)
    for (std::int64_t m = iv.start; m < iv.end; ++m) is_open[static_cast<std::size_t>(((m % kWeek) + kWeek) % kWeek)] = true;
  if (std::all_of(is_open.begin(), is_open.end(), [](bool b) { return b; })) return answer("always_open");

  auto at = [&](std::int64_t m) { return is_open[static_cast<std::size_t>(m % kWeek)]; };
  std::int64_t t = 0;
  while (t < kWeek) {
    if (at(now + t)) {
      ++t;
      continue;
    }
    std::int64_t r = 0;
    while (r < kWeek && !at(now + t + r)) ++r;
    if (r >= kNeed)
      return ReindexWindow{.kind = "window",
                           .starts_in_min = t,
                           .window_min = r,
                           .tight = r < kTight,
                           .need_min = kNeed,
                           .addressindex_on = addressindex_on};
    t += r;
  }
  return answer("always_open");
}

ReindexWindow reindex_window(std::int64_t now_unix, std::int64_t tz_offset_min) {
  // The shop profile's weekly hours; a missing or unreadable profile has none.
  Json hours = Json::object();
  read_file(app_home_path("shop.json"), kBookMost)
      .match(
          [&](std::string_view text) {
            if (auto parsed = json_parse(text); parsed.ok() && parsed->is_object())
              if (auto h = parsed->find("hours"); h != parsed->end()) hours = *h;
          },
          [] {}, [](std::string_view) {});
  return reindex_window_for(hours, now_unix, tz_offset_min, conf_address_index_on());
}

}  // namespace qs::node
