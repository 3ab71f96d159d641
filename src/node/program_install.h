#pragma once
// The node programs' installer (the step `make run` runs first) started
// from the window: the node and IPFS fetched from their publishers into the
// program's own folder, in a child process of its own, followed by the
// page until it ends.
#include <cstdint>
#include <optional>
#include <string>

#include "base/record.h"

namespace qs::node {

inline constexpr std::string_view kInstallingText = "노드와 IPFS 파일창고를 받아 설치하는 중입니다…";
inline constexpr std::string_view kInstalledText = "노드와 IPFS 파일창고를 설치했습니다. 이 화면을 다시 열어 주세요.";
// The download could not be made (the installer's exit status 2).
inline constexpr std::string_view kInstallFailedText = "설치하지 못했습니다. 인터넷 연결을 확인하고 다시 눌러 주세요.";
// Any other failure: a check of what was downloaded, or the folder.
inline constexpr std::string_view kInstallCheckFailedText =
    "받은 노드 프로그램이 확인을 통과하지 못해 아무것도 설치하지 않았습니다. 잠시 뒤 다시 눌러 주세요. 계속되면 "
    "노드(ravend 4.6.1)와 IPFS 파일창고(kubo)를 직접 받아 홈 폴더의 .local/Dorod/daemon 폴더에 넣어 주세요.";
inline constexpr std::string_view kNoPythonText =
    "설치에 쓰는 python3이 이 컴퓨터에 없습니다. 터미널에서 「sudo apt install python3」으로 설치한 뒤 다시 눌러 "
    "주세요.";
inline constexpr std::string_view kNoInstallerText =
    "이 프로그램의 설치 파일 하나(노드 프로그램 설치 단계)가 빠져 있습니다. Quillstone을 다시 설치한 뒤 다시 눌러 "
    "주세요.";

struct ProgramInstall {
  bool running = false;
  std::optional<bool> ok;  // null until a run ended
  std::string said;        // the state in the owner's words
  std::string detail;      // the installer's own last line, as it wrote it (for the log)
  std::int64_t started = 0;
};
const RecordForm<ProgramInstall>& record_form(Tag<ProgramInstall>);

// Starts the installer unless a run is under way; answers the state.
ProgramInstall program_install_start();
ProgramInstall program_install_state();

// The script run and the interpreter that runs it; the built-in ones when
// empty.
void set_program_installer_for_tests(std::string script, std::string python);

}  // namespace qs::node
