/*
 * Binds the IPFS command names to the functions that do the work. Each registration gives the
 * reply type, how the command runs, its argument readers and a handler that mostly just forwards.
 * ipfs_subsystem packs the registration function and an install step into a descriptor; neither
 * runs until the descriptor's holder calls it. The install step also gives the node code a way to
 * apply a daemon profile.
 */
#include "ipfs/ipfs_commands.h"

#include "commands/registry.h"
#include "ipfs/cid_read.h"
#include "ipfs/content_kind.h"
#include "ipfs/daemon_client.h"
#include "ipfs/help_round.h"
#include "ipfs/ipfs_config.h"
#include "ipfs/keep_url.h"
#include "ipfs/link_report.h"
#include "ipfs/metadata_document.h"
#include "ipfs/storage.h"
#include "ipfs/uploads.h"
#include "node/computer_survey.h"

namespace qs::ipfs {

// The readers in args and the handler's parameters correspond by position, so a change to one side
// needs the same change in the other. The quoted names are what callers use.
void register_ipfs_commands(Registry& r) {
  using namespace cmd;
  r.add<AddedFile>("ipfs_add_file", task, args(read<Incoming>("file")), [](Incoming f) { return ipfs_add_file(f); });
  r.add<AddedFile>("ipfs_add_dropped", task, args(text("path")),
                   [](std::string path) { return ipfs_add_dropped(path); });
  r.add<AddedBundle>(
      "ipfs_add_bundle", task, args(read<std::vector<Incoming>>("files"), opt_value("metadata")),
      [](std::vector<Incoming> files, std::optional<Json> metadata) { return ipfs_add_bundle(files, metadata); });
  // Of the commands here, only this one and pin_list carry while_locked; both report the daemon's
  // state.
  r.add<IpfsNodeStatus>("ipfs_status", task | while_locked, [] { return ipfs_node_status(); });
  r.add<RepoSize>("repo_size", task, [] { return repo_size(); });
  r.add<StorageMaxSet>("ipfs_set_storage_max", task, args(f64("gb")),
                       [](double gb) { return ipfs_set_storage_max(gb); });
  r.add<std::vector<std::string>>("pin_list", task | while_locked, [] { return ipfs_pinned_cids(); });
  // A Status carries no value, so success is turned into true. A failure leaves as the error
  // itself, and the command never answers false.
  r.add<bool>("pin_add", task, args(text("cid")), [](std::string cid) -> Result<bool> {
    auto done = ipfs_pin(cid);
    if (!done) return std::move(done).take_error();
    return true;
  });
  // Answers like pin_add: true or an error, never false.
  r.add<bool>("pin_remove", task, args(text("cid")), [](std::string cid) -> Result<bool> {
    auto done = ipfs_unpin(cid);
    if (!done) return std::move(done).take_error();
    return true;
  });
  r.add<bool>("check_alive", task, args(text("cid"), u64("timeoutSecs")),
              [](std::string cid, std::uint64_t secs) { return check_alive(cid, secs); });
  r.add<ContentKind>("content_kind", task, args(text("cid")), [](std::string cid) { return content_kind(cid); });
  // An omitted maxBytes travels on as an empty optional, leaving the choice of a limit to
  // creator_cid_read.
  r.add<CidContent>("creator_cid_read", task, args(text("cid"), opt_u64("maxBytes")),
                    [](std::string cid, std::optional<std::uint64_t> max) { return creator_cid_read(cid, max); });
  // The document itself, as it goes into "metadata.json": its other_data
  // keys are data.
  r.add<FreeJson>(
      "build_metadata", at_once,
      args(text("name"), text("description"), opt_value("names"), opt_value("descriptions"), opt_text("website"),
           opt_text("issuer"), opt_text("keywords")),
      [](std::string name, std::string description, std::optional<Json> names, std::optional<Json> descriptions,
         std::optional<std::string> website, std::optional<std::string> issuer, std::optional<std::string> keywords) {
        // Designated initialisers must keep the order in which the struct declares its fields.
        // Omitted names or descriptions become a JSON null, while the omitted texts stay empty
        // optionals.
        return build_asset_metadata({.name = std::move(name),
                                     .description = std::move(description),
                                     .names = names.value_or(Json()),
                                     .descriptions = descriptions.value_or(Json()),
                                     .website = std::move(website),
                                     .issuer = std::move(issuer),
                                     .keywords = std::move(keywords)});
      });
  r.add<std::vector<SettingRow>>("ipfs_options", at_once, [] { return ipfs_options(); });
  r.add<IpfsConfigValues>("ipfs_config_read", task, [] { return ipfs_config_read(); });
  r.add<void>("ipfs_config_write", task, args(text("key"), text("value"), boolean("isJson")),
              [](std::string key, std::string value, bool is_json) { return ipfs_config_write(key, value, is_json); });
  r.add<ProfileApplied>("ipfs_apply_profile", task, args(text("name")),
                        [](std::string name) { return apply_ipfs_profile(name); });
  // The command answers only once the whole round is over, with the counts of all assets together.
  r.add<HelpRound>("help_round", task, [] { return helping_round(); });
  r.add<LinkReport>("chain_ipfs_link", task, [] { return chain_ipfs_link(); });
  r.add<MetadataView>("read_metadata", at_once, args(value("doc"), text("lang")),
                      [](Json doc, std::string lang) { return read_metadata(doc, lang); });
  // Included here so that one call registers the full set.
  register_keep_url_commands(r);
}

// Can also be used alone. After register_ipfs_commands it would add the same name a second time.
void register_keep_url_commands(Registry& r) {
  using namespace cmd;
  r.add<PhotoKeeping>("ipfs_keep_url", task, args(text("url")),
                      [](std::string url) { return keep_photo_from_url(url); });
}

Subsystem ipfs_subsystem() {
  Subsystem s;
  s.name = "ipfs";
  s.register_commands = register_ipfs_commands;
  s.install = [] {
    // The same function serves the ipfs_apply_profile command, so both routes accept the same
    // three names. record_result converts its typed result for the hook.
    node::set_ipfs_profile_step([](std::string_view name) { return record_result(apply_ipfs_profile(name)); });
  };
  return s;
}

}  // namespace qs::ipfs
