/*
 * Ties the window's command names to the functions that create, record, resolve and print issued
 * assets, and describes this subsystem to the program. Each registration states the reply type,
 * how the command is run and the names of its arguments, then forwards the decoded values; the
 * rules themselves live in the functions called. Commands that wait on the node are registered as
 * tasks, while issuing goes through the wallet flow because it answers later through a callback.
 */
#include "creation/creation_commands.h"

#include "assets/asset_rights.h"
#include "commands/registry.h"
#include "creation/certificate_document.h"
#include "creation/certificate_files.h"
#include "creation/certificate_host.h"
#include "creation/certificate_marks.h"
#include "creation/certificate_print.h"
#include "creation/create_issue.h"
#include "creation/creation_queries.h"
#include "creation/dropped_files.h"
#include "creation/fingerprints.h"
#include "creation/history_steps.h"
#include "creation/history_upkeep.h"
#include "wallet/wallet_flow.h"

namespace qs::creation {

namespace {

// Argument names pair with the lambda's parameters by position. Several commands take neighbouring
// strings, such as `id` and `lang`, so swapping two of them still compiles but hands over the
// wrong values. Parameters are taken by value, so a task owns its input while it runs.
void register_creation_commands(Registry& r) {
  using namespace cmd;
  // Asks the node whether the wallet holds the brand already.
  r.add<std::string>("create_history_begin", task, args(value("entry")),
                     [](Json entry) { return begin_creation(entry); });
  r.add<FreeJson>("create_history_get", at_once, args(text("id")),
                  [](std::string id) { return get_create_history_entry(id); });
  // Of the commands here, only this one and create_fingerprints carry while_locked; the other
  // history commands do not, so the flag should not be copied to a new command without a reason.
  r.add<FreeJson>("create_history_list", at_once | while_locked, [] { return list_create_history(); });
  r.add<FreeJson>("create_unresolved", at_once, [] { return find_unresolved_creation(); });
  r.add<std::vector<std::string>>("create_fingerprints", at_once | while_locked,
                                  [] { return list_created_fingerprints(); });
  // `details` arrives as raw JSON of any shape, so checking it is left to update_history_details.
  r.add<FreeJson>("create_history_details", at_once, args(text("id"), value("details")),
                  [](std::string id, Json details) { return update_history_details(id, details); });
  r.add<void>("create_history_forget", at_once, args(text("id")), [](std::string id) { return forget_history_entry(id); });
  r.add<RestartReport>("create_history_restart", at_once, [] { return restart_create_history(); });

  // The passphrase is wiped from the payload once decoded; the issue waits
  // for the wallet session without holding a worker.
  wallet::add_flow<assets::TxidAnswer>(
      r, "create_issue",
      args(text("step"), text("brand"), text_list("names"), u64("quantity"), opt_text("ipfsHash"),
           opt_text("passphrase"), opt_text("historyId")),
      [](wallet::Done done, std::string&& step, std::string&& brand, std::vector<std::string>&& names,
         std::uint64_t&& quantity, std::optional<std::string>&& ipfs_hash, std::optional<std::string>&& passphrase,
         std::optional<std::string>&& history_id) {
        // The passphrase stays out of CreateIssueArgs because those arguments are moved into the
        // session's callback and live until the answer. It travels in a shared holder instead,
        // which run_create_issue wipes on each path that ends before the wallet session.
        run_create_issue(CreateIssueArgs{std::move(step), std::move(brand), std::move(names), quantity,
                                         std::move(ipfs_hash), std::move(history_id)},
                         wallet::share_passphrase(std::move(passphrase)), std::move(done));
      });
  r.add<std::vector<bool>>("create_names_taken", task, args(text_list("names")),
                           [](std::vector<std::string> names) { return create_names_taken(names); });
  r.add<std::int64_t>("create_tx_state", task, args(text("txid")),
                      [](std::string txid) { return create_tx_state(txid); });
  r.add<CreationStatus>("create_status", task, [] { return create_status(); });
  r.add<FileFingerprint>("create_dropped_fingerprint", task, args(text("path")),
                         [](std::string path) { return fingerprint_dropped_file(path); });
  // Not a plain read: when the node shows the name, the stored entry moves on to its next status.
  // It runs as a task because it blocks on the node.
  r.add<SendResolved>("create_resolve", task, args(text("id")),
                      [](std::string id) { return resolve_unknown_send(id); });
  // Runs the same node check as create_resolve before it reverts anything, so a request made
  // within the wait is refused even if the window offers it too early.
  r.add<void>("create_resolve_not_sent", task, args(text("id")), [](std::string id) { return resolve_not_sent(id); });

  r.add<PrintoutFile>("create_print", at_once, args(text("id"), text("lang"), opt_u64("index")),
                      [](std::string id, std::string lang, std::optional<std::uint64_t> index) {
                        return create_print(id, lang, index);
                      });
  r.add<PrintoutFile>("create_print_many", at_once, args(text_list("ids"), text("lang")),
                      [](std::vector<std::string> ids, std::string lang) { return create_print_many(ids, lang); });
  // Takes the entry itself, where the print commands take ids, so a certificate can be previewed
  // from an entry that is not in the history.
  r.add<std::string>("create_certificate_preview", at_once, args(value("entry"), text("lang")),
                     [](Json entry, std::string lang) { return create_certificate_preview(entry, lang); });
  r.add<std::string>("certificate_font_css", at_once, [] { return certificate_font_css(); });
  r.add<CertificateHost>("certificate_verify_host", at_once, [] { return certificate_host(); });
  // Replies with the same record type as the read above, so the window can treat both answers
  // alike.
  r.add<CertificateHost>("certificate_verify_host_set", at_once, args(text("host")),
                         [](std::string host) { return set_certificate_host(host); });
  // Reading, saving and clearing share one reply type, so a change to a mark needs no separate
  // handling of its answer.
  r.add<MarkPictures>("certificate_marks", at_once, [] { return read_certificate_marks(); });
  r.add<MarkPictures>("certificate_mark_save", at_once, args(text("kind"), text("image")),
                      [](std::string kind, std::string image) { return save_certificate_mark(kind, image); });
  r.add<MarkPictures>("certificate_mark_clear", at_once, args(text("kind")),
                      [](std::string kind) { return clear_certificate_mark(kind); });
  // A dropped picture's path is read here, off the window's thread.
  r.add<std::uint64_t>("create_photos_save", task, args(text("id"), value("photos")),
                       [](std::string id, Json photos) { return save_recipient_photos(id, photos); });

  r.add<DroppedListing>("creator_dropped_list", at_once, args(text("path")),
                        [](std::string path) { return list_dropped_item(path); });
  // Despite the similar names, this and create_dropped_read are not interchangeable: this one
  // takes a root and a path relative to it and answers DroppedBytes, the other takes a single path
  // and answers WizardRead.
  r.add<DroppedBytes>("creator_dropped_read", at_once, args(text("root"), text("rel")),
                      [](std::string root, std::string rel) { return read_dropped_file(root, rel); });
  r.add<WizardRead>("create_dropped_read", at_once, args(text("path")),
                    [](std::string path) { return read_dropped_for_wizard(path); });
  // States why nothing calls the command registered next. The name is written out in both places,
  // so a rename has to change both.
  r.uncalled("create_dropped_read_in", "the photos of a dropped folder go to create_photos_save by their paths");
  r.add<WizardRead>("create_dropped_read_in", at_once, args(text("folder"), text("name")),
                    [](std::string folder, std::string name) { return read_dropped_picture_in(folder, name); });
  // `open` is a required boolean handed on unchanged, so a caller has to say each time which it
  // wants.
  r.add<SavedFile>("certificate_file_save", at_once, args(text("kind"), text("name"), text("data"), boolean("open")),
                   [](std::string kind, std::string name, std::string data, bool open) {
                     return certificate_file_save(kind, name, data, open);
                   });
  r.add<void>("certificate_sample_open", at_once, args(text("path")),
              [](std::string path) { return certificate_sample_open(path); });
}

}  // namespace

// The daily clean-up of the history runs at start and a day after each run.
Subsystem creation_subsystem() {
  // Designated initializers must follow the order in which Subsystem declares its members, so a
  // new hook has to go in at its declared place. The clean-up started by `setup_task` is paired
  // with the stop in `exit`; changing one calls for a look at the other.
  return {.name = "creation",
          .register_commands = register_creation_commands,
          .install = install_certificate_host,
          .setup_task = start_history_cleanup_task,
          .exit = stop_history_cleanup_task};
}

}  // namespace qs::creation
