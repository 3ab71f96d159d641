/*
 * Takes an update from a fresh question to the service through to a replaced AppImage.
 * install_update leads: under two locks it gets the offer, verifies the signed statement,
 * downloads the package, and hands both to check_package_and_raise_floor. The clean-up and the
 * file swap run only once the new floor is written, so a failure after that point leaves the floor
 * raised. The settings sit in one slot for the whole process, behind their own mutex, and are
 * handed out as copies.
 */
#include "update/update_install.h"

#include <sys/stat.h>

#include <cstdio>
#include <future>
#include <mutex>
#include <system_error>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/never_destroyed.h"
#include "base/text.h"
#include "crypto/hash.h"
#include "ledger/journal_lock.h"
#include "net/http_client.h"
#include "runtime/runtime.h"
#include "update/minisign.h"
#include "update/release_policy.h"
#include "update/semver.h"
#include "update/update_check.h"

namespace qs::update {

namespace {

constexpr std::string_view kPolicyMismatch = "버전·패키지·서명 정책 불일치 또는 이전 버전 재생";
constexpr std::string_view kBelowFloor = "최소 허용 버전/릴리스 순번보다 이전입니다.";
constexpr std::string_view kDownloadFailed = "패키지 다운로드/서명 검증 실패";

// Guards the slot only while it is copied or replaced. Work on the settings, such as the clean-up
// call, uses a copy and runs without this lock.
std::mutex g_install_settings_mu;
// Never destroyed: an install on a runtime thread may still read it as the process ends.
InstallSettings& install_settings_slot() {
  static NeverDestroyed<InstallSettings> value;
  return *value;
}
// One installation at a time in this process; a second waits.
std::mutex g_install_mu;

// The length test comes first and keeps the indexes in range. Bytes 8 to 10 of the ELF header
// carry the AppImage mark: "AI" and the type, 1 or 2.
bool appimage_header(std::string_view p) {
  return p.size() >= 64 && p.substr(0, 4) == "\x7F" "ELF" && p[8] == 'A' && p[9] == 'I' && (p[10] == 1 || p[10] == 2);
}

std::string sha256_hex(std::string_view bytes) {
  const Hash256 h = sha256(ByteView(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  return hex_encode(std::string_view(reinterpret_cast<const char*>(h.data()), h.size()));
}

// The updater's key in the configuration: plugins.updater.pubkey.
Result<std::string> configured_key(std::string_view config_text) {
  auto config = json_parse(config_text);
  if (!config) return fail("업데이트 설정 오류");
  // at only points into config, so the key is copied out before config goes away. A missing step
  // and a step that is not an object get the same refusal.
  const Json* at = &*config;
  for (const char* key : {"plugins", "updater", "pubkey"}) {
    if (!at->is_object() || !at->contains(key)) return fail("검증키 없음");
    at = &(*at)[key];
  }
  if (!at->is_string()) return fail("검증키 없음");
  return at->get<std::string>();
}

// The package, once its own minisign signature (Base64 in the manifest)
// verifies against the updater's key.
Result<std::string> download_package(const OfferedUpdate& offer, std::string_view key_base64) {
  // One text for every failure below, from a bad signature member to a refused package.
  const auto fail_download = [] { return fail(std::string(kDownloadFailed)); };
  auto sig_member = offer.reply.find("signature");
  if (sig_member == offer.reply.end() || !sig_member->is_string()) return fail_download();
  // Signature and key are decoded before the request, so a malformed one costs no download.
  const auto sig_text = base64_decode(sig_member->get_ref<const std::string&>());
  const auto sig = sig_text ? read_minisign_signature(*sig_text) : std::nullopt;
  const auto key = read_minisign_key_base64(key_base64);
  if (!sig || !key) return fail_download();
  HttpRequest req;
  req.url = offer.url;
  req.timeout = install_settings().download_timeout;
  req.follow_redirects = true;
  req.protocols = "https,http";
  // The body is held in memory whole, up to 1 GiB, because the signature is checked over all of
  // it.
  req.max_body = 1024ull * 1024 * 1024;
  HttpResponse answer = http_send(req);
  if (!answer.ok() || answer.status < 200 || answer.status > 299) return fail_download();
  if (!minisign_verify(*key, *sig, answer.body)) return fail_download();
  return std::move(answer.body);
}

// The exit clean-up on a blocking thread, waited for at most the limit.
void run_cleanup() {
  // A copy, so changing the settings meanwhile does not affect this run. With no clean-up set
  // there is nothing to wait for.
  const InstallSettings s = install_settings();
  if (!s.cleanup) return;
  std::future<void> done = rt_spawn_blocking(s.cleanup);
  bool late = done.wait_for(s.cleanup_limit) != std::future_status::ready;
  if (!late) {
    try {
      // get() rethrows what the clean-up threw. That is reported with the same line as a late one
      // and, like it, does not stop the install.
      done.get();
    } catch (...) {
      late = true;
    }
  }
  if (late) std::fprintf(stderr, "%s\n", std::string(kCleanupLateLine).c_str());
}

// The new AppImage beside the old one, executable, then renamed over it.
Status replace_appimage(const std::string& appimage, std::string_view package) {
  // The staged file lies in the AppImage's own folder so that the rename stays within one file
  // system and swaps the file in one step.
  const std::string staged = appimage + ".update";
  if (Status written = write_file_atomic(staged, package); !written) return fail(std::string(kInstallFailed));
  std::error_code ec;
  // Done before the rename, so the AppImage's path never holds a file that cannot be executed.
  // Each failure from here removes the staged copy and leaves the old AppImage in place.
  if (::chmod(staged.c_str(), 0755) != 0) {
    fs::remove(staged, ec);
    return fail(std::string(kInstallFailed));
  }
  fs::rename(staged, appimage, ec);
  if (ec) {
    fs::remove(staged, ec);
    return fail(std::string(kInstallFailed));
  }
  return {};
}

}  // namespace

InstallSettings install_settings() {
  std::lock_guard lock(g_install_settings_mu);
  return install_settings_slot();
}

void set_install_settings(InstallSettings settings) {
  std::lock_guard lock(g_install_settings_mu);
  install_settings_slot() = std::move(settings);
}

Status check_package_and_raise_floor(const std::filesystem::path& floor_file, std::string_view running,
                                     std::string_view offered, const Release& release, std::string_view package,
                                     std::string_view target, uint64_t now) {
  bool matches = false;
  if (target == "linux-x86_64") {
    if (!appimage_header(package)) return fail("AppImage 형식이 아닙니다. 설치 차단");
    matches = true;
  } else {
    // The Windows installer and the macOS bundle readers are not part of
    // this build.
    return fail("이 플랫폼의 패키지 버전 검증은 아직 지원되지 않습니다. 설치 차단");
  }
  const auto release_version = parse_version(release.version);
  const auto running_version = parse_version(running);
  if (!release_version || !running_version) return fail(std::string(kVersionError));
  // The version must equal the offered one as text, not just in rank. A statement whose expires
  // equals now is already refused, and so is sequence 0. The hash stands last so that a large
  // package is read through only when the cheaper tests hold.
  const bool policy = release.version == offered && matches && compare_versions(*release_version, *running_version) > 0 &&
                      release.target == target && now < release.expires && release.sequence != 0 &&
                      sha256_hex(package) == release.sha256;
  if (!policy) return fail(std::string(kPolicyMismatch));
  // A floor that cannot be read stops the install; it is not taken as "no floor". One error kind
  // gets the "blocked" ending, the others pass on unchanged.
  auto floor = read_floor_file(floor_file, running);
  if (!floor) {
    if (floor.error_kind() != ErrorKind::UnreadableNotSaved) return std::move(floor).take_error();
    std::string blocked(floor.message());
    blocked.append(": 설치 차단");
    return fail(std::move(blocked));
  }
  const auto floor_version = parse_version(floor->version);
  if (!floor_version) return fail(std::string(kVersionError));
  const int order = compare_versions(*release_version, *floor_version);
  // Neither value may fall. With a floor of 1.4.0 and sequence 7, release 1.5.0 with sequence 8
  // passes, while 1.5.0 with 6 and 1.3.0 with 9 are refused. An equal sequence must be the very
  // same release: 1.5.0 with 7 is refused, but 1.4.0 with 7 and the same hash passes, which lets a
  // failed replacement be tried again.
  bool allowed = order >= 0 && release.sequence >= floor->sequence;
  if (allowed && release.sequence == floor->sequence)
    allowed = release.version == floor->version && release.sha256 == floor->sha256;
  // The same version under a higher sequence must still be the same package. A floor without a
  // hash has nothing to compare, so this test is skipped.
  if (allowed && order == 0 && !floor->sha256.empty()) allowed = release.sha256 == floor->sha256;
  if (!allowed) return fail(std::string(kBelowFloor));
  // Written before the AppImage is touched. If the replacement then fails, the floor stays raised,
  // as kInstallFailed tells the user.
  return write_file_atomic(floor_file, write_floor(Floor{release.version, release.sequence, release.sha256}));
}

Status install_update(const InstallRequest& request) {
  // Taken before the folder's lock and held to the end, so the check and the write of the floor
  // cannot interleave with another install in this process.
  std::lock_guard installing(g_install_mu);
  const fs::path folder = update_policy_dir();
  std::error_code ec;
  // The folder must exist before the lock in it can be taken.
  fs::create_directories(folder, ec);
  if (ec) return fail("최소 버전 폴더 오류");
  auto lock = ledger::acquire_ledger_lock(folder, kInstallLockName);
  if (!lock) return std::move(lock).take_error();
  if (!request.endpoint) return fail(std::string(kUpdaterSetupError));
  auto offered = updater_check(*request.endpoint, request.running);
  if (!offered) return std::move(offered).take_error();
  if (!*offered) return fail("설치할 새 버전 없음");
  const OfferedUpdate& offer = **offered;
  const std::string_view target = release_target();
  // Settled before anything is downloaded. replace_appimage later dereferences request.appimage,
  // so an install without that path must not get past this point.
  if (needs_manual_install(target, request.appimage, offer.url))
    return fail("이 설치 방식에서는 자동으로 바꿀 수 없습니다. 새 설치 파일을 내려받아 주세요.");
  if (offer.version != request.expected_version) return fail("승인 후 광고 버전이 바뀌었습니다.");
  auto statement = signed_statement_for(offer.reply, target);
  if (!statement) return std::move(statement).take_error();
  // The same key verifies the statement and the package's own signature.
  auto key = configured_key(request.config_text);
  if (!key) return std::move(key).take_error();
  auto release = verify_release_statement(statement->statement, statement->signature, *key);
  if (!release) return std::move(release).take_error();
  auto package = download_package(offer, *key);
  if (!package) return std::move(package).take_error();
  const int64_t now = now_unix();
  // Tested before the cast: -1 would become 18446744073709551615 and make every statement look
  // expired.
  if (now < 0) return fail("시계 오류");
  if (Status checked = check_package_and_raise_floor(folder / kFloorFile, request.running, offer.version, *release,
                                                     *package, target, static_cast<uint64_t>(now));
      !checked)
    return checked;
  // Comes after the last refusal, so a rejected update does not trigger the clean-up.
  run_cleanup();
  return replace_appimage(*request.appimage, *package);
}

}  // namespace qs::update
