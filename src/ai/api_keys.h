#pragma once
// The key commands of the settings screen: saving a pasted key (to the
// secret store, or with the owner's consent to the device-encrypted entry),
// the status of every provider's key, the owner's own provider, deleting a
// key and moving one from the device entry into the secret store. Each takes
// the AI key lock for its whole run; call them on the blocking pool.
#include <optional>
#include <string>
#include <string_view>

#include "ai/custom_provider.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::ai {

inline constexpr std::string_view kForeignKeyText =
    "키 형식이 고른 회사와 맞지 않아요. 키를 발급한 회사를 다시 골라 주세요.";
inline constexpr std::string_view kEmptyKeyText = "키가 비어 있어요";
inline constexpr std::string_view kShortKeyText = "키가 너무 짧아요";
inline constexpr std::string_view kMarkerLeftText = "키는 저장됐지만 삭제 표식을 정리하지 못했습니다. 다시 저장해 주세요.";
inline constexpr std::string_view kPlainKeyFileWarning =
    "AI 키가 OS 보안 저장소 대신 이 컴퓨터의 평문 파일에 남아 있습니다(파일 권한 0600).";

// A pasted key without line breaks, quotes, a "Bearer " or "key=" prefix.
std::string normalize_api_key(std::string_view text);

// {warning}: the clean-up failures of a save, joined with "; ", or null.
struct KeyWarning {
  std::optional<std::string> warning;
};
const RecordForm<KeyWarning>& record_form(Tag<KeyWarning>);

// Writes the key to the secret store and clears the provider's other
// copies. Caller holds the AI key lock.
Result<KeyWarning> store_provider_key(std::string_view provider, std::string_view key);

Result<KeyWarning> save_api_key(std::string_view provider, std::string_view key);
Status save_device_api_key(std::string_view provider, std::string_view key, bool consent,
                           const std::optional<DeviceCustomConfig>& custom);

struct ApiKeyStatus {
  Members<bool> configured;
  Members<bool> has_key;
  Members<bool> available;
  bool anthropic = false;
  bool openai = false;
  bool google = false;
  bool groq = false;
  bool xai = false;
  bool meta = false;
  bool custom = false;
  std::optional<std::string> custom_label;  // null when no custom provider is saved
  Members<std::string> last4;
  std::optional<std::string> warning;
  Members<std::string> storage_errors;
  Members<std::string> storage_sources;
  std::string platform = "linux";
};
const RecordForm<ApiKeyStatus>& record_form(Tag<ApiKeyStatus>);
ApiKeyStatus api_key_status();

Result<KeyWarning> save_custom_provider(std::string_view label, std::string_view base_url, std::string_view model,
                                        std::string_view key);
Status delete_api_key(std::string_view provider);
Status move_api_key_to_keychain(std::string_view provider);

}  // namespace qs::ai
