// The projections: which direction each pixel's primary ray takes.
#include "render/camera.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A frame at the origin with the given axes and angles.
CameraFrame frame_of(Xyz forward, Xyz right, Xyz up, double h_angle, double v_angle) {
    return {{0, 0, 0}, forward, right, up, h_angle, v_angle, std::tan(h_angle), std::tan(v_angle)};
}

}  // namespace

TEST(Projection, CentrePixelLooksAlongForward) {
    Xyz forward{0.3, -0.2, 0.9};
    Xyz right{0.7, 0.1, -0.2};
    Xyz up{0.1, 0.95, 0.2};
    const CameraFrame frame = frame_of(forward, right, up, 0.7, 1.9);
    const int sizes[][2] = {{1, 1}, {2, 2}, {5, 3}, {640, 480}, {7, 1}, {1, 9}};
    for (Projection project : {project_planar, project_cylindrical}) {
        for (const auto& size : sizes) {
            SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1]);
            Xyz d = project(size[0] / 2, size[1] / 2, size[0], size[1], frame);
            EXPECT_EQ(d.x, forward.x);
            EXPECT_EQ(d.y, forward.y);
            EXPECT_EQ(d.z, forward.z);
        }
    }
}

TEST(Projection, OffsetsRunFromMinusOneTowardOne) {
    Xyz f{0, 0, 1}, r{1, 0, 0}, u{0, 1, 0};
    double th = std::tan(0.6), tv = std::tan(0.3);
    struct Case {
        int x, y, width, height;
        double along_right, along_up;
    };
    const Case cases[] = {
        {0, 0, 4, 2, -1, -1}, {3, 1, 4, 2, 0.5, 0},
        {4, 0, 5, 5, 1, -1},  {0, 2, 1, 3, 0, 1},  // a single column has no horizontal spread
        {0, 0, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.x << "," << c.y << " of " << c.width << "x" << c.height);
        Xyz d = project_planar(c.x, c.y, c.width, c.height, frame_of(f, r, u, 0.6, 0.3));
        EXPECT_DOUBLE_EQ(d.x, c.along_right * th);
        EXPECT_DOUBLE_EQ(d.y, c.along_up * tv);
        EXPECT_EQ(d.z, 1);
    }
    // Cylindrical rows are spread by angle: the bottom row looks v_angle down.
    Xyz d = project_cylindrical(1, 0, 2, 4, frame_of(f, r, u, 0.6, 1.2));
    EXPECT_DOUBLE_EQ(d.y, -std::sin(1.2));
    EXPECT_DOUBLE_EQ(d.z, std::cos(1.2));
    EXPECT_EQ(d.x, 0);
}
