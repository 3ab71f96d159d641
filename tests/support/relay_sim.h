#pragma once
// The Nostr relay double (tests/support/relay-sim) from C++: started once
// per suite; each relay is a path on its ws:// and wss:// listeners with a
// script per connection, and every text frame a relay received is logged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "support/json_text.h"
#include "support/sim_node.h"

namespace qs::test {

class RelaySim {
 public:
  bool start() {
    if (!sim_.start("relay-sim")) return false;
    auto info = json_parse(http_request(sim_.port(), "GET", "/sim/info", "").body);
    if (!info || !info->is_object()) return false;
    ws_port_ = info->value("ws_port", 0);
    wss_port_ = info->value("wss_port", 0);
    ca_file_ = info->value("ca_file", "");
    return ws_port_ > 0 && wss_port_ > 0 && !ca_file_.empty();
  }
  void stop() { sim_.stop(); }

  // "ws://127.0.0.1:<port>/<name>" and "wss://localhost:<port>/<name>".
  std::string ws(const std::string& name) const { return "ws://127.0.0.1:" + std::to_string(ws_port_) + "/" + name; }
  int ws_port() const { return ws_port_; }
  std::string wss(const std::string& name, const std::string& host = "localhost") const {
    return "wss://" + host + ":" + std::to_string(wss_port_) + "/" + name;
  }
  const std::string& ca_file() const { return ca_file_; }

  // The scripts of successive connections to the relay (the last stays).
  bool script(const std::string& name, const Json& scripts) {
    Json body = Json::object();
    body["path"] = "/" + name;
    body["scripts"] = scripts.is_array() ? scripts : Json::array({scripts});
    return http_request(sim_.port(), "POST", "/sim/script", json_write(body)).status == 200;
  }
  bool reset() { return http_request(sim_.port(), "POST", "/sim/reset", "").status == 200; }

  // Three relays that read the first frame and never answer it, as public
  // relays hanging mid-exchange do: their ws:// addresses, or none when one
  // could not be scripted.
  std::vector<std::string> hanging_relays() {
    std::vector<std::string> out;
    for (const char* name : {"h1", "h2", "h3"}) {
      if (!script(name, Json{{"steps", Json::array({Json{{"recv", 1}}})}})) return {};
      out.push_back(ws(name));
    }
    return out;
  }

  // Every text frame the relay received, in order, and its connections.
  std::vector<std::string> frames(const std::string& name) {
    std::vector<std::string> out;
    const Json log = relay_log(name);
    if (log.contains("frames"))
      for (const Json& f : log["frames"]) out.push_back(f[1].get<std::string>());
    return out;
  }
  int connections(const std::string& name) {
    const Json log = relay_log(name);
    return log.value("connections", 0);
  }
  // Close frames the relay's clients sent.
  int closes(const std::string& name) { return relay_log(name).value("closes", 0); }
  // The event passed on to the relay's open subscriptions that take it, as
  // when another client publishes it; how many subscriptions got it.
  int publish(const std::string& name, const Json& event) {
    const Json body{{"path", "/" + name}, {"event", event}};
    auto answer = json_parse(http_request(sim_.port(), "POST", "/sim/publish", json_write(body)).body);
    return answer && answer->is_object() ? answer->value("sent", 0) : 0;
  }

 private:
  Json relay_log(const std::string& name) {
    auto log = json_parse(http_request(sim_.port(), "GET", "/sim/log", "").body);
    if (!log || !log->is_object() || !log->contains("/" + name)) return Json::object();
    return (*log)["/" + name];
  }

  SimService sim_;
  int ws_port_ = 0;
  int wss_port_ = 0;
  std::string ca_file_;
};

}  // namespace qs::test
