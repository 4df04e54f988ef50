#include "colour/surface.h"

#include <new>
#include <utility>

std::unique_ptr<Surface> surface_new(double ka, double kd, double ks, double kt,
                                     std::unique_ptr<Colour> diffuse,
                                     std::unique_ptr<Colour> specular, double phong,
                                     double rindex) {
    std::unique_ptr<Surface> s(new (std::nothrow) Surface{
        ka, kd, ks, kt, std::move(diffuse), std::move(specular), phong, rindex});
    return s;
}

std::unique_ptr<Surface> surface_copy(const Surface& s) {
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

void surface_trans_x(Surface& s, double distance) {
    colour_trans_x(*s.diffuse, distance);
    colour_trans_x(*s.specular, distance);
}

void surface_trans_y(Surface& s, double distance) {
    colour_trans_y(*s.diffuse, distance);
    colour_trans_y(*s.specular, distance);
}

void surface_trans_z(Surface& s, double distance) {
    colour_trans_z(*s.diffuse, distance);
    colour_trans_z(*s.specular, distance);
}

void surface_scale_x(Surface& s, double factor) {
    colour_scale_x(*s.diffuse, factor);
    colour_scale_x(*s.specular, factor);
}

void surface_scale_y(Surface& s, double factor) {
    colour_scale_y(*s.diffuse, factor);
    colour_scale_y(*s.specular, factor);
}

void surface_scale_z(Surface& s, double factor) {
    colour_scale_z(*s.diffuse, factor);
    colour_scale_z(*s.specular, factor);
}

void surface_rot_x(Surface& s, double angle) {
    colour_rot_x(*s.diffuse, angle);
    colour_rot_x(*s.specular, angle);
}

void surface_rot_y(Surface& s, double angle) {
    colour_rot_y(*s.diffuse, angle);
    colour_rot_y(*s.specular, angle);
}

void surface_rot_z(Surface& s, double angle) {
    colour_rot_z(*s.diffuse, angle);
    colour_rot_z(*s.specular, angle);
}
