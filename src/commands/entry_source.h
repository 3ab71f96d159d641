#pragma once
// The source file a registration is written in: the file of the call that
// registers a command's entry or adds a route, which only a default
// argument gives. A caller cannot write one of its own (its key is
// private), nor copy or move one it was handed, so every entry's and
// route's file is where its registration stands. Only the registering
// entries take one, by reference and defaulted: the registry's, and the
// two that register for their caller (`wallet::add_flow`,
// `shop_server::add_route`); the layout check's rule `entry_source.py`
// refuses the name anywhere else in src/, so a body file's helper cannot
// take one and register under its caller's file.
namespace qs {

class EntrySource {
  class Key {
    constexpr Key() = default;
    friend class EntrySource;
  };

 public:
  constexpr EntrySource(Key = Key(), const char* file = __builtin_FILE()) : file_(file) {}  // NOLINT: made by default
  EntrySource(const EntrySource&) = delete;
  EntrySource& operator=(const EntrySource&) = delete;
  constexpr const char* file() const { return file_; }

 private:
  const char* file_;
};

}  // namespace qs
