/*
 * Checks the catalogue of node settings and the ready-made templates as the JSON a caller
 * receives, including member order. The last test also feeds a template to the conf writer, which
 * ties the templates' values to the lines that end up in dorod.conf.
 */
#include "base/json.h"
#include "node/node_options.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "node/node_conf.h"
#include "support/answer_json.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace qs::node {
namespace {

TEST(ConfOptions, CatalogueShapeAndMarks) {
  Json opts = test::answer_json(conf_options());
  // The checks below index up to opts[7], so a wrong size has to end the test here.
  ASSERT_EQ(opts.size(), 8u);
  std::string keys;
  for (const auto& o : opts) keys += o["key"].get<std::string>() + ",";
  // upnp before server here, unlike the writer's order.
  EXPECT_EQ(keys, "prune,dbcache,maxconnections,maxmempool,assetindex,addressindex,upnp,server,");
  for (const auto& o : opts) {
    // Only assetindex carries the needs_reindex member; for the others it must be absent, not
    // merely false.
    const bool asset = o["key"] == "assetindex";
    EXPECT_EQ(o.contains("needs_reindex"), asset) << o["key"];
    EXPECT_EQ(o["off"], 0);
    EXPECT_TRUE(o["cost"].is_string());
    EXPECT_TRUE(o["warn"].is_string());
    EXPECT_TRUE(is_managed_conf_key(o["key"].get<std::string>()));
  }
  // Member order, with needs_reindex between cost and warn.
  EXPECT_EQ(json_write(opts[4]).substr(0, 140).find(R"({"key":"assetindex","label":"자산 전체 색인","unit":"","type":"switch","recommended":1,"off":0,"what":)"), 0u);
  // Walking the members shows the order in which they are written, which a lookup by name wouldn't
  // reveal.
  std::string names;
  for (auto it = opts[4].begin(); it != opts[4].end(); ++it) names += it.key() + ",";
  EXPECT_EQ(names, "key,label,unit,type,recommended,off,what,cost,needs_reindex,warn,danger,");
  // With nothing to say, cost and warn are empty strings and not null, which keeps the is_string
  // checks above true for each entry.
  EXPECT_EQ(opts[7]["cost"], "");
  EXPECT_EQ(opts[3]["warn"], "");
  EXPECT_EQ(opts[0]["danger"], true);
  EXPECT_EQ(opts[6]["danger"], false);
  EXPECT_EQ(opts[5]["cost"], "색인 디스크가 늘고, **이미 다 받아 놓은 노드**에서 켜면 재색인에 몇 시간 걸립니다");
}

TEST(ConfTemplates, ValuesAndApplyingThem) {
  Json t = test::answer_json(conf_templates());
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(json_write(t[0]["values"]), R"({"prune":5000,"dbcache":300,"maxconnections":16,"maxmempool":100,"server":1})");
  EXPECT_EQ(json_write(t[1]["values"]), R"({"dbcache":450,"maxconnections":40,"server":1})");
  EXPECT_EQ(json_write(t[2]["values"]),
            R"({"dbcache":600,"maxconnections":40,"assetindex":1,"addressindex":1,"server":1})");
  EXPECT_EQ(t[1]["id"], "normal");
  EXPECT_EQ(t[1]["note"], "블록을 전부 보관합니다(약 45 GB).");

  // Applied unchanged, "normal" leaves no prune line behind.
  test::TempDir dir;
  // "normal" has no prune value, so the writer must drop the old prune=5000 and not keep it.
  // rpcuser isn't among the template's values either, yet it survives, as it is not a managed key.
  ASSERT_TRUE(write_file_atomic(dir / "dorod.conf", "prune=5000\nrpcuser=u\n"));
  ASSERT_TRUE(test::answer_json(conf_write_at(dir / "dorod.conf", t[1]["values"])));
  EXPECT_EQ(file_text(dir / "dorod.conf"), "rpcuser=u\ndbcache=450\nmaxconnections=40\nserver=1\n");
}

}  // namespace
}  // namespace qs::node
