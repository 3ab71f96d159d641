#pragma once
// The map listing's keys, the process-wide publishing status the owner
// sees, and the owner's map form: status, load and check.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/record.h"
#include "base/result.h"
#include "crypto/signed_message.h"
#include "map/map_records.h"
#include "map/map_rules.h"

namespace qs::map {

// Made afresh from the shop key for each use; never stored.
struct MapKeys {
  MapSigningKey signing;   // public key, map address (the issuer), secret
  SecretKey nostr_secret;  // the map's Nostr key
  std::string nostr_pubkey;  // its x-only public key, lower-case hex
};
// The shop key's, the map signing key's or the Nostr key's failure text.
Result<MapKeys> derive_map_keys();

// The publishing status of this process.
struct MapHealth {
  std::string last_error;
  int64_t card_ok_at = 0;
  int64_t beat_ok_at = 0;
};
MapHealth map_health();
void update_map_health(const std::function<void(MapHealth&)>& change);
// "[map] <message>" on the error stream; the first 200 characters kept.
void record_map_error(std::string_view message);

// The tunnel's public address, when it has one.
std::optional<std::string> current_tunnel_url();
// Whole seconds of the program's clock; 0 before 1970.
int64_t now_unix_secs();

// The slug of the stored listing when it holds, else one derived from the
// shop's asset name.
std::string map_slug(const MapConfig& listing);
MapCard card_from_draft(const MapDraft& draft, const std::string& slug);

struct MapStatus {
  bool registered = false;
  bool card_pending = false;
  int64_t card_ok_at = 0;
  int64_t beat_ok_at = 0;
  bool closed = false;
  std::string last_error;
  std::string area;
  bool temporary_url = false;
};
const RecordForm<MapStatus>& record_form(Tag<MapStatus>);

struct MapArea {
  std::string name;
  std::string group;
  std::string area;
};
const RecordForm<MapArea>& record_form(Tag<MapArea>);
struct MapCategory {
  std::string key;
  std::string name;
};
const RecordForm<MapCategory>& record_form(Tag<MapCategory>);
std::vector<MapArea> map_area_list();
std::vector<MapCategory> map_category_list();

struct MapForm {
  bool registered = false;
  std::string name;
  std::string category;
  std::string area;
  std::string shop_url;
  std::optional<std::string> tunnel_url;
  std::string order_url;
  std::optional<std::string> issuer;
  std::vector<MapArea> areas;
  std::vector<MapCategory> categories;
};
const RecordForm<MapForm>& record_form(Tag<MapForm>);

struct MapPreview {
  std::string name;
  std::string category;
  std::string area;
  std::optional<std::string> shop_url;
};
const RecordForm<MapPreview>& record_form(Tag<MapPreview>);
struct MapCheck {
  std::vector<std::string> problems;
  MapPreview preview;
  bool temporary_url = false;
  bool no_url = false;
};
const RecordForm<MapCheck>& record_form(Tag<MapCheck>);

MapStatus map_status();
// May create the shop key (the issuer is derived from it).
MapForm map_load();
MapCheck map_check(const MapDraft& draft);

}  // namespace qs::map
