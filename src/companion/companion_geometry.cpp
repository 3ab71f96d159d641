#include "companion/companion_geometry.h"

#include <algorithm>
#include <limits>

namespace qs::assistant {

Layout bubble_layout(double x0, double y0, double w, double h, double a, double b, double size, bool open,
                     double bubble_height) {
  Layout l;
  l.bird = std::min({std::clamp(size * 0.18 * h / 160.0, 96.0, 240.0), w, h});
  const double room = std::max(h - l.bird - 24.0, 100.0);
  l.bubble_width = std::min(std::max(w - 16.0, 288.0), 360.0);
  l.bubble_height = std::min(std::max(bubble_height, 100.0), room);
  l.width = open ? l.bubble_width + 16.0 : l.bird;
  l.height = open ? l.bird + l.bubble_height + 24.0 : l.bird;
  const bool above = open && b - y0 >= l.bubble_height + 24.0;
  l.below = open && !above;
  if (above) b -= l.bubble_height + 24.0;
  l.x = std::min(std::max(a, x0), x0 + std::max(w - l.width, 0.0));
  l.y = std::min(std::max(b, y0), y0 + std::max(h - l.height, 0.0));
  l.bird_left = std::min(std::max(l.width - l.bird, 0.0), std::max(a - l.x, 0.0));
  l.bird_top = above ? l.bubble_height + 24.0 : 0.0;
  return l;
}

std::pair<int, int> clamp_to_work_area(int x, int y, unsigned w, unsigned h, const std::vector<WorkArea>& areas) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  std::pair<int, int> best{0, 0};
  bool have = false;
  unsigned __int128 best_cost = 0;
  for (const WorkArea& a : areas) {
    const std::int64_t right = std::min<std::int64_t>(a.x + std::max<std::int64_t>(std::int64_t(a.width) - w, 0), kMax);
    const std::int64_t bottom =
        std::min<std::int64_t>(a.y + std::max<std::int64_t>(std::int64_t(a.height) - h, 0), kMax);
    const std::int64_t cx = std::clamp<std::int64_t>(x, a.x, std::max<std::int64_t>(right, a.x));
    const std::int64_t cy = std::clamp<std::int64_t>(y, a.y, std::max<std::int64_t>(bottom, a.y));
    const __int128 dx = std::int64_t(x) - cx, dy = std::int64_t(y) - cy;
    const unsigned __int128 cost = static_cast<unsigned __int128>(dx * dx) + static_cast<unsigned __int128>(dy * dy);
    if (!have || cost < best_cost) {
      best = {static_cast<int>(cx), static_cast<int>(cy)};
      best_cost = cost;
      have = true;
    }
  }
  return best;
}

}  // namespace qs::assistant
