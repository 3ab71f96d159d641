#include "mining/mining_commands.h"

#include "commands/registry.h"
#include "mining/miner_process.h"
#include "mining/mining_figures.h"
#include "mining/mining_tables.h"
#include "mining/practice_node.h"
#include "node/computer_survey.h"

namespace qs::mining {

namespace {

void register_mining_commands(Registry& r) {
  using namespace cmd;
  r.add<std::vector<GpuPreset>>("gpu_presets", at_once, [] { return gpu_presets(); });
  r.add<node::GpuInfo>("detect_gpu", at_once, [] { return node::detected_gpu_info(); });
  r.add<PowerCurve>("power_curve", at_once, args(u32("power")), [](uint32_t power) { return power_curve(power); });
  r.add<std::vector<MacMiner>>("mac_miners", at_once | while_locked, [] { return mac_miners(); });
  r.add<std::vector<KnownPool>>("known_pools", at_once, [] { return known_pools(); });
  r.add<MinerCommandLines>("miner_command", at_once,
                           args(text("pool"), text("address"), text("worker"), u32("power")),
                           [](std::string pool, std::string address, std::string worker, uint32_t power) {
                             return miner_command_lines(pool, address, worker, power);
                           });
  r.add<MinerStarted>("miner_start", at_once,
                      args(text("binary"), text("pool"), text("address"), text("worker"), u32("power")),
                      [](std::string binary, std::string pool, std::string address, std::string worker,
                         uint32_t power) { return start_miner(binary, pool, address, worker, power); });
  r.add<MinerState>("miner_running", at_once | while_locked, [] { return miner_running(); });
  r.add<MinerStopped>("miner_stop", at_once, [] { return stop_miner(); });
  r.add<MiningIncome>("mining_income", task, args(i64("days")), [](int64_t days) { return mining_income(days); });
  r.add<std::string>("mining_address", task, [] { return mining_address(); });
  r.add<MiningReality>("mining_reality", task, args(f64("hashrateMh"), f64("watts"), f64("krwPerKwh")),
                       [](double mh, double watts, double price) { return mining_reality(mh, watts, price); });
  r.add<MiningStatus>("mining_status", task | while_locked, [] { return mining_status(); });

  r.add<PracticeStarted>("rehearse_start", task, [] { return rehearse_start(); });
  r.add<PracticeStatus>("rehearse_status", task, [] { return rehearse_status(); });
  r.add<PracticeBalance>("rehearse_fund", task, [] { return rehearse_fund(); });
  r.add<PracticeMined>("rehearse_confirm", task, [] { return practice_mine_block(); });
  r.add<PracticeIssued>("rehearse_issue", task, args(text("name"), amount("qty"), i64("units"), boolean("reissuable")),
                        [](std::string name, Amount qty, int64_t units, bool reissuable) {
                          return rehearse_issue(name, qty, units, reissuable);
                        });
  r.add<PracticeStopped>("rehearse_stop", task, [] { return rehearse_stop(); });
  r.add<PracticeReset>("rehearse_reset", task, [] { return rehearse_reset(); });
}

}  // namespace

Subsystem mining_subsystem() {
  return {.name = "mining", .register_commands = register_mining_commands, .exit = [] { (void)stop_miner(); }};
}

}  // namespace qs::mining
