// The owner's price services file over the built-in addresses.
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/json.h"
#include "prices/price_settings.h"
#include "prices/prices_commands.h"
#include "support/data_home_test.h"

namespace qs::prices {
namespace {

class PriceServicesFile : public test::DataHomeTest {};

// Entries are judged one by one, so a bad address does not cost the owner the good ones beside it.
TEST_F(PriceServicesFile, NamedServicesReplaceTheBuiltInOnesAndOthersStay) {
  // A missing file is the normal case and is not reported as a refusal.
  EXPECT_TRUE(read_price_services_file({}).refused.empty()) << "no file, nothing to say";
  EXPECT_EQ(read_price_services_file({}).services.upbit, PriceServices{}.upbit);

  // Upbit's closing slash is cut off, so that paths can be joined to the base. Four entries are
  // refused: a scheme other than http(s), an address with no host, a number, and an address with a
  // blank in it. The name "other" is no service and is passed over without being counted as
  // refused.
  put(std::string(kPriceServicesFile),
      R"({"upbit": "http://127.0.0.1:9001/", "frankfurter": "https://fx.example.org", "okx": "ftp://okx.example",
          "binance": "https:///api", "bithumb": 7, "exchangerate_api": "http://er.example/ ?x", "other": "http://x"})");
  const PriceServicesRead read = read_price_services_file({});
  EXPECT_EQ(read.services.upbit, "http://127.0.0.1:9001");
  EXPECT_EQ(read.services.frankfurter, "https://fx.example.org");
  // What is not an http(s) address with a host keeps the built-in address.
  const PriceServices built_in;
  EXPECT_EQ(read.services.okx, built_in.okx);
  EXPECT_EQ(read.services.binance, built_in.binance);
  EXPECT_EQ(read.services.bithumb, built_in.bithumb);
  EXPECT_EQ(read.services.exchangerate_api, built_in.exchangerate_api);
  EXPECT_EQ(read.refused.size(), 4u);
}

TEST_F(PriceServicesFile, ADamagedFileChangesNothingAndIsLeftInPlace) {
  put(std::string(kPriceServicesFile), "{\"upbit\": ");
  PriceServices base;
  // Differs from the built-in address, to show that a damaged file gives back the base it was
  // handed and not the defaults.
  base.upbit = "http://127.0.0.1:1";
  const PriceServicesRead read = read_price_services_file(base);
  EXPECT_EQ(read.services.upbit, "http://127.0.0.1:1");
  // The file as a whole counts as one refusal, since no entry could be read from it.
  EXPECT_EQ(read.refused.size(), 1u);
  EXPECT_EQ(content(std::string(kPriceServicesFile)), "{\"upbit\": ");
}

// The owner's card reads and writes the same file through its commands,
// and what it saves is what the quotes ask next.
class PriceServicesCard : public test::DataHomeTest {
 protected:
  // The services are process-wide, so those in force are saved before the built-in ones are set;
  // the other order would save the wrong value. TearDown puts them back before the base class
  // cleans up.
  void SetUp() override {
    test::DataHomeTest::SetUp();
    before_ = price_services();
    set_price_services(PriceServices{});
  }
  void TearDown() override {
    set_price_services(before_);
    test::DataHomeTest::TearDown();
  }
  test::SubsystemShell shell_{prices_subsystem()};
  PriceServices before_;
};

TEST_F(PriceServicesCard, ShownSavedInstalledAndSetBack) {
  const PriceServices built_in;
  InvokeAnswer shown = shell_.run_json("price_services_get", Json::object());
  ASSERT_FALSE(shown.is_error()) << shown.error;
  ASSERT_EQ(shown.value["services"].size(), 6u);
  // "url" is the address in use, "built_in" the default. "own" tells that the file names this
  // service, "refused" that what it names cannot be used.
  EXPECT_EQ(shown.value["services"][0], Json({{"key", "upbit"},
                                              {"label", "업비트"},
                                              {"url", built_in.upbit},
                                              {"built_in", built_in.upbit},
                                              {"own", false},
                                              {"refused", false}}));
  EXPECT_FALSE(shown.value.contains("unreadable"));

  put(std::string(kPriceServicesFile), R"({"okx": "ftp://okx.example", "note": "kept"})");
  shown = shell_.run_json("price_services_get", Json::object());
  // Both flags are true at once: the owner's entry exists, but ftp is not accepted. The card can
  // therefore show the bad entry instead of hiding it.
  EXPECT_EQ(shown.value["services"][3]["own"], true);
  EXPECT_EQ(shown.value["services"][3]["refused"], true);

  // Blanks around the address and the closing slash are removed before saving. An empty address
  // clears the entry, which also gets rid of the refused okx one.
  const InvokeAnswer saved =
      shell_.run_json("price_services_set", Json{{"services", {{"upbit", " http://127.0.0.1:9001/ "}, {"okx", ""}}}});
  ASSERT_FALSE(saved.is_error()) << saved.error;
  EXPECT_EQ(saved.value["services"][0]["url"], "http://127.0.0.1:9001");
  EXPECT_EQ(saved.value["services"][0]["own"], true);
  EXPECT_EQ(saved.value["services"][3]["url"], built_in.okx);
  // The save takes effect in the running process, with no reload in between.
  EXPECT_EQ(price_services().upbit, "http://127.0.0.1:9001");
  // The file keeps its form and what else it held; a cleared one is gone.
  EXPECT_EQ(json_parse(content(std::string(kPriceServicesFile))).value_or(Json()),
            Json({{"note", "kept"}, {"upbit", "http://127.0.0.1:9001"}}));

  // Cleared: the built-in address again, at once.
  ASSERT_FALSE(shell_.run_json("price_services_set", Json{{"services", {{"upbit", ""}}}}).is_error());
  // Removing the entry brings the built-in address back.
  EXPECT_EQ(price_services().upbit, built_in.upbit);
}

// In the first row the Bithumb address is good, yet it is not written because Upbit's is bad: a
// save goes through whole or not at all. An unknown name such as kraken is an error here, although
// reading the file passes over names it does not know.
TEST_F(PriceServicesCard, RefusedWholeWritingNothing) {
  put(std::string(kPriceServicesFile), R"({"upbit": "http://127.0.0.1:1"})");
  struct Row {
    Json services;
    std::string error;
  } rows[] = {
      {{{"bithumb", "https://b.example"}, {"upbit", "ftp://x"}}, "업비트" + std::string(kPriceServiceAddressText)},
      {{{"upbit", 7}}, "업비트" + std::string(kPriceServiceAddressText)},
      {{{"kraken", "https://k.example"}}, "알 수 없는 시세 서비스입니다: kraken"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(shell_.run_json("price_services_set", Json{{"services", row.services}}).error, row.error)
        << json_write(row.services);
    EXPECT_EQ(content(std::string(kPriceServicesFile)), R"({"upbit": "http://127.0.0.1:1"})");
  }
  put(std::string(kPriceServicesFile), "{\"upbit\": ");
  EXPECT_EQ(shell_.run_json("price_services_get", Json::object()).value["unreadable"], kPriceServicesUnreadableText);
  // The address is good, but saving would replace a text the owner may still want to repair, so
  // the damaged file blocks the save.
  EXPECT_EQ(shell_.run_json("price_services_set", Json{{"services", {{"okx", "https://o.example"}}}}).error,
            kUnreadableNotSaved);
  EXPECT_EQ(content(std::string(kPriceServicesFile)), "{\"upbit\": ");
}

}  // namespace
}  // namespace qs::prices
