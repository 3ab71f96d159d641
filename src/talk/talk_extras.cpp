/*
 * Offers the smaller helpers around the talk rooms: the wallet's asset names, text translation,
 * and sending over IPFS pubsub. Each one makes a single request to the node, the translation
 * service or the IPFS daemon and turns the outcome into a record or an error text. The one piece
 * of shared state is the translation service's address, held in a slot. It is filled from the
 * environment at first need or set by the program, and an empty value turns translation off.
 */
#include "talk/talk_extras.h"

#include <algorithm>

#include "base/json.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/slot.h"
#include "base/text.h"
#include "home/paths.h"
#include "ipfs/daemon_client.h"
#include "ipfs/status_phrase.h"
#include "net/http_client.h"
#include "node_rpc/node_rpc.h"
#include "records/json_members.h"

namespace qs::talk {

namespace {

constexpr std::chrono::milliseconds kTranslateLimit{20'000};
constexpr std::chrono::milliseconds kPubsubSendLimit{20'000};
constexpr std::chrono::milliseconds kPubsubReadyLimit{8'000};
constexpr std::string_view kNotTranslated = "옮기지 못했습니다";

// The translation service's address, read from the environment on first use.
Slot<std::string>& translate_setting() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<Slot<std::string>> base;
  return *base;
}

}  // namespace

const RecordForm<MyAssets>& record_form(Tag<MyAssets>) {
  // Written out by hand so that `why` can be marked omit_absent: a successful answer has no `why`
  // member at all.
  static const RecordForm<MyAssets> form{
      "MyAssets", {{"ok", &MyAssets::ok}, {"why", &MyAssets::why, omit_absent}, {"assets", &MyAssets::assets}}};
  return form;
}

MyAssets talk_my_assets() {
  auto held = node_rpc("listmyassets", Json::array());
  MyAssets out;
  if (!held) {
    // A node failure is reported inside the record, with `ok` false and the node's message, so the
    // caller always gets a MyAssets and never an error.
    out.ok = false;
    out.why = held.message();
    return out;
  }
  if (held->is_object())
    for (const auto& [name, amount] : held->items()) out.assets.push_back(name);
  // Byte order, so the list does not depend on the order of the node's answer. Owner tokens are
  // kept, and "SHOP" comes before "SHOP!".
  std::sort(out.assets.begin(), out.assets.end());
  return out;
}

std::string translate_service_base() {
  return translate_setting().with([](std::optional<std::string>& base) {
    // No value yet means the environment has not been asked. An unset variable is stored as an
    // empty text, which counts as a value, so it is not looked up again. An address set earlier
    // through set_translate_service_base also stops the lookup.
    if (!base) base = env_text("QS_TRANSLATE_URL").value_or("");
    return *base;
  });
}

void set_translate_service_base(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  // Trailing slashes are gone by now because talk_translate appends a path that begins with one.
  // Putting an empty text switches translation off, even where the environment names a service.
  translate_setting().put(std::move(base));
}

BOOST_DESCRIBE_STRUCT(TranslateReady, (), (ready))

const RecordForm<TranslateReady>& record_form(Tag<TranslateReady>) {
  static const RecordForm<TranslateReady> form = described_form<TranslateReady>("TranslateReady");
  return form;
}

TranslateReady talk_translate_ready() { return {!translate_service_base().empty()}; }

BOOST_DESCRIBE_STRUCT(Translation, (), (translation))
const RecordForm<Translation>& record_form(Tag<Translation>) {
  static const RecordForm<Translation> form = described_form<Translation>("Translation");
  return form;
}

Result<Translation> talk_translate(const std::string& text, const std::string& to) {
  const std::string base = translate_service_base();
  // Without a configured service nothing is sent, and the caller gets the plain failure text.
  if (base.empty()) return fail(std::string(kNotTranslated));
  HttpRequest req;
  req.method = "POST";
  req.url = base + "/api/translate";
  req.headers = {{"Content-Type", "application/json"}};
  req.body = json_write(Json{{"text", text}, {"to", to}});
  req.timeout = kTranslateLimit;
  req.idempotent = false;
  HttpResponse r = http_send(req);
  // Status 0 means the service gave no HTTP answer. An answer with a failing status, or one that
  // is not JSON, is reported as unreadable instead.
  if (!r.ok() && r.status == 0) return fail(std::string(kNotTranslated) + ": " + r.error);
  if (!r.ok()) return fail("답을 읽지 못했습니다: " + r.error);
  auto reply = json_parse(r.body);
  if (!reply) return fail("답을 읽지 못했습니다: " + reply.message());
  // A `translation` text wins over an `error` text when the reply has both. The service's own
  // error is passed on word for word, and a reply with neither gives the plain failure text.
  if (const std::string* t = member_str(*reply, "translation")) return Translation{*t};
  if (const std::string* e = member_str(*reply, "error")) return fail(*e);
  return fail(std::string(kNotTranslated));
}

Status pubsub_send(const std::string& topic, const std::string& from, const std::string& text) {
  const std::string trimmed(trim_unicode_ws(text));
  // Blank text is refused before anything is sent. Only `text` is trimmed; `from` and the topic go
  // out as given.
  if (trimmed.empty()) return fail("내용이 비어 있습니다.");
  ipfs::MultipartForm form;
  form.add_file("file", "", json_write(Json{{"from", from}, {"text", trimmed}}));
  HttpRequest req;
  req.method = "POST";
  // The topic becomes part of a query string, so it has to be encoded: "a&b" is sent as "a%26b",
  // where a bare "&" would end the argument after "a".
  req.url = ipfs::ipfs_api_url("pubsub/pub?arg=" + percent_encode(topic));
  req.headers = {{"Content-Type", form.content_type()}};
  req.body = std::move(form).finish();
  req.timeout = kPubsubSendLimit;
  req.idempotent = false;
  HttpResponse r = http_send(req);
  // No answer and a refusal get different texts. Any status from 200 to 299 counts as sent, which
  // says the daemon took the message and not that someone received it.
  if (r.status == 0) return fail("보내지 못했습니다: " + r.error);
  if (r.status < 200 || r.status > 299) return fail("IPFS 파일창고가 거부했습니다: " + ipfs::http_status_text(r.status));
  return {};
}

BOOST_DESCRIBE_STRUCT(PubsubReady, (), (ready, how))
const RecordForm<PubsubReady>& record_form(Tag<PubsubReady>) {
  static const RecordForm<PubsubReady> form = described_form<PubsubReady>("PubsubReady");
  return form;
}

PubsubReady pubsub_ready() {
  // Listing the topics is a harmless question that shows whether the daemon runs and has pubsub
  // turned on, without publishing anything.
  HttpResponse r = http_send({.method = "POST", .url = ipfs::ipfs_api_url("pubsub/ls"), .timeout = kPubsubReadyLimit});
  if (r.status == 0) return {false, "IPFS 파일창고가 꺼져 있습니다."};
  // The switched-off case is recognised by the daemon's own wording in the body, not by the status
  // number, so this text has to match what the daemon writes.
  if (r.body.find("experimental pubsub feature not enabled") != std::string::npos)
    return {false, std::string(kPubsubOffText)};
  return {true, ""};
}

}  // namespace qs::talk
