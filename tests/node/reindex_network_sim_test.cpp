// The reindex's progress asks the node's indexes about an address of the
// node's own network: on every network a node with both indexes built
// answers, and the run is seen as done. A started node's first block file
// is never the small one the start takes for an unfinished chain.
#include <gtest/gtest.h>

#include "node/node_start.h"
#include "node/reindex.h"
#include "support/node_sim_env.h"

namespace qs::node {
namespace {

TEST(ReindexNetworkSim, IndexesAnswerOnEveryNetwork) {
  for (const char* chain : {"main", "test", "regtest"}) {
    SCOPED_TRACE(chain);
    test::SimNodeOptions options;
    options.chain = chain;
    // Switched on at the first start: built at once on a fresh chain.
    options.conf_lines = {"assetindex=1", "addressindex=1"};
    test::SimNode sim(options);
    ASSERT_TRUE(sim.start()) << sim.last_error() << sim.stderr_text();
    test::NodeHome home(sim.datadir());
    EXPECT_FALSE(first_block_file_small(sim.datadir()));
    const ReindexProgress progress = reindex_progress();
    EXPECT_TRUE(progress.asset);
    EXPECT_TRUE(progress.answers);
  }
}

}  // namespace
}  // namespace qs::node
