#include "colour/colour.h"

#include <climits>
#include <cmath>
#include <new>
#include <utility>

namespace {

// Nodes are allocated without throwing so that constructors and copies can
// report a lack of memory by null, as their callers expect.
std::unique_ptr<Colour> node_new(ColourKind kind) {
    std::unique_ptr<Colour> c(new (std::nothrow) Colour);
    if (c) c->kind = kind;
    return c;
}

std::unique_ptr<Colour> node_with_child(ColourKind kind, std::unique_ptr<Colour> child) {
    std::unique_ptr<Colour> c = node_new(kind);
    if (c) c->child = std::move(child);
    return c;
}

// Whether a walk goes on below c: its kind has a child, and it holds one.
bool has_child(const Colour& c) { return colour_kind_row(c.kind).children > 0 && c.child; }

// Truncation toward zero. A scene may write any number here, and converting
// a double outside the int range (or NaN) to int is undefined, so those are
// clamped first.
int offset_from(double a) {
    if (std::isnan(a)) return 0;
    if (a >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (a <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(a);
}

// A frame whose axes are linearly dependent has no inverse; a zero matrix
// sends every point to the frame's own origin, so the child is asked at
// (0, 0, 0) rather than with whatever inverse the axes had before.
void frame_refresh(Frame& f) {
    if (frame_update_inverse(f) == 0) f.inverse = Mat3{};
}

// The one frame that moves with the shape: the first col_remap below the
// root, seen through the nodes that only reshape coordinates.
Frame* moving_frame(Colour& c) {
    for (Colour* n = &c;; n = n->child.get()) {
        switch (colour_kind_row(n->kind).move) {
            case ColourMove::stops: return nullptr;
            case ColourMove::frame: return &n->frame;
            case ColourMove::passes:
                if (!n->child) return nullptr;
                break;
        }
    }
}

// Shallow part of a copy: everything but the child.
std::unique_ptr<Colour> node_copy(const Colour& c) {
    std::unique_ptr<Colour> n(new (std::nothrow) Colour);
    if (n) static_cast<ColourFields&>(*n) = c;
    return n;
}

}  // namespace

bool colour_moves(const Colour& c) { return moving_frame(const_cast<Colour&>(c)) != nullptr; }

Colour::~Colour() {
    // Every node has at most one child (max_colour_children), so a tree is a
    // chain; unlinking it node by node keeps deep trees from exhausting the
    // stack.
    std::unique_ptr<Colour> next = std::move(child);
    while (next) next = std::move(next->child);
}

std::unique_ptr<Colour> colour_new_col(Rgb rgb) {
    std::unique_ptr<Colour> c = node_new(ColourKind::col);
    if (c) c->rgb = rgb;
    return c;
}

std::unique_ptr<Colour> colour_new_nomove(std::unique_ptr<Colour> child) {
    return node_with_child(ColourKind::col_nomove, std::move(child));
}

std::unique_ptr<Colour> colour_new_interp0(std::unique_ptr<Colour> child) {
    return node_with_child(ColourKind::col_interp0, std::move(child));
}

std::unique_ptr<Colour> colour_new_interp1(std::unique_ptr<Colour> child) {
    return node_with_child(ColourKind::col_interp1, std::move(child));
}

std::unique_ptr<Colour> colour_new_interp2(std::unique_ptr<Colour> child) {
    return node_with_child(ColourKind::col_interp2, std::move(child));
}

std::unique_ptr<Colour> colour_new_field2d(double x, double y,
                                           std::shared_ptr<const Bitmap> bitmap) {
    std::unique_ptr<Colour> c = node_new(ColourKind::col_field2d);
    if (!c) return c;
    c->offset[0] = offset_from(x);
    c->offset[1] = offset_from(y);
    c->bitmap = std::move(bitmap);
    return c;
}

std::unique_ptr<Colour> colour_new_field3d(double x, double y, double z,
                                           std::shared_ptr<const TexMap> texmap) {
    std::unique_ptr<Colour> c = node_new(ColourKind::col_field3d);
    if (!c) return c;
    c->offset[0] = offset_from(x);
    c->offset[1] = offset_from(y);
    c->offset[2] = offset_from(z);
    c->texmap = std::move(texmap);
    return c;
}

std::unique_ptr<Colour> colour_new_remap(Xyz origin, Xyz axis_u, Xyz axis_v, Xyz axis_w,
                                         std::unique_ptr<Colour> child) {
    std::unique_ptr<Colour> c = node_with_child(ColourKind::col_remap, std::move(child));
    if (!c) return c;
    c->frame.origin = origin;
    c->frame.axis_u = axis_u;
    c->frame.axis_v = axis_v;
    c->frame.axis_w = axis_w;
    frame_refresh(c->frame);
    return c;
}

std::unique_ptr<Colour> colour_new_cyl(double d0, double d1, double d2,
                                       std::unique_ptr<Colour> child) {
    std::unique_ptr<Colour> c = node_with_child(ColourKind::col_cyl, std::move(child));
    if (!c) return c;
    c->divisor[0] = d0;
    c->divisor[1] = d1;
    c->divisor[2] = d2;
    return c;
}

std::unique_ptr<Colour> colour_new_sph(double d0, double d1, double d2,
                                       std::unique_ptr<Colour> child) {
    std::unique_ptr<Colour> c = node_with_child(ColourKind::col_sph, std::move(child));
    if (!c) return c;
    c->divisor[0] = d0;
    c->divisor[1] = d1;
    c->divisor[2] = d2;
    return c;
}

std::unique_ptr<Colour> colour_new_mat2d(double m00, double m01, double m10, double m11,
                                         std::unique_ptr<Colour> child) {
    std::unique_ptr<Colour> c = node_with_child(ColourKind::col_mat2d, std::move(child));
    if (!c) return c;
    c->matrix[0] = m00;
    c->matrix[1] = m01;
    c->matrix[2] = m10;
    c->matrix[3] = m11;
    return c;
}

std::unique_ptr<Colour> colour_new_mat3d(const double m[9], std::unique_ptr<Colour> child) {
    std::unique_ptr<Colour> c = node_with_child(ColourKind::col_mat3d, std::move(child));
    if (!c) return c;
    for (int i = 0; i < 9; ++i) c->matrix[i] = m[i];
    return c;
}

// Built top-down along the chain; if any node cannot be had, the part built
// so far goes with the root and the original is untouched.
std::unique_ptr<Colour> colour_copy(const Colour& c) {
    std::unique_ptr<Colour> root = node_copy(c);
    if (!root) return root;
    const Colour* from = &c;
    Colour* to = root.get();
    while (has_child(*from)) {
        from = from->child.get();
        to->child = node_copy(*from);
        if (!to->child) return nullptr;
        to = to->child.get();
    }
    return root;
}

void colour_free(std::unique_ptr<Colour> c) { c.reset(); }

int colour_depth(const Colour& c) {
    int depth = 1;
    for (const Colour* n = &c; has_child(*n); n = n->child.get()) ++depth;
    return depth;
}

void colour_translate(Colour& c, Axis axis, double distance) {
    if (Frame* f = moving_frame(c)) xyz_along(f->origin, axis) += distance;
}

void colour_scale(Colour& c, Axis axis, double factor) {
    Frame* f = moving_frame(c);
    if (f == nullptr) return;
    xyz_along(f->origin, axis) *= factor;
    xyz_along(f->axis_u, axis) *= factor;
    xyz_along(f->axis_v, axis) *= factor;
    xyz_along(f->axis_w, axis) *= factor;
    frame_refresh(*f);
}

void colour_rotate(Colour& c, Axis axis, double angle) {
    Frame* f = moving_frame(c);
    if (f == nullptr) return;
    f->origin = xyz_rot(f->origin, axis, angle);
    f->axis_u = xyz_rot(f->axis_u, axis, angle);
    f->axis_v = xyz_rot(f->axis_v, axis, angle);
    f->axis_w = xyz_rot(f->axis_w, axis, angle);
    frame_refresh(*f);
}
