#include "mining/practice_node.h"

#include <cmath>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/files.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "home/paths.h"
#include "net/http_client.h"
#include "node/node_process.h"
#include "platform/process.h"

namespace qs::mining {

namespace {

std::mutex g_practice_mu;
// Never destroyed: a mining command on a runtime thread may still read it as the process ends.
PracticeSettings& practice_slot() {
  static NeverDestroyed<PracticeSettings> value;
  return *value;
}

void practice_pause(const PracticeSettings& s, std::chrono::milliseconds how_long) {
  if (s.sleep)
    s.sleep(how_long);
  else
    std::this_thread::sleep_for(how_long);
}

// The balance as the node wrote it; anything but a number counts as 0.
Amount balance_reading(const Json& result) {
  if (!result.is_number()) return {};
  return amount_from_json(result).value_or(Amount{});
}

int64_t height_reading(const Json& info) {
  if (!info.is_object()) return 0;
  auto it = info.find("blocks");
  if (it == info.end()) return 0;
  if (it->is_number_unsigned()) {
    const auto v = it->get<uint64_t>();
    return v > static_cast<uint64_t>(INT64_MAX) ? 0 : static_cast<int64_t>(v);
  }
  return it->is_number_integer() ? it->get<int64_t>() : 0;
}

std::string address_reading(const Json& result) { return result.is_string() ? result.get<std::string>() : ""; }

Result<Amount> practice_balance() {
  auto balance = practice_rpc("getbalance");
  if (!balance) return std::move(balance).take_error();
  return balance_reading(*balance);
}

}  // namespace

PracticeSettings practice_settings() {
  std::lock_guard lock(g_practice_mu);
  return practice_slot();
}

void set_practice_settings(PracticeSettings settings) {
  std::lock_guard lock(g_practice_mu);
  practice_slot() = std::move(settings);
}

std::filesystem::path practice_folder() { return app_home_dir() / std::string(kPracticeFolderName); }

std::string practice_conf_text() {
  const std::string word = practice_settings().credential;
  return "regtest=1\nserver=1\nrpcuser=" + word + "\nrpcpassword=" + word +
         "\nassetindex=1\naddressindex=1\nfallbackfee=0.0001\n";
}

std::vector<std::string> practice_node_args() {
  const PracticeSettings s = practice_settings();
  const std::filesystem::path folder = practice_folder();
  // The node reads "raven.conf" unless told which file to read.
  return {"-datadir=" + folder.string(), "-regtest", "-rpcuser=" + s.credential, "-rpcpassword=" + s.credential,
          "-rpcport=" + std::to_string(s.rpc_port), "-conf=" + (folder / "dorod.conf").string()};
}

Result<Json> practice_rpc(std::string_view method, Json params) {
  const PracticeSettings s = practice_settings();
  HttpRequest req;
  req.method = "POST";
  req.url = "http://127.0.0.1:" + std::to_string(s.rpc_port) + "/";
  req.headers = {{"Content-Type", "application/json"}};
  Json call = Json::object();
  call["jsonrpc"] = "1.0";
  call["id"] = "mulberry";
  call["method"] = std::string(method);
  call["params"] = std::move(params);
  req.body = json_write(call);
  req.basic_auth = std::make_pair(s.credential, s.credential);
  req.timeout = s.call_timeout;
  req.protocols = "http";
  req.no_proxy = true;
  req.idempotent = false;
  const HttpResponse r = http_send(req);
  if (!r.ok()) return fail("연습용 노드에 닿지 못했습니다: " + r.error);
  // The body speaks whatever the status says.
  auto reply = json_parse(r.body);
  if (!reply) return fail("연습용 노드가 이상한 답을 했습니다: " + reply.message());
  if (!reply->is_object()) return Json();
  if (auto error = reply->find("error"); error != reply->end() && !error->is_null()) {
    if (error->is_object())
      if (auto message = error->find("message"); message != error->end() && message->is_string())
        return fail(message->get<std::string>());
    return fail("연습 중 오류");
  }
  auto result = reply->find("result");
  return result == reply->end() ? Json() : *result;
}

BOOST_DESCRIBE_STRUCT(PracticeStarted, (), (running, already))
const RecordForm<PracticeStarted>& record_form(Tag<PracticeStarted>) {
  static const RecordForm<PracticeStarted> form = described_form<PracticeStarted>("PracticeStarted");
  return form;
}

BOOST_DESCRIBE_STRUCT(PracticeStopped, (), (running))
const RecordForm<PracticeStopped>& record_form(Tag<PracticeStopped>) {
  static const RecordForm<PracticeStopped> form = described_form<PracticeStopped>("PracticeStopped");
  return form;
}

BOOST_DESCRIBE_STRUCT(PracticeReset, (), (reset))
const RecordForm<PracticeReset>& record_form(Tag<PracticeReset>) {
  static const RecordForm<PracticeReset> form = described_form<PracticeReset>("PracticeReset");
  return form;
}

const RecordForm<PracticeStatus>& record_form(Tag<PracticeStatus>) {
  static const RecordForm<PracticeStatus> form{"PracticeStatus",
                                               {{"running", &PracticeStatus::running},
                                                {"blocks", &PracticeStatus::blocks, omit_absent},
                                                {"balance", &PracticeStatus::balance, omit_absent},
                                                {"assets", &PracticeStatus::assets, omit_absent}}};
  return form;
}

BOOST_DESCRIBE_STRUCT(PracticeBalance, (), (balance))
const RecordForm<PracticeBalance>& record_form(Tag<PracticeBalance>) {
  static const RecordForm<PracticeBalance> form = described_form<PracticeBalance>("PracticeBalance");
  return form;
}

BOOST_DESCRIBE_STRUCT(PracticeMined, (), (ok))
const RecordForm<PracticeMined>& record_form(Tag<PracticeMined>) {
  static const RecordForm<PracticeMined> form = described_form<PracticeMined>("PracticeMined");
  return form;
}

BOOST_DESCRIBE_STRUCT(PracticeIssued, (), (txid, name, spent, balance))
const RecordForm<PracticeIssued>& record_form(Tag<PracticeIssued>) {
  static const RecordForm<PracticeIssued> form = described_form<PracticeIssued>("PracticeIssued");
  return form;
}

Result<PracticeStarted> rehearse_start() {
  if (practice_rpc("getblockchaininfo")) return PracticeStarted{true, true};
  const auto program = node::find_node_program("ravend");
  if (!program)
    return fail(
        "레이븐 노드가 깔려 있어야 연습도 할 수 있습니다. 연습은 진짜와 같은 프로그램을 씁니다 — 그래야 연습이 "
        "됩니다.");
  const std::filesystem::path folder = practice_folder();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail("연습 폴더를 만들지 못했습니다: " + ec.message());
  // It carries the RPC password: owner-only, through the one writer.
  if (Status written = write_file_atomic(folder / "dorod.conf", practice_conf_text(), {.owner_only = true}); !written)
    return fail("연습 설정을 쓰지 못했습니다: " + written.message());
  std::vector<std::string> args = practice_node_args();
  args.emplace_back("-daemon");
  // The daemon forks and its first process ends at once; the reaper takes it.
  if (auto started = spawn_detached(*program, args); !started)
    return fail("연습용 노드를 켜지 못했습니다: " + started.message());
  const PracticeSettings s = practice_settings();
  for (int attempt = 0; attempt < s.start_attempts; ++attempt) {
    practice_pause(s, s.start_pause);
    if (practice_rpc("getblockchaininfo")) return PracticeStarted{true, false};
  }
  return fail("연습용 노드가 15초 안에 켜지지 않았습니다.");
}

PracticeStopped rehearse_stop() {
  (void)practice_rpc("stop");
  return {};
}

Result<PracticeReset> rehearse_reset() {
  (void)practice_rpc("stop");
  const PracticeSettings s = practice_settings();
  practice_pause(s, s.reset_pause);
  const std::filesystem::path folder = practice_folder();
  if (folder.string().find(kPracticeFolderName) == std::string::npos)
    return fail("연습 폴더가 아닙니다. 지우지 않았습니다.");
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(folder, ec)))
    return fail("지우지 못했습니다: " + (ec ? ec.message() : os_error_text(ENOENT)));
  // A node still on its way out takes its own lock and pid files away: a
  // file gone (or a last one written) under the walk is not a failure, the
  // walk runs again.
  for (int pass = 0; pass < 3; ++pass) {
    ec.clear();
    std::filesystem::remove_all(folder, ec);
    if (ec != std::errc::no_such_file_or_directory && ec != std::errc::directory_not_empty) break;
  }
  std::error_code gone;
  if (ec && std::filesystem::exists(std::filesystem::symlink_status(folder, gone)))
    return fail("지우지 못했습니다: " + ec.message());
  return PracticeReset{};
}

PracticeStatus rehearse_status() {
  auto info = practice_rpc("getblockchaininfo");
  if (!info) return {};
  PracticeStatus out;
  out.running = true;
  out.blocks = height_reading(*info);
  auto balance = practice_rpc("getbalance");
  out.balance = balance ? balance_reading(*balance) : Amount{};
  auto assets = practice_rpc("listmyassets");
  out.assets = assets && assets->is_object() ? assets->size() : 0;
  return out;
}

Result<PracticeBalance> rehearse_fund() {
  auto fresh = practice_rpc("getnewaddress");
  if (!fresh) return std::move(fresh).take_error();
  const std::string address = address_reading(*fresh);
  if (address.empty()) return fail("연습용 주소를 만들지 못했습니다.");
  if (auto mined = practice_rpc("generatetoaddress", Json::array({501, address})); !mined)
    return std::move(mined).take_error();
  auto balance = practice_balance();
  if (!balance) return std::move(balance).take_error();
  return PracticeBalance{*balance};
}

Result<PracticeMined> practice_mine_block() {
  auto fresh = practice_rpc("getnewaddress");
  if (!fresh) return std::move(fresh).take_error();
  // An empty address goes as it is: the node's answer decides.
  if (auto mined = practice_rpc("generatetoaddress", Json::array({1, address_reading(*fresh)})); !mined)
    return std::move(mined).take_error();
  return PracticeMined{};
}

Result<PracticeIssued> rehearse_issue(const std::string& name, Amount qty, int64_t units, bool reissuable) {
  auto fresh = practice_rpc("getnewaddress");
  if (!fresh) return std::move(fresh).take_error();
  auto before = practice_balance();
  if (!before) return std::move(before).take_error();
  auto issued = practice_rpc("issue", Json::array({name, amount_json(qty), address_reading(*fresh), "", units,
                                                   reissuable, false, ""}));
  if (!issued) return std::move(issued).take_error();
  (void)practice_mine_block();
  auto after = practice_balance();
  if (!after) return std::move(after).take_error();
  const Amount moved = *before - *after;
  return PracticeIssued{std::move(*issued), name, moved.is_negative() ? -moved : moved, *after};
}

}  // namespace qs::mining
