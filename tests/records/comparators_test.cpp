/*
 * Sorts seven backup records with the comparator and checks the order by their ids.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "records/orderings.h"

namespace qs {
namespace {

TEST(Orderings, BackupCandidateComparator) {
  std::vector<Json> found = {
      Json{{"id", 1}, {"scheme", "app"}, {"verification", "partial"}, {"path", "/b"}},
      Json{{"id", 2}, {"at", 100}},
      Json{{"id", 3}, {"at", 150.0}},  // a floating-point `at` counts as none
      Json{{"id", 4}, {"at", 200}},
      Json{{"id", 5}, {"scheme", "app"}, {"verification", "complete"}, {"path", "/z"}},
      Json{{"id", 6}, {"scheme", "other"}, {"path", "/a"}},
      Json{{"id", 7}, {"scheme", "quillstone"}, {"verification", "partial"}, {"path", "/a"}},
  };
  std::stable_sort(found.begin(), found.end(), compare_backup_candidates);
  std::vector<int> ids;
  for (const auto& c : found) ids.push_back(c["id"].get<int>());
  // Timed rows lead, newest first (200, 100). Untimed rows of an own scheme follow, complete
  // before partial, then by path: 7 ("/a") before 1 ("/b"). The rest go by path alone.
  EXPECT_EQ(ids, (std::vector<int>{4, 2, 5, 7, 1, 6, 3}));  // "\"/a\"" sorts before "null"
}

}  // namespace
}  // namespace qs
