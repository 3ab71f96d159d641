/*
 * Turns the computer's memory and the configured cache into a suggested size, and writes either
 * that or the default. Facts flow from dbcache_advice into dbcache_advice_from, which does only
 * arithmetic and wording. Applying and restoring both go through write_dbcache and change the file
 * alone, so a running node keeps its old cache until it is restarted.
 */
#include "node/node_dbcache.h"

#include <algorithm>
#include <string>

#include "base/record_describe.h"
#include "base/record_write.h"
#include "node/computer_survey.h"
#include "node/node_conf.h"

namespace qs::node {

namespace {

// In MB. The gap must exceed this, so a difference of exactly 512 is not worth a change.
constexpr std::int64_t kWorthIt = 512;

Json conf_values_now() { return record_json(conf_read().values); }

// The writer drops managed settings missing from the object it gets, so the current ones are read
// first and only dbcache is replaced. Passing dbcache alone would erase prune, server and the
// rest.
Status write_dbcache(std::int64_t mb) {
  Json values = conf_values_now();
  values["dbcache"] = mb;
  auto w = conf_write(values);
  if (!w) return std::move(w).take_error();
  return {};
}

}  // namespace

BOOST_DESCRIBE_STRUCT(DbcacheAdvice, (), (memory_gb, measured, free_mb, now, suggest, lower, worth_it, why))
const RecordForm<DbcacheAdvice>& record_form(Tag<DbcacheAdvice>) {
  using A = DbcacheAdvice;
  static const RecordForm<A> form = described_form<A>("DbcacheAdvice");
  return form;
}

BOOST_DESCRIBE_STRUCT(DbcacheSet, (), (set, mb, free_mb, note))
const RecordForm<DbcacheSet>& record_form(Tag<DbcacheSet>) {
  using A = DbcacheSet;
  static const RecordForm<A> form = described_form<A>("DbcacheSet");
  return form;
}

// An unchanged result leaves from and note empty, and omit_absent then keeps both out of the
// output.
const RecordForm<DbcacheRestored>& record_form(Tag<DbcacheRestored>) {
  using A = DbcacheRestored;
  static const RecordForm<A> form{"DbcacheRestored",
                                  {{"changed", &A::changed},
                                   {"from", &A::from, omit_absent},
                                   {"now", &A::now},
                                   {"note", &A::note, omit_absent}}};
  return form;
}

DbcacheAdvice dbcache_advice_from(std::optional<std::uint64_t> total_gb, std::optional<std::uint64_t> free_mb,
                                  std::int64_t now) {
  // An unknown total counts as 8 GB; the result's measured flag tells that guess from a real
  // reading.
  const std::uint64_t memory_gb = total_gb.value_or(8);
  std::int64_t suggest;
  std::string why;
  if (free_mb) {
    // A quarter of free memory within 450 to 4096: 8000 MB free gives 2000, 1000 gives 250 and is
    // raised to 450, 20000 gives 5000 and is cut to 4096.
    suggest = static_cast<std::int64_t>(std::clamp<std::uint64_t>(*free_mb / 4, 450, 4096));
    why = "이 컴퓨터 빈 메모리가 약 " + std::to_string(*free_mb) + "MB 라서 " + std::to_string(suggest) +
          "MB 로 맞췄습니다. 다 따라잡은 뒤에는 되돌리는 편이 좋습니다 — 계산대 메모리를 노드가 계속 물고 있으면 주문 "
          "화면이 느려집니다.";
  } else {
    // The test against 4 keeps the unsigned subtraction from wrapping. 8 GB gives 4 * 512 = 2048;
    // 4 GB or less gives the floor of 512.
    const std::uint64_t above = memory_gb > 4 ? std::min<std::uint64_t>(memory_gb - 4, 1000) : 0;
    suggest = static_cast<std::int64_t>(std::clamp<std::uint64_t>(512 * above, 512, 4096));
    why = "빈 메모리를 못 읽어서, 이 컴퓨터 전체 메모리(" + std::to_string(memory_gb) + "GB)를 기준으로 " +
          std::to_string(suggest) + "MB 로 맞췄습니다.";
  }
  // Compared without overflow whatever the file holds.
  const bool lower = now > suggest && now - suggest > kWorthIt;
  // The unsigned difference stays right even for a hugely negative now. Moving from 450 to 2048 is
  // worth it (1598), from 450 to 900 is not (450).
  const bool worth_it = (suggest > now && static_cast<std::uint64_t>(suggest) - static_cast<std::uint64_t>(now) >
                                              static_cast<std::uint64_t>(kWorthIt)) ||
                        lower;
  return DbcacheAdvice{memory_gb, total_gb.has_value(), free_mb, now, suggest, lower, worth_it, why};
}

std::int64_t dbcache_now() {
  const ConfRead conf = conf_read();
  const std::int64_t* now = conf.values.find("dbcache");
  return now ? *now : kNodeDefaultDbcache;
}

DbcacheAdvice dbcache_advice() { return dbcache_advice_from(total_memory_gb(), free_memory_mb(), dbcache_now()); }

// Measures again when called, so the size written can differ from advice shown earlier. It writes
// even when worth_it is false.
Result<DbcacheSet> dbcache_apply_advice() {
  const DbcacheAdvice advice = dbcache_advice();
  if (Status w = write_dbcache(advice.suggest); !w) return std::move(w).take_error();
  return DbcacheSet{advice.suggest, advice.suggest, advice.free_mb,
                    "설정했습니다. **노드를 껐다 켜야** 적용됩니다 — 재색인은 이어서 합니다(처음부터 다시 하지 않습니다)."};
}

Result<DbcacheRestored> dbcache_restore() {
  const std::int64_t now = dbcache_now();
  // A cache already below the default, such as 300, is kept and the file is not touched.
  if (now <= kNodeDefaultDbcache) return DbcacheRestored{.changed = false, .now = now};
  if (Status w = write_dbcache(kNodeDefaultDbcache); !w) return std::move(w).take_error();
  return DbcacheRestored{.changed = true,
                         .from = now,
                         .now = kNodeDefaultDbcache,
                         .note = "되돌렸습니다. **노드를 껐다 켜야** 적용됩니다."};
}

}  // namespace qs::node
