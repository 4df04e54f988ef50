// The four primitive solids: half-space (plane), slab between two parallel
// planes (biplane), sphere and general quadric. Each is a small record of
// doubles held by value inside its leaf Shape, whose kind says which member
// of the Solid union is live. Transformations act about the world origin.
#pragma once

#include "geometry/axis.h"
#include "geometry/xyz.h"

// Which member of the Solid union is live.
enum class SolidKind : int { plane = 0, biplane, sphere, quad };

// The kind of a node of a shape tree (shape.h), kept here so that a new
// solid is added to both enums at once. A leaf's kind is its solid's kind,
// value for value, so that leaf code hands it on as the solid's; a kind
// from union_ on is a combination.
enum class ShapeKind : int {
    plane = 0,
    biplane,
    sphere,
    quad,
    union_,  // "union" is a C++ keyword
    isect,
    diff,
    sdiff,
    extent,
};
static_assert(static_cast<int>(ShapeKind::plane) == static_cast<int>(SolidKind::plane));
static_assert(static_cast<int>(ShapeKind::biplane) == static_cast<int>(SolidKind::biplane));
static_assert(static_cast<int>(ShapeKind::sphere) == static_cast<int>(SolidKind::sphere));
static_assert(static_cast<int>(ShapeKind::quad) == static_cast<int>(SolidKind::quad));
static_assert(static_cast<int>(ShapeKind::union_) == static_cast<int>(SolidKind::quad) + 1,
              "every solid kind is a leaf kind and no combination is");

// What a combination node does: the tree's kinds from union_ on, value for
// value, so that code about combinations never has to name a solid. Every
// one but extent is a rule of combine_rows (isect.h), which says what it
// does with its operands' lists.
enum class Combination : int {
    union_ = static_cast<int>(ShapeKind::union_),
    isect,
    diff,
    sdiff,
    extent,
};
static_assert(static_cast<int>(Combination::isect) == static_cast<int>(ShapeKind::isect));
static_assert(static_cast<int>(Combination::diff) == static_cast<int>(ShapeKind::diff));
static_assert(static_cast<int>(Combination::sdiff) == static_cast<int>(ShapeKind::sdiff));
static_assert(static_cast<int>(Combination::extent) == static_cast<int>(ShapeKind::extent));

inline bool shape_kind_is_leaf(ShapeKind k) {
    return static_cast<int>(k) < static_cast<int>(ShapeKind::union_);
}
inline ShapeKind shape_kind_of(SolidKind k) { return static_cast<ShapeKind>(static_cast<int>(k)); }

// Inside where a x + b y + c z + d <= 0.
struct Plane {
    double a, b, c, d;
};
// Inside where w = a x + b y + c z satisfies w + d1 > 0 and w + d2 <= 0.
struct Biplane {
    double a, b, c, d1, d2;
};
// The radius keeps the sign it was given; the solid is the same either way.
struct Sphere {
    Xyz centre;
    double radius;
};
// Inside where a x² + b y² + c z² + d xy + e yz + f xz + g x + h y + i z + j <= 0.
struct Quadric {
    double a, b, c, d, e, f, g, h, i, j;
};

union Solid {
    Plane plane;
    Biplane biplane;
    Sphere sphere;
    Quadric quad;
};

// A solid with its kind: what a primitive keyword makes.
struct Primitive {
    SolidKind kind;
    Solid solid;
};

// One constructor per primitive keyword, arguments in the order written.
Primitive solid_new_plane(double a, double b, double c, double d);
Primitive solid_new_x_lt(double v);
Primitive solid_new_x_gt(double v);
Primitive solid_new_y_lt(double v);
Primitive solid_new_y_gt(double v);
Primitive solid_new_z_lt(double v);
Primitive solid_new_z_gt(double v);
Primitive solid_new_biplane(double a, double b, double c, double d1, double d2);
Primitive solid_new_x_in(double lo, double hi);
Primitive solid_new_y_in(double lo, double hi);
Primitive solid_new_z_in(double lo, double hi);
Primitive solid_new_sphere(double r);
Primitive solid_new_quad(double a, double b, double c, double d, double e, double f,
                         double g, double h, double i, double j);
Primitive solid_new_ellipsoid(double rx, double ry, double rz);
Primitive solid_new_x_ell_cyl(double ry, double rz);
Primitive solid_new_y_ell_cyl(double rx, double rz);
Primitive solid_new_z_ell_cyl(double rx, double ry);
Primitive solid_new_x_cyl(double r);
Primitive solid_new_y_cyl(double r);
Primitive solid_new_z_cyl(double r);
Primitive solid_new_x_ell_cone(double ky, double kz);
Primitive solid_new_y_ell_cone(double kx, double kz);
Primitive solid_new_z_ell_cone(double kx, double ky);
Primitive solid_new_x_cone(double k);
Primitive solid_new_y_cone(double k);
Primitive solid_new_z_cone(double k);

void translate_solid(SolidKind kind, Solid& s, Axis axis, double t);
// Not for spheres: a sphere is scaled along one axis by turning it into a
// quadric first. s is never 0.
void scale_solid(SolidKind kind, Solid& s, Axis axis, double factor);
void scale_sphere_uniform(Sphere& s, double factor);
Quadric sphere_to_quadric(const Sphere& s);
void rotate_solid(SolidKind kind, Solid& s, Axis axis, double angle);

// The defining function F(p), inside where <= 0. A slab has none; for it
// this is merely some value that is <= 0 exactly inside it.
double solid_value(SolidKind kind, const Solid& s, Xyz p);
// Outward normal at a point of the surface, not normalised.
Xyz solid_normal(SolidKind kind, const Solid& s, Xyz p);
