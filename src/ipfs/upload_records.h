#pragma once
// A file handed over for adding to the local IPFS node: an element of
// `ipfs_add_bundle`'s `files`, or `ipfs_add_file`'s `file`. Read from the
// already parsed arguments with qs::read_value.
#include <cstdint>
#include <string>
#include <vector>

#include "base/record.h"

namespace qs::ipfs {

struct Incoming {
  std::string name;
  std::vector<uint8_t> bytes;  // one JSON number 0..255 per byte; empty is a valid file
};
const RecordForm<Incoming>& record_form(Tag<Incoming>);

}  // namespace qs::ipfs
