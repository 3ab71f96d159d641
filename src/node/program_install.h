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
inline constexpr std::string_view kInstallFailedText =
    "받지 못했습니다. 인터넷 연결을 확인하고 「다시 받기」를 눌러 주세요.";
// Any other failure: a check of what was downloaded, or the folder.
inline constexpr std::string_view kInstallCheckFailedText =
    "받은 노드 프로그램이 확인을 통과하지 못해 아무것도 설치하지 않았습니다. 잠시 뒤 「다시 받기」를 눌러 주세요. "
    "계속되면 노드 프로그램을 직접 받은 뒤 「받은 파일 고르기」로 넣을 수 있습니다.";
// Under 「자세히」: which files, and where they go.
inline constexpr std::string_view kManualInstallMore =
    "노드(ravend 4.6.1)와 IPFS 파일창고(kubo)의 리눅스용 압축 파일(.tar.gz)을 받아 「받은 파일 고르기」로 고르면, "
    "확인한 뒤 홈 폴더의 .local/Dorod/daemon 폴더에 넣습니다.";
inline constexpr std::string_view kNoPythonText =
    "노드 프로그램을 넣는 데 쓰는 도구가 이 컴퓨터에 없습니다. 「자세히」의 방법으로 도구를 설치한 뒤 「다시 받기」를 "
    "눌러 주세요.";
inline constexpr std::string_view kNoPythonMore =
    "설치 단계는 python3으로 돕니다. 터미널에서 「sudo apt install python3」으로 설치할 수 있습니다.";
inline constexpr std::string_view kNoInstallerText =
    "이 프로그램의 설치 파일 하나(노드 프로그램 설치 단계)가 빠져 있습니다. Quillstone을 다시 설치한 뒤 다시 눌러 "
    "주세요.";
// A file the owner chose: checked as a download is, then put in place.
inline constexpr std::string_view kFileInstallingText = "고른 파일을 확인하고 넣는 중입니다…";
inline constexpr std::string_view kFileInstalledText =
    "고른 파일의 프로그램을 확인하고 넣었습니다. 이 화면을 다시 열어 주세요.";
inline constexpr std::string_view kFileRefusedText =
    "고른 파일이 확인을 통과하지 못해 아무것도 넣지 않았습니다. 노드나 IPFS 파일창고의 리눅스용 압축 파일인지 확인해 "
    "주세요.";
inline constexpr std::string_view kFileMissingText = "고른 파일을 찾지 못했습니다. 받은 파일을 다시 골라 주세요.";

struct ProgramInstall {
  bool running = false;
  std::optional<bool> ok;  // null until a run ended
  std::string said;        // the state in the owner's words
  std::string detail;      // the installer's own last line, as it wrote it (for the log)
  std::int64_t started = 0;
  std::string more;  // program names and folders, for 「자세히」
};
const RecordForm<ProgramInstall>& record_form(Tag<ProgramInstall>);

// Starts the installer unless a run is under way; answers the state.
ProgramInstall program_install_start();
// The same installer on an archive the owner downloaded (an absolute path
// to a regular file): the same checks, nothing fetched.
ProgramInstall program_install_from_file(const std::string& path);
ProgramInstall program_install_state();

// The script run and the interpreter that runs it; the built-in ones when
// empty.
void set_program_installer_for_tests(std::string script, std::string python);

}  // namespace qs::node
