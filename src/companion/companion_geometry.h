#pragma once
// Where the companion window goes: the bubble's shape beside the figure and
// the nearest place inside the work areas.
#include <utility>
#include <vector>

#include "companion/companion_records.h"

namespace qs::assistant {

// The shape with the bubble open or closed, all in logical pixels: the
// monitor (x0, y0, w, h), the figure's top-left (a, b), the size
// preference and the bubble height asked for.
Layout bubble_layout(double x0, double y0, double w, double h, double a, double b, double size, bool open,
                     double bubble_height);

struct WorkArea {
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
};

// The point nearest (x, y) at which a w x h window lies inside one of the
// areas (ties: the earlier area); (0, 0) without areas.
std::pair<int, int> clamp_to_work_area(int x, int y, unsigned w, unsigned h, const std::vector<WorkArea>& areas);

}  // namespace qs::assistant
