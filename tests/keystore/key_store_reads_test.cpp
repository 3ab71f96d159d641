// The device key store's two records, an entry and the seed its key comes
// from, under the outcomes of their reads on the real files. The store
// answers a missing entry as it answers one it cannot read (its callers
// look for the file first); what it must never do is make a fresh seed in
// place of one it could not read: every entry sealed under it would be lost.
// The store opens its files itself, so a folder in a file's place is the
// unreadable case here.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "keystore/device_keys.h"
#include "keystore_home.h"
#include "support/read_outcomes.h"

namespace qs::keystore {
namespace reads {

using qs::test::ReadOutcome;

const std::string kCorrupt = R"(key-store:{"stage":"get","kind":"corrupt","code":null})";

TEST(KeyStoreReads, EachRecordAnswersItsOutcome) {
  struct Row {
    const char* record;
    std::function<std::string()> call;
    std::string when_read, when_missing, when_unreadable;
  };
  auto get = [] {
    auto got = key_store_get("openai");
    return got ? "secret " + *got : "refused: " + got.message();
  };
  const Row rows[] = {
      {"openai.aead", get, "secret sk-one", "refused: " + kCorrupt, "refused: " + kCorrupt},
      {"ai-device.seed", get, "secret sk-one", "refused: " + kCorrupt, "refused: " + kCorrupt},
      // A write makes the seed only where there is none.
      {"ai-device.seed",
       [] {
         const Status set = key_store_set("groq", bytes_of("sk-two"));
         return set ? std::string("written") : "refused: " + set.message();
       },
       "written", "written", "refused: " + kCorrupt},
  };
  for (const Row& row : rows)
    for (ReadOutcome outcome : {ReadOutcome::read, ReadOutcome::missing, ReadOutcome::folder_in_place}) {
      SCOPED_TRACE(std::string(row.record) + ", " + std::string(qs::test::read_outcome_name(outcome)));
      test::KeystoreHome home;
      ASSERT_TRUE(key_store_set("openai", bytes_of("sk-one")));
      const std::string seed = test::slurp(home / "ai-device.seed");
      qs::test::RecordRead read(home / row.record, outcome);
      EXPECT_EQ(row.call(), outcome == ReadOutcome::read      ? row.when_read
                            : outcome == ReadOutcome::missing ? row.when_missing
                                                              : row.when_unreadable);
      EXPECT_TRUE(!qs::test::unreadable(outcome) || read.left_as_it_was()) << "an unreadable record was replaced";
      // The seed read stays the seed: the entry sealed under it still opens.
      if (outcome == ReadOutcome::read) {
        EXPECT_EQ(test::slurp(home / "ai-device.seed"), seed);
      }
    }
}

}  // namespace reads
}  // namespace qs::keystore
