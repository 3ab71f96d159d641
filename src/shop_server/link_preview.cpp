/*
 * Builds the Open Graph block and page title for two pages, from a buy offer or from the shop
 * profile. Each page builder reads its JSON leniently, makes a title and description, adds
 * absolute addresses when a public base is known, then passes everything through link_preview_tags
 * and og_splice. Text is trimmed and clipped first and escaped last, on its way into the markup.
 * The public base is worked out separately from the saved base and the request headers and handed
 * in by the caller. Nothing here keeps state between calls.
 */
#include "shop_server/link_preview.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>

#include "base/json.h"
#include "base/text.h"
#include "chain/address_views.h"
#include "shop/share_links.h"
#include "shop_server/tunnel_status.h"

namespace qs::shop_server {

namespace {

// Counted on the raw text, before escaping; the same limit also bounds the page's own title in
// og_splice.
constexpr std::size_t kPreviewTitleLimit = 60;
constexpr std::size_t kPreviewDescriptionLimit = 110;
constexpr std::string_view kBuyDescription = "레이븐코인으로 바로 삽니다.";
constexpr std::string_view kShopDescription = "주문·예약 · 레이븐코인 결제";

std::string preview_trimmed(std::string_view s) { return std::string(trim_unicode_ws(s)); }

// The member as a text, when it is one.
std::optional<std::string> preview_text(const Json& o, std::string_view key) {
  // Anything but an object gives nothing, so a profile of the wrong kind ends as a page without a
  // name.
  if (!o.is_object()) return std::nullopt;
  const auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// 1 to `max` bytes, each an ASCII letter, digit or one of `extra`.
bool plain_ascii(std::string_view s, std::size_t max, std::string_view extra) {
  // An empty text is refused too, which is why "<cid>/" with no file name fails in icon_path.
  if (s.empty() || s.size() > max) return false;
  for (unsigned char c : s) {
    // Bytes from 0x80 up never reach isalnum, so the process locale cannot let a non-ASCII letter
    // through.
    const bool alnum = c < 0x80 && std::isalnum(c);
    if (!alnum && extra.find(static_cast<char>(c)) == std::string_view::npos) return false;
  }
  return true;
}

// The offer's quantity when it is a whole number that fits; else 1.
std::int64_t offer_quantity(const Json& offer) {
  const auto it = offer.find("qty");
  if (it == offer.end()) return 1;
  if (it->is_number_unsigned()) {
    const auto q = it->get<std::uint64_t>();
    // A number above the int64 maximum would turn negative in the cast, so it counts as 1 instead.
    return q <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? static_cast<std::int64_t>(q) : 1;
  }
  // Zero and negative numbers pass through; the caller shows a quantity only from 2 up.
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return 1;
}

// "/ipfs/<cid>" or "/ipfs/<cid>/<file>" for a shop icon; else nothing.
std::optional<std::string> icon_path(std::string_view icon) {
  // Split at the first slash. A second slash lands in the file part and fails plain_ascii, so at
  // most one level below the cid is accepted.
  const std::size_t slash = icon.find('/');
  if (slash == std::string_view::npos) {
    if (!is_cid_v0(icon)) return std::nullopt;
    return "/ipfs/" + std::string(icon);
  }
  const std::string_view cid = icon.substr(0, slash);
  const std::string_view file = icon.substr(slash + 1);
  // The dot is an allowed character, so ".." needs its own check: "a.png" passes, "a..png" does
  // not.
  if (!is_cid_v0(cid) || !plain_ascii(file, 40, "-._") || file.find("..") != std::string_view::npos)
    return std::nullopt;
  return "/ipfs/" + std::string(icon);
}

}  // namespace

std::string og_text_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Each `continue` here goes on to the next byte of the loop; only `default` falls through to
    // the control character checks below.
    switch (c) {
      case '\t':
      case '\n':
      case '\r': out += ' '; continue;
      case '"': out += "&quot;"; continue;
      case '&': out += "&amp;"; continue;
      case '\'': out += "&#39;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      default: break;
    }
    // Tab, line feed and carriage return were already turned into spaces above, so this drops just
    // the remaining controls and DEL.
    if (c < 0x20 || c == 0x7f) continue;
    // U+0080 to U+009F: C2 80 .. C2 9F.
    if (c == 0xc2 && i + 1 < text.size()) {
      const unsigned char next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) {
        // Skips the second byte as well, or a stray continuation byte would be left behind. C2 85
        // vanishes whole, while C2 A0 is outside the range and is copied.
        ++i;
        continue;
      }
    }
    out += static_cast<char>(c);
  }
  return out;
}

std::string og_clip(std::string_view text, std::size_t limit) {
  const std::string_view t = trim_unicode_ws(text);
  // The ellipsis comes on top of the limit: with limit 60, a text of 60 characters is unchanged
  // and one of 61 becomes 60 plus "…".
  if (utf8_length(t) <= limit) return std::string(t);
  return std::string(utf8_prefix(t, limit)) + "\u2026";
}

bool is_cid_v0(std::string_view text) {
  return text.size() == 46 && text.starts_with("Qm") && chain::base58_alphabet_only(text);
}

std::string link_preview_tags(std::string_view title, std::string_view description,
                              const std::optional<std::string>& page_address,
                              const std::optional<std::string>& image_address) {
  // Clip before escaping: the other way round a cut could fall inside "&amp;", and each entity
  // would use up several characters of the limit.
  const std::string t = og_text_escape(og_clip(title, kPreviewTitleLimit));
  const std::string d = og_text_escape(og_clip(description, kPreviewDescriptionLimit));
  std::string out = "<meta property=\"og:type\" content=\"website\" />\n";
  out += "    <meta property=\"og:title\" content=\"" + t + "\" />\n";
  out += "    <meta property=\"og:description\" content=\"" + d + "\" />\n";
  out += "    <meta name=\"description\" content=\"" + d + "\" />\n";
  if (page_address) out += "    <meta property=\"og:url\" content=\"" + og_text_escape(*page_address) + "\" />\n";
  if (image_address) {
    out += "    <meta property=\"og:image\" content=\"" + og_text_escape(*image_address) + "\" />\n";
    // The large card is chosen only along with an image; without one the plain summary card is
    // named.
    out += "    <meta name=\"twitter:card\" content=\"summary_large_image\" />\n";
  } else {
    out += "    <meta name=\"twitter:card\" content=\"summary\" />\n";
  }
  out += "    ";
  return out;
}

std::string og_splice(std::string_view page, std::string_view title, std::string_view block) {
  constexpr std::string_view kOpen = "<!--og-->";
  constexpr std::string_view kClose = "<!--/og-->";
  std::string out(page);
  const std::size_t open = out.find(kOpen);
  const std::size_t close = out.find(kClose);
  // The markers themselves stay in the page, so a page already spliced can be spliced again. A
  // missing or reversed pair leaves this part untouched.
  if (open != std::string::npos && close != std::string::npos && open < close)
    out = out.substr(0, open + kOpen.size()) + std::string(block) + out.substr(close);

  const std::string_view t = trim_unicode_ws(title);
  // A blank title keeps the page's own title, though the block above has already been put in.
  if (t.empty()) return out;
  // Searched after the block went in, since that moves every offset behind it.
  const std::size_t title_open = out.find("<title>");
  const std::size_t title_close = out.find("</title>");
  if (title_open == std::string::npos || title_close == std::string::npos || title_open >= title_close) return out;
  // 7 is the length of "<title>", so both tags stay and just the text between them is replaced.
  return out.substr(0, title_open + 7) + og_text_escape(og_clip(t, kPreviewTitleLimit)) + out.substr(title_close);
}

std::string buy_page_preview(std::string_view page, const Json* offer, const std::optional<std::string>& public_base,
                             std::string_view page_path) {
  if (!offer) return std::string(page);
  const std::optional<std::string> asset_text = preview_text(*offer, "asset");
  const std::string asset = asset_text ? preview_trimmed(*asset_text) : std::string();
  // Past this point the offer is known to be an object, as preview_text found a member in it.
  if (asset.empty()) return std::string(page);

  const std::int64_t qty = offer_quantity(*offer);
  // Quantity 3 of COFFEE gives "3 × COFFEE"; quantity 1, or one that could not be read, gives just
  // "COFFEE".
  const std::string title = qty >= 2 ? std::to_string(qty) + " \u00d7 " + asset : asset;
  const std::string shop = preview_trimmed(preview_text(*offer, "shop").value_or(""));
  const std::string description = shop.empty() ? std::string(kBuyDescription) : shop + " · " + std::string(kBuyDescription);

  std::optional<std::string> image, address;
  if (public_base) {
    // The cid is checked as it stands, without trimming, so surrounding spaces mean no image. The
    // check also keeps other text out of the address.
    if (auto cid = preview_text(*offer, "image"); cid && is_cid_v0(*cid)) image = *public_base + "/ipfs/" + *cid;
    // Without a public base both addresses stay empty, and the block then has no og:url and no
    // og:image.
    address = *public_base + url_path_or_root(page_path);
  }
  return og_splice(page, title, link_preview_tags(title, description, address, image));
}

std::string home_page_preview(std::string_view page, const Json& profile,
                              const std::optional<std::string>& public_base, std::string_view page_path) {
  const std::string name = preview_trimmed(preview_text(profile, "name").value_or(""));
  if (name.empty()) return std::string(page);
  std::string description = preview_trimmed(preview_text(profile, "description").value_or(""));
  // A description of nothing but whitespace counts as missing and gets the standard text.
  if (description.empty()) description = kShopDescription;

  std::optional<std::string> image, address;
  if (public_base) {
    if (auto icon = preview_text(profile, "icon"))
      if (auto path = icon_path(preview_trimmed(*icon))) image = *public_base + *path;
    address = *public_base + url_path_or_root(page_path);
  }
  return og_splice(page, name, link_preview_tags(name, description, address, image));
}

std::optional<std::string> public_base_rule(const std::optional<std::string>& saved_base,
                                            const std::optional<std::string>& host,
                                            const std::optional<std::string>& forwarded_proto) {
  // No slash and no "@" in the set, so a host followed by a path, or preceded by user details, is
  // refused.
  constexpr std::string_view kHostChars = ".:-";
  if (saved_base) {
    std::string_view base = trim_unicode_ws(*saved_base);
    while (base.ends_with('/')) base.remove_suffix(1);
    if (base.starts_with("https://") || base.starts_with("http://")) {
      std::string_view rest = base.substr(base.find("://") + 3);
      rest = rest.substr(0, rest.find("://"));
      if (plain_ascii(rest, 253, kHostChars)) return std::string(base);
    }
  }
  // Also reached when a saved base was given but refused: it falls back to the host and is not an
  // error.
  if (!host) return std::nullopt;
  const std::string_view h = trim_unicode_ws(*host);
  if (!plain_ascii(h, 253, kHostChars)) return std::nullopt;
  // Prefix tests, so a port does not matter: "localhost:8080" gets http, and a host matching none
  // of these gets https.
  const bool local = h.starts_with("localhost") || h.starts_with("127.") || h.starts_with("192.168.") ||
                     h.starts_with("10.");
  std::string scheme = local ? "http" : "https";
  if (forwarded_proto) {
    const std::string p = to_lower_ascii(trim_unicode_ws(*forwarded_proto));
    // Any other value, such as an empty one, leaves the scheme chosen from the host.
    if (p == "http" || p == "https") scheme = p;
  }
  return scheme + "://" + std::string(h);
}

std::optional<std::string> public_base_url(const HttpHeaders& headers) {
  std::optional<std::string> saved;
  // Only `public` and `base` are read: the local address is never the
  // public base.
  const shop::PublicBase info = shop::public_base_info("", 0);
  // A base that is not public is ignored, and the request's headers decide.
  if (info.is_public) saved = info.base;
  // Each header only as visible text; any other byte and it counts as absent.
  auto visible = [&](std::string_view name) -> std::optional<std::string> {
    auto value = headers.first(name);
    if (!value || !header_visible_text(*value)) return std::nullopt;
    return std::string(*value);
  };
  return public_base_rule(saved, visible("host"), visible("x-forwarded-proto"));
}

}  // namespace qs::shop_server
