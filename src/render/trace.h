// Shading of one ray: the nearest hit lit by the ambient light and every
// point light its shadow ray reaches through transparent solids, attenuated
// with distance, with mirror reflection and refraction recursing to a given
// depth. Every ray writes into list 0 of the caller's pool, so a pool serves
// one thread; the scene is only read.
#pragma once

#include "geometry/isect.h"
#include "render/scene.h"
#include "scene_limits.h"

// Hits nearer than this to a ray's origin are dropped.
inline constexpr double hit_epsilon = 1e-8;

// direction need not be of unit length, but must not be zero. depth is the
// number of further generations of reflected and refracted rays.
Rgb trace_ray(const Shape& root, Xyz origin, Xyz direction, int depth, IsectPool& pool,
              const Scene& scene);

// c times min(1, atten_factor * atten_base^d): attenuation never brightens.
Rgb attenuate(Rgb c, double d, const Scene& scene);

// The share of a light at distance d that passes the solids of a clipped
// shadow-ray list: the product of the kt of every surface entered before d.
double shadow_transmission(const IsectList& list, double d);

// (n + n) s - a; with s = n.a and unit vectors, the mirror image of a about n.
Xyz reflect_about(Xyz a, Xyz n, double s);

// The unit direction after i (unit) passes a surface of unit normal n, eta
// being the ratio of the index on the incoming side to the other's. False on
// total reflection, leaving out untouched.
bool refract_through(Xyz i, Xyz n, double eta, Xyz& out);
