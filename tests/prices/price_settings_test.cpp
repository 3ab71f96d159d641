// The owner's price services file over the built-in addresses.
#include <gtest/gtest.h>

#include "prices/price_settings.h"
#include "support/data_home_test.h"

namespace qs::prices {
namespace {

class PriceServicesFile : public test::DataHomeTest {};

TEST_F(PriceServicesFile, NamedServicesReplaceTheBuiltInOnesAndOthersStay) {
  EXPECT_TRUE(read_price_services_file({}).refused.empty()) << "no file, nothing to say";
  EXPECT_EQ(read_price_services_file({}).services.upbit, PriceServices{}.upbit);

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
  base.upbit = "http://127.0.0.1:1";
  const PriceServicesRead read = read_price_services_file(base);
  EXPECT_EQ(read.services.upbit, "http://127.0.0.1:1");
  EXPECT_EQ(read.refused.size(), 1u);
  EXPECT_EQ(content(std::string(kPriceServicesFile)), "{\"upbit\": ");
}

}  // namespace
}  // namespace qs::prices
