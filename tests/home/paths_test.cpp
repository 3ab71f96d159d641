#include <fstream>

#include "home/paths.h"
#include "support/answer_json.h"
#include "support/app_test_env.h"

namespace qs {
namespace {

using test::ScopedEnv;
using test::TempDir;
using test::touch;

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override { test::app_test_base(); }
  TempDir home_{"qs-home"};
  TempDir data_{"qs-data"};
  ScopedEnv home_env_{"HOME", home_.path().string()};
  ScopedEnv data_env_{"QUORN_DOROD_HOME", data_.path().string()};
};

TEST_F(PathsTest, DataHomeOverride) {
  EXPECT_EQ(app_home_dir(), data_.path());
  {
    ScopedEnv spaces("QUORN_DOROD_HOME", "   ");
    EXPECT_EQ(app_home_dir(), test::app_test_base() / "Quillstone");
  }
  {
    ScopedEnv padded("QUORN_DOROD_HOME", " /tmp/x ");
    EXPECT_EQ(app_home_dir(), fs::path(" /tmp/x "));
    EXPECT_TRUE(qs::test::answer_json(node_datadir_status())["app_folder_notice"].is_null());
  }
  {
    ScopedEnv bad("QUORN_DOROD_HOME", "/tmp/\xff");
    EXPECT_EQ(app_home_dir(), test::app_test_base() / "Quillstone") << "a value that is not UTF-8 counts as unset";
  }
}

TEST_F(PathsTest, HomeFallsBackToTheAccountsFolder) {
  ScopedEnv blank("HOME", "  ");
  EXPECT_NE(home_dir(), fs::path("  "));
  EXPECT_FALSE(home_dir().empty());
}

TEST_F(PathsTest, WalletIsFoundInTheNodesOwnPlaces) {
  const fs::path d = home_.path() / "node";
  fs::create_directories(d);
  EXPECT_FALSE(has_wallet_dat(d));
  fs::create_directories(d / "wallet.dat");  // a folder does not count
  EXPECT_FALSE(has_wallet_dat(d));
  touch(d / "wallets" / "shop" / "wallet.dat");
  EXPECT_TRUE(has_wallet_dat(d));
  fs::remove_all(d / "wallets" / "shop");
  touch(d / "wallets" / "wallet.dat");
  EXPECT_TRUE(has_wallet_dat(d));
}

// A test network's wallet lies in that network's folder, which the folder's
// dorod.conf names: the folder search, the status and the choice all see it.
TEST_F(PathsTest, ATestNetworksWalletIsFoundInItsOwnFolder) {
  struct Case {
    const char* conf;
    const char* wallet_under;  // relative to the data folder
    bool found;
  };
  const Case cases[] = {
      {"regtest=1\n", "regtest/wallet.dat", true},
      {"regtest=\n", "regtest/wallets/shop/wallet.dat", true},  // an empty switch is on
      {"testnet=1\n", "testnet7/wallets/wallet.dat", true},
      {"", "regtest/wallet.dat", false},                  // the main network keeps it in the folder itself
      {"testnet=1\n", "regtest/wallet.dat", false},      // another network's folder
      {"[regtest]\nregtest=1\n", "regtest/wallet.dat", false},  // the node reads no sections
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.conf) + " / " + c.wallet_under);
    const fs::path d = home_.path() / ("node-" + std::to_string(i++));
    touch(d / "dorod.conf", c.conf);
    touch(d / c.wallet_under);
    EXPECT_EQ(has_wallet_dat(d), c.found);
  }

  // The default folder holds a regtest wallet: found, shown and choosable.
  const fs::path dorod = home_.path() / ".dorod";
  touch(dorod / "dorod.conf", "regtest=1\n");
  touch(dorod / "regtest" / "wallet.dat");
  EXPECT_EQ(found_node_datadir(), dorod);
  Json s = qs::test::answer_json(node_datadir_status());
  EXPECT_EQ(s["has_wallet"], true);
  EXPECT_EQ(s["source"], "found");
  auto chosen = qs::test::answer_json(set_node_datadir(dorod.string()));
  ASSERT_TRUE(chosen.ok()) << chosen.message();
  EXPECT_EQ((*chosen)["source"], "saved");
}

TEST_F(PathsTest, SizeCountsOnlyFilesDirectlyInside) {
  const fs::path blocks = home_.path() / "blocks";
  fs::create_directories(blocks / "index");
  // Sparse files: sizes without using the disk.
  auto sized = [](const fs::path& p, std::uintmax_t n) {
    std::ofstream(p).put('x');
    fs::resize_file(p, n);
  };
  sized(blocks / "blk00000.dat", (3ull << 30) + (1ull << 28));
  sized(blocks / "index" / "big", 5ull << 30);
  fs::create_symlink(blocks / "index" / "big", blocks / "link");
  EXPECT_EQ(files_size_gb(blocks), 3u);
  EXPECT_EQ(files_size_gb(home_.path() / "none"), 0u);
}

// Any block file makes a chain, however small; other files in the folder do not.
TEST_F(PathsTest, AnyBlockFileIsAChain) {
  const fs::path net = home_.path() / ".dorod";
  struct Case {
    const char* name;
    std::vector<std::string> files;  // under "blocks"
    bool has_chain;
  } cases[] = {
      {"no blocks folder", {}, false},
      {"a fresh node's first block file", {"blk00000.dat"}, true},
      {"a later one alone", {"blk00012.dat"}, true},
      {"only the undo data and the index", {"rev00000.dat", "index/000003.log"}, false},
      {"names that are not block files", {"blk0000.dat", "blkabcde.dat", "blk00000.dat.tmp"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(net);
    fs::create_directories(net);
    for (const auto& f : c.files) {
      fs::create_directories((net / "blocks" / f).parent_path());
      std::ofstream(net / "blocks" / f).put('x');
    }
    if (!c.files.empty()) fs::resize_file(net / "blocks" / c.files.front(), 16u << 20);
    Json s = qs::test::answer_json(node_datadir_status());
    EXPECT_EQ(s["has_chain"], c.has_chain);
    EXPECT_EQ(s["chain_gb"], 0);
  }
}

TEST_F(PathsTest, CandidatesInOrderWithoutDuplicates) {
  ScopedEnv xdg("XDG_DATA_HOME", (home_.path() / "xdg").string());
  touch(home_.path() / ".config" / "Dorod" / "Dorod-Qt.conf",
        "[General]\nstrDataDir=/srv/dorod\nother=1\n");
  auto list = dorod_datadir_candidates();
  std::vector<fs::path> want = {home_.path() / ".dorod", home_.path() / "xdg" / "Dorod",
                                home_.path() / ".config" / "DorodCore", "/srv/dorod"};
  EXPECT_EQ(list, want);
  EXPECT_FALSE(qt_conf_data_dir("strDataDir=relative/dir\n"));
  EXPECT_EQ(qt_conf_data_dir("strDataDir = \"/with space\"\r\n").value(), fs::path("/with space"));
}

TEST_F(PathsTest, NodeFolderStatusFollowsTheChoice) {
  Json s = qs::test::answer_json(node_datadir_status());
  EXPECT_EQ(s["path"], (home_.path() / ".dorod").string());
  EXPECT_EQ(s["source"], "default");
  EXPECT_EQ(s["has_wallet"], false);
  EXPECT_EQ(s["note"], kNoWalletYetNote);
  std::vector<std::string> keys;
  for (auto it = s.begin(); it != s.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "has_wallet", "source", "note", "chain_gb", "has_chain",
                                            "app_folder_notice", "candidates"}));

  touch(home_.path() / ".config" / "DorodCore" / "wallet.dat");
  s = qs::test::answer_json(node_datadir_status());
  EXPECT_EQ(s["path"], (home_.path() / ".config" / "DorodCore").string());
  EXPECT_EQ(s["source"], "found");
  EXPECT_EQ(s["note"], kWalletFoundNote);
}

// A first run: no wallet yet says one will be made; the wallet the program's
// node then made is its own, not an existing Raven Core wallet; a wallet in
// another folder is still the one found.
TEST_F(PathsTest, TheWalletNoteFollowsWhoMadeTheWallet) {
  const fs::path node = home_.path() / ".dorod";
  EXPECT_EQ(qs::test::answer_json(node_datadir_status())["note"], kNoWalletYetNote);
  remember_wallet_made_in(node);
  EXPECT_EQ(qs::test::answer_json(node_datadir_status())["note"], kNoWalletYetNote) << "not made yet";
  touch(node / "wallet.dat");
  Json s = qs::test::answer_json(node_datadir_status());
  EXPECT_EQ(s["note"], kWalletMadeHereNote);
  EXPECT_EQ(s["has_wallet"], true);
  EXPECT_TRUE(wallet_made_in(node));
  EXPECT_FALSE(wallet_made_in(home_.path() / "core"));

  // The owner picks a Raven Core folder of their own.
  touch(home_.path() / "core" / "wallet.dat");
  ASSERT_TRUE(set_node_datadir((home_.path() / "core").string()));
  EXPECT_EQ(qs::test::answer_json(node_datadir_status())["note"], kWalletFoundNote);
}

TEST_F(PathsTest, ChoosingTheNodeFolder) {
  const fs::path chosen = home_.path() / "core";
  touch(chosen / "wallets" / "main" / "wallet.dat");
  fs::create_directories(home_.path() / "empty");
  const fs::path file = data_.path() / "dorod-datadir.txt";

  struct Case {
    std::string path;
    const char* error;
  } refused[] = {
      {"relative/core", "폴더 주소가 올바르지 않습니다."},
      {(home_.path() / "missing").string(), "그런 폴더가 없습니다."},
      {(home_.path() / "empty").string(), "이 폴더에 wallet.dat 이 없습니다. 레이븐 코어의 데이터 폴더를 골라 주세요."},
  };
  for (const auto& c : refused) {
    auto r = qs::test::answer_json(set_node_datadir(c.path));
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.message(), c.error);
    EXPECT_FALSE(fs::exists(file));
  }

  auto ok = qs::test::answer_json(set_node_datadir("  " + chosen.string() + " \t"));
  ASSERT_TRUE(ok.ok()) << ok.message();
  EXPECT_EQ((*ok)["source"], "saved");
  EXPECT_EQ((*ok)["path"], chosen.string());
  std::ifstream in(file);
  std::string saved((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(saved, chosen.string());

  // A refused choice leaves the saved one.
  EXPECT_FALSE(set_node_datadir("nope").ok());
  EXPECT_EQ(saved_dorod_datadir().value(), chosen);

  // The saved folder goes away: the candidates decide again.
  fs::remove_all(chosen);
  Json s = qs::test::answer_json(node_datadir_status());
  EXPECT_EQ(s["source"], "default");
}

TEST_F(PathsTest, SavingFailsWithTheSystemsReason) {
  const fs::path chosen = home_.path() / "core";
  touch(chosen / "wallet.dat");
  ScopedEnv blocked("QUORN_DOROD_HOME", (data_.path() / "file" / "home").string());
  touch(data_.path() / "file");
  auto r = qs::test::answer_json(set_node_datadir(chosen.string()));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message().rfind("폴더를 기억하지 못했습니다: ", 0), 0u) << r.message();
}

}  // namespace
}  // namespace qs
