#include "colour/colour.h"

#include <gtest/gtest.h>

TEST(Colour, CopyIsDeep) {
    auto c = colour_new_nomove(colour_new_col({0.1, 0.2, 0.3}));
    auto d = colour_copy(*c);
    ASSERT_TRUE(d);
    EXPECT_NE(d->child.get(), c->child.get());
    EXPECT_EQ(d->child->rgb.g, 0.2);
    EXPECT_EQ(colour_depth(*d), 2);
}
