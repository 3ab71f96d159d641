/*
 * Loads the pairing folder into one PairingFolder and writes its record files back. Loading makes
 * the folder, then takes the device keys, the peers, the requests and the settings in that order,
 * and the first failure ends it. Peers, requests and settings may fall back to an empty record,
 * but the device keys may not, since they are this computer's identity towards its phones. Buffers
 * of saved text that hold secrets are wiped after use.
 */
#include "pairing/pairing_folder.h"

#include "base/log.h"
#include "base/record_write.h"
#include "crypto/secure.h"

namespace qs::pairing {
namespace {

constexpr std::string_view kFolderFailed = "연결 폴더를 만들지 못했어요: ";
constexpr std::string_view kRandomText = "안전한 무작위 값을 만들지 못했어요.";
constexpr std::string_view kDeviceBroken =
    "이 컴퓨터의 연결 열쇠 파일이 망가졌어요. 「연결 다시 시작」으로 새로 만들 수 있어요.";
constexpr std::string_view kWriteFailed = "연결 기록을 쓰지 못했어요: ";

// The pairing folder holds channel keys and device secrets: every file is
// owner-only. The temporary name is the file's with "tmp" as extension.
Status save_text(const fs::path& dir, std::string_view name, std::string_view text) {
  // "peers.json" is written through "peers.tmp". The four file names have different stems, so
  // their temporary files do not collide.
  WriteOptions options;
  options.temp_name = fs::path(name).replace_extension("tmp").string();
  options.owner_only = true;
  auto written = write_file_atomic(dir / name, text, options);
  if (!written) return fail(std::string(kWriteFailed) + written.message());
  return {};
}

// Missing or damaged: the empty record (a damaged file set aside first).
// Unreadable: a failure.
template <class T>
Result<T> load_record(const fs::path& dir, std::string_view name) {
  const fs::path path = dir / name;
  using Text = std::optional<std::string>;  // nothing: missing
  // Three outcomes are kept apart: text, an empty optional for a missing file, and an error for
  // one that cannot be read. Treating the last as missing would let a later save replace a file
  // that may still be good.
  Result<Text> text = read_file(path, kSettingsMost)
                          .match([](std::string bytes) -> Result<Text> { return Text(std::move(bytes)); },
                                 []() -> Result<Text> { return Text(); },
                                 [](std::string) -> Result<Text> { return unreadable_not_saved(); });
  if (!text) return std::move(text).take_error();
  if (!*text) return T{};
  auto record = read_text<T>(**text);
  if (record) return record;
  // The reader's text may quote a value of the file, channel keys included: not logged.
  log_line("pairing", std::string(name) + " does not read as its record; set aside");
  // If the damaged file cannot be moved, loading fails; going on with an empty record would let
  // the next save overwrite it.
  auto moved = move_aside(path);
  if (!moved) return unreadable_not_saved();
  return T{};
}

}  // namespace

Result<PairingFolder> load_pairing_folder(const fs::path& dir) {
  if (auto made = ensure_owner_only_dir(dir); !made) return fail(std::string(kFolderFailed) + made.message());

  PairingFolder folder;
  using Device = Result<decltype(PairingFolder::device)>;
  // A damaged key file is reported instead of being replaced by new keys, because the channels of
  // paired phones were derived from the old ones.
  Device device = read_file(dir / kDeviceFile, kSettingsMost)
                      .match(
                          [](std::string text) -> Device {
                            auto keys = read_device_keys(text);
                            // The text is wiped before the result is looked at, so a damaged
                            // file's content is cleared as well.
                            secure_wipe(text);
                            if (!keys) return fail(std::string(kDeviceBroken));
                            return std::move(*keys);
                          },
                          [&]() -> Device {
                            auto created = create_device_keys();
                            if (!created) return fail(std::string(kRandomText));
                            std::string text = write_device_keys(*created);
                            // New keys are handed out only once they are on disk. Otherwise a
                            // phone could pair with keys that are gone after a restart.
                            auto saved = save_text(dir, kDeviceFile, text);
                            secure_wipe(text);
                            if (!saved) return std::move(saved).take_error();
                            return std::move(*created);
                          },
                          [](std::string) -> Device { return unreadable_not_saved(); });
  if (!device) return std::move(device).take_error();
  folder.device = std::move(*device);

  auto book = load_record<PeerBook>(dir, kPeersFile);
  if (!book) return std::move(book).take_error();
  folder.book = std::move(*book);
  auto requests = load_record<std::vector<PhoneRequest>>(dir, kRequestsFile);
  if (!requests) return std::move(requests).take_error();
  folder.requests = std::move(*requests);
  // This changes the loaded list only; the file keeps the old status until the requests are next
  // saved.
  mark_interrupted_sends(folder.requests);
  auto settings = load_record<Settings>(dir, kSettingsFile);
  if (!settings) return std::move(settings).take_error();
  folder.settings = std::move(*settings);
  return folder;
}

Status save_peer_book(const fs::path& dir, const PeerBook& book) {
  std::string text = write_record(book);
  auto saved = save_text(dir, kPeersFile, text);
  // The wipe comes before the return and does not depend on whether the save worked.
  secure_wipe(text);  // channel keys
  return saved;
}

Status save_phone_requests(const fs::path& dir, const std::vector<PhoneRequest>& requests) {
  return save_text(dir, kRequestsFile, write_record(requests));
}

Status save_pairing_settings(const fs::path& dir, const Settings& settings) {
  return save_text(dir, kSettingsFile, write_record(settings));
}

}  // namespace qs::pairing
