// What makes a render come out blank, squeezed or nearly so although kessa
// renders it without complaint: kessa-check --warn reports these for every
// render statement that passes its checks.
#pragma once

#include <string>
#include <vector>

#include "render/camera.h"
#include "render/image_spec.h"
#include "render/scene.h"

// One line per finding, without a position, in a fixed order; empty when
// the render is fine. Only renders that pass render_check are looked at.
std::vector<std::string> render_warnings(const Scene& scene, const Camera& camera,
                                         const ImageSpec& image);
