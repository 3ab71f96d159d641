/*
 * Follows ledger lines from append to read on real month files. The append half checks which file
 * a line lands in, its exact bytes, and that a failed write or flush is taken back. The read half
 * writes month files by hand or through ledger_append and checks which rows ledger_read returns
 * for a date range, an offset in minutes and an optional shop. Rows come back as damage markers
 * first, then entries by time.
 */
#include "ledger/ledger_book.h"

#include "ledger/book_files.h"

#include "cut_appends.h"
#include "ledger_home.h"
#include "records/json_members.h"

namespace qs::ledger::test {
namespace {

class LedgerBook : public LedgerHome {};

// Flattens rows to "kind@at" so that order and content are compared in one step; a damage marker
// shows as "unreadable@0".
std::vector<std::string> kinds_and_ats(const std::vector<Json>& rows) {
  std::vector<std::string> out;
  for (const Json& r : rows)
    out.push_back(std::string(member_text(r, "kind")) + "@" + std::to_string(member_int(r, "at")));
  return out;
}

TEST_F(LedgerBook, AppendsCompactLinesIntoTheUtcMonthFile) {
  ASSERT_TRUE(ledger_append(parse(R"({"kind":"sale","at":1709218800,"address":"RX","amount":1.5})")));
  ASSERT_TRUE(ledger_append(parse(R"({"kind":"sale","address":"RY"})")));
  // 250,000,000 sats are 2.5 coins. Amount and rvn go in positive and are written negative, and
  // the shop is filled in although the call names none.
  ASSERT_TRUE(ledger_append_refund("RX", "tx9", 500, "KRW", Amount::from_sats(250'000'000), 200, "맛이 \"별로\"", 1709218900));
  // 15:00 UTC on 29 February is already 1 March at UTC+9, but the file goes by UTC.
  EXPECT_EQ(content("ledger/2024-02.jsonl"),
            "{\"kind\":\"sale\",\"at\":1709218800,\"address\":\"RX\",\"amount\":1.5}\n"
            "{\"kind\":\"refund\",\"at\":1709218900,\"address\":\"RX\",\"txid\":\"tx9\",\"amount\":-500.0,"
            "\"currency\":\"KRW\",\"rvn\":-2.5,\"rate\":200.0,\"reason\":\"맛이 \\\"별로\\\"\",\"shop\":\"본점\"}\n");
  // An entry without `at` is filed under the epoch's month, and its line gains no `at` member.
  EXPECT_EQ(content("ledger/1970-01.jsonl"), "{\"kind\":\"sale\",\"address\":\"RY\"}\n");
}

TEST_F(LedgerBook, AppendFailuresNameTheStep) {
  put("ledger", "not a folder");
  auto folder = ledger_append(parse(R"({"kind":"sale","at":0})"));
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.message().starts_with("장부 폴더를 만들지 못했습니다: ")) << folder.message();

  // The plain file has to go before the folder can be made. A directory under the month file's
  // name then lets the folder step pass and the open fail.
  std::filesystem::remove(path("ledger"));
  std::filesystem::create_directories(path("ledger/1970-01.jsonl"));
  auto open = ledger_append(parse(R"({"kind":"sale","at":0})"));
  ASSERT_FALSE(open);
  EXPECT_TRUE(open.message().starts_with("장부를 열지 못했습니다: ")) << open.message();
}

// A failed append leaves the file as it was, and says what it left.
TEST_F(LedgerBook, AFailedAppendLeavesTheFileAsItWas) {
  struct Case {
    const char* name;
    std::optional<std::string> there;  // the file before; nothing: missing
    FullDisk disk;
    // Unchanged goes with cases where no byte landed, CutBack with those where some did and were
    // removed again.
    WriteLeft left;
  };
  const Case cases[] = {
      {"refused at once", std::string("{\"a\":1}\n"), {.lands = 0}, WriteLeft::Unchanged},
      {"half taken, then full", std::string("{\"a\":1}\n"), {.lands = 7}, WriteLeft::CutBack},
      {"a cut line, then full", std::string("{\"a\":"), {.lands = 3}, WriteLeft::CutBack},
      {"a new file refused at once", std::nullopt, {.lands = 0}, WriteLeft::Unchanged},
      {"a new file half taken", std::nullopt, {.lands = 7}, WriteLeft::CutBack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path("book.jsonl"));
    if (c.there) put("book.jsonl", *c.there);
    // A value here means the append failed and an empty optional means it landed, the reverse of
    // ledger_append's result.
    std::optional<AppendFailure> failed;
    {
      // The fault lives for this block alone, so the checks below and the next case's put work on
      // an ordinary disk.
      FullDiskAppends full(c.disk);
      failed = append_durably(path("book.jsonl"), "{\"kind\":\"sale\",\"at\":1}\n");
    }
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->opening);
    EXPECT_EQ(failed->error, ENOSPC);
    EXPECT_EQ(failed->left, c.left);
    // A file the append itself created must be gone again, not left behind empty.
    if (c.there)
      EXPECT_EQ(content("book.jsonl"), *c.there);
    else
      EXPECT_FALSE(exists("book.jsonl"));
  }
}

// Bytes the disk took but could not flush are no landed append: it fails
// with the flush's error and is taken back, so the ledger holds no sale it
// may lose at a power cut and the sale stays owed.
TEST_F(LedgerBook, AFailedFlushIsNoLandedAppend) {
  struct Case {
    const char* name;
    std::optional<std::string> there;
    WriteLeft left;
  } cases[] = {{"onto a file", std::string("{\"a\":1}\n"), WriteLeft::CutBack},
               {"a new file", std::nullopt, WriteLeft::CutBack}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path("book.jsonl"));
    if (c.there) put("book.jsonl", *c.there);
    std::optional<AppendFailure> failed;
    {
      FailingFlushes flush;
      failed = append_durably(path("book.jsonl"), "{\"kind\":\"sale\",\"at\":1}\n");
    }
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->opening);
    // EIO comes from the flush; the full disk in the test above gives ENOSPC.
    EXPECT_EQ(failed->error, EIO);
    EXPECT_EQ(failed->left, c.left);
    if (c.there)
      EXPECT_EQ(content("book.jsonl"), *c.there);
    else
      EXPECT_FALSE(exists("book.jsonl"));
  }
  {
    FailingFlushes flush;
    EXPECT_FALSE(ledger_append(parse(R"({"kind":"sale","at":0,"address":"RF"})")));
  }
  EXPECT_EQ(content("ledger/1970-01.jsonl"), "");
  // Trying the same sale again after the failure leaves one whole line, with no remains of the
  // first try.
  ASSERT_TRUE(ledger_append(parse(R"({"kind":"sale","at":0,"address":"RF"})")));
  EXPECT_EQ(content("ledger/1970-01.jsonl"), "{\"kind\":\"sale\",\"at\":0,\"address\":\"RF\"}\n");
}

TEST_F(LedgerBook, AnAppendAfterACutLineStartsALineOfItsOwn) {
  put("book.jsonl", "{\"a\":1}\n{\"b\":");
  // ASSERT_FALSE means success here. The first append finds the file ending in {"b": and puts a
  // line end before its own line; the second finds a finished line and adds none.
  ASSERT_FALSE(append_durably(path("book.jsonl"), "{\"c\":3}\n"));
  ASSERT_FALSE(append_durably(path("book.jsonl"), "{\"d\":4}\n"));
  EXPECT_EQ(content("book.jsonl"), "{\"a\":1}\n{\"b\":\n{\"c\":3}\n{\"d\":4}\n");
}

TEST_F(LedgerBook, ReadWindowReachesIntoTheNeighbouringMonth) {
  ASSERT_TRUE(ledger_append(parse(R"({"kind":"sale","at":1709218800})")));  // 2024-02-29 15:00 UTC
  // 540 minutes move 15:00 UTC on 29 February to 00:00 on 1 March, so the row belongs to 1 March
  // although its line is in February's file. With offset 0 it belongs to 29 February.
  EXPECT_EQ(ledger_read(20240301, 20240301, 540, std::nullopt).size(), 1u);
  EXPECT_EQ(ledger_read(20240301, 20240301, 0, std::nullopt).size(), 0u);
  EXPECT_EQ(ledger_read(20240229, 20240229, 0, std::nullopt).size(), 1u);
}

TEST_F(LedgerBook, EntryWithoutTimeIsFoundOnlyAroundTheEpoch) {
  ASSERT_TRUE(ledger_append(parse(R"({"kind":"sale","address":"R0"})")));
  EXPECT_EQ(ledger_read(19700101, 19700101, 0, std::nullopt).size(), 1u);
  // A missing `at` counts as 0, and 60 minutes before the epoch is 23:00 on 31 December 1969.
  EXPECT_EQ(ledger_read(19691231, 19691231, -60, std::nullopt).size(), 1u);
  EXPECT_EQ(ledger_read(19700102, 20300101, 0, std::nullopt).size(), 0u);
}

TEST_F(LedgerBook, DamagedLinesBecomeMarkersAheadOfEntries) {
  // Five lines give four rows: the CRLF ending is accepted, the blank line is skipped, the cut
  // number and the trailing text become markers, and the last line counts without a line end.
  put("ledger/2024-03.jsonl",
      "{\"kind\":\"sale\",\"at\":1709800000,\"shop\":\"다른 가게\"}\r\n"
      "   \n"
      "{\"kind\":\"sale\",\"at\":17\n"
      "{\"kind\":\"sale\",\"at\":1709700000} trailing\n"
      "{\"kind\":\"sale\",\"at\":1709800000,\"n\":2}");
  // Markers ignore the date and the shop; entries come by `at`, equal times in file order.
  EXPECT_EQ(kinds_and_ats(ledger_read(20240301, 20240331, 0, std::nullopt)),
            (std::vector<std::string>{"unreadable@0", "unreadable@0", "sale@1709800000", "sale@1709800000"}));
  // Both sales have the same `at`; the one with n comes later in the file, so it is last.
  EXPECT_EQ(ledger_read(20240301, 20240331, 0, std::nullopt)[3]["n"], 2);
  // The range runs backwards and so holds no entry, yet March's markers are still reported.
  EXPECT_EQ(kinds_and_ats(ledger_read(20240320, 20240301, 0, std::nullopt)),
            (std::vector<std::string>{"unreadable@0", "unreadable@0"}));
  EXPECT_EQ(kinds_and_ats(ledger_read(20240301, 20240331, 0, std::string("본점"))),
            (std::vector<std::string>{"unreadable@0", "unreadable@0", "sale@1709800000"}));
}

TEST_F(LedgerBook, InvalidUtf8FileGivesNothingAndBomSpoilsTheFirstLine) {
  // One bad byte in April's second line costs the whole file, including its sound first line, and
  // leaves no marker. In May the BOM damages the first line alone.
  put("ledger/2024-04.jsonl", "{\"kind\":\"sale\",\"at\":1712000000}\n{\"kind\":\"sale\",\"at\":1712000001,\"x\":\"\xff\"}\n");
  put("ledger/2024-05.jsonl", "\xEF\xBB\xBF{\"kind\":\"sale\",\"at\":1715000000}\n{\"kind\":\"sale\",\"at\":1715000001}\n");
  EXPECT_EQ(kinds_and_ats(ledger_read(20240401, 20240531, 0, std::nullopt)),
            (std::vector<std::string>{"unreadable@0", "sale@1715000001"}));
}

TEST_F(LedgerBook, ShopFilterComparesTrimmedNamesWithTheMainShopDefault) {
  put("ledger/2024-06.jsonl",
      "{\"kind\":\"sale\",\"at\":1717200001}\n"
      "{\"kind\":\"sale\",\"at\":1717200002,\"shop\":\"\"}\n"
      "{\"kind\":\"sale\",\"at\":1717200003,\"shop\":\"본점\"}\n"
      "{\"kind\":\"sale\",\"at\":1717200004,\"shop\":\"본점 2호\"}\n"
      "{\"kind\":\"sale\",\"at\":1717200005,\"shop\":\" 역전점 \"}\n");
  struct Case {
    std::string shop;
    std::vector<std::string> want;
  };
  // The main shop matches a missing, an empty and an explicit name, but not "본점 2호", so names are
  // compared whole. Spaces are trimmed on both sides, as " 역전점 " in the file shows. A blank filter
  // matches nothing; it does not fall back to the main shop.
  for (const Case& c : std::vector<Case>{
           {" 본점 ", {"sale@1717200001", "sale@1717200002", "sale@1717200003"}},
           {"역전점", {"sale@1717200005"}},
           {"본점 2호", {"sale@1717200004"}},
           {"   ", {}},
       })
    EXPECT_EQ(kinds_and_ats(ledger_read(20240601, 20240630, 0, c.shop)), c.want) << c.shop;
}

TEST_F(LedgerBook, ExtremeBoundsAndOffsetsNeitherWrapNorHang) {
  ASSERT_TRUE(ledger_append(parse(R"({"kind":"sale","at":1717200001})")));
  EXPECT_EQ(ledger_read(INT64_MIN, INT64_MAX, 0, std::nullopt).size(), 1u);
  // INT64_MAX minutes do not fit in 64 bits once turned into seconds, so a plain multiplication
  // would overflow here.
  EXPECT_EQ(ledger_read(INT64_MAX, INT64_MAX, INT64_MAX, std::nullopt).size(), 0u);
  EXPECT_EQ(ledger_read(INT64_MIN, INT64_MIN, INT64_MIN, std::nullopt).size(), 0u);
  // 0 is no calendar date, but it still works as a lower bound.
  EXPECT_EQ(ledger_read(0, 99991231, 0, std::nullopt).size(), 1u);
}

}  // namespace
}  // namespace qs::ledger::test
