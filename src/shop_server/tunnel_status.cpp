/*
 * Holds the tunnel's child process and public address in two process-wide slots and builds the
 * status record from them. Reading the status also tidies up: when the held child no longer runs,
 * both slots are emptied. The code here also looks for the client program in a list of places and
 * cuts a text down to a plain URL path.
 */
#include "shop_server/tunnel_status.h"

#include "base/never_destroyed.h"
#include "base/read_mostly.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/slot.h"
#include "home/paths.h"

namespace qs::shop_server {

namespace {
// Never destroyed: the tunnel watchdog may still read it as the process ends.
Slot<Child>& tunnel_child() {
  static NeverDestroyed<Slot<Child>> value;
  return *value;
}
// Read for every customer page the shop server answers.
// Never destroyed: the tunnel watchdog may still read it as the process ends.
ReadMostly<std::string>& tunnel_url_slot() {
  static NeverDestroyed<ReadMostly<std::string>> value;
  return *value;
}
}  // namespace

std::optional<std::string> find_tunnel_client_in(const std::vector<fs::path>& places) {
  for (const auto& p : places) {
    // With an error code a missing or inaccessible place is simply skipped instead of throwing;
    // the first regular file in list order wins.
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return path_text(p);
  }
  return std::nullopt;
}

std::optional<std::string> find_tunnel_client() {
  std::vector<fs::path> places;
  for (auto p : kTunnelClientPlaces) places.emplace_back(std::string(p));
  return find_tunnel_client_in(places);
}

void set_tunnel_process(std::optional<Child> process) {
  tunnel_child().with([&](std::optional<Child>& held) { held = std::move(process); });
}

// Hands the child over and leaves the slot empty, so the caller must end and reap it.
std::optional<Child> take_tunnel_process() { return tunnel_child().take(); }

bool tunnel_process_held() { return tunnel_child().holds(); }

void set_tunnel_url(std::optional<std::string> url) {
  if (url)
    tunnel_url_slot().put(std::move(*url));
  else
    tunnel_url_slot().clear();
}

std::optional<std::string> tunnel_url() { return tunnel_url_slot().get(); }

BOOST_DESCRIBE_STRUCT(TunnelStatus, (), (installed, running, url, how, path))
const RecordForm<TunnelStatus>& record_form(Tag<TunnelStatus>) {
  static const RecordForm<TunnelStatus> form = described_form<TunnelStatus>("TunnelStatus");
  return form;
}

TunnelStatus tunnel_state_with(const std::optional<std::string>& client) {
  // A client that ended takes its address with it.
  const bool alive = tunnel_child().with([](std::optional<Child>& held) {
    // With no child held, an address still in its slot is left alone; only a child found to have
    // ended clears it.
    if (!held) return false;
    if (held->valid() && held->running()) return true;
    held.reset();
    tunnel_url_slot().clear();
    return false;
  });
  // Read after the check above, so the address of a client just found dead is not returned.
  std::optional<std::string> url = tunnel_url();
  // Running needs both a live client and an address; url can be filled while running is false.
  return TunnelStatus{.installed = client.has_value(),
                      .running = alive && url.has_value(),
                      .url = url,
                      .how = client ? "" : "받기",
                      .path = client};
}

TunnelStatus tunnel_state() { return tunnel_state_with(find_tunnel_client()); }


// Drops characters outside the kept set and does not encode them: "/menu?t=3#top" becomes
// "/menu?t=3top". The limit of 200 counts kept characters, not those read. Unless the first kept
// character is "/", the result is "/", so "menu" and the empty text both give the root.
std::string url_path_or_root(std::string_view text) {
  constexpr std::string_view kKept = "/?=&-_.~%";
  std::string out;
  // Taken as unsigned char because std::isalnum is undefined for negative values. Bytes from 0x80
  // up are dropped, so Korean letters in UTF-8 vanish whole.
  for (unsigned char ch : text) {
    if (out.size() >= 200) break;
    bool keep = (ch < 0x80) && (std::isalnum(ch) || kKept.find(static_cast<char>(ch)) != std::string_view::npos);
    if (keep) out.push_back(static_cast<char>(ch));
  }
  if (out.empty() || out[0] != '/') return "/";
  return out;
}

}  // namespace qs::shop_server
