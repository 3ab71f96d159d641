/*
 * Keeps a shop's entry on a public map by sending signed events to relays. A publish or unpublish
 * first changes "map.json" under the map lock, releases it, then spawns the network work, so the
 * owner's command returns without waiting for a relay. Each pass reads the stored entry, sends the
 * merchant card when one is pending, then a presence note; a loop repeats the pass after a pause.
 * Passes exclude each other through a busy flag, and outcomes go into the map health record.
 */
#include "map/map_publisher.h"

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "base/json.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "home/paths.h"
#include "map/map_events.h"
#include "map/map_listing.h"
#include "nostr/relay_publish.h"
#include "runtime/runtime.h"
#include "shop/shop_profile.h"

namespace qs::map {

namespace {

std::mutex g_settings_mu;
// Never destroyed: the map publisher may still read it as the process ends.
MapPublisherSettings& settings_slot() {
  static NeverDestroyed<MapPublisherSettings> value;
  return *value;
}

std::atomic<bool> g_loop_started{false};
// Set when a closed shop's withdrawal goes out, so later passes in the same closure send nothing.
// An open shop or a new publish clears it.
std::atomic<bool> g_closed_announced{false};
std::atomic<bool> g_pass_busy{false};

constexpr int64_t kMapExtraKinds[] = {kMerchantCardKind, kPresenceNoteKind};

// Reads without the map lock, so the result is a snapshot; code that goes on to write must reload
// the entry under the lock.
MapConfig load_listing() { return load_map_json(app_home_dir()); }

// A shop record that is not an object, or lacks a boolean "closed_now", counts as open, so a
// damaged file does not take the listing off the map.
bool shop_closed_now() {
  const Json shop = shop::load_shop_json();
  if (!shop.is_object()) return false;
  auto closed = shop.find("closed_now");
  return closed != shop.end() && closed->is_boolean() && closed->get<bool>();
}

// The result is strictly above the old value even when the clock stands still or runs back: old
// 1000 with clock 900 gives 1001, with clock 2000 it gives 2000. change_if_unchanged relies on
// this to tell two publishes apart.
int64_t next_created_at(int64_t old) { return std::max(old + 1, now_unix_secs()); }

// Changes the stored listing under the map lock, only while it is still
// the registered listing the pass read (an unpublish or a new publish in
// between wins).
void change_if_unchanged(const MapConfig& read, const std::function<void(MapConfig&)>& change) {
  std::lock_guard lock(map_file_lock());
  Result<MapConfig> now = load_map_json_for_change(app_home_dir());
  if (!now || !now->registered || now->created_at != read.created_at || now->slug != read.slug) return;
  change(*now);
  (void)save_map_json(app_home_dir(), *now);
}

void map_presence_loop() {
  map_publish_pass();
  // The interval is read again each round, so changed settings apply from the next wait.
  rt_after(map_publisher_settings().interval, [] { map_presence_loop(); });
}

void map_pass_body() {
  MapConfig listing = load_listing();
  if (!listing.registered) return;
  if (shop_closed_now()) {
    // exchange returns the earlier value, so just the first pass of a closure withdraws. Only the
    // presence note goes; the card stays.
    if (!g_closed_announced.exchange(true)) withdraw_map_listing(listing, false);
    return;
  }
  g_closed_announced = false;
  auto keys = derive_map_keys();
  if (!keys) {
    record_map_error(keys.message());
    return;
  }
  if (listing.follow_tunnel) {
    auto tunnel = current_tunnel_url();
    if (tunnel && *tunnel != listing.shop_url && shop_link_ok(*tunnel)) {
      // The entry is loaded again under the lock because the owner may have unpublished or edited
      // it since the pass began. The new link is saved as pending before it is sent, so a failed
      // send is tried again by a later pass.
      std::lock_guard lock(map_file_lock());
      Result<MapConfig> now = load_map_json_for_change(app_home_dir());
      if (now && now->registered && now->follow_tunnel && now->slug == listing.slug) {
        now->shop_url = *tunnel;
        now->created_at = next_created_at(now->created_at);
        now->card_pending = true;
        (void)save_map_json(app_home_dir(), *now);
        // The rest of the pass must use the new link and time, or the card below would carry the
        // old address.
        listing = *now;
      }
    }
  }
  if (listing.card_pending) {
    auto card = build_merchant_card_event(card_from_config(listing), *keys);
    if (!card) {
      record_map_error(card.message());
      return;
    }
    if (Status sent = publish_map_event(*card); sent) {
      // A publish made while the card was out has a higher created_at, so its own pending flag
      // survives. If the pass read 1000 and the file now holds 1001, nothing is cleared and the
      // next pass sends the newer card.
      change_if_unchanged(listing, [](MapConfig& c) { c.card_pending = false; });
      listing.card_pending = false;
      update_map_health([](MapHealth& h) {
        h.card_ok_at = now_unix_secs();
        h.last_error.clear();
      });
    } else {
      // A failed card does not end the pass: the presence note is still tried, and the card stays
      // pending.
      record_map_error(sent.message());
    }
  }
  // An unpublish while the card was out: no note after its withdrawal.
  if (!load_listing().registered) return;
  const int64_t at = now_unix_secs();
  auto note = build_presence_event(*keys, listing.slug, listing.area, at, std::nullopt);
  if (!note) {
    record_map_error(note.message());
    return;
  }
  if (Status sent = publish_map_event(*note); sent) {
    const bool pending = listing.card_pending;
    update_map_health([&](MapHealth& h) {
      h.beat_ok_at = at;
      // With the card still pending, its error stays visible although the note got through.
      if (!pending) h.last_error.clear();
    });
  } else {
    record_map_error(sent.message());
  }
}

}  // namespace

MapPublisherSettings map_publisher_settings() {
  std::lock_guard lock(g_settings_mu);
  return settings_slot();
}

void set_map_publisher_settings(MapPublisherSettings settings) {
  std::lock_guard lock(g_settings_mu);
  settings_slot() = settings;
}

// The mutex is not recursive, and change_if_unchanged, map_publish and map_unpublish lock it
// themselves, so their callers must not hold it.
std::mutex& map_file_lock() {
  static std::mutex mu;
  return mu;
}

MapCard card_from_config(const MapConfig& listing) {
  MapCard card;
  card.slug = listing.slug;
  card.name = listing.name;
  card.category = listing.category;
  card.area = listing.area;
  if (!trim_unicode_ws(listing.shop_url).empty()) card.shop_url = listing.shop_url;
  card.created_at = listing.created_at;
  return card;
}

Status publish_map_event(const Json& event) {
  auto sent = nostr::publish_event(event, kMapExtraKinds);
  if (!sent) return std::move(sent).take_error();
  return {};
}

// Waits for a running pass instead of overlapping it. With the default 30 attempts and 1000 ms
// pause it sleeps 29 times, about 29 seconds, then returns without publishing.
void map_publish_pass() {
  const MapPublisherSettings settings = map_publisher_settings();
  for (int attempt = 0;; ++attempt) {
    if (!g_pass_busy.exchange(true)) break;
    if (attempt + 1 >= settings.busy_attempts) return;
    std::this_thread::sleep_for(settings.busy_retry);
  }
  try {
    map_pass_body();
  } catch (...) {
    // Without this a throwing pass would leave the flag set, and every later pass would wait and
    // give up.
    g_pass_busy = false;
    throw;
  }
  g_pass_busy = false;
}

// Works from the listing it is handed, not from the file, so an unpublish can save first and
// withdraw afterwards. Missing keys or a malformed slug end it with no event and no recorded
// error.
void withdraw_map_listing(const MapConfig& listing, bool also_card) {
  auto keys = derive_map_keys();
  if (!keys || !slug_ok(listing.slug)) return;
  auto event = build_map_withdrawal_event(*keys, listing.slug, also_card, now_unix_secs());
  if (!event) {
    record_map_error(event.message());
    return;
  }
  if (Status sent = publish_map_event(*event); sent) {
    update_map_health([](MapHealth& h) { h.beat_ok_at = 0; });
  } else {
    record_map_error(sent.message());
  }
}

void start_map_presence_loop() {
  if (!g_loop_started.exchange(true)) rt_spawn([] { map_presence_loop(); });
}

void map_exit_withdrawal() {
  const MapConfig listing = load_listing();
  if (!listing.registered) return;
  // A withdrawal cut off by the limit is dropped: the job owns its copy.
  std::future<void> finished = rt_spawn_blocking([listing] { withdraw_map_listing(listing, false); });
  finished.wait_for(map_publisher_settings().exit_limit);
}

BOOST_DESCRIBE_STRUCT(MapPublished, (), (ok, issuer, id))
const RecordForm<MapPublished>& record_form(Tag<MapPublished>) {
  static const RecordForm<MapPublished> form = described_form<MapPublished>("MapPublished");
  return form;
}

BOOST_DESCRIBE_STRUCT(MapOk, (), (ok))
const RecordForm<MapOk>& record_form(Tag<MapOk>) {
  static const RecordForm<MapOk> form = described_form<MapOk>("MapOk");
  return form;
}

// Success means the entry is saved and a pass is queued, not that a relay has taken the card. The
// card rules and the keys are checked before saving, so a failure there leaves the file as it was;
// only the first broken rule is reported.
Result<MapPublished> map_publish(const MapDraft& draft) {
  std::unique_lock lock(map_file_lock());
  Result<MapConfig> stored = load_map_json_for_change(app_home_dir());
  if (!stored) return std::move(stored).take_error();
  MapConfig listing = std::move(*stored);
  const std::string slug = map_slug(listing);
  const MapCard card = card_from_draft(draft, slug);
  if (auto problems = map_card_problems(card); !problems.empty()) return fail(problems.front());
  auto keys = derive_map_keys();
  if (!keys) return std::move(keys).take_error();
  listing.slug = slug;
  listing.name = card.name;
  listing.category = card.category;
  listing.area = card.area;
  listing.shop_url = card.shop_url.value_or("");
  const auto tunnel = card.shop_url ? current_tunnel_url() : std::nullopt;
  // The link follows the tunnel only when it is exactly the current quick tunnel address. A link
  // of the owner's own is thus not replaced by a later pass.
  listing.follow_tunnel = card.shop_url && is_quick_tunnel_link(*card.shop_url) && tunnel && *tunnel == *card.shop_url;
  listing.registered = true;
  listing.card_pending = true;
  listing.created_at = next_created_at(listing.created_at);
  if (Status saved = save_map_json(app_home_dir(), listing); !saved) return std::move(saved).take_error();
  // Released before any pass starts, since passes take the same lock.
  lock.unlock();
  g_closed_announced = false;
  start_map_presence_loop();
  // A loop that already runs may be deep in its wait, so this extra pass sends the card now.
  rt_spawn([] { map_publish_pass(); });
  return MapPublished{true, keys->signing.address, keys->signing.address + "/" + slug};
}

Result<MapOk> map_unpublish() {
  std::unique_lock lock(map_file_lock());
  Result<MapConfig> stored = load_map_json_for_change(app_home_dir());
  if (!stored) return std::move(stored).take_error();
  MapConfig listing = std::move(*stored);
  if (!listing.registered) return MapOk{};
  // The slug and the other fields stay stored; the withdrawal below needs the slug.
  listing.registered = false;
  listing.card_pending = false;
  if (Status saved = save_map_json(app_home_dir(), listing); !saved) return std::move(saved).take_error();
  lock.unlock();
  update_map_health([](MapHealth& h) {
    h.card_ok_at = 0;
    h.beat_ok_at = 0;
  });
  rt_spawn([listing] { withdraw_map_listing(listing, true); });
  return MapOk{};
}

void map_presence_now() {
  if (load_listing().registered) rt_spawn([] { map_publish_pass(); });
}

bool map_pass_running_for_tests() { return g_pass_busy; }

void reset_map_publisher_for_tests() {
  g_closed_announced = false;
  g_pass_busy = false;
}

}  // namespace qs::map
