/*
 * Draws one certificate as a block of HTML and holds the verification host that is printed on it.
 * render_certificate_page picks the wording by kind and language, fills gaps in the row's data
 * from the entry and then from defaults, and appends the parts in page order: frame, photo,
 * heading, name, facts, body, signatures, proof. Texts from the entry are escaped where they enter
 * the markup, while the helpers' finished markup goes in as it is. The host is shared between
 * threads behind a mutex, and each sheet takes one copy of it.
 */
#include "creation/certificate_sheet.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <numbers>
#include <vector>

#include "assets/asset_texts.h"
#include "base/json.h"
#include "base/never_destroyed.h"
#include "receiving/qr_svg.h"
#include "records/json_members.h"

#ifndef QS_VERIFY_HOST
#error "QS_VERIFY_HOST (the verification service's host, may be empty) is a build setting"
#endif

namespace qs::creation {

using assets::cert_escape;

namespace {

// mu guards host. It starts as the build setting and holds that until set_verification_host
// replaces it.
struct VerifyHostSetting {
  std::mutex mu;
  std::string host{QS_VERIFY_HOST};
};
VerifyHostSetting& verify_host_setting() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<VerifyHostSetting> s;
  return *s;
}

// The views point at string literals, which live as long as the process, so the tables own
// nothing.
struct KindTexts {
  std::string_view title, who, first_fact, body;
};
// Per kind (course, thanks, proof, work), per language (ko, en, ja, zh).
constexpr std::array<std::array<KindTexts, kLangCount>, 4> kKinds{{
    {{{"수료증", "성명", "과정", "위 사람은 위 과정을 성실히 마쳤기에 이 증서를 드립니다."},
      {"Certificate of Completion", "Name", "Course",
       "This certifies that the person named above has successfully completed the course."},
      {"修了証", "氏名", "課程", "上記の者は本課程を修了したことをここに証します。"},
      {"结业证书", "姓名", "课程", "兹证明上述人员已圆满完成本课程。"}}},
    {{{"감사장", "받는 분", "내용", "보내 주신 마음과 수고에 깊이 감사드리며 이 글을 드립니다."},
      {"Letter of Appreciation", "Presented to", "For", "With sincere thanks for your kindness and dedication."},
      {"感謝状", "贈呈", "内容", "日頃のご厚意とご尽力に深く感謝し、ここに感謝の意を表します。"},
      {"感谢状", "致", "内容", "衷心感谢您的付出与支持，特此致谢。"}}},
    {{{"증명서", "성명", "내용", "위 사람이 위 내용을 갖추었음을 증명합니다."},
      {"Certificate", "Name", "Subject", "This certifies that the person named above meets the requirements stated."},
      {"証明書", "氏名", "内容", "上記の者が上記の内容を満たしていることを証明します。"},
      {"证明书", "姓名", "内容", "兹证明上述人员符合上述内容。"}}},
    {{{"작품 보증서", "소장하는 분", "작품", "위 작품이 원본임을 증명합니다. 증서 번호마다 한 점뿐이에요."},
      {"Certificate of Authenticity", "Owner", "Work",
       "This certifies that the work above is an original. Each certificate number exists only once."},
      {"作品保証書", "所蔵者", "作品", "上記の作品が原本であることを証明します。証書番号ごとに一点のみです。"},
      {"作品证书", "收藏者", "作品", "兹证明上述作品为原作。每个证书编号仅对应一件。"}}},
}};

// how_before and how_after stand on either side of the address in the sentence on how to check,
// which is why their spaces at the join matter.
struct SheetLabels {
  std::string_view date, issuer, signature, number, verify, fingerprint, grade, number_fact, photo, seal;
  std::string_view how_before, how_after, how_fingerprint;
};
// The rows follow the numbers of certificate_lang_index: 0 Korean, 1 English, 2 Japanese, 3
// Chinese. The texts are matched to the fields by position, so a new label needs the same place in
// all four rows. English has no word for the seal, hence the empty text.
constexpr std::array<SheetLabels, kLangCount> kLabels{{
    {"발급일", "발급자", "서명", "증서 번호", "확인 주소", "원본 지문", "등급", "발급 번호", "사진", "(인)",
     "휴대폰 카메라로 QR을 찍거나 ", " 에 증서 번호를 넣으면 누구나 진짜인지 확인할 수 있어요.",
     "원본 파일을 함께 넣으면 지문이 같은지도 볼 수 있어요."},
    {"Date of issue", "Issued by", "Signature", "Certificate No.", "Verify at", "Original fingerprint", "Grade", "No.",
     "Photo", "", "Scan the QR code, or enter the certificate number at ", ", to check that it is genuine.",
     "Add the original file there to compare its fingerprint."},
    {"発行日", "発行者", "署名", "証書番号", "確認先", "原本の指紋", "等級", "発行番号", "写真", "(印)",
     "QRコードを読み取るか、", " に証書番号を入力すると、誰でも本物か確認できます。",
     "原本ファイルを入れると、指紋が一致するかも確認できます。"},
    {"签发日期", "签发方", "签名", "证书编号", "核验网址", "原件指纹", "等级", "编号", "照片", "(章)",
     "扫描二维码，或在 ", " 输入证书编号，任何人都可以核实真伪。", "同时放入原件文件，还可以比对指纹是否一致。"},
}};

constexpr std::array<std::string_view, 12> kMonths{"January", "February", "March",     "April",   "May",      "June",
                                                   "July",    "August",   "September", "October", "November", "December"};

// Finished markup for a missing date, issuer or signature; it must not be passed through
// cert_escape, or the tag itself would be printed.
constexpr std::string_view kLinePlaceholder = "<span class=\"line\"></span>";

// A missing member and one that is not a string both read as empty, so the fallbacks in
// render_certificate_page need to test only for empty.
std::string text_of(const Json* value) {
  const std::string* s = value ? json_text(value) : nullptr;
  return s ? *s : std::string();
}
std::string entry_text(const Json& object, std::string_view key) { return text_of(json_member(object, key)); }

void replace_every(std::string& text, std::string_view pattern, std::string_view replacement) {
  // An empty pattern is found at every position, and with an empty replacement the loop would not
  // end.
  if (pattern.empty()) return;
  // The search goes on after the inserted text, so a replacement that contains the pattern itself
  // is not replaced again and the loop ends.
  for (std::size_t at = 0; (at = text.find(pattern, at)) != std::string::npos; at += replacement.size())
    text.replace(at, pattern.size(), replacement);
}

// Hundredths: a space 30, A-Z 66, other ASCII 52, any other character 100.
int text_width(std::string_view text) {
  // "Kim Lee" is 66+52+52+30+66+52+52 = 370, and three Hangul syllables are 300. Continuation
  // bytes add nothing, so a character counts once however many bytes it has.
  int width = 0;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == ' ') width += 30;
    else if (c >= 'A' && c <= 'Z') width += 66;
    else if (c < 0x80) width += 52;
    else if ((c & 0xC0) != 0x80) width += 100;
  }
  return width;
}

bool all_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::string name_fit_class(std::string_view name) {
  // The limits are exclusive: ten Hangul syllables are 1000 and keep the normal size, eleven are
  // 1100 and become "long". "latin" is given only to ASCII names that need no smaller class.
  const int width = text_width(name);
  if (width > 2400) return "xxlong";
  if (width > 1700) return "xlong";
  if (width > 1000) return "long";
  return all_ascii(name) ? "latin" : "";
}

std::optional<unsigned long long> decimal(std::string_view part) {
  // Eighteen digits stay below 10^18, which fits in 64 bits, so the sum below cannot overflow.
  if (part.empty() || part.size() > 18) return std::nullopt;
  unsigned long long v = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v;
}

// "2025-03-07" becomes "2025년 3월 7일" for 0, "March 7, 2025" for 1 and "2025年3月7日" for the others,
// the numbers having lost their leading zeros. A text that is not three numbers joined by dashes
// is printed as it was typed, and an empty one leaves a line.
std::string format_date(std::string_view date, int lang) {
  if (date.empty()) return std::string(kLinePlaceholder);
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto dash = date.find('-', start);
    // Empty parts are kept: "2025--07" gives three parts, and decimal then rejects the empty
    // middle one.
    parts.push_back(date.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  std::optional<unsigned long long> y, m, d;
  if (parts.size() == 3) y = decimal(parts[0]), m = decimal(parts[1]), d = decimal(parts[2]);
  if (!y || !m || !d) return cert_escape(date);
  const std::string ys = std::to_string(*y), ms = std::to_string(*m), ds = std::to_string(*d);
  switch (lang) {
    case 0: return cert_escape(ys + "년 " + ms + "월 " + ds + "일");
    case 1:
      // Keeps the index into kMonths in range; a month such as 13 prints the original text.
      if (*m < 1 || *m > 12) return cert_escape(date);
      return cert_escape(std::string(kMonths[*m - 1]) + " " + ds + ", " + ys);
    default: return cert_escape(ys + "年" + ms + "月" + ds + "日");
  }
}

// Gives a set number of decimals, so fixed(2.3, 2) is "2.30".
std::string fixed(double v, int decimals) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Builds two mirrored branches on a circle of radius 27 around (60, 36), with s = -1 on the left
// and s = 1 on the right. Each has eight steps from bottom to top with an inner and an outer leaf,
// which makes 32 ellipses.
std::string laurel_wreath() {
  std::string leaves;
  for (int s : {-1, 1}) {
    for (int i = 0; i < 8; ++i) {
      // Angles run from 104 to 226.5 degrees, and as y points down in SVG, 104 lies just left of
      // the bottom. The right side uses 180 - theta for the position and 360 - theta for the tilt,
      // which mirrors both.
      const double theta = 104 + 17.5 * i;
      const double phi = (s < 0 ? theta : 180 - theta) * std::numbers::pi / 180;
      const double base = s < 0 ? theta : 360 - theta;
      // Leaves shrink towards the top, from full size at step 0 to 0.685 at step 7.
      const double scale = 1 - 0.045 * i;
      // The first pair is the inner leaf at radius 23.4, the second the outer one at 30.6, tilted
      // 24 degrees in opposite directions. On the left at step 0 the inner leaf has its centre at
      // (54.34, 58.70) and is turned by 128.0, the outer one by 80.0.
      for (const auto& [r, angle] : {std::pair{27 - 3.6, base - 24 * s}, std::pair{27 + 3.6, base + 24 * s}}) {
        const std::string cx = fixed(60 + r * std::cos(phi), 2), cy = fixed(36 + r * std::sin(phi), 2);
        leaves += "<ellipse cx=\"" + cx + "\" cy=\"" + cy + "\" rx=\"" + fixed(2.3 * scale, 2) + "\" ry=\"" +
                  fixed(5.6 * scale, 2) + "\" transform=\"rotate(" + fixed(angle, 1) + " " + cx + " " + cy + ")\"/>";
      }
    }
  }
  // The two stems are arcs whose end points are written out for the same centre and radius, so a
  // change to the circle above has to be made here too. currentColor lets the page's style set the
  // colour.
  return "<svg viewBox=\"0 0 120 72\" width=\"38mm\" height=\"22.8mm\" aria-hidden=\"true\"><g fill=\"currentColor\">" +
         leaves +
         "</g><path d=\"M56.24 62.74 A27 27 0 0 1 43.38 14.72\" fill=\"none\" stroke=\"currentColor\" "
         "stroke-width=\"0.7\"/><path d=\"M76.62 14.72 A27 27 0 0 1 63.76 62.74\" fill=\"none\" "
         "stroke=\"currentColor\" stroke-width=\"0.7\"/><circle cx=\"60\" cy=\"64.0\" r=\"1.6\" "
         "fill=\"currentColor\"/></svg>";
}

constexpr std::string_view kSeal =
    "<svg viewBox=\"0 0 48 48\" width=\"15mm\" height=\"15mm\" fill=\"none\" stroke=\"currentColor\" "
    "aria-hidden=\"true\"><circle cx=\"24\" cy=\"24\" r=\"22\" stroke-width=\"1.6\"/><circle cx=\"24\" cy=\"24\" "
    "r=\"17.5\" stroke-width=\"0.7\" stroke-dasharray=\"1.4 1.6\"/><path d=\"M15.5 24.5l6 6l11 -12\" "
    "stroke-width=\"2.6\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/></svg>";

constexpr std::string_view kGarland =
    "<svg viewBox=\"0 0 160 24\" width=\"48mm\" height=\"7.2mm\" fill=\"none\" stroke=\"currentColor\" "
    "stroke-width=\"0.9\" stroke-linecap=\"round\" aria-hidden=\"true\"><path d=\"M4 6Q40 26 76 12\"/><path "
    "d=\"M156 6Q120 26 84 12\"/><path d=\"M28 15q9 -9 18 -3\" stroke-width=\"0.6\"/><path d=\"M132 15q-9 -9 -18 -3\" "
    "stroke-width=\"0.6\"/><path d=\"M80 8L84 12L80 16L76 12Z\" fill=\"currentColor\" stroke=\"none\"/></svg>";

std::string emblem(std::string_view kind) {
  if (kind == "work" || kind == "proof") return std::string(kSeal);
  if (kind == "thanks") return std::string(kGarland);
  return laurel_wreath();
}

// The numbers are rows of kKinds and must keep its order. An unknown kind gets the course wording,
// just as emblem gives it the wreath.
std::size_t kind_index(std::string_view kind) {
  if (kind == "thanks") return 1;
  if (kind == "proof") return 2;
  if (kind == "work") return 3;
  return 0;
}

// "2025-03-07" of a Unix time in local time; empty for none.
std::string local_date_text(std::optional<std::int64_t> unix_seconds) {
  // Zero and negative times count as no time, so an unset done_at does not print a date in 1970.
  if (!unix_seconds || *unix_seconds <= 0) return {};
  const std::time_t t = static_cast<std::time_t>(*unix_seconds);
  // localtime_r fills this local struct instead of a shared one, so sheets can be drawn on several
  // threads at once.
  std::tm local{};
  if (!::localtime_r(&t, &local)) return {};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return text;
}

// Only the label is escaped here. value and after go in as markup, so callers escape plain text
// first.
std::string cell(std::string_view cls, std::string_view label, std::string_view value, std::string_view after = {}) {
  std::string out = "<div class=\"cell " + std::string(cls) + "\"><span class=\"label\">" + cert_escape(label);
  out += "</span><span class=\"v\">" + std::string(value) + "</span>";
  out += after;
  return out + "</div>";
}

}  // namespace

std::string verification_host() {
  auto& s = verify_host_setting();
  std::lock_guard lock(s.mu);
  // Returns a copy made under the lock, so the caller can use it after another thread has set a
  // new host.
  return s.host;
}

// Stays the build setting whatever set_verification_host has stored.
std::string build_verification_host() { return QS_VERIFY_HOST; }

void set_verification_host(std::string host) {
  auto& s = verify_host_setting();
  std::lock_guard lock(s.mu);
  s.host = std::move(host);
}

// Letters, digits and the listed signs stay, and each other byte becomes % and two hex digits:
// "A/B#1" turns into "A%2FB%231". A character of several UTF-8 bytes is encoded byte by byte. The
// host is inserted unchanged.
std::string verification_url(std::string_view host, std::string_view number) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "https://" + std::string(host) + "/verify/?a=";
  for (char ch : number) {
    const auto c = static_cast<unsigned char>(ch);
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      std::string_view("-_.!~*'()").find(ch) != std::string_view::npos;
    if (kept) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string certificate_qr_svg(std::string_view text) {
  auto qr = receiving::qr_module_matrix(text);
  // When no code can be made the result is empty and the rest of the sheet is still drawn.
  if (!qr) return {};
  // Each module is a square of 8 units, so a code 29 modules wide measures 232.
  const std::string size = std::to_string(qr->width * 8);
  std::string out = "<svg role=\"img\" aria-label=\"QR\" version=\"1.1\" width=\"" + size + "\" height=\"" + size +
                    "\" viewBox=\"0 0 " + size + " " + size + "\" shape-rendering=\"crispEdges\"><rect width=\"" +
                    size + "\" height=\"" + size + "\" fill=\"#ffffff\"/><path fill=\"#111111\" d=\"";
  // The dark modules are joined into one path; row 1, column 2 adds "M16 8h8v8h-8z".
  for (int row = 0; row < qr->width; ++row)
    for (int col = 0; col < qr->width; ++col)
      if (qr->at(row, col)) out += "M" + std::to_string(col * 8) + " " + std::to_string(row * 8) + "h8v8h-8z";
  return out + "\"/></svg>";
}

std::string render_certificate_page(const Json& entry, std::string_view template_name, int lang,
                                    const CertificatePage& page, const CertificateMarks& marks) {
  // Must come before the tables are indexed with lang; a number outside them means Korean.
  if (lang < 0 || lang >= kLangCount) lang = 0;
  // A work arrives with the template "proof", which still sets the sheet's class, but it takes its
  // wording and emblem from "work".
  const std::string_view kind = entry_text(entry, "kind") == "work" ? std::string_view("work") : template_name;
  const KindTexts& kt = kKinds[kind_index(kind)][static_cast<std::size_t>(lang)];
  const std::string_view english_title = kKinds[kind_index(kind)][1].title;
  const SheetLabels& lb = kLabels[static_cast<std::size_t>(lang)];

  // Static because row below may be a reference to it. With this empty object a sheet without its
  // own row finds every row field empty and falls back to the entry.
  static const Json kNoRow = Json::object();
  const Json* rows = json_member(entry, "rows");
  const Json& row = rows && rows->is_array() && rows->size() > page.row ? (*rows)[page.row] : kNoRow;

  // The row's course wins, then the display title, then the plain title.
  std::string course = entry_text(row, "course");
  if (course.empty()) course = entry_text(entry, "display_title");
  if (course.empty()) course = entry_text(entry, "title");
  const std::string grade = entry_text(row, "grade");
  const std::string number_fact = entry_text(row, "number");
  std::string date = entry_text(row, "date");
  if (date.empty()) date = entry_text(entry, "issued_on");
  // With no date of its own a sheet is dated the day its issue finished.
  if (date.empty()) date = local_date_text(member_i64(entry, "done_at"));
  std::string body = entry_text(entry, "description");
  if (body.empty()) {
    body = kt.body;
  } else {
    // Placeholders are filled with the raw name and course; the whole body is escaped once, where
    // it is printed, so escaping here would show up as doubled entities.
    replace_every(body, "{이름}", page.name);
    replace_every(body, "{name}", page.name);
    replace_every(body, "{과정}", course);
    replace_every(body, "{course}", course);
  }
  // The brand issued it on the chain when no issuer is named.
  std::string issuer = entry_text(entry, "issuer");
  if (issuer.empty()) issuer = entry_text(entry, "brand");
  const std::string signer = entry_text(entry, "signer");
  const std::string fingerprint = entry_text(entry, "fingerprint");
  const bool photo_slot = json_member(entry, "photo_slot") && *json_member(entry, "photo_slot") == true;

  const std::string host = verification_host();
  const std::string address = host + "/verify";

  const std::string picture = emblem(kind);
  // template_name goes in unescaped, so it has to stay one of the fixed words that
  // render_certificate_pages chooses.
  std::string out = "<section class=\"sheet t-" + std::string(template_name) + (photo_slot ? " has-photo" : "") + "\">";
  out += "<div class=\"frame\" aria-hidden=\"true\"><i></i><i></i><i></i><i></i></div>";
  // A logo takes the emblem's place both here and in the heading. The element is empty and the
  // picture itself comes from marks.style, which has to be in the same document.
  out += "<div class=\"wm\" aria-hidden=\"true\">" + (marks.has_logo ? "<i class=\"logo\"></i>" : picture) + "</div>";
  if (photo_slot) {
    if (page.photo)
      out += "<figure class=\"photo\"><img src=\"" + cert_escape(*page.photo) + "\" alt=\"\"></figure>";
    else
      out += "<figure class=\"photo empty\"><span>" + cert_escape(lb.photo) + "</span></figure>";
  }
  out += "<div class=\"inner\"><header class=\"head\"><div class=\"mark\">";
  out += marks.has_logo ? "<i class=\"logo\" role=\"img\" aria-label=\"logo\"></i>" : picture;
  out += "</div>";
  // On an English sheet this line would repeat the heading below it.
  if (lang != 1) out += "<p class=\"eyebrow\">" + cert_escape(english_title) + "</p>";
  out += std::string("<h1 class=\"doc") + (lang == 1 ? " latin" : "") + "\">" + cert_escape(kt.title) + "</h1>";
  out += "<div class=\"rule\" aria-hidden=\"true\"></div></header>";

  out += "<div class=\"who\"><span class=\"label\">" + cert_escape(kt.who) + "</span>";
  if (page.name.empty()) {
    out += "<p class=\"name\"><span class=\"blank\"></span></p>";
  } else {
    const std::string fit = name_fit_class(page.name);
    out += "<p class=\"name" + (fit.empty() ? "" : " " + fit) + "\">" + cert_escape(page.name) + "</p>";
  }
  out += "</div><dl class=\"facts\">";
  // A course of 31 Hangul syllables measures 3100 and sets the last argument; one of 30 does not.
  out += assets::cert_detail_row(kt.first_fact, course, text_width(course) > 3000);
  out += assets::cert_detail_row(lb.grade, grade, false);
  out += assets::cert_detail_row(lb.number_fact, number_fact, true);
  out += "</dl><p class=\"body\">" + cert_escape(body) + "</p>";

  std::string seal;
  // The stamp wins over the printed seal word, which appears only next to a named signer. With
  // neither, the signature cell has no seal.
  if (marks.has_stamp) seal = "<span class=\"seal\"><i class=\"stamp\"></i></span>";
  else if (!signer.empty()) seal = "<span class=\"seal none\">" + cert_escape(lb.seal) + "</span>";
  out += "<div class=\"sign\">";
  out += cell("date", lb.date, format_date(date, lang));
  out += cell("issuer", lb.issuer, issuer.empty() ? std::string(kLinePlaceholder) : cert_escape(issuer));
  // The line is left out when there is a stamp, even if no signer is named.
  out += cell("sig", lb.signature,
              signer.empty() && !marks.has_stamp ? std::string(kLinePlaceholder) : cert_escape(signer), seal);
  out += "</div>";

  // Without a verification host there is nowhere to check: neither the
  // address nor the QR is printed.
  const std::string none = fingerprint.empty() ? " none" : "";
  out += "<footer class=\"proof\"><div><dl><dt>" + cert_escape(lb.number) + "</dt><dd>" + cert_escape(page.number) +
         "</dd>";
  if (!host.empty()) out += "<dt>" + cert_escape(lb.verify) + "</dt><dd>" + cert_escape(address) + "</dd>";
  // Without a fingerprint both cells stay in the list, marked with the class "none".
  out += "<dt class=\"fpk" + none + "\">" + cert_escape(lb.fingerprint) + "</dt><dd class=\"fp" + none + "\">" +
         cert_escape(fingerprint) + "</dd></dl>";
  if (!host.empty()) {
    // The sentence on comparing the original file is added only when a fingerprint is printed. The
    // whole text is escaped once, after it is joined.
    std::string how = std::string(lb.how_before) + address + std::string(lb.how_after);
    if (!fingerprint.empty()) how += " " + std::string(lb.how_fingerprint);
    out += "<p class=\"how\">" + cert_escape(how) + "</p>";
  }
  out += "</div>";
  // The code carries the percent-encoded number, while the list above prints it as it is.
  if (!host.empty()) out += "<div class=\"qr\">" + certificate_qr_svg(verification_url(host, page.number)) + "</div>";
  out += "</footer></div></section>";
  return out;
}

}  // namespace qs::creation
