#pragma once
// A release archive of the node as its publisher lays it out
// (raven-<version>-<commit>/bin/ravend), made under `dir` with a small
// shell script in place of ravend that names 4.6.1: what an owner
// downloads by hand, for the installer's own checks. Empty when tar failed.
#include <filesystem>
#include <fstream>

#include "platform/process.h"

namespace qs::test {

inline std::filesystem::path packed_ravend_archive(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  const std::string top = "raven-4.6.1-7864c39c2";
  const fs::path bin = dir / "pack" / top / "bin";
  fs::create_directories(bin);
  std::ofstream(bin / "ravend")
      << "#!/bin/sh\n[ \"$1\" = -version ] || exit 2\necho 'Raven Core Daemon version v4.6.1.0-7864c39c2'\n";
  fs::permissions(bin / "ravend", fs::perms::owner_all);
  const fs::path archive = dir / (top + "-x86_64-linux-gnu.tar.gz");
  auto packed = run_collect("/bin/tar", {"-czf", archive.string(), "-C", (dir / "pack").string(), top});
  if (!packed || !packed->status || !packed->status->success()) return {};
  return archive;
}

}  // namespace qs::test
