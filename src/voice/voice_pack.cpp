/*
 * Defines what a whole voice pack consists of and checks the copy on disk against it. The loader
 * walks the table of pack files and takes from the manifest the revision and the digests, while
 * its sizes must agree with the table. The download uses the result to measure the room it needs,
 * to recognise finished files and to resume part files. Checks for an installed pack compare sizes
 * alone; digests are computed for single files on request. The settings behind the mutex are the
 * one piece of state here that changes.
 */
#include "voice/voice_pack.h"

#include <fcntl.h>
#include <unistd.h>

#include <limits>
#include <mutex>
#include <system_error>

#include "base/disk_space.h"
#include "base/never_destroyed.h"
#include "base/text.h"
#include "crypto/hash.h"
#include "home/paths.h"

namespace qs::assistant {

namespace {

// Guards the settings slot; outside the two accessors below, nothing touches that slot.
std::mutex g_pack_settings_mu;
// Never destroyed: a pack download on a runtime thread may still read it as the process ends.
VoicePackSettings& pack_settings_slot() {
  static NeverDestroyed<VoicePackSettings> value;
  return *value;
}

// Files are read in blocks of 1 MiB, so memory use does not grow with the file: the largest one,
// 256534781 bytes, takes about 245 reads.
constexpr size_t kHashBlock = 1'048'576;

// The publisher's pack at its pinned revision, with the SHA-256 of each of
// its files there. README.md is not part of the pack and no digest of it is
// kept; nothing reads that entry.
constexpr std::string_view kVoicePackManifest =
    "{\r\n"
    " \"version\": \"3\",\r\n"
    " \"license\": \"OpenRAIL-M\",\r\n"
    " \"source\": \"https://huggingface.co/supertone-oss-archive/supertonic-3\",\r\n"
    " \"sourceRevision\": \"aafc6e32416a594460b32413efc49d7fe4ce6d46\",\r\n"
    " \"totalBytes\": 401301114,\r\n"
    " \"files\": [\r\n"
    "  {\r\n   \"path\": \"LICENSE\",\r\n   \"size\": 15007,\r\n   \"sha256\": "
    "\"0d944a9110fed9a9602d60e0423a272903e7bd21ab060490774efc77c2275e9f\"\r\n  },\r\n"
    "  {\r\n   \"path\": \"README.md\",\r\n   \"size\": 9189,\r\n   \"sha256\": \"\"\r\n  },\r\n"
    "  {\r\n   \"path\": \"config.json\",\r\n   \"size\": 174,\r\n   \"sha256\": "
    "\"4099082b107a9d4029849ac76b89eca65e03732660969c2babe5bf308c7357f2\"\r\n  },\r\n"
    "  {\r\n   \"path\": \"onnx/duration_predictor.onnx\",\r\n   \"size\": 3700147,\r\n   \"sha256\": "
    "\"c3eb91414d5ff8a7a239b7fe9e34e7e2bf8a8140d8375ffb14718b1c639325db\"\r\n  },\r\n"
    "  {\r\n   \"path\": \"onnx/text_encoder.onnx\",\r\n   \"size\": 36416150,\r\n   \"sha256\": "
    "\"c7befd5ea8c3119769e8a6c1486c4edc6a3bc8365c67621c881bbb774b9902ff\"\r\n  },\r\n"
    "  {\r\n   \"path\": \"onnx/tts.json\",\r\n   \"size\": 8253,\r\n   \"sha256\": "
    "\"42078d3aef1cd43ab43021f3c54f47d2d75ceb4e75f627f118890128b06a0d09\"\r\n  },\r\n"
    "  {\r\n   \"path\": \"onnx/unicode_indexer.json\",\r\n   \"size\": 277676,\r\n   \"sha256\": "
    "\"9bf7346e43883a81f8645c81224f786d43c5b57f3641f6e7671a7d6c493cb24f\"\r\n  },\r\n"
    "  {\r\n   \"path\": \"onnx/vector_estimator.onnx\",\r\n   \"size\": 256534781,\r\n   \"sha256\": "
    "\"883ac868ea0275ef0e991524dc64f16b3c0376efd7c320af6b53f5b780d7c61c\"\r\n  },\r\n"
    "  {\r\n   \"path\": \"onnx/vocoder.onnx\",\r\n   \"size\": 101424195,\r\n   \"sha256\": "
    "\"085de76dd8e8d5836d6ca66826601f615939218f90e519f70ee8a36ed2a4c4ba\"\r\n  },\r\n"
    "  {\r\n   \"path\": \"voice_styles/F1.json\",\r\n   \"size\": 292046,\r\n   \"sha256\": "
    "\"bbdec6ee00231c2c742ad05483df5334cab3b52fda3ba38e6a07059c4563dbc2\"\r\n  },\r\n"
    "  {\r\n   \"path\": \"voice_styles/F2.json\",\r\n   \"size\": 292423,\r\n   \"sha256\": "
    "\"7c722c6a72707b1a77f035d67f0d1351ba187738e06f7683e8c72b1df3477fc6\"\r\n  },\r\n"
    "  {\r\n   \"path\": \"voice_styles/F3.json\",\r\n   \"size\": 290794,\r\n   \"sha256\": "
    "\"12f6ef2573baa2defa1128069cb59f203e3ab67c92af77b42df8a0e3a2f7c6ab\"\r\n  },\r\n"
    "  {\r\n   \"path\": \"voice_styles/F4.json\",\r\n   \"size\": 291808,\r\n   \"sha256\": "
    "\"c2fa764c1225a76dfc3e2c73e8aa4f70d9ee48793860eb34c295fff01c2e032b\"\r\n  },\r\n"
    "  {\r\n   \"path\": \"voice_styles/F5.json\",\r\n   \"size\": 291479,\r\n   \"sha256\": "
    "\"45966e73316415626cf41a7d1c6f3b4c70dbc1ba2bee5c1978ef0ce33244fc8d\"\r\n  },\r\n"
    "  {\r\n   \"path\": \"voice_styles/M1.json\",\r\n   \"size\": 291748,\r\n   \"sha256\": "
    "\"e35604687f5d23694b8e91593a93eec0e4eca6c0b02bb8ed69139ab2ea6b0a5b\"\r\n  },\r\n"
    "  {\r\n   \"path\": \"voice_styles/M2.json\",\r\n   \"size\": 292055,\r\n   \"sha256\": "
    "\"b76cbf62bac707c710cf0ae5aba5e31eea1a6339a9734bfae33ab98499534a50\"\r\n  },\r\n"
    "  {\r\n   \"path\": \"voice_styles/M3.json\",\r\n   \"size\": 290198,\r\n   \"sha256\": "
    "\"ea1ac35ccb91b0d7ecad533a2fbd0eec10c91513d8951e3b25fbba99954e159b\"\r\n  },\r\n"
    "  {\r\n   \"path\": \"voice_styles/M4.json\",\r\n   \"size\": 291522,\r\n   \"sha256\": "
    "\"ca8eefad4fcd989c9379032ff3e50738adc547eeb5e221b82593a6d7b3bac303\"\r\n  },\r\n"
    "  {\r\n   \"path\": \"voice_styles/M5.json\",\r\n   \"size\": 291469,\r\n   \"sha256\": "
    "\"dd22b92740314321f8ae11c5e87f8dd60d060f15dd3a632b5adf77f471f77af2\"\r\n  }\r\n"
    " ],\r\n"
    " \"voices\": [\r\n  \"F1\",\r\n  \"F2\",\r\n  \"F3\",\r\n  \"F4\",\r\n  \"F5\",\r\n"
    "  \"M1\",\r\n  \"M2\",\r\n  \"M3\",\r\n  \"M4\",\r\n  \"M5\"\r\n ]\r\n"
    "}\r\n";

// Compares character ranges directly, so the result does not depend on the locale.
bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The length of a regular file (links followed), nothing for anything else.
std::optional<uint64_t> regular_file_size(const fs::path& p) {
  std::error_code ec;
  const auto st = fs::status(p, ec);
  // Callers compare the result straight with a size. An empty optional equals no number, so a
  // missing file or a folder counts as a wrong size.
  if (ec || !fs::is_regular_file(st)) return std::nullopt;
  const auto n = fs::file_size(p, ec);
  if (ec) return std::nullopt;
  return n;
}

// Feeds the whole file into the stream; false when it cannot be read.
bool hash_file_into(const fs::path& path, Sha256Stream& hash) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<uint8_t> block(kHashBlock);
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0) {
      // A read interrupted by a signal has not failed and is repeated. After a real failure the
      // stream has taken in part of the file, so the callers discard it.
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    hash.update(ByteView(block.data(), static_cast<size_t>(n)));
  }
  ::close(fd);
  return ok;
}

}  // namespace

// Gives the built-in text even when the settings hold another manifest.
std::string_view voice_pack_manifest_text_for_tests() { return kVoicePackManifest; }

// Stops at the first fault and names it in one word. Nothing partial is returned: a manifest
// either covers each row of the table or fails.
Result<VoiceManifest> load_voice_manifest(std::string_view text) {
  auto doc = json_parse(text);
  if (!doc || !doc->is_object()) return fail("manifest");
  auto revision = doc->find("sourceRevision");
  // At least seven characters, all hex digits. The revision becomes part of the download address,
  // and this rule keeps slashes and dots out of it.
  if (revision == doc->end() || !revision->is_string() || revision->get_ref<const std::string&>().size() < 7)
    return fail("revision");
  for (char c : revision->get_ref<const std::string&>())
    if (!hex_digit(c)) return fail("revision");
  auto files = doc->find("files");
  if (files == doc->end() || !files->is_array()) return fail("files");
  VoiceManifest out;
  out.source_revision = revision->get<std::string>();
  // The table leads, not the manifest: extra entries are passed over, the result has the table's
  // order, and of two entries with the same path the first counts.
  for (const VoicePackFile& row : kVoicePackFiles) {
    const Json* entry = nullptr;
    for (const Json& e : *files) {
      if (!e.is_object()) continue;
      auto p = e.find("path");
      if (p != e.end() && p->is_string() && p->get_ref<const std::string&>() == row.path) {
        entry = &e;
        break;
      }
    }
    if (!entry) return fail("missing-in-manifest");
    auto sha = entry->find("sha256");
    // A SHA-256 digest has 32 bytes, which makes 64 characters in hex.
    if (sha == entry->end() || !sha->is_string() || sha->get_ref<const std::string&>().size() != 64) return fail("sha");
    auto size = entry->find("size");
    // The sign is tested before the conversion to unsigned, where -1 would turn into a huge
    // number. For a row of 174 bytes, 174 passes while 175 and 174.0 are refused.
    if (size == entry->end() || !(size->is_number_unsigned() || size->is_number_integer()) ||
        (size->is_number_integer() && size->get<int64_t>() < 0) || size->get<uint64_t>() != row.size)
      return fail("size-differs");
    // Path and size are copied from the table; the digest is what the entry contributes.
    out.files.push_back({std::string(row.path), sha->get<std::string>(), row.size});
  }
  return out;
}

Result<VoiceManifest> load_voice_manifest() {
  // A manifest text in the settings takes the place of the built-in one. The copy must live until
  // the loader returns, because the loader gets just a view of it.
  const std::string set = voice_pack_settings().manifest_text;
  return load_voice_manifest(set.empty() ? kVoicePackManifest : std::string_view(set));
}

// Adds up the accepted rows; the manifest's own "totalBytes" entry is not consulted.
uint64_t voice_manifest_total(const VoiceManifest& manifest) {
  uint64_t total = 0;
  for (const VoiceFile& f : manifest.files) total += f.size;
  return total;
}

// Returns a copy made under the lock, so a caller can work with it unlocked and is not affected by
// a later change.
VoicePackSettings voice_pack_settings() {
  std::lock_guard lock(g_pack_settings_mu);
  return pack_settings_slot();
}

void set_voice_pack_settings(VoicePackSettings settings) {
  std::lock_guard lock(g_pack_settings_mu);
  pack_settings_slot() = std::move(settings);
}

fs::path voice_pack_folder() { return app_home_dir() / "tavik-voice"; }

// Compares sizes without hashing, which keeps it quick for the status command; the first missing
// or differing file settles the answer. A part file does not count, since its name differs.
bool voice_pack_complete(const fs::path& folder) {
  for (const VoicePackFile& row : kVoicePackFiles)
    if (regular_file_size(folder / std::string(row.path)) != row.size) return false;
  return true;
}

// Gives the folder only when the pack is complete, so the commands also use it as the test for
// "installed".
std::optional<fs::path> tavik_voice_search_dirs() {
  const fs::path folder = voice_pack_folder();
  if (voice_pack_complete(folder)) return folder;
  return std::nullopt;
}

// Names the folder whether or not the pack in it is complete.
std::vector<fs::path> tavik_voice_home_dirs() { return {voice_pack_folder()}; }

std::vector<fs::path> tavik_voice_resource_dirs(const fs::path& resource_dir) {
  // Without this, an empty base would yield relative paths, which would be looked up from the
  // current directory.
  if (resource_dir.empty()) return {};
  return {resource_dir / "tavik-voice", resource_dir / "resources" / "tavik-voice"};
}

// Builds pairs of key and size, in the table's order.
Json voice_pack_size_list() {
  Json out = Json::array();
  for (const VoicePackFile& row : kVoicePackFiles) out.push_back(Json::array({std::string(row.key), row.size}));
  return out;
}

// Asks for one and a half times the bytes still to fetch. A file of 1000 bytes with 400 in its
// part file leaves 600, so 900 must be free. Nothing is returned when there is room.
std::optional<VoiceNoSpace> check_voice_space(const fs::path& folder, const std::vector<VoiceFile>& files) {
  uint64_t sum = 0;
  for (const VoiceFile& f : files) {
    const fs::path target = folder / f.path;
    // A file with the right size needs no room; its digest is not looked at here.
    if (regular_file_size(target) == f.size) continue;
    std::error_code ec;
    uint64_t partial = 0;
    if (fs::exists(voice_part_path(target), ec)) partial = fs::file_size(voice_part_path(target), ec);
    if (ec) partial = 0;
    // The comparison prevents an unsigned wrap when the part is longer than the file.
    sum += partial >= f.size ? 0 : f.size - partial;
  }
  uint64_t need = 0;
  // Multiplying before halving keeps the odd half, but can overflow; the need is then set to the
  // largest signed 64-bit value, which no ordinary drive can meet.
  if (__builtin_mul_overflow(sum, uint64_t{3}, &need))
    need = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  else
    need /= 2;
  // With nothing left to fetch, the folder is not created.
  if (need == 0) return std::nullopt;
  std::error_code ec;
  // Created first, because free space is asked for a path that should exist. A failure is ignored
  // here; the download creates the folders again and reports it.
  fs::create_directories(folder, ec);
  const VoicePackSettings s = voice_pack_settings();
  const auto free = s.free_bytes ? s.free_bytes(folder) : drive_free_bytes(folder);
  // When the free space cannot be found out, the check passes, and a full drive then shows up as a
  // failed write.
  if (free && *free < need) return VoiceNoSpace{need, *free};
  return std::nullopt;
}

// The suffix is added to the whole name, so "onnx/tts.json" becomes "onnx/tts.json.part" and stays
// in the same folder, as the final rename needs.
fs::path voice_part_path(const fs::path& target) { return fs::path(target.string() + ".part"); }

bool voice_file_verified(const fs::path& target, const VoiceFile& file) {
  // The size is compared first, which spares reading and hashing a file that is plainly wrong.
  if (regular_file_size(target) != file.size) return false;
  Sha256Stream hash;
  if (!hash_file_into(target, hash)) return false;
  const Hash256 digest = hash.finish();
  return hex_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size())) == file.sha256;
}

// The stream is returned unfinished, so the caller can add the bytes that follow. Null means the
// part could not be read, and the caller then starts the file afresh.
std::unique_ptr<Sha256Stream> voice_part_hasher(const fs::path& path) {
  auto hash = std::make_unique<Sha256Stream>();
  if (!hash_file_into(path, *hash)) return nullptr;
  return hash;
}

// Judges by the size alone; a missing file gives false.
bool voice_license_ok(const fs::path& folder) { return regular_file_size(folder / "LICENSE") == kVoiceLicenseSize; }

}  // namespace qs::assistant
