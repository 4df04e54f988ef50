/*
 * Builds, copies and moves the record that pairs a primitive's coefficients with its two colour
 * trees. Apart from surface_new and surface_free, the functions dereference both colours
 * unchecked, so neither may be null by then.
 */
#include "colour/surface.h"

#include <new>
#include <utility>

std::unique_ptr<Surface> surface_new(double ka, double kd, double ks, double kt,
                                     std::unique_ptr<Colour> diffuse,
                                     std::unique_ptr<Colour> specular, double phong,
                                     double rindex) {
    // The caller's colours are gone either way: moved into the surface, or destroyed with the
    // parameters when the allocation fails.
    std::unique_ptr<Surface> s(new (std::nothrow) Surface{
        ka, kd, ks, kt, std::move(diffuse), std::move(specular), phong, rindex});
    return s;
}

std::unique_ptr<Surface> surface_copy(const Surface& s) {
    // Starts with null colours and fills them in turn, so an early return destroys n with whatever
    // was copied so far.
    std::unique_ptr<Surface> n(new (std::nothrow) Surface{
        s.ka, s.kd, s.ks, s.kt, nullptr, nullptr, s.phong, s.rindex});
    if (!n) return n;
    n->diffuse = colour_copy(*s.diffuse);
    if (!n->diffuse) return nullptr;
    n->specular = colour_copy(*s.specular);
    if (!n->specular) return nullptr;
    return n;
}

void surface_free(std::unique_ptr<Surface> s) { s.reset(); }

bool surface_moves(const Surface& s) { return colour_moves(*s.diffuse) || colour_moves(*s.specular); }

void surface_translate(Surface& s, Axis axis, double distance) {
    colour_translate(*s.diffuse, axis, distance);
    colour_translate(*s.specular, axis, distance);
}

void surface_scale(Surface& s, Axis axis, double factor) {
    colour_scale(*s.diffuse, axis, factor);
    colour_scale(*s.specular, axis, factor);
}

void surface_rotate(Surface& s, Axis axis, double angle) {
    colour_rotate(*s.diffuse, axis, angle);
    colour_rotate(*s.specular, axis, angle);
}
