// Colours as pixel bytes: truncated and clamped, the same for both loops.
#include "render/pixel_bytes.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(RgbToPixel, TruncatesAndClamps) {
    struct Case {
        Rgb c;
        int r, g, b;
    };
    // Channels scale by 255 and lose the fraction: 0.5 gives 127.5, so 127, and 0.9999 gives
    // 254.97, so 254. Huge and infinite values must land on 0 or 255 by sign, and NaN on 255.
    const Case cases[] = {
        {{1.0, 0.5, 0.0}, 255, 127, 0},
        {{2.0, 0.25, 0.1}, 255, 63, 25},
        {{0.9999, 1e300, -0.0}, 254, 255, 0},
        {{-0.5, -1e300, std::nan("")}, 0, 0, 255},
        {{INFINITY, -INFINITY, 1.0 / 255}, 255, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.c.r << " " << c.c.g << " " << c.c.b);
        PixelBytes p = rgb_to_pixel(c.c);
        EXPECT_EQ(p.red, c.r);
        EXPECT_EQ(p.green, c.g);
        EXPECT_EQ(p.blue, c.b);
    }
}
