/*
 * Turns the window's fields into a nested JSON document, picks the texts for one language back out
 * of such a document, and writes JSON as text in a fixed layout. build_asset_metadata and
 * read_metadata share the key scheme, so a key changed in one must change in the other. The writer
 * is separate from both: it accepts any JSON value and recurses through it, sending floats to
 * their own formatter and other scalars to json_write_to.
 */
#include "ipfs/metadata_document.h"

#include <charconv>
#include <cmath>

#include "base/record_describe.h"
#include "base/text.h"

namespace qs::ipfs {

namespace {

bool metadata_not_blank(const std::optional<std::string>& text) {
  return text && !trim_unicode_ws(*text).empty();
}

// Null in gives null out, so lookups chain without checks between the levels. The pointer refers
// into the document and is good only while that document lives unchanged.
const Json* metadata_member(const Json* in, const char* key) {
  if (!in || !in->is_object()) return nullptr;
  auto it = in->find(key);
  return it == in->end() ? nullptr : &*it;
}

std::optional<std::string> metadata_text(const Json* v) {
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

void metadata_add_languages(Json& other, const Json& texts, std::string_view prefix) {
  if (!texts.is_object()) return;
  // Non-string and blank texts are skipped, and a kept text goes in untrimmed. With the prefix
  // "name_", the entry "ko" becomes the key "name_ko", which read_metadata looks up.
  for (auto it = texts.begin(); it != texts.end(); ++it)
    if (it.value().is_string() && !trim_unicode_ws(it.value().get_ref<const std::string&>()).empty())
      other[std::string(prefix) + it.key()] = it.value();
}

// Python's repr of a float: the shortest round-trip digits, positional for
// exponents -4 to 15, otherwise d[.ddd]e(+|-)XX with at least two digits.
void metadata_write_float(std::string& out, double d) {
  // Zero is handled first because its sign has to survive: negative zero prints as -0.0.
  if (d == 0.0) {
    out += std::signbit(d) ? "-0.0" : "0.0";
    return;
  }
  char sci[40];
  // to_chars without a precision yields the shortest digits that read back to the same double. The
  // scientific form is taken apart into digits and exponent, so 1500 arrives as 1.5e+03 and leaves
  // digits "15" and exp 3.
  const auto r = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
  std::string_view s(sci, static_cast<size_t>(r.ptr - sci));
  if (s.front() == '-') {
    out += '-';
    s.remove_prefix(1);
  }
  const size_t e_at = s.find('e');
  std::string digits;
  for (char c : s.substr(0, e_at))
    if (c != '.') digits += c;
  int exp = 0;
  // from_chars does not accept a leading plus, so it is stepped over; a minus is left for it to
  // read.
  std::from_chars(s.data() + e_at + (s[e_at + 1] == '+' ? 2 : 1), s.data() + s.size(), exp);
  const int n = static_cast<int>(digits.size());
  if (exp >= -4 && exp < 16) {
    // Three positional layouts: 1.2e-04 becomes 0.00012 with three padding zeros, 1.5e+03 becomes
    // 1500.0, and 1.25e+01 is split after two digits as 12.5.
    if (exp < 0) {
      out += "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
    } else if (n <= exp + 1) {
      out += digits + std::string(static_cast<size_t>(exp + 1 - n), '0') + ".0";
    } else {
      out += digits.substr(0, static_cast<size_t>(exp + 1)) + "." + digits.substr(static_cast<size_t>(exp + 1));
    }
    return;
  }
  out += digits[0];
  if (n > 1) out += "." + digits.substr(1);
  out += exp < 0 ? "e-" : "e+";
  const int mag = exp < 0 ? -exp : exp;
  if (mag < 10) out += '0';
  out += std::to_string(mag);
}

void metadata_write(std::string& out, const Json& v, size_t level) {
  const auto new_line = [&out](size_t lvl) {
    out += '\n';
    out.append(2 * lvl, ' ');
  };
  if (v.is_array() || v.is_object()) {
    const bool obj = v.is_object();
    // Empty containers stay on one line; without this they would get a line break between their
    // brackets.
    if (v.empty()) {
      out += obj ? "{}" : "[]";
      return;
    }
    out += obj ? '{' : '[';
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first) out += ',';
      first = false;
      new_line(level + 1);
      if (obj) {
        // The key goes through the JSON writer as a string value, so it gets the same quoting and
        // escaping as any text.
        json_write_to(out, Json(it.key()));
        out += ": ";
      }
      metadata_write(out, it.value(), level + 1);
    }
    new_line(level);
    out += obj ? '}' : ']';
    return;
  }
  if (v.is_number_float()) {
    metadata_write_float(out, v.get<double>());
    return;
  }
  json_write_to(out, v);
}

}  // namespace

Json build_asset_metadata(const MetadataFields& f) {
  Json other = Json::object();
  metadata_add_languages(other, f.names, "name_");
  metadata_add_languages(other, f.descriptions, "description_");
  Json asset = Json::object();
  // Name and description are written even when empty. The optional fields and the two optional
  // sections appear only when they hold something.
  asset["name"] = f.name;
  asset["description"] = f.description;
  if (metadata_not_blank(f.keywords)) asset["keywords"] = *f.keywords;
  Json admin = Json::object();
  if (metadata_not_blank(f.website)) admin["website_url"] = *f.website;
  if (metadata_not_blank(f.issuer)) admin["issuer"] = *f.issuer;
  Json metadata = Json::object();
  metadata["asset_data"] = std::move(asset);
  if (!admin.empty()) metadata["admin_data"] = std::move(admin);
  if (!other.empty()) metadata["other_data"] = std::move(other);
  Json doc = Json::object();
  doc["rip0014"] = Json::object();
  doc["rip0014"]["metadata"] = std::move(metadata);
  return doc;
}

BOOST_DESCRIBE_STRUCT(MetadataView, (), (name, description, icon, keywords, website, issuer, attachments))
const RecordForm<MetadataView>& record_form(Tag<MetadataView>) {
  static const RecordForm<MetadataView> form = described_form<MetadataView>("MetadataView");
  return form;
}

MetadataView read_metadata(const Json& doc, std::string_view lang) {
  const Json* meta = &doc;
  // Both wrapper levels must be present to step inside; otherwise the sections are looked for at
  // the top of the document itself.
  if (const Json* wrapper = metadata_member(&doc, "rip0014"))
    if (const Json* inner = metadata_member(wrapper, "metadata")) meta = inner;
  const Json* asset = metadata_member(meta, "asset_data");
  const Json* other = metadata_member(meta, "other_data");
  const Json* admin = metadata_member(meta, "admin_data");
  auto per_language = [&](const char* field) -> std::optional<std::string> {
    const Json* own = metadata_member(other, (std::string(field) + "_" + std::string(lang)).c_str());
    // A language text of any content wins, even an empty one. The plain field is used only when
    // the language key is absent or not a string.
    if (own && own->is_string()) return own->get<std::string>();
    return metadata_text(metadata_member(asset, field));
  };
  const Json* attachments = metadata_member(meta, "ipfs_attachments");
  return MetadataView{per_language("name"),
                      per_language("description"),
                      metadata_text(metadata_member(asset, "icon")),
                      metadata_text(metadata_member(asset, "keywords")),
                      metadata_text(metadata_member(admin, "website_url")),
                      metadata_text(metadata_member(admin, "issuer")),
                      attachments ? *attachments : Json::array()};
}

std::string metadata_document_text(const Json& value) {
  std::string out;
  metadata_write(out, value, 0);
  return out;
}

}  // namespace qs::ipfs
