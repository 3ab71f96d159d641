#include "node/program_install.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/files.h"
#include "base/log.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "platform/process.h"
#include "runtime/runtime.h"

namespace qs::node {

namespace {

struct Installer {
  std::mutex mu;
  ProgramInstall state;
  std::string script;  // set for tests
  std::string python;
};

Installer& installer() {
  static NeverDestroyed<Installer> held;
  return *held;
}

// The last line of what the installer wrote, its progress bars cut.
std::string last_line(std::string text) {
  for (char& c : text)
    if (c == '\r') c = '\n';
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  const auto cut = text.rfind('\n');
  return cut == std::string::npos ? text : text.substr(cut + 1);
}

// `chosen`: the archive the owner picked, else the publishers' downloads.
void run_installer(fs::path python, fs::path script, std::string chosen) {
  RunOptions options;
  options.capture_err = true;
  options.limit = std::chrono::minutes(30);
  std::vector<std::string> args{script.string()};
  if (!chosen.empty()) args.insert(args.end(), {"--from-file", chosen});
  auto ran = run_collect(python, args, options);
  ProgramInstall done;
  if (!ran) {
    done.ok = false;
    done.said = std::string(kNoPythonText);
    done.more = std::string(kNoPythonMore);
    done.detail = ran.message();
  } else {
    const bool ok = !ran->timed_out && ran->status && ran->status->success();
    // Status 2: only downloads that could not be made, the connection's fault.
    const bool not_fetched = ran->timed_out || (ran->status && ran->status->exited && ran->status->code == 2);
    done.ok = ok;
    if (!chosen.empty())
      done.said = std::string(ok ? kFileInstalledText : kFileRefusedText);
    else
      done.said = std::string(ok ? kInstalledText : not_fetched ? kInstallFailedText : kInstallCheckFailedText);
    if (!ok) done.more = std::string(kManualInstallMore);
    done.detail = last_line(ran->out.empty() ? ran->err : ran->out);
  }
  log_line("node", "노드 프로그램 설치 단계가 끝났습니다: " + done.detail);
  std::lock_guard lock(installer().mu);
  done.started = installer().state.started;
  installer().state = std::move(done);
}

ProgramInstall start_installer(std::string chosen, std::string_view running_text) {
  std::lock_guard lock(installer().mu);
  if (installer().state.running) return installer().state;
  const fs::path script = installer().script.empty() ? fs::path(QS_NODE_INSTALLER) : fs::path(installer().script);
  std::optional<fs::path> python =
      installer().python.empty() ? find_in_path("python3") : std::optional<fs::path>(installer().python);
  std::error_code ec;
  if (!python || !fs::is_regular_file(script, ec)) {
    installer().state = ProgramInstall{.ok = false,
                                       .said = std::string(python ? kNoInstallerText : kNoPythonText),
                                       .more = python ? std::string() : std::string(kNoPythonMore)};
    return installer().state;
  }
  installer().state = ProgramInstall{.running = true, .said = std::string(running_text), .started = now_unix()};
  rt_spawn([python = *python, script, chosen = std::move(chosen)]() mutable {
    run_installer(python, script, std::move(chosen));
  });
  return installer().state;
}

}  // namespace

BOOST_DESCRIBE_STRUCT(ProgramInstall, (), (running, ok, said, detail, started, more))
const RecordForm<ProgramInstall>& record_form(Tag<ProgramInstall>) {
  static const RecordForm<ProgramInstall> form = described_form<ProgramInstall>("ProgramInstall");
  return form;
}

ProgramInstall program_install_start() { return start_installer("", kInstallingText); }

ProgramInstall program_install_from_file(const std::string& path) {
  std::error_code ec;
  const fs::path chosen(path);
  if (!chosen.is_absolute() || !fs::is_regular_file(chosen, ec)) {
    std::lock_guard lock(installer().mu);
    if (installer().state.running) return installer().state;
    return ProgramInstall{.ok = false, .said = std::string(kFileMissingText), .more = std::string(kManualInstallMore)};
  }
  return start_installer(chosen.string(), kFileInstallingText);
}

ProgramInstall program_install_state() {
  std::lock_guard lock(installer().mu);
  return installer().state;
}

void set_program_installer_for_tests(std::string script, std::string python) {
  std::lock_guard lock(installer().mu);
  installer().script = std::move(script);
  installer().python = std::move(python);
  installer().state = ProgramInstall{};
}

}  // namespace qs::node
