#include "node/chain_repair.h"

#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>

#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "node/node_log.h"
#include "node/node_process.h"
#include "node/node_stop.h"
#include "node_rpc/node_rpc.h"

namespace qs::node {

namespace {

constexpr std::string_view kCorrupt = "Corrupted block database detected";
constexpr std::string_view kProgress[] = {"init message: Verifying blocks", "UpdateTip", "Rebuilding chain state",
                                          "Reindexing block file", "LoadBlockIndexDB"};

struct SyncMark {
  std::int64_t blocks = 0;
  std::int64_t at = 0;
};
std::mutex g_mark_mu, g_rate_mu;
// Never destroyed: a node look on a runtime thread may still read it as the process ends.
std::optional<SyncMark>& sync_mark() {
  static NeverDestroyed<std::optional<SyncMark>> value;
  return *value;
}
double g_rate = 0;

}  // namespace

BOOST_DESCRIBE_STRUCT(ChainUnread, (), (broken, known))
const RecordForm<ChainUnread>& record_form(Tag<ChainUnread>) {
  static const RecordForm<ChainUnread> form = described_form<ChainUnread>("ChainUnread");
  return form;
}

BOOST_DESCRIBE_STRUCT(ChainRead, (), (known, broken, why, how))
const RecordForm<ChainRead>& record_form(Tag<ChainRead>) {
  using R = ChainRead;
  static const RecordForm<R> form = described_form<R>("ChainRead");
  return form;
}

BOOST_DESCRIBE_STRUCT(ChainHealStarted, (), (ok, note))
const RecordForm<ChainHealStarted>& record_form(Tag<ChainHealStarted>) {
  static const RecordForm<ChainHealStarted> form = described_form<ChainHealStarted>("ChainHealStarted");
  return form;
}

const RecordForm<SyncStall>& record_form(Tag<SyncStall>) {
  using S = SyncStall;
  static const RecordForm<S> form{"SyncStall",
                                  {{"known", &S::known},
                                   {"stalled", &S::stalled, omit_absent},
                                   {"blocks", &S::blocks, omit_absent},
                                   {"rate", &S::rate, omit_absent},
                                   {"quiet_min", &S::quiet_min, omit_absent},
                                   {"why", &S::why, omit_absent}}};
  return form;
}

bool chain_broken_in(const std::vector<std::string>& lines) {
  std::optional<std::size_t> c, p;
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (!c && lines[i].find(kCorrupt) != std::string::npos) c = i;
    if (!p)
      for (auto t : kProgress)
        if (lines[i].find(t) != std::string::npos) {
          p = i;
          break;
        }
  }
  return c && (!p || *p <= *c);
}

ChainState chain_broken() {
  NodeLogTail tail = node_log_tail();
  if (!tail.ok) return ChainUnread{};
  return ChainRead{.known = true,
                   .broken = chain_broken_in(tail.lines.value_or(std::vector<std::string>{})),
                   .why = "장부가 깨졌습니다. 노드가 켜질 때마다 그 자리를 만나 스스로 꺼집니다.",
                   .how = "계산을 다시 하면 고쳐집니다. 블록 파일은 그대로 쓰므로 다시 받지 않습니다."};
}

Result<ChainHealStarted> chain_heal() {
  if (Status w = marker_write(kMarkerChainstateHeal); !w) return fail("표시를 못 남겼습니다: " + w.message());
  (void)services_stop();
  supervision_sleep(supervision_timings().heal_pause);
  (void)services_start(std::nullopt);
  return ChainHealStarted{
      true,
      "계산을 다시 하기 시작했습니다. 블록 파일은 다시 받지 않습니다 — 몇 시간 걸릴 수 있고, 그동안 컴퓨터를 켜 "
      "두시면 됩니다."};
}

SyncStall sync_stalled_at(std::int64_t now, const Result<Json>& info) {
  SyncStall o;
  std::optional<std::int64_t> blocks;
  if (info.ok() && info->is_object())
    if (auto b = info->find("blocks"); b != info->end() && b->is_number_integer()) {
      if (b->is_number_unsigned() && b->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      } else {
        blocks = b->get<std::int64_t>();
      }
    }
  if (!blocks) return o;
  const std::int64_t B = *blocks;
  std::lock_guard mark_lock(g_mark_mu);
  std::lock_guard rate_lock(g_rate_mu);
  std::int64_t M = sync_mark() ? sync_mark()->blocks : B;
  std::int64_t L = sync_mark() ? sync_mark()->at : now;
  o.known = true;
  o.blocks = B;
  if (B > M) {
    if (now - L >= 20) {
      g_rate = static_cast<double>(B - M) / static_cast<double>(now - L);
      sync_mark() = SyncMark{B, now};
    }
    o.stalled = false;
    o.rate = std::round(g_rate * 10.0) / 10.0;
    return o;
  }
  if (!sync_mark()) sync_mark() = SyncMark{B, now};
  std::int64_t q = now - L;
  o.stalled = q >= 600;
  o.quiet_min = q / 60;
  o.why = "블록 수가 늘지 않고 있습니다. 디스크가 꽉 찼거나, 노드가 멈췄을 수 있습니다.";
  return o;
}

SyncStall sync_stalled() {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  std::int64_t now = std::max<std::int64_t>(0, secs.count());
  Result<Json> info = node_rpc("getblockchaininfo", Json::array());
  return sync_stalled_at(now, info);
}

void reset_sync_memory() {
  std::lock_guard mark_lock(g_mark_mu);
  std::lock_guard rate_lock(g_rate_mu);
  sync_mark().reset();
  g_rate = 0;
}

}  // namespace qs::node
