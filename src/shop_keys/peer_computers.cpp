/*
 * Keeps the list of the shop's other computers in one JSON file, read afresh for each call with no
 * copy held in memory. Adding and removing follow the same path: take the mutex, read, refuse an
 * unreadable file, change the list, write it whole, and answer with what a second read finds.
 * Plain listing takes no lock and shows an unreadable file as an empty list.
 */
#include "shop_keys/peer_computers.h"

#include <mutex>

#include "base/files.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "home/paths.h"
#include "wallet/address_checks.h"

namespace qs::shop_keys {

namespace {

constexpr std::string_view kPeersSaveFailedText = "저장하지 못했습니다: ";
constexpr std::string_view kNameNeededText = "이름이 필요합니다 — 강남지점, 매장 계산대처럼요.";
constexpr std::string_view kBadAddressText = "주소가 올바르지 않습니다. 한 글자만 틀려도 자산이 사라집니다.";
constexpr std::string_view kOwnAddressText =
    "이 지갑의 주소입니다. 다른 컴퓨터의 [받을 주소 만들기]에서 나온 주소를 넣으세요.";
constexpr std::string_view kAlreadyListedText = "이미 등록된 주소입니다.";

// One read, check and write at a time, so two changes never lose one.
std::mutex& peers_mutex() {
  static std::mutex mu;
  return mu;
}

fs::path peers_path() { return app_home_dir() / "peers.json"; }

struct PeersFile {
  std::vector<Json> peers;
  bool unreadable = false;  // there, but not a JSON object: never replaced
};

PeersFile read_peers_file() {
  // The three handlers cover bytes, no file and a failed read. A missing file is an empty list
  // that may be written; a failed read or broken JSON sets `unreadable`, which stops a save from
  // wiping entries that are still on disk.
  return read_file(peers_path(), kSettingsMost)
      .match(
          [](std::string_view bytes) {
            auto parsed = json_parse(bytes);
            if (!parsed || !parsed->is_object()) return PeersFile{.unreadable = true};
            PeersFile out;
            if (const auto it = parsed->find("peers"); it != parsed->end() && it->is_array())
              out.peers.assign(it->begin(), it->end());
            return out;
          },
          [] { return PeersFile{}; }, [](std::string) { return PeersFile{.unreadable = true}; });
}

Status write_peers(const std::vector<Json>& peers) {
  const fs::path path = peers_path();
  std::error_code ignored;
  // The error can be ignored because a folder that could not be made shows up as a failed write
  // below.
  fs::create_directories(path.parent_path(), ignored);
  Json doc = Json::object();
  doc["peers"] = Json(peers);
  Status written = write_file_atomic(path, json_write_pretty(doc), {.temp_name = "peers.json.tmp"});
  if (!written) return fail(std::string(kPeersSaveFailedText) + written.message());
  return {};
}

// Compares the address byte for byte and passes over entries of another shape, since the reader
// keeps whatever the array holds.
bool listed(const std::vector<Json>& peers, const std::string& address) {
  for (const Json& p : peers)
    if (p.is_object())
      if (const auto a = p.find("address"); a != p.end() && a->is_string() && *a == address) return true;
  return false;
}

}  // namespace

BOOST_DESCRIBE_STRUCT(PeerList, (), (peers))
const RecordForm<PeerList>& record_form(Tag<PeerList>) {
  static const RecordForm<PeerList> form = described_form<PeerList>("PeerList");
  return form;
}

std::vector<Json> load_peers_json() { return read_peers_file().peers; }

PeerList peer_list() { return {.peers = load_peers_json()}; }

Result<PeerList> peer_add(const std::string& name_arg, const std::string& address_arg, const std::string& note_arg,
                          std::int64_t now_unix) {
  const std::string name(trim_unicode_ws(name_arg));
  if (name.empty()) return fail(std::string(kNameNeededText));
  const std::string address(trim_unicode_ws(address_arg));
  // Asked before the lock is taken, so a slow answer does not hold up other changes to the list.
  auto mine = wallet::address_is_mine(address);
  if (!mine) return std::move(mine).take_error();
  if (!mine->valid) return fail(std::string(kBadAddressText));
  if (mine->is_mine) return fail(std::string(kOwnAddressText));
  std::lock_guard lock(peers_mutex());
  PeersFile file = read_peers_file();
  if (file.unreadable) return unreadable_not_saved();
  // Checked under the lock, on the very list about to be saved: of two simultaneous adds of one
  // address, one is stored and the other refused.
  if (listed(file.peers, address)) return fail(std::string(kAlreadyListedText));
  Json entry = Json::object();
  entry["name"] = name;
  entry["address"] = address;
  entry["note"] = std::string(trim_unicode_ws(note_arg));
  entry["added"] = now_unix;
  file.peers.push_back(std::move(entry));
  if (Status saved = write_peers(file.peers); !saved) return std::move(saved).take_error();
  return PeerList{.peers = read_peers_file().peers};
}

Result<PeerList> peer_remove(const std::string& address) {
  std::lock_guard lock(peers_mutex());
  PeersFile file = read_peers_file();
  if (file.unreadable) return unreadable_not_saved();
  // Entries that are not objects, or have no text address, stay in the list, so a removal does not
  // lose what it cannot interpret. The argument is compared as given, without trimming.
  std::erase_if(file.peers, [&](const Json& p) {
    if (!p.is_object()) return false;
    const auto a = p.find("address");
    return a != p.end() && a->is_string() && *a == address;
  });
  if (Status saved = write_peers(file.peers); !saved) return std::move(saved).take_error();
  return PeerList{.peers = read_peers_file().peers};
}

}  // namespace qs::shop_keys
