#pragma once
// The HTTPS photo server double (tests/support/photo-sim) from C++: started
// once per suite, photo paths set per test, and the photo fetch pointed at
// it through its test CA with a resolver that answers what a test says.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/json.h"
#include "ipfs/keep_url.h"
#include "support/scripted_resolver.h"
#include "support/sim_node.h"

namespace qs::test {

class PhotoServer {
 public:
  bool start() {
    if (!sim_.start("photo-sim")) return false;
    auto info = json_parse(http_request(sim_.port(), "GET", "/sim/info", "").body);
    if (!info || !info->is_object()) return false;
    https_port_ = info->value("https_port", 0);
    ca_file_ = info->value("ca_file", "");
    return https_port_ > 0 && !ca_file_.empty();
  }
  int https_port() const { return https_port_; }
  const std::string& ca_file() const { return ca_file_; }

  // POST /sim/<what> with a JSON body; true on 200.
  bool control(const std::string& what, const Json& body = Json::object()) {
    return http_request(sim_.port(), "POST", "/sim/" + what, body.dump()).status == 200;
  }
  bool set(const std::string& path, Json entry) {
    entry["path"] = path;
    return control("set", entry);
  }
  Json requests() {
    auto r = json_parse(http_request(sim_.port(), "GET", "/sim/requests", "").body);
    return r ? *r : Json::array();
  }

  // The photo fetch trusts this server's CA, asks `resolver`, and dials
  // this server whatever checked addresses the resolver gave.
  void point_fetch(std::shared_ptr<NameResolver> resolver) const {
    ipfs::set_photo_fetch_for_tests(
        {std::move(resolver), ca_file_, "127.0.0.1", static_cast<std::uint16_t>(https_port_)});
  }

 private:
  SimService sim_;
  int https_port_ = 0;
  std::string ca_file_;
};

}  // namespace qs::test
