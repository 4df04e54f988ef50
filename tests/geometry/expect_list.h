// The crossings an intersection list should hold, entry by entry.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "geometry/isect.h"
#include "geometry/shape.h"

struct Crossing {
    double t;
    const Shape* shape;
    int entering;
    int reversed;
};

inline void expect_list(const IsectList& got, std::initializer_list<Crossing> want) {
    // A wrong count leaves this helper at once, so the loop never indexes past got.count; the
    // calling test still runs on.
    ASSERT_EQ(got.count, static_cast<int>(want.size()));
    int i = 0;
    for (const Crossing& w : want) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(got.isects[i].t, w.t);
        // A null shape leaves that entry's shape unchecked, while its t and both flags are still
        // compared.
        if (w.shape) {
            EXPECT_EQ(got.isects[i].shape, w.shape);
        }
        EXPECT_EQ(got.isects[i].entering, w.entering);
        EXPECT_EQ(got.isects[i].reversed, w.reversed);
        ++i;
    }
}
