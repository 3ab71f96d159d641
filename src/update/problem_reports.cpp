/*
 * Builds problem reports as JSON, posts them and keeps the ones that fail in a parked file, one
 * JSON text per line. report_send and report_relay post first and append on failure; report_flush
 * moves the parked lines to a second file, posts them and appends the unsent ones again. One mutex
 * guards the settings and another both files, and no post is made while either is held.
 */
#include "update/problem_reports.h"

#include <fstream>
#include <mutex>
#include <system_error>
#include <vector>

#include "app_config/description.h"
#include "base/files.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "home/paths.h"
#include "net/http_client.h"
#include "update/node_log_excerpt.h"

namespace qs::update {

namespace {

constexpr std::string_view kProgramVersion = "0.9.10";
constexpr std::string_view kOs = "linux";
constexpr std::string_view kArch = "x86_64";

// report_relay takes this lock through report_settings while it holds g_parked_mu, so g_parked_mu
// must never be taken while this one is held.
std::mutex g_report_settings_mu;
// Never destroyed: a report sent on a runtime thread may still read it as the process ends.
ReportSettings& report_settings_slot() {
  static NeverDestroyed<ReportSettings> value;
  return *value;
}

// One lock over every change of the parked file: appends, and the flush's
// move aside and write back.
std::mutex g_parked_mu;

fs::path parked_path() { return app_home_path(kParkedReportsFile); }
// Holds the lines a flush is working on. If the process ends during the flush, the file remains
// and the next flush picks it up.
fs::path flushing_path() { return app_home_path(std::string(kParkedReportsFile) + ".flushing"); }

// Sets the member in place, or appends it.
void set_member(Json& object, const char* key, Json value) { object[key] = std::move(value); }

// The member goes and the object's last member takes its place.
void remove_member_into_last(Json& object, const char* key) {
  const auto at = object.find(key);
  if (at == object.end()) return;
  // The object has at least one member here, because `key` was found, so std::prev is valid.
  const auto last = std::prev(object.end());
  if (at == last) {
    object.erase(at);
    return;
  }
  // Rebuilds the object with the last value in the removed slot: removing k from {a, k, b, c}
  // gives {a, c, b}.
  Json out = Json::object();
  for (auto m = object.begin(); m != last; ++m) {
    if (m == at)
      out[last.key()] = std::move(last.value());
    else
      out[m.key()] = std::move(m.value());
  }
  object = std::move(out);
}

// Trimming also takes the '\r' off lines that end in "\r\n".
std::vector<std::string> nonblank_lines(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    const std::string_view line = trim_unicode_ws(text.substr(0, nl));
    if (!line.empty()) out.emplace_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// The file's text when it reads as UTF-8.
std::optional<std::string> read_utf8(const fs::path& path) {
  using Text = std::optional<std::string>;
  // A missing file, a failed read and invalid UTF-8 all give nullopt; callers that must tell them
  // apart have to check for the file themselves, as report_flush does.
  return read_file(path, kBookMost)
      .match([](std::string bytes) { return utf8_valid(bytes) ? Text(std::move(bytes)) : Text(); },
             [] { return Text(); }, [](std::string) { return Text(); });
}

// The caller holds g_parked_mu. Each string must be free of newlines, or the readers would split
// one report in two. An error from creating the folder is ignored because opening the file then
// fails as well.
void append_lines_locked(const std::vector<std::string>& lines) {
  std::error_code ec;
  fs::create_directories(app_home_dir(), ec);
  std::ofstream out(parked_path(), std::ios::binary | std::ios::app);
  if (!out) return;
  for (const std::string& line : lines) out << line << '\n';
}

// Gives 0 when the size cannot be read, as when nothing has been parked yet, so a first report
// falls below the limit.
uint64_t parked_bytes() {
  std::error_code ec;
  const uint64_t size = fs::file_size(parked_path(), ec);
  return ec ? 0 : size;
}

}  // namespace

ReportSettings report_settings() {
  std::lock_guard lock(g_report_settings_mu);
  ReportSettings s = report_settings_slot();
  // The default goes into the copy only; the stored origin stays empty and is resolved again on
  // the next call.
  if (s.origin.empty()) s.origin = std::string(app_config::maker_origin());
  return s;
}

void set_report_settings(ReportSettings settings) {
  std::lock_guard lock(g_report_settings_mu);
  report_settings_slot() = std::move(settings);
}

std::string report_host() {
  const std::string origin = report_settings().origin;
  std::string_view rest = origin;
  if (const size_t scheme = rest.find("://"); scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  // A bracketed IPv6 host has colons of its own, so it is kept up to the bracket: "[::1]:80" gives
  // "[::1]".
  if (rest.starts_with('[')) return std::string(rest.substr(0, rest.find(']') + 1));
  return std::string(rest.substr(0, rest.find(':')));
}

// `parked` is written only when it is set, which report_send does only after a failed post.
const RecordForm<ReportSent>& record_form(Tag<ReportSent>) {
  static const RecordForm<ReportSent> form{"ReportSent",
                                           {{"sent", &ReportSent::sent},
                                            {"parked", &ReportSent::parked, omit_absent},
                                            {"log_attached", &ReportSent::log_attached}}};
  return form;
}

BOOST_DESCRIBE_STRUCT(ReportsFlushed, (), (sent, left))
const RecordForm<ReportsFlushed>& record_form(Tag<ReportsFlushed>) {
  static const RecordForm<ReportsFlushed> form = described_form<ReportsFlushed>("ReportsFlushed");
  return form;
}

// A successful preview carries `text` and `lines`, a failed one only `why`; omit_absent leaves the
// others out.
const RecordForm<LogPreview>& record_form(Tag<LogPreview>) {
  static const RecordForm<LogPreview> form{"LogPreview",
                                           {{"ok", &LogPreview::ok},
                                            {"text", &LogPreview::text, omit_absent},
                                            {"lines", &LogPreview::lines, omit_absent},
                                            {"why", &LogPreview::why, omit_absent}}};
  return form;
}

const RecordForm<RelayReply>& record_form(Tag<RelayReply>) {
  static const RecordForm<RelayReply> form{"RelayReply",
                                           {{"ok", &RelayReply::ok},
                                            {"why", &RelayReply::why, omit_absent},
                                            {"sent", &RelayReply::sent, omit_absent}}};
  return form;
}

// Missing or null context starts as an empty object. In an object the members set here replace the
// caller's values of the same name; any other kind of JSON, such as an array, is passed on
// untouched.
Json report_build(std::string_view description, std::string_view category, std::string_view screen,
                  const std::optional<Json>& context, const std::optional<std::string>& node_log) {
  const std::string host = report_host();
  Json ctx = context && !context->is_null() ? *context : Json::object();
  if (ctx.is_object()) {
    set_member(ctx, "surface", "desktop");
    set_member(ctx, "version", std::string(kProgramVersion));
    set_member(ctx, "os", std::string(kOs));
    set_member(ctx, "arch", std::string(kArch));
    set_member(ctx, "screen", std::string(screen));
    set_member(ctx, "pathname", "/rvn");
    set_member(ctx, "host", host);
    // The caller's own "node_log" is dropped first, so a log enters an object context only through
    // the `node_log` argument.
    remove_member_into_last(ctx, "node_log");
    if (node_log) ctx["node_log"] = *node_log;
  }
  Json r = Json::object();
  // The title takes the first 60 characters; the full text goes into "description".
  r["title"] = "[프로그램] " + std::string(utf8_prefix(description, 60));
  r["description"] = std::string(description);
  r["category"] = std::string(category);
  r["page_url"] = "https://" + host + "/rvn";
  r["device_info"] = "Quillstone Desktop " + std::string(kProgramVersion) + " · " + std::string(kOs) + " " +
                     std::string(kArch);
  r["context"] = std::move(ctx);
  return r;
}

bool report_post(const Json& report) {
  const ReportSettings s = report_settings();
  HttpRequest req;
  req.method = "POST";
  req.url = s.origin + "/api/bug-reports";
  req.headers = {{"content-type", "application/json"}};
  req.body = json_write(report);
  req.timeout = s.post_timeout;
  // Connecting may not take longer than the whole post is allowed to.
  req.connect_timeout = std::min(s.post_timeout, req.connect_timeout);
  req.ca_file = s.ca_file;
  // A report that arrives twice could be filed twice, so the request is marked as not repeatable.
  req.idempotent = false;
  req.max_body = 64 * 1024;
  const HttpResponse answer = http_send(req);
  return answer.ok() && answer.status >= 200 && answer.status <= 299;
}

void report_park(const Json& report) {
  std::lock_guard lock(g_parked_mu);
  append_lines_locked({json_write(report)});
}

Result<ReportSent> report_send(std::string_view description, std::string_view category, std::string_view screen,
                               const std::optional<Json>& context, std::optional<bool> attach_log) {
  // The trimmed text is both what is checked and what is sent.
  const std::string_view trimmed = trim_unicode_ws(description);
  if (blank_to_the_eye(trimmed)) return fail(std::string(kReportEmptyText));
  std::optional<std::string> excerpt;
  if (attach_log.value_or(false)) excerpt = report_log_excerpt();
  const Json report = report_build(trimmed, category, screen, context, excerpt);
  ReportSent out;
  // Tells whether the report contains an excerpt, not whether it arrived; a parked report keeps
  // its excerpt in the file.
  out.log_attached = excerpt.has_value();
  out.sent = report_post(report);
  if (!out.sent) {
    report_park(report);
    out.parked = true;
  }
  return out;
}

// Works in three steps: gather the lines under the lock, post them without it, then put the unsent
// ones back under the lock. Of five lines with one that does not parse and three accepted, `sent`
// is 3 and `left` is 1.
ReportsFlushed report_flush() {
  // Lines of an earlier flush that stopped half way come first.
  std::vector<std::string> lines;
  {
    std::lock_guard lock(g_parked_mu);
    std::error_code ec;
    const bool had_flushing = fs::exists(flushing_path(), ec);
    std::optional<std::string> earlier = had_flushing ? read_utf8(flushing_path()) : std::string();
    // An earlier file that exists but cannot be read stops the flush, because writing the merged
    // text would replace it.
    if (had_flushing && !earlier) return {};
    std::optional<std::string> current = read_utf8(parked_path());
    if (!current && !had_flushing) return {};
    if (current) {
      if (!earlier) earlier = std::string();
      // Without this newline the last earlier report and the first current one would join into a
      // line that does not parse.
      if (!earlier->empty() && !earlier->ends_with('\n')) *earlier += '\n';
      *earlier += *current;
      // The merged file is written before the parked one is removed. A failed write leaves the
      // parked file as it was, and a stop between the two steps repeats reports instead of losing
      // them.
      if (Status moved = write_file_atomic(flushing_path(), *earlier); !moved) return {};
      fs::remove(parked_path(), ec);
    }
    if (!earlier) return {};
    lines = nonblank_lines(*earlier);
  }
  ReportsFlushed out;
  std::vector<std::string> kept;
  for (const std::string& line : lines) {
    auto value = json_parse(line);
    // A line that is not JSON can never be posted, so it is dropped and counted in neither total.
    if (!value) continue;
    if (report_post(*value)) ++out.sent;
    else kept.push_back(line);
  }
  std::lock_guard lock(g_parked_mu);
  // Reports parked while this flush posted stay first; the unsent follow.
  if (!kept.empty()) append_lines_locked(kept);
  std::error_code ec;
  // Comes after the append, so that a process ending in between still finds the lines at the next
  // flush.
  fs::remove(flushing_path(), ec);
  out.left = kept.size();
  return out;
}

// Counts both files, so reports that a running flush is still posting are included. A file that
// cannot be read counts as zero.
uint64_t report_parked() {
  std::lock_guard lock(g_parked_mu);
  uint64_t n = 0;
  for (const fs::path& p : {parked_path(), flushing_path()})
    if (auto text = read_utf8(p)) n += nonblank_lines(*text).size();
  return n;
}

// Uses the same function as report_send, so the owner sees the text as it would be attached at
// this moment.
LogPreview report_log_preview() {
  auto excerpt = report_log_excerpt();
  if (!excerpt) return LogPreview{.ok = false, .why = std::string(kNoLogText)};
  uint64_t lines = 0;
  for (size_t i = 0; i < excerpt->size(); ++i)
    if ((*excerpt)[i] == '\n') ++lines;
  // The last line normally has no newline: "a\nb" holds one newline but two lines.
  if (!excerpt->empty() && !excerpt->ends_with('\n')) ++lines;
  return LogPreview{.ok = true, .text = *excerpt, .lines = lines};
}

// Checks the phone's body, adds this computer's context and posts it. `body` is taken by value
// because it is changed before sending.
RelayAnswer report_relay(Json body) {
  const auto refusal = [](HttpStatus status, std::string_view why) {
    return RelayAnswer{status, RelayReply{false, std::string(why), std::nullopt}};
  };
  // Stays empty when the body is not an object or the description is not a string, so both are
  // refused as blank and the code below can rely on an object.
  std::string_view description;
  if (body.is_object())
    if (auto d = body.find("description"); d != body.end() && d->is_string()) description = d->get_ref<const std::string&>();
  description = trim_unicode_ws(description);
  if (blank_to_the_eye(description)) return refusal(HttpStatus::bad_request, kReportEmptyText);
  // The first limit counts characters, the second the bytes of the whole body as the phone sent
  // it. 2000 Hangul syllables take about 6000 bytes, so the second mainly stops large other
  // members.
  if (utf8_length(description) > 2000 || json_write(body).size() > 64'000)
    return refusal(HttpStatus::payload_too_large, kReportTooLongText);
  if (!body.contains("context")) body["context"] = Json::object();
  // Overwrites what the phone claims for these members; a context that is not an object is left
  // alone.
  if (Json& ctx = body["context"]; ctx.is_object()) {
    set_member(ctx, "surface", "customer-phone");
    set_member(ctx, "via", "shop-node");
    set_member(ctx, "version", std::string(kProgramVersion));
    set_member(ctx, "pathname", "/rvn");
    set_member(ctx, "host", report_host());
  }
  const bool sent = report_post(body);
  if (!sent) {
    // The phones cannot fill the computer: past the cap their reports go.
    std::lock_guard lock(g_parked_mu);
    // The size is tested before the append, so the file can pass the limit by one report. The
    // owner's reports, parked through report_park, are not held to it.
    if (parked_bytes() < report_settings().relay_park_limit) append_lines_locked({json_write(body)});
  }
  // The phone gets ok even when the post failed; `sent` tells the two cases apart.
  return RelayAnswer{HttpStatus::ok, RelayReply{true, std::nullopt, sent}};
}

}  // namespace qs::update
