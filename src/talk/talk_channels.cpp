/*
 * Lets the owner list and subscribe to the node's message channels, broadcast a notice and read
 * what arrived. A notice travels in two steps: its JSON document is added to IPFS, then the
 * resulting hash is posted on the channel through the node. Reading runs the other way, from the
 * node's messages to the hash and then to the document behind it. Nothing is kept between calls.
 * Node failures are handed back as errors, while a notice that cannot be read costs just that row
 * its text.
 */
#include "talk/talk_channels.h"

#include "base/record_describe.h"
#include "base/text.h"
#include "ipfs/daemon_client.h"
#include "ipfs/ipfs_gateway.h"
#include "net/http_client.h"
#include "node_rpc/node_rpc.h"
#include "payout/payout_journal.h"
#include "records/json_members.h"
#include "records/text_helpers.h"
#include "talk/talk_notices.h"

namespace qs::talk {

namespace {

// Notices are read one after another, so this count and the read limit below multiply: 40 messages
// at 12 s each allow up to about 480 s when no notice can be reached. Raising either one lengthens
// that worst case.
constexpr size_t kInboxMessages = 40;
constexpr std::chrono::milliseconds kNoticeAddLimit{60'000};
constexpr std::chrono::milliseconds kInboxReadLimit{12'000};

// The value under the first key, else under the second; null when neither.
Json first_of(const Json& entry, std::string_view first, std::string_view second) {
  if (const Json* v = json_member(entry, first)) return *v;
  if (const Json* v = json_member(entry, second)) return *v;
  return Json();
}

}  // namespace

BOOST_DESCRIBE_STRUCT(MyChannels, (), (channels))
const RecordForm<MyChannels>& record_form(Tag<MyChannels>) {
  static const RecordForm<MyChannels> form = described_form<MyChannels>("MyChannels");
  return form;
}

Result<MyChannels> my_channels() {
  auto assets = node_rpc("listmyassets", Json::array());
  if (!assets) return std::move(assets).take_error();
  MyChannels out;
  // An answer that is not an object counts as holding no assets: an empty list and success, not an
  // error.
  if (!assets->is_object()) return out;
  for (const auto& [name, value] : assets->items()) {
    if (name.empty() || name.back() != '!') continue;
    // The view points into the node's answer, and emplace_back makes a string of its own from it,
    // so the result outlives `assets`. With "SHOP" and "SHOP!" held, the first is skipped and the
    // second is listed as "SHOP".
    std::string_view root = name;
    while (!root.empty() && root.back() == '!') root.remove_suffix(1);
    out.channels.emplace_back(root);
  }
  return out;
}

Status subscribe_owner_channel(const std::string& channel) {
  // The "!" is added here, so `channel` has to be the root, in the form my_channels lists it:
  // "SHOP" subscribes to "SHOP!".
  auto done = node_rpc("subscribetochannel", Json::array({channel + "!"}));
  if (!done) return std::move(done).take_error();
  return {};
}

BOOST_DESCRIBE_STRUCT(Broadcast, (), (txid, cid))
const RecordForm<Broadcast>& record_form(Tag<Broadcast>) {
  static const RecordForm<Broadcast> form = described_form<Broadcast>("Broadcast");
  return form;
}

std::string notice_document(const std::string& title, const std::string& body,
                            const std::optional<std::string>& image) {
  Json notice = Json::object();
  notice["version"] = 1;
  notice["title"] = title;
  notice["body"] = body;
  // Null is set first so the member is present in every notice. A picture that fails the check
  // below is dropped without an error, and the notice still goes out.
  notice["image"] = nullptr;
  if (image) {
    const std::string_view picture = trim_unicode_ws(*image);
    if (picture.starts_with("Qm") && picture.size() >= 46) notice["image"] = std::string(picture);
  }
  return json_write_pretty(Json{{"quorn_notice", std::move(notice)}});
}

Result<Broadcast> broadcast_notice(const std::string& channel, const std::string& title, const std::string& body,
                                   const std::optional<std::string>& image) {
  const std::string t(trim_unicode_ws(title));
  const std::string b(trim_unicode_ws(body));
  // Either part alone is enough; the notice is refused only when title and body are both blank
  // after trimming.
  if (t.empty() && b.empty()) return fail("내용이 비어 있습니다.");
  ipfs::MultipartForm form;
  form.add_file("file", "notice.json", notice_document(t, b, image));
  HttpRequest req;
  req.method = "POST";
  // Version 0 asks for the "Qm…" form of hash, and pinning keeps the daemon's garbage collection
  // from removing the notice.
  req.url = ipfs::ipfs_api_url("add?pin=true&cid-version=0");
  req.headers = {{"Content-Type", form.content_type()}};
  req.body = std::move(form).finish();
  req.timeout = kNoticeAddLimit;
  req.idempotent = false;
  HttpResponse r = http_send(req);
  // Status 0 means no HTTP answer came at all, so the message says the upload failed and adds the
  // transport's reason. With a real status the error text is passed on as it stands.
  if (!r.ok() && r.status == 0) return fail("IPFS 파일창고에 올리지 못했습니다: " + r.error);
  if (!r.ok()) return fail(r.error);
  // Whatever the status: an error answer carries no hash.
  const auto lines = parse_ipfs_add_lines(r.body);
  if (lines.empty()) return fail(std::string(ipfs::kNoHashText));
  // One file was added, so the first line's hash is the notice's.
  const std::string cid = lines.front().hash;
  // The upload has to come first because the message consists of its hash. If the node refuses
  // here, the document has already been added and pinned, and the caller gets the node's error.
  auto sent = node_post_message(channel, cid).take();
  if (!sent) return std::move(sent).take_error();
  std::string txid;
  // The id is taken from an array whose first entry is a text. For an answer of another shape
  // `txid` stays empty, the broadcast still counts as sent, and nothing is noted as an own spend.
  if (sent->is_array() && !sent->empty() && (*sent)[0].is_string()) txid = (*sent)[0].get<std::string>();
  if (!txid.empty()) payout::note_own_spend_txid(txid);
  return Broadcast{std::move(txid), cid};
}

BOOST_DESCRIBE_STRUCT(InboxRow, (), (channel, cid, time, expires, notice))
const RecordForm<InboxRow>& record_form(Tag<InboxRow>) {
  static const RecordForm<InboxRow> form = described_form<InboxRow>("InboxRow");
  return form;
}

BOOST_DESCRIBE_STRUCT(Inbox, (), (messages))
const RecordForm<Inbox>& record_form(Tag<Inbox>) {
  static const RecordForm<Inbox> form = described_form<Inbox>("Inbox");
  return form;
}

Result<Inbox> inbox() {
  auto messages = node_rpc("viewallmessages", Json::array());
  if (!messages) return std::move(messages).take_error();
  Inbox out;
  if (!messages->is_array()) return out;
  for (const Json& m : *messages) {
    // Checked before a row is built, so a 41st message costs no gateway read.
    if (out.messages.size() == kInboxMessages) break;
    InboxRow row;
    row.channel = first_of(m, "Asset Name", "asset_name");
    row.cid = message_hash(m);
    row.time = first_of(m, "Time", "time");
    row.expires = first_of(m, "Expire Time", "expire_time");
    // Chain data goes into a gateway address only when it is a plain CID.
    if (!row.cid.empty() && ipfs::ipfs_cid_ok(row.cid)) {
      HttpResponse r =
          ipfs::gateway_send({.method = "GET", .url = ipfs::ipfs_gateway_url(row.cid), .timeout = kInboxReadLimit});
      if (r.ok())
        if (auto doc = json_parse(r.body)) row.notice = std::move(*doc);
    }
    // The row is added whatever happened to its notice. With an unusable hash, a failed read or a
    // body that is not JSON, `notice` stays null and the loop goes on to the next message.
    out.messages.push_back(std::move(row));
  }
  return out;
}

}  // namespace qs::talk
