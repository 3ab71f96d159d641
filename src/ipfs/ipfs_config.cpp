/*
 * Reads and changes a small set of daemon settings through its HTTP API. One fixed table drives
 * the list shown to the owner, the keys read and the keys that may be written, so these cannot
 * drift apart. Requests go through config_post with all arguments in the query, and callers
 * percent-encode them first. Profiles bypass the table and are held to their own list of names.
 */
#include "ipfs/ipfs_config.h"

#include <array>
#include <chrono>

#include "base/record.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "ipfs/daemon_client.h"
#include "ipfs/status_phrase.h"

namespace qs::ipfs {

namespace {}  // namespace

// The describe lists name the members explicitly: a field added to the struct must be added here
// too, or the record form does not learn of it.
BOOST_DESCRIBE_STRUCT(SettingRow, (), (key, label, type, what, cost, warn))
const RecordForm<SettingRow>& record_form(Tag<SettingRow>) {
  static const RecordForm<SettingRow> form = described_form<SettingRow>("SettingRow");
  return form;
}

namespace {

// Adding a row also opens its key to ipfs_config_write. The array size must grow with it; a size
// larger than the list would leave rows with empty keys.
const std::array<SettingRow, 5>& setting_rows() {
  static const std::array<SettingRow, 5> rows = {{
      {"Datastore.StorageMax", "저장 한도", "size", "IPFS 파일창고가 이 컴퓨터에서 쓸 수 있는 최대 용량입니다.",
       "보존한 자산 파일이 여기 들어갑니다. 꽉 차면 새 파일을 못 받습니다.",
       "보존(핀)한 것은 한도를 넘어도 지워지지 않습니다. 대신 새로 못 받습니다."},
      {"Datastore.GCPeriod", "정리 주기", "duration", "보존하지 않은 파일을 얼마마다 지울지.",
       "짧게 잡는다고 안전해지지 않습니다. 보존 안 한 것을 더 빨리 잃을 뿐입니다.", "보존한 파일은 이 청소에 걸리지 않습니다."},
      {"Swarm.ConnMgr.HighWater", "최대 연결", "number", "다른 IPFS 파일창고 노드와 몇 개까지 연결할지.",
       "오래된 컴퓨터는 낮추세요 (40 정도). 기본은 96입니다.", ""},
      {"Swarm.ConnMgr.LowWater", "최소 연결", "number", "이 아래로 떨어지면 다시 연결을 찾습니다.", "최대의 절반쯤이 적당합니다.", ""},
      {"Pubsub.Enabled", "서버끼리 대화", "switch", "다른 가게와 직접 메시지를 주고받는 기능입니다.", "",
       "실험 기능입니다. 켜려면 IPFS 파일창고를 다시 시작해야 합니다."},
  }};
  return rows;
}

// Whole keys are compared, case included: "Swarm.ConnMgr" is refused although two offered keys lie
// below it.
bool config_key_offered(std::string_view key) {
  for (const SettingRow& row : setting_rows())
    if (row.key == key) return true;
  return false;
}

HttpResponse config_post(const std::string& path, std::chrono::milliseconds limit) {
  HttpRequest req;
  req.method = "POST";
  req.url = ipfs_api_url(path);
  req.timeout = limit;
  req.idempotent = false;
  return http_send(req);
}

// A reply that is not an object gives null as well, so odd repository figures do not fail the
// read.
Json config_member_or_null(const Json& reply, const char* key) {
  return reply.is_object() && reply.contains(key) ? reply[key] : Json(nullptr);
}

// At most `count` characters of UTF-8 text, never cutting one.
std::string config_first_chars(std::string_view text, size_t count) {
  size_t i = 0;
  for (size_t n = 0; i < text.size() && n < count; ++n) {
    // One step over the lead byte, then over its continuation bytes (10xxxxxx). For "가a" and a
    // count of 1, i goes to 1, then past two more bytes to 3, and the whole first character is
    // kept.
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return std::string(text.substr(0, i));
}

}  // namespace

std::vector<SettingRow> ipfs_options() { return {setting_rows().begin(), setting_rows().end()}; }

// The status is not consulted: a complete reply counts when it is an object holding `Value`.
std::optional<Json> ipfs_config_get(std::string_view key) {
  HttpResponse r = config_post("config?arg=" + percent_encode(key), std::chrono::seconds(8));
  if (!r.ok()) return std::nullopt;
  auto reply = json_parse(r.body);
  if (!reply || !reply->is_object() || !reply->contains("Value")) return std::nullopt;
  return (*reply)["Value"];
}

BOOST_DESCRIBE_STRUCT(IpfsConfigValues, (), (values, repo_size, storage_max, objects))
const RecordForm<IpfsConfigValues>& record_form(Tag<IpfsConfigValues>) {
  static const RecordForm<IpfsConfigValues> form = described_form<IpfsConfigValues>("IpfsConfigValues");
  return form;
}

BOOST_DESCRIBE_STRUCT(ProfileApplied, (), (applied, needs_restart))
const RecordForm<ProfileApplied>& record_form(Tag<ProfileApplied>) {
  static const RecordForm<ProfileApplied> form = described_form<ProfileApplied>("ProfileApplied");
  return form;
}

Result<IpfsConfigValues> ipfs_config_read() {
  // The keys are asked one by one, so with the repository call a silent daemon can hold this up
  // for 5 × 8 + 12 = 52 seconds. A key that fails is skipped; a failed repository call fails the
  // whole read, values included.
  Members<Json> values;
  for (const SettingRow& row : setting_rows())
    if (auto v = ipfs_config_get(row.key)) values.set(row.key, std::move(*v));
  HttpResponse r = config_post("repo/stat", std::chrono::seconds(12));
  if (!r.ok()) return fail("IPFS 파일창고에 연결하지 못했습니다: " + r.error);
  auto stats = json_parse(r.body);
  if (!stats) return std::move(stats).take_error();
  return IpfsConfigValues{std::move(values), config_member_or_null(*stats, "RepoSize"),
                          config_member_or_null(*stats, "StorageMax"), config_member_or_null(*stats, "NumObjects")};
}

Status ipfs_config_write(std::string_view key, std::string_view value, bool is_json) {
  if (!config_key_offered(key)) return fail(std::string(kKeyNotOfferedText));
  // The daemon takes the two arg values by position, key first. Encoding keeps an "&" inside the
  // value from starting another parameter.
  std::string path = "config?arg=" + percent_encode(key) + "&arg=" + percent_encode(value);
  // With the flag the daemon parses the value as JSON, so 96 is stored as a number; without it the
  // same characters are stored as text.
  if (is_json) path += "&json=true";
  HttpResponse r = config_post(path, std::chrono::seconds(15));
  // Status 0 means no answer came. After that the status alone decides, so a 2xx whose body broke
  // off still counts as written.
  if (r.status == 0) return fail("바꾸지 못했습니다: " + r.error);
  if (r.status >= 200 && r.status <= 299) return {};
  return fail("IPFS 파일창고가 거부했습니다: " + config_first_chars(r.ok() ? r.body : "", 160));
}

Result<ProfileApplied> apply_ipfs_profile(std::string_view name) {
  // Checked before sending, so an unknown name never reaches the daemon.
  if (name != "lowpower" && name != "server" && name != "default-networking")
    return fail(std::string(kUnknownProfileText));
  HttpResponse r = config_post("config/profile/apply?arg=" + percent_encode(name), std::chrono::seconds(30));
  if (r.status == 0) return fail("적용하지 못했습니다: " + r.error);
  if (r.status < 200 || r.status > 299) return fail("IPFS 파일창고가 거부했습니다: " + http_status_text(r.status));
  // The restart flag is true for each profile; it is not read from the daemon's reply.
  return ProfileApplied{std::string(name), true};
}

}  // namespace qs::ipfs
