/*
 * Turns a camera into a frame once per render, then each pixel position into a ray direction by
 * scaling the frame's axes with offsets from the middle pixel and adding them up.
 */
#include "render/camera.h"

#include <cmath>

namespace {

// With a width or height of 1 the half size is 0: that axis has no spread.
double pixel_offset(int position, int size) {
    // Integer halving: size 5 gives half 2 and offsets from -1 to 1, while size 4 also gives 2 but
    // ends at 0.5.
    int half = size / 2;
    if (half == 0) return 0.0;
    return static_cast<double>(position - half) / static_cast<double>(half);
}

}  // namespace

CameraFrame camera_frame(const Camera& camera) {
    Xyz forward = xyz_normalise(camera.forward);
    Xyz up = xyz_normalise(camera.up);
    // Right-handed by design, and neither normalised nor squared up.
    Xyz right = xyz_cross(forward, up);
    return CameraFrame{camera.eye, forward, right, up, camera.h_angle, camera.v_angle,
                       std::tan(camera.h_angle), std::tan(camera.v_angle)};
}

Xyz project_planar(int x, int y, int width, int height, const CameraFrame& camera) {
    double u = pixel_offset(x, width);
    double v = pixel_offset(y, height);
    return xyz_add(xyz_add(camera.forward, xyz_scale(camera.up, v * camera.tan_v)),
                   xyz_scale(camera.right, u * camera.tan_h));
}

Xyz project_cylindrical(int x, int y, int width, int height, const CameraFrame& camera) {
    double u = pixel_offset(x, width);
    double v = pixel_offset(y, height);
    // Rows are spaced evenly by angle, not by its tangent, so a v_angle of 90 degrees or more
    // still gives finite directions.
    double phi = v * camera.v_angle;
    return xyz_add(
        xyz_add(xyz_scale(camera.forward, std::cos(phi)), xyz_scale(camera.up, std::sin(phi))),
        xyz_scale(camera.right, u * camera.tan_h));
}
