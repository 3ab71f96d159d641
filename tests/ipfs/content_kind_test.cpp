#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "ipfs/content_kind.h"
#include "ipfs/daemon_client.h"
#include "support/answer_json.h"
#include "support/ipfs_daemon_fixture.h"

namespace qs::ipfs {
namespace {

using test::IpfsDaemon;

std::string kind_added(std::string_view name, std::string_view bytes) {
  auto a = qs::test::answer_json(ipfs_add_pinned(name, bytes));
  EXPECT_TRUE(a.ok()) << a.message();
  return a.ok() ? (*a)["cid"].get<std::string>() : "";
}

std::string kind_folder(const std::vector<std::pair<std::string, std::string>>& files) {
  MultipartForm form;
  for (const auto& [name, bytes] : files) form.add_file("file", name, bytes);
  auto reply = ipfs_post_json("pin=true&cid-version=0&wrap-with-directory=true", std::move(form));
  EXPECT_TRUE(reply.ok());
  Json last;
  for (size_t start = 0, end; (end = reply->find('\n', start)) != std::string::npos; start = end + 1)
    last = *json_parse(reply->substr(start, end - start));
  return last["Hash"];
}

TEST_F(IpfsDaemon, ContentKindTable) {
  const std::string png = kind_added("p", std::string("\x89PNG\r\n\x1a\n", 8) + "data");
  const std::string pdf = kind_added("d", "%PDF-1.4 x");
  const std::string doc = kind_added("m", R"({"name":"차","n":[1]})");
  const std::string broken = kind_added("b", "{not json");
  const std::string page = kind_added("h", "<html><body>hi</body></html>");
  const std::string folder = kind_folder({{"a.png", "1"}, {"sub.txt", "22"}});
  ASSERT_EQ(sim("/sim/types", R"({")" + doc + R"(":"application/json",")" + broken +
                                  R"(":"application/json; charset=utf-8",")" + pdf + R"(":"application/pdf; x=1"})")
                .status,
            200);
  const std::string base = ipfs_gateway_base() + "/ipfs/";
  auto kind = [&](const std::string& cid) {
    auto a = run("content_kind", Json{{"cid", cid}});
    EXPECT_FALSE(a.is_error()) << a.error;
    return a.value;
  };

  Json p = kind(png);
  EXPECT_EQ(json_write(p), R"({"available":true,"mime":"image/png","size":12,"is_image":true,"is_video":false,)"
                           R"("is_audio":false,"is_pdf":false,"is_dir":false,"entries":[],"metadata":null,"url":")" +
                               base + png + "\"}");
  EXPECT_EQ(kind(pdf)["is_pdf"], true);
  EXPECT_EQ(kind(pdf)["mime"], "application/pdf");
  EXPECT_EQ(json_write(kind(doc)["metadata"]), R"({"name":"차","n":[1]})");
  Json b = kind(broken);
  EXPECT_EQ(b["available"], true);
  EXPECT_TRUE(b["metadata"].is_null());
  Json h = kind(page);
  EXPECT_EQ(h["mime"], "text/html");
  EXPECT_EQ(h["is_dir"], false);
  EXPECT_EQ(json_write(h["entries"]), "[]");
  Json f = kind(folder);
  EXPECT_EQ(f["is_dir"], true);
  ASSERT_EQ(f["entries"].size(), 2u);
  EXPECT_EQ(json_write(f["entries"][0]), R"({"name":"a.png","hash":")" + kind_added("x", "1") + R"(","size":1,"is_dir":false})");

  // Missing content, and CIDs that fail the check, are not available; the
  // bad ones never reach the gateway.
  EXPECT_EQ(json_write(kind("QmNothingHere")), R"({"available":false})");
  const size_t before = requests().size();
  for (const std::string& bad : {std::string(""), std::string(81, 'a'), std::string("a/b"), std::string("a b"),
                                 std::string("a-b"), std::string("ab?format=raw")})
    EXPECT_EQ(json_write(kind(bad)), R"({"available":false})") << bad;
  EXPECT_EQ(requests().size(), before);
}

TEST_F(IpfsDaemon, ContentKindHeadersDegradeToDefaults) {
  const std::string png = kind_added("p", std::string("\x89PNG\r\n\x1a\n", 8) + "data");
  auto kind = [&] { return run("content_kind", Json{{"cid", png}}).value; };
  fault("gateway", "no_type");
  Json none = kind();
  EXPECT_EQ(none["mime"], "application/octet-stream");
  EXPECT_EQ(none["is_image"], false);
  fault("gateway", "plus_length");
  EXPECT_EQ(kind()["size"], 12);
  fault("gateway", "no_length");
  EXPECT_TRUE(kind()["size"].is_null());
  fault("gateway", "status", R"(,"status":504)");
  EXPECT_EQ(json_write(kind()), R"({"available":false})");
  // A redirect within the gateway is followed; one elsewhere is the answer.
  fault("gateway", "redirect", R"(,"location":"/ipfs/)" + png + "\"");
  EXPECT_EQ(kind()["mime"], "image/png");
  fault("gateway", "redirect", R"(,"location":"http://example.invalid/ipfs/x")");
  EXPECT_EQ(json_write(kind()), R"({"available":false})");
  point_at_nothing();
  auto down = run("content_kind", Json{{"cid", png}});
  ASSERT_TRUE(down.is_error());
  EXPECT_TRUE(down.error.starts_with("Could not reach the local gateway: ")) << down.error;
}

TEST_F(IpfsDaemon, ContentKindFetchesOnlySmallJson) {
  // A JSON text of exactly n bytes: a quoted run of letters.
  auto json_of = [](size_t n) { return "\"" + std::string(n - 2, 'a') + "\""; };
  const std::string small = kind_added("s", json_of(1'999'999));
  const std::string large = kind_added("l", json_of(2'000'000));
  ASSERT_EQ(sim("/sim/types", R"({")" + small + R"(":"application/json",")" + large + R"(":"application/json"})").status,
            200);
  Json got = run("content_kind", Json{{"cid", small}}).value;
  EXPECT_EQ(got["size"], 1'999'999);
  EXPECT_EQ(got["metadata"].get<std::string>().size(), 1'999'997u);
  EXPECT_TRUE(run("content_kind", Json{{"cid", large}}).value["metadata"].is_null());
  fault("gateway", "no_length");
  EXPECT_TRUE(run("content_kind", Json{{"cid", small}}).value["metadata"].is_null());
}

TEST(ContentHeaders, MediaTypeAndLength) {
  using O = std::optional<std::string>;
  const std::vector<std::pair<O, std::string>> types = {
      {std::nullopt, "application/octet-stream"}, {"", ""},     {"text/html; charset=utf-8", "text/html"},
      {"Image/PNG", "Image/PNG"},                 {"image", "image"}, {"a\tb;c", "a\tb"},
      {"caf\xC3\xA9/x", "application/octet-stream"}};
  for (const auto& [in, out] : types) EXPECT_EQ(content_mime(in), out) << in.value_or("<none>");
  const std::vector<std::pair<O, std::optional<std::uint64_t>>> lengths = {
      {"12", 12},          {"+12", 12},          {"-12", std::nullopt}, {"1a", std::nullopt}, {"", std::nullopt},
      {"+", std::nullopt}, {std::nullopt, std::nullopt}, {"18446744073709551615", 18446744073709551615u},
      {"18446744073709551616", std::nullopt}};
  for (const auto& [in, out] : lengths) EXPECT_EQ(content_length_value(in), out) << in.value_or("<none>");
}

}  // namespace
}  // namespace qs::ipfs
