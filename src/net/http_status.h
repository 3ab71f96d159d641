#pragma once
// HTTP statuses by name. A handler answers `HttpStatus::not_found` where a
// status is taken. A status is made only from these names: no number
// converts to one, and `HttpStatus{401}` or a cast does not compile, so none
// slips in beside them. Each is its number on the wire, which stays what
// phones and peers read: `http_status_code` is the one place a status
// becomes that number and `http_status_from_wire` the one place a number
// read off the wire becomes a status.
#include <iosfwd>
#include <optional>
#include <string_view>

namespace qs {

class HttpStatus {
 public:
  static const HttpStatus switching_protocols;
  static const HttpStatus ok;
  static const HttpStatus accepted;
  static const HttpStatus no_content;
  static const HttpStatus partial_content;
  static const HttpStatus not_modified;
  static const HttpStatus bad_request;
  static const HttpStatus unauthorized;
  static const HttpStatus forbidden;
  static const HttpStatus not_found;
  static const HttpStatus method_not_allowed;
  static const HttpStatus conflict;
  static const HttpStatus gone;
  static const HttpStatus payload_too_large;
  static const HttpStatus unsupported_media_type;
  static const HttpStatus range_not_satisfiable;
  static const HttpStatus unprocessable_content;
  static const HttpStatus locked;
  static const HttpStatus upgrade_required;
  static const HttpStatus too_many_requests;
  static const HttpStatus header_fields_too_large;
  static const HttpStatus internal_error;
  static const HttpStatus not_implemented;
  static const HttpStatus bad_gateway;
  static const HttpStatus unavailable;

  friend constexpr bool operator==(HttpStatus, HttpStatus) = default;
  friend constexpr int http_status_code(HttpStatus status) { return status.code_; }
  // How a test failure shows it: "not_found (404)".
  friend void PrintTo(HttpStatus status, std::ostream* out);

 private:
  constexpr explicit HttpStatus(int code) : code_(code) {}
  int code_;
};

inline constexpr HttpStatus HttpStatus::switching_protocols{101};
inline constexpr HttpStatus HttpStatus::ok{200};
inline constexpr HttpStatus HttpStatus::accepted{202};
inline constexpr HttpStatus HttpStatus::no_content{204};
inline constexpr HttpStatus HttpStatus::partial_content{206};
inline constexpr HttpStatus HttpStatus::not_modified{304};
inline constexpr HttpStatus HttpStatus::bad_request{400};
inline constexpr HttpStatus HttpStatus::unauthorized{401};
inline constexpr HttpStatus HttpStatus::forbidden{403};
inline constexpr HttpStatus HttpStatus::not_found{404};
inline constexpr HttpStatus HttpStatus::method_not_allowed{405};
inline constexpr HttpStatus HttpStatus::conflict{409};
inline constexpr HttpStatus HttpStatus::gone{410};
inline constexpr HttpStatus HttpStatus::payload_too_large{413};
inline constexpr HttpStatus HttpStatus::unsupported_media_type{415};
inline constexpr HttpStatus HttpStatus::range_not_satisfiable{416};
inline constexpr HttpStatus HttpStatus::unprocessable_content{422};
inline constexpr HttpStatus HttpStatus::locked{423};
inline constexpr HttpStatus HttpStatus::upgrade_required{426};
inline constexpr HttpStatus HttpStatus::too_many_requests{429};
inline constexpr HttpStatus HttpStatus::header_fields_too_large{431};
inline constexpr HttpStatus HttpStatus::internal_error{500};
inline constexpr HttpStatus HttpStatus::not_implemented{501};
inline constexpr HttpStatus HttpStatus::bad_gateway{502};
inline constexpr HttpStatus HttpStatus::unavailable{503};

// An answer of this status carries no body: 1xx, 204 and 304.
constexpr bool http_status_bodiless(HttpStatus status) {
  return http_status_code(status) < 200 || status == HttpStatus::no_content || status == HttpStatus::not_modified;
}
// 200-299.
constexpr bool http_status_success(HttpStatus status) {
  return http_status_code(status) >= 200 && http_status_code(status) <= 299;
}

// The status a peer's answer carries, read off the wire: the named status
// of that number, or nothing for a number that has no name here.
std::optional<HttpStatus> http_status_from_wire(long code);
// Its name as written above ("not_found").
std::string_view http_status_name(HttpStatus status);

}  // namespace qs
