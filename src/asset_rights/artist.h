#pragma once
// The artist's public profile: a kind-0 event signed with the artist key
// (from the recovery words, never stored), read back from the relays, and
// the check that an asset's metadata names this computer's artist key.
#include <chrono>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::asset_rights {

// The profile content {name, about, picture, website} as compact JSON, or
// the first failing check's message.
Result<std::string> artist_profile_text(std::string_view name, std::string_view about, std::string_view picture,
                                        std::string_view website);

struct ArtistPubkey {
  std::string pubkey;
};
const RecordForm<ArtistPubkey>& record_form(Tag<ArtistPubkey>);
Result<ArtistPubkey> artist_pubkey();

struct ArtistRefusal {
  std::string relay;
  std::string why;
};
const RecordForm<ArtistRefusal>& record_form(Tag<ArtistRefusal>);
struct ArtistPublished {
  Json event;
  std::vector<std::string> ok;
  std::vector<ArtistRefusal> failed;
};
const RecordForm<ArtistPublished>& record_form(Tag<ArtistPublished>);
Result<ArtistPublished> artist_profile_set(const std::string& name, const std::string& about,
                                           const std::string& picture, const std::string& website);

struct ArtistProfile {
  std::string pubkey;
  std::string name;
  std::string about;
  std::string picture;
  std::string website;
};
const RecordForm<ArtistProfile>& record_form(Tag<ArtistProfile>);
Result<ArtistProfile> artist_profile_get();

struct ArtistCheck {
  bool ok = false;
  std::string mine;
  std::string chain;
  std::string why;
};
const RecordForm<ArtistCheck>& record_form(Tag<ArtistCheck>);
Result<ArtistCheck> artist_check(const std::string& asset);

// Test hook: a shorter limit for the metadata read; zero restores 15 s.
void set_artist_metadata_limit_for_tests(std::chrono::milliseconds limit);

}  // namespace qs::asset_rights
