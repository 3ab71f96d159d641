#pragma once
// The data home of every app test lives in temporary folders: the default
// base folder ($XDG_DATA_HOME) is pointed at one before the first start-up
// choice, so no test ever looks at or renames the account's real folders.
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace qs::test {

inline const std::filesystem::path& app_test_base() {
  static TempDir base("qs-app-base");
  static const bool set = [] {
    ::setenv("XDG_DATA_HOME", base.path().c_str(), 1);
    ::unsetenv("QUORN_DOROD_HOME");
    return true;
  }();
  (void)set;
  return base.path();
}

// Made before any test runs, so no fixture's own settings are undone.
inline const bool kAppTestBaseReady = (app_test_base(), true);

// Writes a small file, making its folders.
inline void touch(const std::filesystem::path& p, const std::string& content = "x") {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p) << content;
}

// Sets an environment variable for one scope and restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Takes a variable out of the environment for one scope and restores it.
class ScopedUnset {
 public:
  explicit ScopedUnset(const char* name) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::unsetenv(name);
  }
  ~ScopedUnset() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
  }
  ScopedUnset(const ScopedUnset&) = delete;
  ScopedUnset& operator=(const ScopedUnset&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace qs::test
