// The scene settings that rendering reads: background, ambient light,
// attenuation with distance, the point lights and the adaptive threshold.
// The statements change them between renders; during a render they are
// read-only, so every render thread shares one Scene.
#pragma once

#include "geometry/xyz.h"
#include "scene_limits.h"

struct Light {
    Xyz position;
    Rgb colour;
};

struct Scene {
    Rgb background{0, 0, 0};
    Rgb ambient{0, 0, 0};
    double atten_factor = 1.0;
    double atten_base = 0.9;
    Light lights[max_lights]{};
    int light_count = 0;
    double visdiff = 1.0 / 255.0;
};

// Rays counted by adaptive renders over the whole run; plain renders do not count.
struct RayCounts {
    long normal_rays = 0;
    long extra_rays = 0;
};
