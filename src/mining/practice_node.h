#pragma once
// The practice node: a second ravend on a private regression-test chain in
// the folder "연습" of the data home, on a port and a credential of its own,
// reached only through its own call path. Nothing about it is kept in
// memory: whether it runs is learnt by asking it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/amounts.h"
#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::mining {

struct PracticeSettings {
  uint16_t rpc_port = 19766;
  // One word, both the RPC user name and its password.
  std::string credential = "mulberry";
  int start_attempts = 30;
  std::chrono::milliseconds start_pause{500};
  std::chrono::milliseconds reset_pause{1500};
  std::chrono::milliseconds call_timeout{120'000};
  // Every pause of the practice commands; empty: a plain sleep.
  std::function<void(std::chrono::milliseconds)> sleep;
};
PracticeSettings practice_settings();
void set_practice_settings(PracticeSettings settings);

inline constexpr std::string_view kPracticeFolderName = "연습";
std::filesystem::path practice_folder();
// The seven lines of "dorod.conf".
std::string practice_conf_text();
// -datadir, -regtest, the credential, the port and the config file.
std::vector<std::string> practice_node_args();

// The node's `result`, or the call's Korean failure text.
Result<Json> practice_rpc(std::string_view method, Json params = Json::array());

struct PracticeStarted {
  bool running = true;
  bool already = false;
};
const RecordForm<PracticeStarted>& record_form(Tag<PracticeStarted>);
struct PracticeStopped {
  bool running = false;
};
const RecordForm<PracticeStopped>& record_form(Tag<PracticeStopped>);
struct PracticeReset {
  bool reset = true;
};
const RecordForm<PracticeReset>& record_form(Tag<PracticeReset>);
struct PracticeStatus {
  bool running = false;
  std::optional<int64_t> blocks;
  std::optional<Amount> balance;
  std::optional<uint64_t> assets;
};
const RecordForm<PracticeStatus>& record_form(Tag<PracticeStatus>);
struct PracticeBalance {
  Amount balance;
};
const RecordForm<PracticeBalance>& record_form(Tag<PracticeBalance>);
struct PracticeMined {
  bool ok = true;
};
const RecordForm<PracticeMined>& record_form(Tag<PracticeMined>);
struct PracticeIssued {
  Json txid;  // the node's answer as it came
  std::string name;
  Amount spent;
  Amount balance;
};
const RecordForm<PracticeIssued>& record_form(Tag<PracticeIssued>);

Result<PracticeStarted> rehearse_start();
PracticeStopped rehearse_stop();
Result<PracticeReset> rehearse_reset();
PracticeStatus rehearse_status();
Result<PracticeBalance> rehearse_fund();
Result<PracticeMined> practice_mine_block();
Result<PracticeIssued> rehearse_issue(const std::string& name, Amount qty, int64_t units, bool reissuable);

}  // namespace qs::mining
