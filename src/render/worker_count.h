// How many render workers a render starts: as many as it wants, fewer when
// their intersection pools together would take too much memory.
#pragma once

#include "geometry/extent.h"

// The pools of all render workers together stay within this; a tree whose
// pool alone is larger renders on one thread.
inline constexpr double worker_pool_budget_bytes = 1024.0 * 1024.0 * 1024.0;

// How many render workers (plain or adaptive) to give pools of these sizes:
// wanted (at least 1), fewer when their pools together would pass the budget.
int plain_worker_count(int wanted, IsectSizes sizes);
