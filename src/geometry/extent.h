// Bounding boxes, the overlap flags of combinations, and the sizes of the
// intersection lists a ray through a tree can need. Run once per render,
// before any ray.
#pragma once

#include "geometry/shape.h"
#include "geometry/span.h"

// The node's box; sets the overlap flag of every union, isect, diff and
// sdiff in the subtree.
Box shape_box(Shape& shape);

// Both read the overlap flags, so they follow shape_box. Counts that would
// not fit an int come back as INT_MAX.
int count_lists(const Shape& shape);
int count_isects(const Shape& shape);

struct IsectSizes {
    int lists;
    int capacity;
};
IsectSizes size_isect_lists(Shape& shape);
