#pragma once
// What the node's own configuration file "dorod.conf" says, read by the
// call path for the RPC port and credentials and by the supervision for
// the rest.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/secure.h"
#include "home/node_conf_text.h"

namespace qs {

namespace fs = std::filesystem;

// The node data folder for the call path: node_data_dir(), with the saved
// choice file kept by identity (file_cache.h) instead of read every call,
// and without a choice the folder found kept while what the search looked
// at keeps its stamps.
fs::path node_call_dir_for_tests();
// What the call path takes from "dorod.conf" of `dir`, read in one pass of
// the file kept by identity: each value as conf_value_in reads it, and the
// network as conf_network picks it.
struct NodeCallConf {
  std::optional<std::string> rpcport;
  std::optional<std::string> rpcuser;
  std::optional<std::string> rpcpassword;  // a secret: wipe when done
  fs::path network_dir;                    // node_network_dir(dir)
  int default_port = kMainNetwork.rpc_port;  // the port of the network the file picks
};

// Where the call path's node listens and how to sign in, as node_call_dir_for_tests,
// its "dorod.conf" and the network folder's ".cookie" give them.
struct NodeCallEndpoint {
  int port = 0;
  std::string url;                  // "http://127.0.0.1:<port>"
  std::optional<SecretText> auth;   // the trimmed cookie, else "rpcuser:rpcpassword"
  SecretText post_head;             // with auth: node_post_head(port, *auth)
  std::string auth_missing;         // without auth: the failure text, naming the cookie
};
// Kept while the folder choice, "dorod.conf" and ".cookie" keep the stamps
// they were read with: an unchanged call costs one stat per file and no
// reading. Without a choice, the folder found by searching is kept the same
// way, by the stamps of what the search looked at.
std::shared_ptr<const NodeCallEndpoint> node_call_endpoint();
// How many times the node folder was searched for since the start; tests
// compare it before and after.
std::uint64_t node_folder_searches_for_tests();

}  // namespace qs
