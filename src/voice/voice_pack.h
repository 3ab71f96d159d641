#pragma once
// The assistant's voice pack: the eight files of an offline speech model in
// the folder "tavik-voice" of the data home, the manifest that names their
// digests, the rule for a complete pack, and the file helpers the download
// and the speech file reads share.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace qs {
class Sha256Stream;
}

namespace qs::assistant {

namespace fs = std::filesystem;

struct VoicePackFile {
  std::string_view key;
  std::string_view path;
  uint64_t size;
};
// What the speech needs, in the order of every list made from it.
inline constexpr VoicePackFile kVoicePackFiles[] = {
    {"dp", "onnx/duration_predictor.onnx", 3700147},
    {"enc", "onnx/text_encoder.onnx", 36416150},
    {"vec", "onnx/vector_estimator.onnx", 256534781},
    {"voc", "onnx/vocoder.onnx", 101424195},
    {"cfg", "onnx/tts.json", 8253},
    {"indexer", "onnx/unicode_indexer.json", 277676},
    {"style", "voice_styles/F1.json", 292046},
    {"license", "LICENSE", 15007},
};
inline constexpr uint64_t kVoiceLicenseSize = 15007;

// The built-in manifest of the published pack.
std::string_view voice_pack_manifest_text_for_tests();

struct VoiceFile {
  std::string path;
  std::string sha256;
  uint64_t size = 0;
};
struct VoiceManifest {
  std::string source_revision;
  std::vector<VoiceFile> files;  // one per row of kVoicePackFiles, in order
};
// "manifest", "revision", "files", "missing-in-manifest", "sha" or
// "size-differs" for a manifest text that does not hold the pack's rows.
Result<VoiceManifest> load_voice_manifest(std::string_view text);
// The manifest in force: the built-in one unless a setting names another.
Result<VoiceManifest> load_voice_manifest();
uint64_t voice_manifest_total(const VoiceManifest& manifest);

// Settings of the voice pack. The download host is the model-hosting
// service's; the manifest text and the resource folder stand in for the
// built-in ones where set.
struct VoicePackSettings {
  std::string base = "https://huggingface.co/supertone-oss-archive/supertonic-3/resolve";
  uint64_t retry_pause_ms = 1500;
  bool require_https = true;
  bool https_only_redirects = true;
  std::chrono::milliseconds chunk_wait{40'000};
  std::chrono::milliseconds progress_interval{300};
  std::string ca_file;        // trusted roots instead of the system's
  std::string manifest_text;  // empty: the built-in manifest
  std::string resource_dir;   // empty: the application's resource folder
  // Free bytes for the user on a folder's volume; empty: the system's.
  std::function<std::optional<uint64_t>(const fs::path&)> free_bytes;
};
VoicePackSettings voice_pack_settings();
void set_voice_pack_settings(VoicePackSettings settings);

fs::path voice_pack_folder();  // "tavik-voice" of the data home
// Every row present as a regular file (links followed) of exactly its size.
bool voice_pack_complete(const fs::path& folder);
// The pack folder when it is complete.
std::optional<fs::path> tavik_voice_search_dirs();
std::vector<fs::path> tavik_voice_home_dirs();
// Where a copy of the licence may lie among the application's resources.
std::vector<fs::path> tavik_voice_resource_dirs(const fs::path& resource_dir);
// [[key, size], ...] in table order.
Json voice_pack_size_list();

struct VoiceNoSpace {
  uint64_t need = 0;
  uint64_t have = 0;
};
// Half as much again as the files still need; nothing when there is room
// (or the free space cannot be told).
std::optional<VoiceNoSpace> check_voice_space(const fs::path& folder, const std::vector<VoiceFile>& files);
fs::path voice_part_path(const fs::path& target);
// Size first, then the SHA-256 of the content.
bool voice_file_verified(const fs::path& target, const VoiceFile& file);
// The running digest after every byte of the file; nothing when it cannot
// be read. Reads hundreds of megabytes: run it on the blocking pool.
std::unique_ptr<Sha256Stream> voice_part_hasher(const fs::path& path);
bool voice_license_ok(const fs::path& folder);

// The state of a running download, shared by the commands and the worker.
struct VoiceDownloadProgress {
  std::atomic<bool> cancel{false};
  std::atomic<uint64_t> done{0};
  uint64_t total = 0;
};

}  // namespace qs::assistant
