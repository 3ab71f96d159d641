#pragma once
// The source file a registration is written in: the file of the call that
// registers a command's entry or adds a route, which only a default
// argument gives. A caller cannot write one of its own (its key is
// private), so every entry's and route's file is where its registration
// stands; a helper that registers for its caller takes one as its own last
// parameter, defaulted the same way, and hands it on.
namespace qs {

class EntrySource {
  class Key {
    constexpr Key() = default;
    friend class EntrySource;
  };

 public:
  constexpr EntrySource(Key = Key(), const char* file = __builtin_FILE()) : file_(file) {}  // NOLINT: made by default
  constexpr const char* file() const { return file_; }

 private:
  const char* file_;
};

}  // namespace qs
