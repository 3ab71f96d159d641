/*
 * Keeps the phones' connection tokens in step between the tokens file and the shared ServerState.
 * The start either takes the file's set at once or, when a file is there but cannot be read,
 * answers with stand-by tokens and owes a reread to a background retry. The desk commands first
 * try to bring the file's tokens into memory, then lock the state's slots, save a new set and only
 * then change memory. The reread takes its own mutex before the state's locks, so it must run
 * before a command locks anything in the state.
 */
#include "shop_server/tokens.h"

#include <limits>
#include <mutex>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/rewrite_read.h"
#include "base/text.h"
#include "crypto/secure.h"
#include "home/paths.h"
#include "runtime/owed_retry.h"

namespace qs::shop_server {

namespace {

constexpr char kTokensFile[] = "tokens.json";

// Clamped at zero, so a clock before 1970 compares as 0. An expires_at of 0, which the code below
// stores when no expiry can be read, then still counts as expired because 0 < 0 is false.
int64_t clock_seconds() { return std::max<int64_t>(now_unix(), 0); }

// Unsigned values are tested first because a number above the int64_t maximum would turn negative
// in the cast; it yields nothing instead. Fractions and strings also yield nothing.
std::optional<int64_t> signed_integer(const Json& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  return std::nullopt;
}

std::optional<Json> read_tokens_json() {
  // The start holds the file while it cannot be read (load_start_tokens).
  using Read = std::optional<Json>;
  // Missing, unreadable, not JSON and not an object all come out as nothing here. Callers that
  // must tell a missing file from an unreadable one match on read_file themselves.
  return read_file(app_home_path(kTokensFile), kSettingsMost)
      .match(
          [](std::string_view bytes) {
            auto parsed = json_parse(bytes);
            if (!parsed || !parsed->is_object()) return Read();
            return Read(std::move(*parsed));
          },
          [] { return Read(); }, [](std::string) { return Read(); });
}

// A missing or non-string member becomes the empty text, which load_tokens_file then refuses by
// its length test.
std::string text_member(const Json& obj, const char* name) {
  auto it = obj.find(name);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The start's state while its tokens file could not be read.
struct TokensUnread {
  // Held through a whole reread, so a command that arrives during a background retry waits for its
  // outcome and the file's set is taken once.
  std::mutex mu;
  // Filled only while a reread is owed; empty means there is nothing left to take from the file.
  std::optional<ServerState> state;
};
// Never destroyed: a retry may still run as the process ends.
TokensUnread& tokens_unread() {
  static NeverDestroyed<TokensUnread> unread;
  return *unread;
}

void take_start_tokens(const ServerState& state);

// True when nothing is owed any more. A file that has gone missing also settles the debt, since
// take_start_tokens then saves a fresh set. False leaves the state stored for the next try.
bool reread_tokens() {
  TokensUnread& unread = tokens_unread();
  std::lock_guard lock(unread.mu);
  if (!unread.state) return true;
  if (!read_file(app_home_path(kTokensFile), kSettingsMost)
           .match([](std::string) { return true; }, [] { return true; }, [](std::string) { return false; }))
    return false;
  // Runs with mu still held, which fixes the lock order: mu first, the state's mutexes second.
  // Calling in here with those mutexes already held could deadlock.
  take_start_tokens(*unread.state);
  unread.state.reset();
  return true;
}

OwedRetry& tokens_retry() {
  static NeverDestroyed<OwedRetry> retry(reread_tokens);
  return *retry;
}

// A desk command's write starts from the tokens the file holds: while the
// start could not read them they are not in memory, and nothing is written
// (said in the log) that would unpair the phones holding them. Called
// before the state's locks, which taking the file's tokens needs.
Status file_tokens_in_memory() {
  // Tries the file now instead of waiting for the next retry, so a command can go through as soon
  // as the file is readable.
  if (reread_tokens()) return {};
  log_line("phone", std::string(kTokensFile) + " 을 아직 읽지 못해 그 위에 저장하지 않았습니다");
  return unreadable_not_saved();
}

TokenSet fresh_set() {
  TokenSet s;
  s.owner = random_token_hex();
  s.roles["staff"] = random_token_hex();
  s.roles["scanner"] = random_token_hex();
  s.expires_at = token_expiry_from(now_unix());
  return s;
}

}  // namespace

std::string random_token_hex() {
  auto bytes = random_array<32>();
  bool all_zero = true;
  for (uint8_t b : bytes) all_zero = all_zero && b == 0;
  if (all_zero) return {};
  return hex_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

int64_t token_expiry_from(int64_t now) {
  if (now < 0) return kTokenLifeSeconds;
  // Compared by subtracting from the maximum, since adding first could overflow a signed integer,
  // which is undefined. In the plain case 1,700,000,000 gives 1,702,592,000.
  if (now > std::numeric_limits<int64_t>::max() - kTokenLifeSeconds) return std::numeric_limits<int64_t>::max();
  return now + kTokenLifeSeconds;
}

std::optional<TokenSet> load_tokens_file() {
  auto obj = read_tokens_json();
  if (!obj) return std::nullopt;
  auto it = obj->find("expires_at");
  if (it == obj->end()) return std::nullopt;
  auto expires = signed_integer(*it);
  if (!expires || *expires < 0) return std::nullopt;
  const int64_t now = now_unix();
  // The expiry second itself is already too late: with expires_at 1000, a clock of 999 passes and
  // 1000 does not. A clock before 1970 is treated as 0, so any expiry of 1 or more passes.
  if (now < 0 ? *expires <= 0 : now >= *expires) return std::nullopt;
  TokenSet s;
  s.owner = text_member(*obj, "owner");
  std::string staff = text_member(*obj, "staff");
  std::string scanner = text_member(*obj, "scanner");
  // Generated tokens have 64 characters, but 32 is enough for one read from the file. One short
  // token refuses the whole set, so a partly usable file is never mixed with new tokens.
  if (s.owner.size() < 32 || staff.size() < 32 || scanner.size() < 32) return std::nullopt;
  s.roles["staff"] = std::move(staff);
  s.roles["scanner"] = std::move(scanner);
  s.expires_at = *expires;
  return s;
}

// Judges only the number, not whether it has passed or whether the tokens beside it are usable, so
// an expired time can come back.
std::optional<int64_t> read_tokens_expiry() {
  auto obj = read_tokens_json();
  if (!obj) return std::nullopt;
  auto it = obj->find("expires_at");
  if (it == obj->end()) return std::nullopt;
  auto v = signed_integer(*it);
  if (!v || *v < 0) return std::nullopt;
  return v;
}

Status save_tokens(const std::string& owner, const std::map<std::string, std::string>& roles, int64_t expires_at) {
  // A role absent from the map is written as the empty text, and load_tokens_file refuses such a
  // file. Callers therefore pass both roles even when only one changes.
  auto role = [&](const char* name) {
    auto it = roles.find(name);
    return it == roles.end() ? std::string() : it->second;
  };
  Json obj = Json::object();
  obj["owner"] = owner;
  obj["expires_at"] = expires_at;
  obj["staff"] = role("staff");
  obj["scanner"] = role("scanner");
  const fs::path home = app_home_dir();
  std::error_code ec;
  fs::create_directories(home, ec);
  // A folder that already exists is not an error to create_directories, so this stops only on a
  // real failure.
  if (ec) return fail(os_error_text(ec.value()));
  // A file there but unreadable holds the tokens the phones are paired with.
  if (auto there = read_for_rewrite(home / kTokensFile, "phone", kSettingsMost); !there)
    return std::move(there).take_error();
  return write_file_atomic(home / kTokensFile, json_write_pretty(obj),
                           {.temp_name = std::string(kTokensFile) + ".tmp", .owner_only = true});
}

namespace {

void take_start_tokens(const ServerState& state) {
  // All three slots stay locked until the set is complete, so code holding the same three locks
  // never sees half of it. Inside, values are reached through locked_value().
  std::scoped_lock lock(state.owner_token->mutex(), state.role_tokens->mutex(), state.expires_at->mutex());
  if (auto set = load_tokens_file()) {
    state.owner_token->locked_value() = set->owner;
  } else {
    std::map<std::string, std::string> roles{{"staff", random_token_hex()}, {"scanner", random_token_hex()}};
    std::string owner = random_token_hex();
    // A file there but refused (damaged, expired, short) is kept aside
    // before the fresh set takes its name; one that will not move is not
    // written over.
    const fs::path path = app_home_path(kTokensFile);
    if (read_file(path, kSettingsMost).missing() || move_aside(path))
      (void)save_tokens(owner, roles, token_expiry_from(now_unix()));
    state.owner_token->locked_value() = std::move(owner);
  }
  // Read again because the branch above may just have written the file. If nothing usable is
  // there, the role tokens keep their earlier values; with no readable expiry either, 0 makes the
  // set count as expired and the next renewal tries again.
  if (auto set = load_tokens_file()) state.role_tokens->locked_value() = set->roles;
  state.expires_at->locked_value() = read_tokens_expiry().value_or(0);
}

}  // namespace

void load_start_tokens(const ServerState& state) {
  // Holds a reason only when the file is there and the read failed. A missing file takes the
  // normal path, which creates one.
  const std::optional<std::string> unread =
      read_file(app_home_path(kTokensFile), kSettingsMost)
          .match([](std::string) { return std::optional<std::string>(); }, [] { return std::optional<std::string>(); },
                 [](std::string why) { return std::optional<std::string>(std::move(why)); });
  if (!unread) {
    take_start_tokens(state);
    return;
  }
  log_line("phone", "연결 열쇠 파일을 읽지 못해 읽을 때까지 다시 읽습니다: " + *unread);
  state.owner_token->set(random_token_hex());
  state.role_tokens->set({{"staff", random_token_hex()}, {"scanner", random_token_hex()}});
  // Unexpired, so that no renewal writes over the file meanwhile.
  state.expires_at->set(token_expiry_from(now_unix()));
  {
    std::lock_guard lock(tokens_unread().mu);
    tokens_unread().state = state;
  }
  // Owed only after the state is stored and mu released: a retry that found no state would report
  // success and the file's tokens would never be taken.
  tokens_retry().owe();
}

bool tokens_unexpired(const ServerState& state) {
  return clock_seconds() < state.expires_at->get();
}

Result<bool> renew_tokens_if_expired(const ServerState& state) {
  const Status in_memory = file_tokens_in_memory();
  std::scoped_lock lock(state.owner_token->mutex(), state.role_tokens->mutex(), state.expires_at->mutex());
  // Judged under the locks, so of two callers arriving together the first renews and the second
  // finds a future expiry and returns false. The result of the reread is looked at only later, so
  // an unreadable file fails nothing while the set is still valid.
  if (clock_seconds() < state.expires_at->locked_value()) return false;
  TokenSet s = fresh_set();
  // 32 random bytes make 64 hex digits. An all-zero draw gives the empty text and is stopped here,
  // before the file is touched.
  if (s.owner.size() != 64 || s.roles["staff"].size() != 64 || s.roles["scanner"].size() != 64)
    return fail("안전한 새 연결 열쇠를 만들지 못했습니다. 앱을 다시 열어 주세요.");
  if (!in_memory || !save_tokens(s.owner, s.roles, s.expires_at))
    return fail(
        "만료된 연결을 갱신하지 못했습니다. 저장소 권한·남은 공간을 확인한 뒤 이 컴퓨터에서 폰 연결/손님 QR을 다시 "
        "열어 주세요. 새 QR은 아직 만들지 않았습니다.");
  state.owner_token->locked_value() = s.owner;
  state.role_tokens->locked_value() = s.roles;
  state.expires_at->locked_value() = s.expires_at;
  return true;
}

// Boost.Describe knows only the members listed here, so a new field must be added to this list to
// reach the record form.
BOOST_DESCRIBE_STRUCT(PhonesLoggedOut, (), (done, message, next))
const RecordForm<PhonesLoggedOut>& record_form(Tag<PhonesLoggedOut>) {
  static const RecordForm<PhonesLoggedOut> form = described_form<PhonesLoggedOut>("PhonesLoggedOut");
  return form;
}

BOOST_DESCRIBE_STRUCT(RemoteAdmin, (), (on, note))
const RecordForm<RemoteAdmin>& record_form(Tag<RemoteAdmin>) {
  static const RecordForm<RemoteAdmin> form = described_form<RemoteAdmin>("RemoteAdmin");
  return form;
}

Result<PhonesLoggedOut> logout_all_phones(const ServerState& state) {
  const Status in_memory = file_tokens_in_memory();
  // expires_at is left out of this lock because it is written through its own set() below.
  std::scoped_lock lock(state.owner_token->mutex(), state.role_tokens->mutex());
  TokenSet s = fresh_set();
  if (!in_memory || !save_tokens(s.owner, s.roles, s.expires_at))
    return fail("새 연결 열쇠를 저장하지 못해 로그아웃을 완료하지 않았습니다. 저장소를 확인한 뒤 다시 끊어 주세요.");
  state.owner_token->locked_value() = s.owner;
  state.role_tokens->locked_value() = s.roles;
  // Read back from the file just written; if that fails, 0 makes the set count as expired.
  state.expires_at->set(read_tokens_expiry().value_or(0));
  return PhonesLoggedOut{.done = true,
                         .message = "모든 폰이 끊겼습니다. 잃어버린 폰의 주소는 이제 열리지 않습니다.",
                         .next = "직원 폰과 사장 폰에 새 QR을 다시 찍어 주세요."};
}

// Replaces one role's token and saves the other two unchanged. The single expiry moves forward for
// all three, so rotating "staff" also extends the owner's and the scanner's phones.
Status rotate_role_token(const ServerState& state, const std::string& role) {
  if (role != "staff" && role != "scanner") return fail("이 역할은 새로 만들 수 없습니다.");
  const Status in_memory = file_tokens_in_memory();
  std::scoped_lock lock(state.owner_token->mutex(), state.role_tokens->mutex());
  // A copy, so a failed save leaves the tokens in memory as they were.
  auto roles = state.role_tokens->locked_value();
  roles[role] = random_token_hex();
  if (!in_memory || !save_tokens(state.owner_token->locked_value(), roles, token_expiry_from(now_unix())))
    return fail("새 연결 열쇠를 저장하지 못해 기존 연결을 바꾸지 않았습니다. 저장소를 확인한 뒤 다시 끊어 주세요.");
  state.role_tokens->locked_value() = std::move(roles);
  state.expires_at->set(read_tokens_expiry().value_or(0));
  return {};
}

bool remote_admin_get(const ServerState& state) { return state.remote_admin->get(); }

RemoteAdmin remote_admin_set(const ServerState& state, bool on) {
  state.remote_admin->set(on);
  RemoteAdmin out;
  out.on = on;
  out.note = on ? "이제 바깥 주소로도 계산대·직원 화면이 열립니다. 폰을 잃어버리면 「모든 폰 로그아웃」을 누르세요."
                   : "바깥 주소로는 손님 화면만 열립니다. 계산대와 직원 화면은 가게 안에서만 열립니다.";
  return out;
}

}  // namespace qs::shop_server
