/*
 * Pins the text form of the wallet-link state: what the reader accepts, the exact bytes the writer
 * emits, and how loading and saving treat the file on disk. Two literals, one empty and one full,
 * serve as the reference layout, and most tests parse a text, inspect the resulting state and
 * write it out again. The refusal cases fix the whole error message including line and column, so
 * a change in the parser's wording or in when it reads a character shows up here. The file tests
 * work in a temporary home directory and go through the same reader and writer.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "wallet_link/wallet_link_records.h"

namespace qs::wallet_link {
namespace {

// The writer puts out every field even when empty, in this fixed order, with two-space indents,
// empty containers closed on the same line and no newline at the end. Comparisons are byte for
// byte, so whitespace in this literal matters.
const std::string kEmptyState = R"({
  "links": [],
  "requests": {},
  "seen": {},
  "spends": {},
  "wraps": {},
  "last_fetch": 0,
  "orphan_revokes": {}
})";

// Every kind of member once, in the written layout.
const std::string kFullState = R"({
  "links": [
    {
      "link_id": "L1",
      "phone_key": "aaaa",
      "phone_addresses": [
        "RPhone1",
        "RPhone2"
      ],
      "name": "내 폰",
      "daily_sats": 18446744073709551615,
      "created": -1,
      "revoked": true,
      "revoked_at": 1700000000000,
      "revoke_out": {
        "kind": 30078,
        "tags": [],
        "content": "a\"b\\c\u0001\n/é",
        "sig": null,
        "x": 1.5
      }
    },
    {
      "link_id": "L2",
      "phone_key": "bbbb",
      "phone_addresses": [],
      "name": "폰",
      "daily_sats": 0,
      "created": 0,
      "revoked": false,
      "revoked_at": null,
      "revoke_out": null
    }
  ],
  "requests": {
    "R1": {
      "link_id": "L1",
      "kind": "send",
      "to": "RTo",
      "sats": 100000000,
      "created": 1700000000000,
      "expires": 1700000600000,
      "received": 1700000001000,
      "status": "sent",
      "txid": "ff00",
      "refused": null,
      "result": {
        "body": {
          "linkId": "L1",
          "id": "R1",
          "txid": "ff00"
        }
      },
      "result_published": true,
      "fee": 226,
      "seen_out": null
    },
    "R2": {
      "link_id": "L1",
      "kind": "refused",
      "to": "",
      "sats": 0,
      "created": 0,
      "expires": 0,
      "received": 0,
      "status": "refused",
      "txid": null,
      "refused": "daily-limit",
      "result": null,
      "result_published": false,
      "fee": 0,
      "seen_out": {
        "body": {
          "at": 1,
          "dailySats": 2,
          "spentToday": 3
        }
      }
    }
  },
  "seen": {
    "B": -5,
    "a": 2
  },
  "spends": {
    "R1": {
      "link_id": "L1",
      "at": 1700000002000,
      "sats": 100000226
    }
  },
  "wraps": {
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef": 1700000000000
  },
  "last_fetch": 1700000000,
  "orphan_revokes": {
    "L9": [
      "cccc",
      -7
    ]
  }
})";

// A bare [] is accepted because a struct may also be given as an array of its fields in order, and
// at this level each field has a default.
TEST(WalletLinkState, EmptyForms) {
  for (const char* text : {"{}", "[]", " { } "}) {
    auto s = read_wallet_link_state(text);
    ASSERT_TRUE(s.ok()) << text << ": " << s.message();
    EXPECT_TRUE(s->links.empty() && s->requests.empty() && s->seen.empty() && s->spends.empty() &&
                s->wraps.empty() && s->orphan_revokes.empty());
    EXPECT_EQ(s->last_fetch, 0);
    EXPECT_EQ(write_wallet_link_state(*s), kEmptyState);
  }
  // A default-constructed state must write the same text as a parsed empty one, so the member
  // initialisers and the reader's defaults have to agree.
  EXPECT_EQ(write_wallet_link_state(WalletLinkState{}), kEmptyState);
}

// Equality here depends on two different orders. Keys of the state's own maps come out sorted,
// while the free-form JSON in revoke_out, result and seen_out keeps the order it was read in:
// kind, tags, content is not alphabetical.
TEST(WalletLinkState, WrittenFormRoundTripsByteForByte) {
  auto s = read_wallet_link_state(kFullState);
  ASSERT_TRUE(s.ok()) << s.message();
  ASSERT_EQ(s->links.size(), 2u);
  // The largest unsigned 64-bit value must survive exactly; passing it through a signed integer or
  // a double on the way would change it.
  EXPECT_EQ(s->links[0].daily_sats, UINT64_MAX);
  EXPECT_EQ(s->links[0].revoke_out->at("content"), "a\"b\\c\x01\n/é");
  EXPECT_FALSE(s->links[1].revoked_at);
  EXPECT_FALSE(s->links[1].revoke_out);  // a null is never held as a JSON null
  EXPECT_FALSE(s->requests.at("R2").result);
  EXPECT_EQ(s->requests.at("R1").fee, 226u);
  EXPECT_EQ(s->orphan_revokes.at("L9"), (std::pair<std::string, int64_t>{"cccc", -7}));

  const std::string written = write_wallet_link_state(*s);
  EXPECT_EQ(written, kFullState);
  auto again = read_wallet_link_state(written);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(write_wallet_link_state(*again), kFullState);
}

TEST(WalletLinkState, WritingOrdersMapsAndDropsUnknownKeys) {
  auto s = read_wallet_link_state(
      R"({"seen":{"a":1,"B":2,"\u00e9":3,"A":4},"links":[["L","k",[],"n",1,2,false]],"x":[1]})");
  ASSERT_TRUE(s.ok()) << s.message();
  const std::string text = write_wallet_link_state(*s);
  // Keys sort by byte value, so capitals precede small letters and é, whose first UTF-8 byte is
  // 0xC3, comes last. The closing brace in the searched text shows that nothing follows it.
  EXPECT_NE(text.find("\"seen\": {\n    \"A\": 4,\n    \"B\": 2,\n    \"a\": 1,\n    \"é\": 3\n  }"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("\"x\""), std::string::npos);

  auto with_note = read_wallet_link_state(R"({"links":[{"link_id":"L","phone_key":"k","phone_addresses":[],)"
                                          R"("name":"n","daily_sats":1,"created":2,"revoked":false,"note":"hi"}]})");
  ASSERT_TRUE(with_note.ok()) << with_note.message();
  const std::string rewritten = write_wallet_link_state(*with_note);
  EXPECT_EQ(rewritten.find("note"), std::string::npos);
  // Optional fields that were absent from the input are written as explicit nulls, not left out.
  EXPECT_NE(rewritten.find("\"revoked_at\": null,\n      \"revoke_out\": null"), std::string::npos) << rewritten;
}

TEST(WalletLinkState, PositionalAndDefaultedKeys) {
  auto s = read_wallet_link_state(
      R"({"links":[["L","k",["R"],"n",1,2,true],["L2","k",[],"n",1,2,true,9]],)"
      R"("requests":{"q":["L","send","R",5,1,2,3,"pending"],"r":{"link_id":"L","kind":"fill","to":"R",)"
      R"("sats":5,"created":-1,"expires":2,"received":3,"status":"other","txid":null,"result":null}},)"
      R"("spends":{"q":["L",1,2]}})");
  ASSERT_TRUE(s.ok()) << s.message();
  // In the positional form the trailing optional fields may be cut off: seven elements leave
  // revoked_at empty even though revoked is true, and an eighth element, 9 in the second link,
  // fills it.
  EXPECT_FALSE(s->links[0].revoked_at);
  EXPECT_EQ(s->links[1].revoked_at, 9);
  const Req& q = s->requests.at("q");
  EXPECT_FALSE(q.txid || q.refused || q.result || q.seen_out);
  EXPECT_FALSE(q.result_published);
  EXPECT_EQ(q.fee, 0u);
  const Req& r = s->requests.at("r");
  EXPECT_EQ(r.created, -1);
  EXPECT_EQ(r.status, "other");  // the link's own texts are not the reader's check
  EXPECT_EQ(s->spends.at("q").sats, 2u);

  // A request named twice keeps the later one.
  auto twice = read_wallet_link_state(
      R"({"requests":{"q":["L","send","R",1,1,2,3,"pending"],"q":["L","send","R",2,1,2,3,"sent"]}})");
  // Repeated keys are tolerated in maps only; a repeated struct field such as last_fetch is an
  // error, as the refusals below show.
  ASSERT_TRUE(twice.ok()) << twice.message();
  ASSERT_EQ(twice->requests.size(), 1u);
  EXPECT_EQ(twice->requests.at("q").status, "sent");
}

TEST(WalletLinkState, Refusals) {
  // One element short: revoked, the seventh, has no default.
  const std::string link6 = R"(["L","k",[],"n",1,2])";
  // The eight required request fields without braces, so a case can append another. With
  // "fee":null appended it is refused: fee may be missing, but it may not be null.
  const std::string req = R"("link_id":"L","kind":"send","to":"R","sats":1,"created":1,"expires":2,"received":3,"status":"s")";
  struct Case {
    std::string text;
    std::string error;
  };
  // Columns count the characters consumed when the error arises. In {"links":null} the null has
  // been read, giving 13, whereas in {"requests":[]} the bracket was only looked at, giving 12,
  // the colon. A repeated field is reported right after its second key, before the value, hence
  // 28.
  const std::vector<Case> cases = {
      {R"({"links":null})", "invalid type: null, expected a sequence at line 1 column 13"},
      {R"({"requests":[]})", "invalid type: sequence, expected a map at line 1 column 12"},
      {R"({"last_fetch":null})", "invalid type: null, expected i64 at line 1 column 18"},
      {R"({"links":[{"link_id":"L","phone_key":"k","phone_addresses":[],"name":"n","daily_sats":1,"created":2}]})",
       "missing field `revoked` at line 1 column 100"},
      {R"({"links":[)" + link6 + "]}",
       "invalid length 6, expected struct Link with 9 elements at line 1 column 30"},
      {R"({"requests":{"q":{)" + req + R"(,"fee":null}}})", "invalid type: null, expected u64 at line 1 column 124"},
      {R"({"requests":{"q":{"link_id":"L","kind":"send","to":"R","sats":-1}}})",
       "invalid value: integer `-1`, expected u64 at line 1 column 64"},
      {R"({"requests":{"q":["L","send","R",1,1,2,3]}})",
       "invalid length 7, expected struct Req with 14 elements at line 1 column 41"},
      {R"({"spends":{"q":["L",1]}})", "invalid length 2, expected struct Spend with 3 elements at line 1 column 22"},
      {R"({"orphan_revokes":{"L":["k"]}})", "invalid length 1, expected a tuple of size 2 at line 1 column 28"},
      {R"({"orphan_revokes":{"L":["k",5,6]}})", "trailing characters at line 1 column 31"},
      {R"({"orphan_revokes":{"L":"k"}})", "invalid type: string \"k\", expected a tuple of size 2 at line 1 column 26"},
      {R"({"seen":{"a":1.5}})", "invalid type: floating point `1.5`, expected i64 at line 1 column 16"},
      {R"({"last_fetch":1,"last_fetch":1})", "duplicate field `last_fetch` at line 1 column 28"},
      {R"("state")", "invalid type: string \"state\", expected struct State at line 1 column 7"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    auto s = read_wallet_link_state(c.text);
    ASSERT_FALSE(s.ok()) << c.text;
    EXPECT_EQ(s.message(), c.error) << c.text;
  }
  // The accepted counterpart of the one- and three-element pairs above.
  EXPECT_TRUE(read_wallet_link_state(R"({"orphan_revokes":{"L":["k",5]}})").ok());
}

TEST(WalletLinkFile, MissingSavedAndReadBack) {
  test::TempDir home;
  // No file has been saved yet, and that counts as an empty state, not as a failure.
  auto empty = load_wallet_link_state(home.path());
  ASSERT_TRUE(empty.ok()) << empty.message();
  EXPECT_TRUE(empty->links.empty());

  auto state = read_wallet_link_state(kFullState);
  ASSERT_TRUE(state.ok());
  ASSERT_TRUE(save_wallet_link_state(home.path(), *state).ok());
  const auto path = wallet_link_state_path(home.path());
  EXPECT_EQ(path, home / "wallet-link" / "state.json");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits that stat also stores in st_mode. File and directory must be
  // open to the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(file_text(path), kFullState);

  auto back = load_wallet_link_state(home.path());
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(write_wallet_link_state(*back), kFullState);
}

TEST(WalletLinkFile, DamagedOrUnreadableFileIsReportedAndKept) {
  test::TempDir home;
  const auto path = wallet_link_state_path(home.path());
  // The file is planted directly here without the save function, so its directory has to be made
  // first.
  std::filesystem::create_directories(path.parent_path());
  ASSERT_TRUE(write_file_atomic(path, R"({"links":null})").ok());
  auto damaged = load_wallet_link_state(home.path());
  ASSERT_FALSE(damaged.ok());
  // The caller gets one fixed message, not the parser's text with its column. The file must stay
  // as it was, so that its content can still be recovered.
  EXPECT_EQ(damaged.message(), kStateDamaged);
  EXPECT_EQ(file_text(path), R"({"links":null})");

  // The name has to be free before a directory can take it.
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);  // exists, cannot be read as a file
  auto unreadable = load_wallet_link_state(home.path());
  ASSERT_FALSE(unreadable.ok());
  // Since something exists at the path, this must not pass for the missing file that loads as
  // empty, and it has a message distinct from damaged content.
  EXPECT_EQ(unreadable.message(), kStateUnreadable);
}

}  // namespace
}  // namespace qs::wallet_link
