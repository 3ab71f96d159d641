/*
 * Asks the update service for a newer release and turns the answer into what the interface may
 * show. check_update first has the minimum version recorded, then updater_check fetches and
 * compares the offer, and signed_release_status decides whether it can be installed automatically,
 * by hand or not at all. "Nothing newer" is an empty success throughout, kept apart from failures,
 * which carry a reason text. The reply travels along whole because the signed statements are read
 * from it later.
 */
#include "update/update_check.h"

#include <cstdlib>

#include "base/log.h"
#include "base/text.h"
#include "net/http_client.h"
#include "net/http_status.h"
#include "update/release_policy.h"
#include "update/semver.h"

namespace qs::update {

const RecordForm<UpdateOffer>& record_form(Tag<UpdateOffer>) {
  static const RecordForm<UpdateOffer> form{"UpdateOffer",
                                            {{"version", &UpdateOffer::version},
                                             {"manual", &UpdateOffer::manual, omit_absent},
                                             {"blocked", &UpdateOffer::blocked, omit_absent}}};
  return form;
}

std::string update_check_failure(std::string_view reason) {
  return std::string(kUpdaterCheckError) + ": " + std::string(reason);
}

Result<std::optional<OfferedUpdate>> updater_check(std::string_view endpoint, std::string_view running,
                                                   std::chrono::milliseconds timeout) {
  HttpRequest req;
  req.url = std::string(endpoint);
  req.timeout = timeout;
  req.headers = {{"accept", "application/json"}};
  // At most 1 MiB of manifest is taken into memory.
  req.max_body = 1024 * 1024;
  const HttpResponse answer = http_send(req);
  if (!answer.ok()) {
    log_line("update", "update check: " + answer.error);
    return fail(update_check_failure(kUpdateUnreachable));
  }
  // Handled before the body is parsed: a 204 has none, and json_parse would turn "no update" into
  // a failure.
  if (http_status_from_wire(answer.status) == HttpStatus::no_content) return std::optional<OfferedUpdate>{};
  if (http_status_from_wire(answer.status) != HttpStatus::ok)
    return fail(update_check_failure("업데이트 서버가 " + std::to_string(answer.status) +
                                     " 으로 답했습니다. 잠시 뒤 다시 해 주세요."));
  auto reply = json_parse(answer.body);
  if (!reply || !reply->is_object()) return fail(update_check_failure(kUpdateUnreadable));
  // A missing member and one that is not a string count alike as absent.
  const auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = reply->find(key);
    if (it == reply->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  const auto version = text("version");
  const auto url = text("url");
  const auto offered = version ? parse_version(*version) : std::nullopt;
  // A running version that does not parse fails too, since without it "newer" cannot be decided.
  const auto current = parse_version(running);
  if (!offered || !url || !current) return fail(update_check_failure(kUpdateNoVersion));
  // Build metadata counts here: 1.2.0+2 is offered to a running 1.2.0+1, while an equal or older
  // version is not.
  if (compare_versions(*offered, *current) <= 0) return std::optional<OfferedUpdate>{};
  // version and url are copies made by text(), so moving the reply out leaves them intact.
  return std::optional<OfferedUpdate>{OfferedUpdate{*version, *url, std::move(*reply)}};
}

std::optional<std::string> appimage_path() {
  const char* value = std::getenv("APPIMAGE");
  if (value == nullptr || !utf8_valid(value)) return std::nullopt;
  return std::string(value);
}

Result<UpdateOffer> check_update(std::string_view running, const std::optional<std::string>& endpoint) {
  // Comes before the endpoint test, so a program with no updater set up still records its version;
  // a failure here ends the check before any request.
  if (Status raised = record_minimum_version(running); !raised) return std::move(raised).take_error();
  if (!endpoint) return fail(std::string(kUpdaterSetupError));
  auto offered = updater_check(*endpoint, running);
  if (!offered) return std::move(offered).take_error();
  // All three members unset stands for "nothing newer".
  if (!*offered) return UpdateOffer{};
  const OfferedUpdate& o = **offered;
  // A blocked offer names only the reason and withholds the version. Otherwise the version is
  // given, with manual telling whether the user must fetch the package.
  switch (signed_release_status(release_target(), o.reply, appimage_path(), o.url)) {
    case SignedReleaseStatus::unsupported_target:
      return UpdateOffer{std::nullopt, std::nullopt, "target"};
    case SignedReleaseStatus::unpublished:
      return UpdateOffer{std::nullopt, std::nullopt, "unpublished"};
    case SignedReleaseStatus::manual:
      return UpdateOffer{o.version, true, std::nullopt};
    case SignedReleaseStatus::automatic:
      break;
  }
  return UpdateOffer{o.version, false, std::nullopt};
}

}  // namespace qs::update
