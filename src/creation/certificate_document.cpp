/*
 * Builds the HTML page that shows and prints finished certificate sheets.
 * wrap_certificate_document joins, in order, the head, the styles, an optional print bar and the
 * sheets, which it takes as ready markup. It depends on the sheets using the class names styled in
 * kSheetCss, since it neither parses nor changes them. The full form carries the embedded fonts
 * and the bar, the preview neither. The font rules are built once and shared by later calls, while
 * the rest of each document is put together anew.
 */
#include "creation/certificate_document.h"

#include <array>

#include "app_config/assets.h"
#include "assets/asset_texts.h"
#include "base/text.h"
#include "creation/certificate_sheet.h"

namespace qs::creation {

namespace {

// Family, weight and style are copied as they stand into the font rule, so they must be valid CSS
// values; key finds the font's bytes among the embedded assets. The family must also match a name
// in kSheetCss's font variables, or the sheets never ask for the face.
struct FontFile {
  std::string_view family, weight, style, key;
};
// The serif has one file per weight, while "300 700" declares a range that a single file covers:
// the eyebrow line at 500 and the latin title at 600 both draw on the Cormorant Garamond files,
// the first on the italic one. A weight used in kSheetCss but not covered here would get the
// nearest face or a synthesized bold.
constexpr std::array<FontFile, 5> kFonts{{
    {"QS Cert Serif", "400", "normal", "/assets/cert-serif-400.woff2"},
    {"QS Cert Serif", "700", "normal", "/assets/cert-serif-700.woff2"},
    {"QS Cert Serif", "800", "normal", "/assets/cert-serif-800.woff2"},
    {"Cormorant Garamond", "300 700", "normal", "/assets/cormorant-garamond.woff2"},
    {"Cormorant Garamond", "300 700", "italic", "/assets/cormorant-garamond-italic.woff2"},
}};

// One language's row, found in kBar by the language number, so the order of rows matters. The
// count must contain "{0}", which gives way to the number of sheets. The hint is markup and goes
// out unescaped, while count and button are plain text and are escaped. If kLangCount grows
// without a new row, the array still compiles with an empty one at its end.
struct BarTexts {
  std::string_view code, count, hint, button;
};
// This desktop runs on Linux: the print keys are Ctrl+P.
constexpr std::array<BarTexts, kLangCount> kBar{{
    {"ko", "{0}장", "인쇄하거나 PDF로 저장하려면 <b>Ctrl+P</b>를 누르세요. 이 안내 줄은 인쇄되지 않아요.",
     "인쇄 · PDF로 저장"},
    {"en", "{0} pages", "To print or save as PDF, press <b>Ctrl+P</b>. This bar is not printed.",
     "Print · Save as PDF"},
    {"ja", "{0}枚", "印刷またはPDF保存は <b>Ctrl+P</b>。この案内は印刷されません。", "印刷・PDF保存"},
    {"zh", "{0} 张", "按 <b>Ctrl+P</b> 即可打印或另存为 PDF。此提示不会被打印。", "打印 · 存为 PDF"},
}};

// Serif, latin, sans and mono faces; the palette in variables, which the
// proof and thanks templates redefine.
constexpr std::string_view kSheetCss =
    "@page{size:A4;margin:0}"
    "*{box-sizing:border-box;-webkit-print-color-adjust:exact;print-color-adjust:exact}"
    ":root{--serif:\"QS Cert Serif\",\"Noto Serif KR\",\"Nanum Myeongjo\",\"Batang\",\"AppleMyungjo\",\"Noto Serif "
    "JP\",\"Yu Mincho\",\"Hiragino Mincho ProN\",\"Noto Serif SC\",\"SimSun\",\"Songti SC\",Georgia,\"Times New "
    "Roman\",serif;--latin:\"Cormorant Garamond\",\"QS Cert Serif\",Georgia,serif;--sans:system-ui,-apple-system,"
    "\"Segoe UI\",\"Malgun Gothic\",\"Apple SD Gothic Neo\",\"Noto Sans KR\",\"Noto Sans CJK KR\",sans-serif;"
    "--mono:ui-monospace,\"SFMono-Regular\",Menlo,Consolas,\"DejaVu Sans Mono\",monospace}"
    "html:lang(ja){--serif:\"QS Cert Serif\",\"Noto Serif JP\",\"Yu Mincho\",\"Hiragino Mincho ProN\",\"Noto Serif "
    "KR\",Georgia,\"Times New Roman\",serif}"
    "html:lang(zh){--serif:\"QS Cert Serif\",\"Noto Serif SC\",\"SimSun\",\"Songti SC\",\"Noto Serif KR\",Georgia,"
    "\"Times New Roman\",serif}"
    "body{margin:0;background:#e7e4de}"
    "main{display:flex;flex-direction:column;align-items:center;gap:28px;padding:32px 0 56px}"
    ".bar{position:sticky;top:0;z-index:5;display:flex;gap:16px;align-items:center;justify-content:center;"
    "padding:10px 16px;background:#fff;font:14px var(--sans);color:#333;box-shadow:0 1px 4px rgba(0,0,0,.12)}"
    ".bar button{font:inherit;border:0;border-radius:999px;padding:7px 16px;background:#222;color:#fff;cursor:pointer}"
    ".sheet{--ink:#221d17;--soft:#4d463d;--muted:#857b6d;--line:#d6ccbb;--accent:#8a6a2f;--accent2:#b89a5e;"
    "--paper:#fffdf8;--tint:#f7f1e5;position:relative;width:210mm;height:296.6mm;overflow:hidden;background:"
    "var(--paper);color:var(--ink);font-family:var(--serif);box-shadow:0 2px 14px rgba(0,0,0,.14)}"
    ".sheet .inner{position:relative;z-index:1;height:100%;display:flex;flex-direction:column;padding:30mm 26mm "
    "20mm;text-align:center}"
    ".frame,.frame i{position:absolute;pointer-events:none}.frame{inset:0}"
    ".wm{position:absolute;left:50%;top:52%;width:118mm;height:118mm;transform:translate(-50%,-50%);opacity:.055;"
    "color:var(--accent);display:flex;align-items:center;justify-content:center}"
    ".wm svg{width:100%;height:100%}.wm .logo{display:block;width:100%;height:100%;background:var(--logo) center/"
    "contain no-repeat;filter:grayscale(1)}"
    ".head .mark{height:20mm;display:flex;align-items:center;justify-content:center;color:var(--accent)}"
    ".head .mark .logo{display:block;width:60mm;height:20mm;background:var(--logo) center/contain no-repeat}"
    ".eyebrow{margin:4mm 0 0;font:italic 500 11.5pt var(--latin);letter-spacing:.22em;color:var(--accent)}"
    ".doc{margin:3mm 0 0;font-size:31pt;font-weight:700;letter-spacing:.42em;text-indent:.42em}"
    ".doc.latin{font:600 27pt var(--latin);letter-spacing:.06em;text-indent:0}"
    ".rule{position:relative;width:52mm;height:0;margin:5mm auto 0;border-top:.3mm solid var(--accent2)}"
    ".rule::after{content:\"\";position:absolute;left:50%;top:-1.3mm;width:2.2mm;height:2.2mm;background:"
    "var(--accent);transform:translateX(-50%) rotate(45deg)}"
    ".who{margin-top:auto;display:flex;flex-direction:column;align-items:center}"
    ".label{font-size:8.6pt;font-weight:700;letter-spacing:.3em;color:var(--muted)}"
    ".name{margin:3mm 0 0;min-width:100mm;max-width:158mm;padding:0 4mm 2mm;font-size:34pt;font-weight:800;"
    "letter-spacing:.12em;border-bottom:.3mm solid var(--line);overflow-wrap:anywhere}"
    ".name.latin{font:600 32pt var(--latin)}.name.long{font-size:26pt}.name.xlong{font-size:20pt}"
    ".name.xxlong{font-size:16pt}.name .blank{display:inline-block;width:90mm}"
    ".facts{display:grid;grid-template-columns:auto auto;column-gap:5mm;row-gap:2mm;max-width:150mm;margin:8mm auto "
    "0;align-items:baseline}.facts div{display:contents}"
    ".facts dt{text-align:right;font-size:8.6pt;font-weight:700;letter-spacing:.2em;color:var(--muted)}"
    ".facts dd{margin:0;text-align:left;font-size:15pt;font-weight:700}.facts dd.small{font-size:12pt;font-weight:400}"
    ".body{max-width:132mm;margin:8mm auto 0;font-size:12.5pt;line-height:1.95;color:var(--soft);white-space:"
    "pre-line;word-break:keep-all;overflow-wrap:anywhere}"
    ".sign{margin-top:auto;display:grid;grid-template-columns:1fr 1.35fr 1.15fr;border-top:.2mm solid var(--line);"
    "padding-top:4mm}"
    ".cell{position:relative;display:flex;flex-direction:column;align-items:center;gap:2mm;padding:0 3mm}"
    ".cell+.cell{border-left:.2mm solid var(--line)}"
    ".cell .v{font-size:12.5pt;font-weight:700}.cell.issuer .v{font-size:14pt;font-weight:800}"
    ".seal{position:absolute;right:2mm;bottom:-3mm;width:17mm;height:17mm;display:flex;align-items:center;"
    "justify-content:center}"
    ".seal .stamp{display:block;width:19mm;height:19mm;background:var(--stamp) center/contain no-repeat;"
    "mix-blend-mode:multiply}"
    ".seal.none{font-size:10pt;color:var(--muted)}"
    ".line{display:inline-block;width:32mm;height:6mm;border-bottom:.2mm solid var(--line)}"
    ".proof{margin-top:6mm;display:flex;gap:6mm;align-items:center;justify-content:space-between;border-top:.2mm "
    "solid var(--line);padding-top:4mm;text-align:left}"
    ".proof dl{margin:0;display:grid;grid-template-columns:auto 1fr;column-gap:3mm;row-gap:.8mm}"
    ".proof dt{font:7.2pt var(--sans);color:var(--muted)}.proof dd{margin:0;font:7.8pt var(--mono);overflow-wrap:"
    "anywhere}"
    ".proof dd.fp{font-size:7pt}.proof .none{display:none}"
    ".how{margin:2mm 0 0;font:7.2pt/1.5 var(--sans);color:var(--muted)}"
    ".qr{flex:none;width:25mm;height:25mm;padding:1mm;background:#fff}.qr svg{display:block;width:100%;height:100%}"
    ".photo{position:absolute;z-index:2;left:24mm;top:26mm;width:30mm;height:40mm;margin:0;padding:1mm;background:"
    "#fff;border:.2mm solid var(--line)}"
    ".photo img{display:block;width:100%;height:100%;object-fit:cover}"
    ".photo.empty{border-style:dashed;display:flex;align-items:center;justify-content:center}"
    ".photo.empty span{font:9pt var(--sans);color:var(--muted)}"
    ".has-photo .head{padding:0 34mm}"
    ".t-course .frame::before{content:\"\";position:absolute;inset:9mm;border:.9mm solid var(--accent)}"
    ".t-course .frame::after{content:\"\";position:absolute;inset:11.6mm;border:.25mm solid var(--accent)}"
    ".t-course .frame i{width:4mm;height:4mm;background:var(--accent);transform:rotate(45deg)}"
    ".t-course .frame i:nth-child(1){left:7.2mm;top:7.2mm}.t-course .frame i:nth-child(2){right:7.2mm;top:7.2mm}"
    ".t-course .frame i:nth-child(3){left:7.2mm;bottom:7.2mm}.t-course .frame i:nth-child(4){right:7.2mm;bottom:"
    "7.2mm}"
    ".t-proof{--accent:#1d3557;--accent2:#b08d3c;--line:#c8d0dc;--muted:#6b7686;--paper:#fff;--tint:#eef2f7}"
    ".t-proof .frame::before{content:\"\";position:absolute;left:0;right:0;top:0;height:15mm;background:"
    "var(--accent);border-bottom:1.4mm solid var(--accent2)}"
    ".t-proof .frame::after{content:\"\";position:absolute;left:0;right:0;bottom:0;height:4mm;background:"
    "var(--accent)}"
    ".t-proof .frame i:first-child{left:10mm;right:10mm;top:22mm;bottom:10mm;border:.35mm solid var(--accent)}"
    ".t-proof .inner{padding-top:32mm}.t-proof .photo{top:30mm}"
    ".t-proof .eyebrow{font:600 10pt var(--latin);font-style:normal;letter-spacing:.34em;text-transform:uppercase}"
    ".t-proof .doc{color:var(--accent)}.t-proof .name{border-bottom-color:var(--accent2)}"
    ".t-proof .proof{background:var(--tint);padding:4mm 5mm;border-radius:1.5mm;border-top:0}"
    ".t-thanks{--accent:#6d2e46;--accent2:#b98a78;--line:#dfccbf;--muted:#8b7470;--paper:#fbf6ef;--tint:#f5ebe0}"
    ".t-thanks .frame::before{content:\"\";position:absolute;inset:10mm;border:.5mm solid var(--accent);"
    "border-radius:5mm}"
    ".t-thanks .frame::after{content:\"\";position:absolute;inset:12.5mm;border:.2mm solid var(--accent2);"
    "border-radius:3.5mm}"
    ".t-thanks .frame i{width:16mm;height:16mm;border-radius:50%;border:.3mm solid var(--accent2)}"
    ".t-thanks .frame i:nth-child(1){left:4mm;top:4mm}.t-thanks .frame i:nth-child(2){right:4mm;top:4mm}"
    ".t-thanks .frame i:nth-child(3){left:4mm;bottom:4mm}.t-thanks .frame i:nth-child(4){right:4mm;bottom:4mm}"
    ".t-thanks .doc{color:var(--accent)}.t-thanks .eyebrow{color:var(--accent2)}"
    ".t-thanks .body{font-size:13pt;line-height:2.05}"
    "body.preview{background:#fff}body.preview main{gap:0;padding:0}body.preview .sheet{box-shadow:none}"
    "@media print{body{background:none}.bar{display:none}main{display:block;padding:0}.sheet{box-shadow:none;"
    "break-after:page;page-break-after:always}.sheet:last-child{break-after:auto;page-break-after:auto}}";

std::string build_font_css() {
  std::string css;
  const auto& table = app_config::embedded_assets();
  for (const FontFile& f : kFonts) {
    const auto bytes = app_config::asset_lookup(table, f.key);
    // A missing font is no error: the browser moves on to the next family in kSheetCss's lists, so
    // the document still shows, with other letter shapes and widths.
    if (!bytes) continue;
    // The bytes travel inside the rule, so the document needs no font file beside it. Base64 makes
    // four characters of every three bytes, so a 30,000-byte font adds 40,000 characters. Its
    // alphabet has no quotes or brackets, which lets the address stand unquoted in url(). With
    // font-display:block the browser holds text back for a short while rather than drawing it in a
    // substitute face first.
    css += "@font-face{font-family:\"" + std::string(f.family) + "\";font-weight:" + std::string(f.weight) +
           ";font-style:" + std::string(f.style) + ";font-display:block;src:url(data:font/woff2;base64," +
           base64_encode(*bytes) + ") format(\"woff2\");}\n";
  }
  return css;
}

}  // namespace

const std::string& certificate_font_css() {
  // Initialization of a local static runs once even when several threads arrive together; the
  // others wait for it. Callers get a reference to this one string, so later documents skip the
  // lookup and the encoding.
  static const std::string css = build_font_css();
  return css;
}

// The title is escaped here, but sheets and marks_style go in unchanged, so the caller must have
// escaped any user text inside them. sheet_count only feeds the bar's label: it isn't compared
// with the sheets and has no effect in a preview.
std::string wrap_certificate_document(int lang, std::string_view title, std::string_view sheets,
                                      std::size_t sheet_count, bool preview, std::string_view marks_style) {
  // An unknown language, such as -1 or kLangCount itself, falls back to row 0, Korean. This keeps
  // the index into kBar in range and affects only the bar and the page's language, not the text
  // already in the sheets.
  if (lang < 0 || lang >= kLangCount) lang = 0;
  const BarTexts& bar = kBar[static_cast<std::size_t>(lang)];
  // The language code does more than label the page: for "ja" and "zh", kSheetCss has html:lang
  // rules that put Japanese or Chinese serif faces ahead of the Korean ones, so shared characters
  // take the shapes readers expect.
  std::string out = "<!doctype html><html lang=\"" + std::string(bar.code) + "\"><head><meta charset=\"utf-8\">";
  out += "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">";
  out += "<meta name=\"referrer\" content=\"no-referrer\"><title>" + assets::cert_escape(title) + "</title><style>";
  // A preview leaves out the large font data and so depends on the fallback families, unless the
  // named fonts are available to it some other way. Its letter widths can therefore differ from
  // the printed sheet.
  if (!preview) out += certificate_font_css();
  out += kSheetCss;
  // Coming after kSheetCss, these rules win wherever specificity is equal. kSheetCss reads the
  // variables --logo and --stamp but sets neither, so those pictures stay blank unless marks_style
  // or the sheets define them.
  out += marks_style;
  // The preview class switches on the body.preview rules in kSheetCss, which drop the grey
  // background, the spacing around the sheets and their shadows.
  out += preview ? "</style></head><body class=\"preview\">" : "</style></head><body>";
  if (!preview) {
    std::string count(bar.count);
    // The 3 is the length of "{0}": with three sheets, "{0} pages" becomes "3 pages". A row
    // without the placeholder would make find return npos and replace throw std::out_of_range.
    count.replace(count.find("{0}"), 3, std::to_string(sheet_count));
    // The hint skips cert_escape because its b tags must reach the browser as markup. The bar can
    // sit in the same page as the sheets because the print rules in kSheetCss hide it.
    out += "<div class=\"bar\"><span>" + assets::cert_escape(count) + "</span><span>" + std::string(bar.hint) +
           "</span><button type=\"button\" onclick=\"window.print()\">" + assets::cert_escape(bar.button) +
           "</button></div>";
  }
  out += "<main>";
  // Nothing else belongs inside main after the sheets. Every sheet forces a page break after
  // itself except one that is main's last child, so an element added behind the last sheet would
  // bring that break back and print an extra page.
  out += sheets;
  return out + "</main></body></html>";
}

}  // namespace qs::creation
