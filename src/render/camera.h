// Where a picture is taken from, as a render statement gives it (Camera) and
// as the pixel loops use it (CameraFrame), and the projections that turn a
// pixel's position into a primary ray's direction.
#pragma once

#include "geometry/xyz.h"

// Forward and up need be neither of unit length nor at right angles;
// h_angle and v_angle are half the field of view across and up, in radians.
struct Camera {
    Xyz eye, forward, up;
    double h_angle, v_angle;
};

// The camera as the pixel loops use it: forward and up of unit length, and
// right = forward x up (right-handed by design, and neither normalised nor
// squared up).
struct CameraFrame {
    Xyz eye, forward, right, up;
    double h_angle, v_angle;
    double tan_h, tan_v;  // of the angles, once for every pixel
};

CameraFrame camera_frame(const Camera& camera);

// A primary ray's direction (not normalised) for the pixel position (x, y);
// the pixel (width / 2, height / 2) looks along forward.
using Projection = Xyz (*)(int x, int y, int width, int height, const CameraFrame& camera);
Xyz project_planar(int x, int y, int width, int height, const CameraFrame& camera);
Xyz project_cylindrical(int x, int y, int width, int height, const CameraFrame& camera);
