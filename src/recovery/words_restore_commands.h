#pragma once
// The commands of the restore-from-recovery-words screen: preflight, check,
// start, status, rescan, abort, undo and close.
#include <memory>
#include <string>
#include <string_view>

#include "crypto/secure.h"

namespace qs {
class Registry;
}

namespace qs::recovery {

inline constexpr std::string_view kPassphraseRefusedText =
    "추가 암호에 # 이나 앞뒤 빈칸이 있으면 이 방법으로는 건넬 수 없습니다.";
inline constexpr std::string_view kPassphraseRefusedLongText =
    "추가 암호에 # 이나 앞뒤 빈칸이 있으면 이 방법으로는 건넬 수 없습니다. 그런 암호였다면 이 화면으로는 되살릴 수 "
    "없으니, 다른 백업(wallet.dat 백업 파일이나 가게 전체 백업)이 있으면 그것으로 되살려 주세요.";
inline constexpr std::string_view kAlreadyRestoringText = "이미 되살리는 중입니다.";
inline constexpr std::string_view kRescanRefusedNowText = "지금은 찾을 수 없습니다. 되살리기를 먼저 이어 해 주세요.";
inline constexpr std::string_view kUndoWhileRunningText =
    "되살리는 중에는 되돌릴 수 없습니다. 끝나거나 멈춘 뒤 눌러 주세요.";
inline constexpr std::string_view kUndoNoRecordText = "되돌릴 되살리기 기록이 없습니다.";
inline constexpr std::string_view kUndoNoAsideText = "옆에 둔 옛 지갑이 없습니다(처음부터 지갑이 없던 컴퓨터).";
inline constexpr std::string_view kUndoAsideMissingText =
    "옆에 둔 옛 지갑 파일을 찾지 못했습니다. 노드 폴더를 확인해 주세요.";

// A secret argument (words, passphrase): its text lives in one wiping
// buffer, moved by pointer, wiped when it goes; the invoke's own copy is
// wiped as soon as it is read.
struct SecretArg {
  std::unique_ptr<SecretText> text;
  SecretArg() = default;
  explicit SecretArg(std::string_view t) : text(std::make_unique<SecretText>(t)) {}
  SecretArg(SecretArg&&) noexcept = default;
  SecretArg& operator=(SecretArg&& other) noexcept {
    if (this != &other) {
      wipe();
      text = std::move(other.text);
    }
    return *this;
  }
  ~SecretArg() { wipe(); }
  // Overwrites the text (a short one lives inside the string object).
  void wipe() noexcept {
    if (text) secure_wipe(*text);
  }
  std::string_view view() const { return text ? std::string_view(*text) : std::string_view(); }
};

void register_words_restore_commands(qs::Registry& r);

}  // namespace qs::recovery
