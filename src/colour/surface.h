// A Surface: the optical description of a primitive, four coefficients, two
// colour trees (owned, never the same tree) and two further numbers. Every
// leaf of a shape owns one; transformations move both colours with the leaf.
#pragma once

#include <memory>

#include "colour/colour.h"

struct Surface {
    double ka;  // ambient
    double kd;  // diffuse
    double ks;  // highlights and mirror reflection
    double kt;  // transmission
    std::unique_ptr<Colour> diffuse;
    std::unique_ptr<Colour> specular;
    double phong;   // highlight exponent
    double rindex;  // refractive index behind the surface
};

std::unique_ptr<Surface> surface_new(double ka, double kd, double ks, double kt,
                                     std::unique_ptr<Colour> diffuse,
                                     std::unique_ptr<Colour> specular, double phong,
                                     double rindex);
std::unique_ptr<Surface> surface_copy(const Surface& s);
void surface_free(std::unique_ptr<Surface> s);

// Whether a move, scaling or rotation changes the surface: whether either
// colour has a frame that moves with the shape.
bool surface_moves(const Surface& s);

// Diffuse first, then specular; the coefficients never change.
void surface_translate(Surface& s, Axis axis, double distance);
void surface_scale(Surface& s, Axis axis, double factor);
void surface_rotate(Surface& s, Axis axis, double angle);
