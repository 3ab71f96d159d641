/*
 * Chooses or creates an address to be paid to, and writes an address's QR code to a file. For
 * reuse, the node's listing is filtered down to unpaid candidates, each is checked with the
 * wallet, and the one with the highest index wins; otherwise the node makes a new address, which
 * passes the same check. Saving runs the address check, the path rules and the drawing before it
 * touches the disk.
 */
#include "receiving/receive_address.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "base/files.h"
#include "base/json.h"
#include "base/record_file.h"
#include "base/text.h"
#include "node_rpc/node_rpc.h"
#include "receiving/qr_svg.h"
#include "wallet/address_checks.h"

namespace qs::receiving {

namespace {

// Bounds the number of address checks one request can cause. The cut comes after a bytewise sort,
// so a candidate beyond it is not considered even if its index is higher.
constexpr std::size_t kMaxReuseCandidates = 20;

// The "account" member counts only when "label" is absent; a label of the wrong type is still
// returned, and the caller then rejects the entry. The pointer leads into `entry` and is valid
// only as long as that is.
const Json* receive_label_of(const Json& entry) {
  auto it = entry.find("label");
  if (it == entry.end()) it = entry.find("account");
  return it == entry.end() ? nullptr : &*it;
}

// U+0000 to U+001F and U+007F to U+009F (the latter as UTF-8 C2 80..C2 9F).
bool has_control_character(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f) return true;
    // C2 also leads printable characters, so the second byte decides: C2 85 is a control
    // character, C2 A0 (a no-break space) is not.
    if (c == 0xc2 && i + 1 < s.size()) {
      const auto next = static_cast<unsigned char>(s[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return true;
    }
  }
  return false;
}

// `mine` can be set without a test because both callers get here only after check_receive_address
// has succeeded.
ReceiveAddress receive_answer(const std::string& address, bool reused) {
  return ReceiveAddress{.address = address, .reused = reused, .mine = true};
}

}  // namespace

// An entry with a missing or mistyped member is passed over, and an answer that is not an array
// gives an empty list, so odd node output leads to a new address instead of an error.
std::vector<std::string> unused_receive_addresses(const Json& listed) {
  std::vector<std::string> out;
  if (!listed.is_array()) return out;
  for (const Json& e : listed) {
    if (!e.is_object()) continue;
    const Json* label = receive_label_of(e);
    if (!label || !label->is_string() || label->get_ref<const std::string&>() != kReceiveLabel) continue;
    const auto amount = e.find("amount");
    if (amount == e.end() || !amount->is_number() || amount->get<double>() != 0.0) continue;
    // An amount of 0 is not enough: an address with any transaction listed against it is not
    // offered again.
    const auto txids = e.find("txids");
    if (txids == e.end() || !txids->is_array() || !txids->empty()) continue;
    const auto address = e.find("address");
    if (address == e.end() || !address->is_string()) continue;
    const std::string_view trimmed = trim_unicode_ws(address->get_ref<const std::string&>());
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  // std::unique drops only neighbouring duplicates, so the sort has to come first.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  if (out.size() > kMaxReuseCandidates) out.resize(kMaxReuseCandidates);
  return out;
}

Result<std::string> receive_qr_save_path(std::string_view chosen) {
  const std::string_view path = trim_unicode_ws(chosen);
  if (path.empty() || has_control_character(path)) return fail(std::string(kPickPlaceAgainText));
  const fs::path p{std::string(path)};
  // "shop.SVG" is kept as it is, while "shop.png" becomes "shop.png.svg". A bare ".svg" has no
  // extension by the filesystem library's rules and becomes ".svg.svg".
  if (iequals_ascii(p.extension().string(), ".svg")) return std::string(path);
  std::string with_svg = std::string(path) + ".svg";
  std::error_code ec;
  // The longer name was not the one chosen, so nothing under it may be replaced. The link itself
  // is examined, so a dangling link counts as taken, and so does a name whose status cannot be
  // read.
  if (fs::symlink_status(with_svg, ec).type() != fs::file_type::not_found) return fail(std::string(kNameTakenText));
  return with_svg;
}

const RecordForm<ReceiveAddress>& record_form(Tag<ReceiveAddress>) {
  using R = ReceiveAddress;
  static const RecordForm<R> form{"ReceiveAddress",
                                  {{"address", &R::address}, {"reused", &R::reused}, {"mine", &R::mine}}};
  return form;
}

const RecordForm<SavedPath>& record_form(Tag<SavedPath>) {
  static const RecordForm<SavedPath> form{"SavedPath", {{"path", &SavedPath::path}}};
  return form;
}

Result<ReceiveAddress> receive_address(bool fresh) {
  if (!fresh) {
    // A failed listing only means nothing to reuse.
    if (auto listed = node_rpc("listreceivedbyaddress", Json::array({0, true}))) {
      std::optional<std::string> chosen;
      std::uint64_t chosen_index = 0;
      for (const std::string& candidate : unused_receive_addresses(*listed)) {
        // A candidate that fails the check is skipped, not reported; if all fail, a new address is
        // made below.
        auto checked = wallet::check_receive_address(candidate);
        if (!checked) continue;
        const std::uint64_t index = checked->value_or(0);
        // The first accepted candidate is taken even at index 0, and a tie keeps the earlier one:
        // indexes 0, 7, 7 choose the first 7.
        if (!chosen || index > chosen_index) {
          chosen = candidate;
          chosen_index = index;
        }
      }
      if (chosen) return receive_answer(*chosen, true);
    }
  }
  // The label is what lets a later listing find this address for reuse while it is unpaid.
  auto made = node_rpc("getnewaddress", Json::array({kReceiveLabel}));
  if (!made) return std::move(made).take_error();
  if (!made->is_string() || trim_unicode_ws(made->get_ref<const std::string&>()).empty())
    return fail(std::string(kAddressNotMadeText));
  const std::string address(trim_unicode_ws(made->get_ref<const std::string&>()));
  auto checked = wallet::check_receive_address(address);
  if (!checked) return std::move(checked).take_error();
  return receive_answer(address, false);
}

Result<SavedPath> receive_qr_save(std::string_view address_arg, std::string_view path_arg) {
  // The node judges the address before the path is looked at.
  const std::string address(trim_unicode_ws(address_arg));
  auto checked = wallet::check_receive_address(address);
  if (!checked) return std::move(checked).take_error();
  auto path = receive_qr_save_path(path_arg);
  if (!path) return std::move(path).take_error();
  // Drawn before the file is opened for writing, so a failed encoding leaves an existing file
  // untouched.
  auto svg = qr_svg_text(address);
  if (!svg) return std::move(svg).take_error();
  // A relative path is the working folder's.
  std::error_code ec;
  fs::path target = fs::absolute(fs::path(*path), ec);
  if (ec) target = fs::path(*path);
  if (auto written = write_record_file(target, *svg); !written)
    return fail(std::string(kSaveFailedPrefix) + written.message());
  // The answer carries the path as chosen, with any added suffix, not the absolute form used for
  // writing.
  return SavedPath{.path = *path};
}

}  // namespace qs::receiving
