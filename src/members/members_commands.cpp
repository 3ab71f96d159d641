#include "members/members_commands.h"

#include "commands/registry.h"
#include "members/door_files.h"
#include "members/door_openings.h"
#include "members/fan_club.h"
#include "members/member_cards.h"
#include "members/member_cleanup.h"
#include "members/member_groups.h"
#include "members/member_passes.h"
#include "members/member_privacy.h"
#include "members/member_save.h"
#include "members/ticket_book.h"
#include "members/ticket_promotion.h"
#include "records/pruning.h"
#include "runtime/runtime.h"
#include "shop/period_end.h"

namespace qs::members {

namespace {

void register_member_commands(Registry& r) {
  using namespace cmd;
  r.uncalled("add_months", "helper: a date sum, which no page needs");
  r.add<int64_t>("add_months", at_once, args(i64("ymdIn"), i64("months")),
                 [](int64_t ymd, int64_t months) { return yyyymmdd_add_months(ymd, months); });
  r.uncalled("today_ymd", "helper: a date sum, which no page needs");
  // Seconds round toward zero here: -1 is still 1970-01-01.
  r.add<int64_t>("today_ymd", at_once | while_locked, args(i64("nowUnix")),
                 [](int64_t now) { return yyyymmdd_of_day_number(now / 86'400); });
  r.uncalled("period_end", "helper: a date sum, which no page needs");
  r.add<shop::PeriodEnd>("period_end", at_once, args(i64("fromYmd"), i64("months"), i64("extraDays")),
                        [](int64_t from, int64_t months, int64_t extra) {
                          return shop::period_end_date(from, months, extra);
                        });

  r.add<MemberList>("list_members", at_once, args(i64("nowUnix")), [](int64_t now) { return list_members(now); });
  r.add<std::string>("member_number", at_once, args(text("root"), text("seed")),
                     [](std::string root, std::string seed) { return member_number(root, seed); });
  r.add<FreeJson>("check_in", at_once, args(text("asset"), i64("nowUnix")),
                  [](std::string asset, int64_t now) { return check_in(asset, now); });
  r.add<MemberMatches>("check_in_lookup", at_once, args(text("query"), i64("nowUnix")),
                       [](std::string query, int64_t now) { return check_in_lookup(query, now); });
  r.add<FreeJson>("extend", at_once, args(text("asset"), i64("days"), i64("months"), i64("nowUnix")),
                  [](std::string asset, int64_t days, int64_t months, int64_t now) {
                    return extend(asset, days, months, now);
                  });
  r.add<FreeJson>("set_frozen", at_once, args(text("asset"), boolean("frozen"), i64("nowUnix")),
                  [](std::string asset, bool frozen, int64_t now) { return set_frozen(asset, frozen, now); });
  r.add<void>("remove_member", at_once, args(text("asset")), [](std::string asset) { return remove_member(asset); });
  r.add<FreeJson>("add_visits", at_once, args(text("asset"), i64("count"), i64("nowUnix")),
                  [](std::string asset, int64_t count, int64_t now) { return add_member_visits(asset, count, now); });
  r.add<MemberMemos>("member_memo_add", at_once, args(text("asset"), text("text"), i64("nowUnix")),
                     [](std::string asset, std::string memo, int64_t now) { return member_memo_add(asset, memo, now); });
  r.add<MemberMemos>("member_memo_delete", at_once, args(text("asset"), i64("at"), u64("index")),
                     [](std::string asset, int64_t at, uint64_t index) { return member_memo_delete(asset, at, index); });

  r.add<void>("member_save", at_once,
              args(text("asset"), text("name"), text("phone"), text("kind"), i64("expires"), i64("visitsTotal"),
                   text("note"), i64("nowUnix"), opt_value("extra"), boolean("consent"), opt_text("consentVersion")),
              [](std::string asset, std::string name, std::string phone, std::string kind, int64_t expires,
                 int64_t visits_total, std::string note, int64_t now, std::optional<Json> extra, bool consent,
                 std::optional<std::string> consent_version) {
                return member_save({std::move(asset), std::move(name), std::move(phone), std::move(kind), expires,
                                    visits_total, std::move(note), now, std::move(extra), consent,
                                    std::move(consent_version)});
              });
  r.add<void>("member_save_precheck", at_once,
              args(text("name"), text("phone"), opt_value("extra"), boolean("consent"), opt_text("consentVersion")),
              [](std::string name, std::string phone, std::optional<Json> extra, bool consent,
                 std::optional<std::string> consent_version) {
                return member_save_precheck(name, phone, extra, consent, consent_version);
              });

  r.uncalled("member_privacy_get", "the members screen reads member_privacy_state, which holds the same policy");
  r.add<Policy>("member_privacy_get", at_once, [] { return load_member_privacy(); });
  r.add<Policy>("member_privacy_set", at_once, args(text("level"), u32("retentionMonths")),
                [](std::string level, uint32_t months) { return save_member_privacy(level, months); });
  r.add<PrivacyState>("member_privacy_state", at_once, [] { return member_privacy_state(); });

  r.add<GroupNames>("member_groups_get", at_once, [] { return member_groups_get(); });
  r.add<GroupNames>("member_groups_set", at_once, args(text_list("groups"), opt_pair_list("renames")),
                    [](std::vector<std::string> groups, std::optional<std::vector<TextPair>> renames) {
                      return member_groups_set(groups, renames);
                    });
  // The clock is asked for and not used.
  r.add<MemberGroups>("member_groups_assign", at_once, args(text("asset"), text_list("groups"), i64("nowUnix")),
                      [](std::string asset, std::vector<std::string> groups, int64_t) {
                        return assign_member_groups(asset, groups);
                      });

  r.uncalled("ticket_use", "the scanner phone: the scan route runs the same body");
  r.add<FreeJson>("ticket_use", at_once, args(text("code"), i64("nowUnix")),
                  [](std::string code, int64_t now) { return ticket_use(code, now); });
  r.uncalled("ticket_find", "the scanner phone: the scan route runs the same body");
  r.add<FreeJson>("ticket_find", at_once, args(text("code"), i64("nowUnix")),
                  [](std::string code, int64_t now) { return ticket_find(code, now); });
  r.add<PromotedTicket>(
      "ticket_to_member", at_once,
      args(text("code"), text("name"), text("phone"), boolean("consent"), text("consentVersion"), text("memo"),
           text("by"), i64("nowUnix"), opt_value("groups")),
      [](std::string code, std::string name, std::string phone, bool consent, std::string version, std::string memo,
         std::string by, int64_t now, std::optional<Json> groups) {
        if (groups && groups->is_null()) groups.reset();  // null names no groups here
        return ticket_to_member({std::move(code), std::move(name), std::move(phone), consent, std::move(version),
                                 std::move(memo), std::move(by), now, std::move(groups)});
      });
  r.add<TicketList>("ticket_list", at_once, args(i64("nowUnix")), [](int64_t now) { return ticket_list(now); });

  r.add<UnclaimedNumbers>("unclaimed_numbers", task, args(text("root")),
                          [](std::string root) { return rt_run_blocking([&] { return unclaimed_numbers(root); }); });
  r.add<RebuiltBook>("rebuild_members", task, args(text("root"), i64("nowUnix")),
                     [](std::string root, int64_t now) { return rt_run_blocking([&] { return rebuild_members(root, now); }); });
}

void register_door_commands(Registry& r) {
  using namespace cmd;
  r.add<DoorList>("door_list", at_once, [] { return door_list(); });
  r.add<DoorLog>("door_log", at_once, [] { return door_log(); });
  r.add<DoorList>("door_remove", at_once, args(text("id")), [](std::string id) { return door_remove(id); });
  r.add<DoorList>("door_save", at_once,
                  args(text("id"), text("name"), text("ip"), u8("gen"), u32("channel"), u32("seconds"), text("user"),
                       text("password")),
                  [](std::string id, std::string name, std::string ip, uint8_t gen, uint32_t channel,
                     uint32_t seconds, std::string user, std::string password) {
                    return door_save({std::move(id), std::move(name), std::move(ip), gen, channel, seconds,
                                      std::move(user), std::move(password)});
                  });
  r.add<DoorOpened>("door_open", task, args(text("doorId"), text("reason"), i64("nowUnix"), text("cnonce")),
                    [](std::string id, std::string reason, int64_t now, std::string cnonce) {
                      return rt_run_blocking([&] { return door_open(id, reason, now, cnonce); });
                    });
  r.add<DoorProbe>("door_probe", task, args(text("id"), text("cnonce")),
                   [](std::string id, std::string cnonce) { return rt_run_blocking([&] { return door_probe(id, cnonce); }); });
  r.add<MemberOpening>("open_for_member", task,
                       args(text("asset"), text("doorId"), i64("nowUnix"), text("cnonce")),
                       [](std::string asset, std::string id, int64_t now, std::string cnonce) {
                         return rt_run_blocking([&] { return open_for_member(asset, id, now, cnonce); });
                       });
  r.add<FanHolders>("fan_holders", task, args(text("asset")), [](std::string asset) { return rt_run_blocking([&] { return fan_holders(asset); }); });
}

void register_members_commands(Registry& r) {
  register_member_commands(r);
  register_door_commands(r);
}

}  // namespace

// The daily clean-up of members' personal data runs from the start.
Subsystem members_subsystem() {
  return {.name = "members",
          .register_commands = register_members_commands,
          .setup_task = start_member_privacy_cleanup_task};
}

}  // namespace qs::members
