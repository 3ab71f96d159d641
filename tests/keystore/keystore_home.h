/*
 * Points QUORN_DOROD_HOME at a temporary folder for as long as a KeystoreHome lives, then unsets
 * it without restoring an earlier value, and gives the tests plain access to file bytes and modes.
 */
#pragma once
// A fresh data home for one test, and small file helpers.
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_dir.h"

namespace qs::keystore::test {

class KeystoreHome {
 public:
  KeystoreHome() : dir_("qs-keystore") { ::setenv("QUORN_DOROD_HOME", dir_.path().c_str(), 1); }
  ~KeystoreHome() { ::unsetenv("QUORN_DOROD_HOME"); }
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return dir_.path() / name; }

 private:
  qs::test::TempDir dir_;
};

// A file that cannot be opened gives an empty string, just as an empty file does.
inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void spit(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}
// Looks at a link itself, not at its target.
inline unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

}  // namespace qs::keystore::test
