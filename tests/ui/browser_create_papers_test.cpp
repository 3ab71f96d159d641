// The 만들기 screen's certificates and the files dropped on its window, in
// the browser against the real core and the simulated node: what the page
// says is what the core answers, and what the page asked for is on disk
// (the marks, the photos, the recipients, the printouts) or was opened.
#include <fstream>

#include "base/base64_reading.h"
#include "browser_flows.h"
#include "creation/certificate_marks.h"
#include "creation/certificate_print.h"
#include "ipfs/dropped_paths.h"
#include "support/file_text.h"

namespace qs::test {
namespace {

// A 1×1 PNG; a JPEG's opening bytes are all the core looks at.
constexpr std::string_view kPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";
constexpr std::string_view kJpeg = "\xFF\xD8\xFF\xE0 a photo";
// A workbook as a spreadsheet program saves it (deflated): 이름, 박세나,
// 최다온 down its first column.
constexpr std::string_view kWorkbook =
    "UEsDBBQAAAAIABYVnF2i7cddawAAAHMAAAATAAAAW0NvbnRlbnRfVHlwZXNdLnhtbBWMwQ3CMAwAV4n8bx14IISa9scEZYAomLSC"
    "2FFsIdie8Dzd6ablU17uTU134QCH0YMjTnLfOQe4rdfhDMs8rd9K6nrKGmAzqxdETRuVqKNU4m4e0kq0ji1jjekZM+HR+xMmYSO2"
    "wf4PwPkHUEsDBBQAAAAIABYVnF1HI3axngAAALsAAAAUAAAAeGwvc2hhcmVkU3RyaW5ncy54bWyzsa/IzVEoSy0qzszPs1Uy1DNQ"
    "UkjNS85PycxLt1UKDXHTtVCyt7MpLi5RACrMK7ZVyigpKbDS1y9OzkjNTSzWyy9IzQPKpOUX5SaWALlF6frFBUWpiSnFGampJbk5"
    "+kYGBmb6uYmZeUpAYzLtbErs3szd8npZi41+iZ2NPkgEIvp6w9Q3LTteN81Al3izdc7r7iVvZqxASOgD3WMHAFBLAwQUAAAACAAW"
    "FZxdzQm4tacAAAAdAQAAGAAAAHhsL3dvcmtzaGVldHMvc2hlZXQxLnhtbG3P7wrCIBAA8FcRv7dzDiJCHUH0BPUA4mwbTR0qW4/f"
    "tQ8yog/C/fkdd4r27Say2JjG4CWtK0aJ9SZ0o+8lfdxvhxNtlVhDfKXB2kyQ+yTpkPN8BkhmsE6nKszWY+cZotMZ09hDmqPV3Tbk"
    "JuCMHcHp0VMlttpVZ61EDCuJuBar5htcakqypAnzRTEBixJg8KErmBfMd7j+j5uCmx3mPxh2J0H5q/oAUEsBAhQDFAAAAAgAFhWc"
    "XaLtx11rAAAAcwAAABMAAAAAAAAAAAAAAIABAAAAAFtDb250ZW50X1R5cGVzXS54bWxQSwECFAMUAAAACAAWFZxdRyN2sZ4AAAC7"
    "AAAAFAAAAAAAAAAAAAAAgAGcAAAAeGwvc2hhcmVkU3RyaW5ncy54bWxQSwECFAMUAAAACAAWFZxdzQm4tacAAAAdAQAAGAAAAAAA"
    "AAAAAAAAgAFsAQAAeGwvd29ya3NoZWV0cy9zaGVldDEueG1sUEsFBgAAAAADAAMAyQAAAEkCAAAAAA==";

class CreatePapers : public BrowserFlows {
 protected:
  void SetUp() override {
    BrowserFlows::SetUp();
    if (IsSkipped()) return;
    // What the program opens with the system goes to a stand-in that
    // notes each path, one a line.
    opened_ = dir_ / "opened.txt";
    const fs::path opener = dir_ / "bin" / "xdg-open";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened_.string() << "'\n";
    fs::permissions(opener, fs::perms::owner_all);
  }

  std::vector<std::string> opened() const {
    std::vector<std::string> lines;
    std::ifstream in(opened_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  fs::path put(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // A certificate record taken to its end on the chain: its brand, then
  // one work a name.
  std::string finished_certificate(const std::string& title, const std::string& brand,
                                   const std::vector<std::string>& names) {
    const InvokeAnswer begun = ask("create_history_begin", Json{{"entry",
                                                                 {{"kind", "certificate"},
                                                                  {"title", title},
                                                                  {"brand", brand},
                                                                  {"count", names.size()},
                                                                  {"fingerprint", ""},
                                                                  {"details", nullptr}}}});
    EXPECT_FALSE(begun.is_error()) << begun.error;
    if (begun.is_error()) return {};
    const std::string id = begun.value.get<std::string>();
    for (const Json& step :
         {Json{{"step", "brand"}, {"names", Json::array()}}, Json{{"step", "uniques"}, {"names", names}}}) {
      Json args = step;
      args.update(Json{{"brand", brand}, {"quantity", 0}, {"historyId", id}});
      const InvokeAnswer issued = ask("create_issue", args);
      EXPECT_FALSE(issued.is_error()) << issued.error;
      EXPECT_TRUE(node_rpc("sim_generate", Json::array({1})).ok());
    }
    return id;
  }

  fs::path opened_;
};

using BrowserCreatePapers = CreatePapers;
using BrowserCreateDropped = CreatePapers;

TEST_F(BrowserCreatePapers, MarksSamplesPrintoutsAndThePreviewComeFromTheScreen) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  ASSERT_FALSE(funded_own_address("2000").empty());
  const std::string first = finished_certificate("도예 교실", "HANBIT", {"HANBIT#A1"});
  const std::string second = finished_certificate("목공 교실", "DALBIT", {"DALBIT#B1"});
  ASSERT_FALSE(first.empty() || second.empty());
  ASSERT_FALSE(
      ask("create_history_details", Json{{"id", first}, {"details", {{"recipients", {"김하나"}}}}}).is_error());

  const fs::path logo = put(dir_ / "drop" / "logo.png", *base64_decode(kPng, Base64Reading::lenient));
  const fs::path fake = put(dir_ / "drop" / "fake.png", "GIF89a not a png");
  ipfs::remember_dropped_paths({logo.string(), fake.string()});
  // The core's own refusals, for the page to show word for word.
  const Json ticket{
      {"kind", "ticket"}, {"title", "도예 교실"}, {"fingerprint", ""}, {"details", nullptr}, {"names", {"HANBIT#A9"}}};
  const InvokeAnswer ticket_refused = ask("create_certificate_preview", Json{{"entry", ticket}, {"lang", "ko"}});
  ASSERT_TRUE(ticket_refused.is_error());
  Json sheet = ticket;
  sheet["kind"] = "certificate";
  const InvokeAnswer preview = ask("create_certificate_preview", Json{{"entry", sheet}, {"lang", "ko"}});
  ASSERT_FALSE(preview.is_error()) << preview.error;

  const Json seen = run_flow("create_papers.mjs", {logo.string(), fake.string(), first, second});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);

  // The marks: none, the logo and the stamp kept and shown (each button and
  // line with its particle), a GIF refused by its kind, both cleared again.
  EXPECT_EQ(seen["marksBefore"], Json::array({"로고없음", "도장없음"}));
  EXPECT_EQ(seen["logoShown"], "data:image/png;base64,");
  EXPECT_EQ(seen["markButtons"], Json::array({"로고로 넣기", "도장으로 넣기"}));
  EXPECT_EQ(seen["logoSaid"], "로고를 넣었어요. 다음 인쇄부터 증서에 찍혀요.");
  EXPECT_EQ(seen["stampSaid"], "도장을 넣었어요. 다음 인쇄부터 증서에 찍혀요.");
  const InvokeAnswer fake_refused =
      ask("certificate_mark_save",
          Json{{"kind", "stamp"}, {"image", "data:image/png;base64," + base64_encode(file_text(fake))}});
  ASSERT_TRUE(fake_refused.is_error());
  EXPECT_EQ(seen["fakeRefused"], fake_refused.error);
  EXPECT_EQ(seen["fakeKind"], "Failed");
  EXPECT_EQ(seen["marksAfter"], Json::array({"로고없음", "도장없음"}));
  EXPECT_EQ(ask("certificate_marks", Json::object()).value, (Json{{"logo", nullptr}, {"stamp", nullptr}}));

  // The sample lands in the home folder (no Downloads there), is opened by
  // its own path and holds the table the page built.
  const fs::path sample = dir_ / "user" / "증서_명단_샘플.csv";
  EXPECT_EQ(seen["sample"], "빈 명단 샘플을 저장했어요: " + sample.string());
  EXPECT_EQ(seen["sampleOpened"], "샘플을 열었어요. 이름을 채워 저장한 뒤 이 창에 끌어다 놓으세요.");
  EXPECT_EQ(file_text(sample), "\xEF\xBB\xBF이름\n홍길동\n김하나\n");

  // Nothing picked is caught on the page; both records in one file.
  EXPECT_EQ(seen["noPick"], "함께 인쇄할 기록을 골라 주세요.");
  // The file is named by the record the table lists first: the one
  // finished last, either when both finished within the same second.
  const auto done_at = [&](const std::string& id) {
    return ask("create_history_get", Json{{"id", id}}).value.value("done_at", std::int64_t{0});
  };
  const fs::path all = creation::printout_path(done_at(second) > done_at(first) ? second : first, "all.html");
  EXPECT_EQ(seen["printed"],
            "증서를 브라우저로 열었습니다. 인쇄하거나 PDF로 저장하려면 Ctrl+P를 누르세요. 파일: " + all.string());
  const std::string printed = file_text(all);
  EXPECT_NE(printed.find("HANBIT#A1"), std::string::npos);
  EXPECT_NE(printed.find("DALBIT#B1"), std::string::npos);
  const fs::path list = creation::printout_path(first, "list.csv");
  EXPECT_EQ(seen["listSaved"], "받는 사람 명단을 저장하고 열었어요: " + list.string());
  EXPECT_EQ(file_text(list), "\xEF\xBB\xBF이름\n김하나\n");
  EXPECT_EQ(opened(), (std::vector<std::string>{sample.string(), all.string(), list.string()}));

  // The preview is the core's page, with the printouts' fonts added.
  EXPECT_EQ(seen["preview"], true);
  EXPECT_EQ(seen["previewFonts"], true);
  const InvokeAnswer fonts = ask("certificate_font_css", Json::object());
  ASSERT_FALSE(fonts.is_error()) << fonts.error;
  EXPECT_EQ(seen["previewBytes"], preview.value.get<std::string>().size() + fonts.value.get<std::string>().size() +
                                      std::string_view("<style></style>").size());
  EXPECT_EQ(seen["ticketRefused"], ticket_refused.error);
}

TEST_F(BrowserCreateDropped, DroppedFilesGoWhereTheOwnerSends) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  ASSERT_FALSE(funded_own_address("1000").empty());
  const std::string id = finished_certificate("도예 교실", "HANBIT", {"HANBIT#A1", "HANBIT#A2"});
  ASSERT_FALSE(id.empty());

  const fs::path drop = dir_ / "drop";
  const fs::path file = put(drop / "work.txt", "the work itself");
  const fs::path folder = drop / "photos";
  put(folder / "b.png", *base64_decode(kPng, Base64Reading::lenient));
  put(folder / "a.jpg", kJpeg);
  put(folder / ".hidden.png", kJpeg);
  put(folder / "empty.csv", "이름\n");
  put(folder / "names" / "list.csv", "\xEF\xBB\xBF이름\r\n김하나\r\n\"이, 두리\"\r\n");
  fs::create_symlink(file, folder / "link");
  const fs::path three = drop / "three";
  for (const char* name : {"1.jpg", "2.jpg", "3.jpg"}) put(three / name, kJpeg);
  const fs::path book = put(drop / "명단.xlsx", *base64_decode(kWorkbook, Base64Reading::lenient));
  const fs::path never = put(drop / "never.txt", "not dropped");
  ipfs::remember_dropped_paths({file.string(), folder.string(), three.string(), book.string()});
  const InvokeAnswer refused = ask("creator_dropped_list", Json{{"path", never.string()}});
  ASSERT_TRUE(refused.is_error());
  const InvokeAnswer print = ask("create_dropped_fingerprint", Json{{"path", file.string()}});
  ASSERT_FALSE(print.is_error()) << print.error;

  const Json seen =
      run_flow("create_dropped.mjs", {file.string(), folder.string(), three.string(), never.string(), book.string()});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["lines"],
            Json::array({"work.txt 파일 · 15 B", "photos 폴더 · 파일 4개 · 건너뛴 것 1개(바로가기·너무 깊은 폴더)",
                         "three 폴더 · 파일 3개"}));
  EXPECT_EQ(seen["notDropped"], refused.error);
  EXPECT_EQ(seen["notDroppedKind"], "Failed");

  // The fingerprint goes into the new creation as the core computed it.
  const std::string fingerprint = print.value["fingerprint"].get<std::string>();
  EXPECT_EQ(seen["fingerprint"], fingerprint);
  EXPECT_EQ(seen["fingerprintSaid"], "새로 만들기에 파일 지문을 넣었어요: " + fingerprint);

  // A dropped workbook, then the table inside the dropped folder, become
  // the record's recipients in turn; a table with a header only changes
  // nothing.
  EXPECT_EQ(seen["book"], "받는 사람 2명을 넣었어요: 박세나, 최다온");
  EXPECT_EQ(seen["emptyTable"], "error: 명단에 이름이 없어요. 첫 칸에 한 줄에 한 명씩 적어 주세요.");
  EXPECT_EQ(seen["names"], "받는 사람 2명을 넣었어요: 김하나, 이, 두리");
  const InvokeAnswer entry = ask("create_history_get", Json{{"id", id}});
  ASSERT_FALSE(entry.is_error()) << entry.error;
  EXPECT_EQ(entry.value["recipients"], Json::array({"김하나", "이, 두리"}));
  EXPECT_EQ(entry.value["title"], "도예 교실");

  // The folder's pictures in name order, one recipient each; a folder of
  // more pictures than recipients changes nothing.
  EXPECT_EQ(seen["photos"], "사진 2장을 증서에 넣었어요.");
  EXPECT_EQ(file_text(creation::photo_path(id, 0)), kJpeg);
  EXPECT_EQ(file_text(creation::photo_path(id, 1)), *base64_decode(kPng, Base64Reading::lenient));
  EXPECT_EQ(seen["tooMany"], "error: 사진이 받는 사람보다 많아요.");
  EXPECT_FALSE(fs::exists(creation::photo_path(id, 2)));
}

}  // namespace
}  // namespace qs::test
