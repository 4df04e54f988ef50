// The random trees of the property and differential tests, each leaf with a
// surface, so that a tree is a scene's shapes: the recursion's property test
// judges them point by point, the index's tests against the recursion.
// One generator makes trees of two styles:
//   - grid (the default): solids on a grid of half steps, so that faces,
//     centres and starts meet exactly, in chains of many operands, with
//     coincident operands and extents that need not hold their shape; on
//     request quadrics of any size off the grid, transparent leaves, and
//     leaves whose crossings are not numbers;
//   - free: every kind of solid anywhere, turned and scaled (mirrored too),
//     in pairs under every combination, each extent holding its shape;
//     bounded free trees keep to spheres, slabs and half-spaces, only moved,
//     so that the overlap flags decide more of the work.
// The same seed and options give the same tree, for one compiler: some
// draws are arguments of one call, whose order C++ leaves open. No test
// framework here, so that the benchmarks and the fuzz programs can use it.
#pragma once

#include <cmath>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "geometry/extent.h"
#include "geometry/shape.h"
#include "support/scene_builders.h"

namespace random_tree {

using Rng = std::mt19937;

inline int pick(Rng& rng, int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
inline double uniform(Rng& rng, double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}
inline double log_uniform(Rng& rng, double lo, double hi) {
    return std::exp(uniform(rng, std::log(lo), std::log(hi)));
}
// Half steps, so that faces, centres and starts meet exactly.
inline double grid(Rng& rng, int half_steps) { return 0.5 * (pick(rng, 2 * half_steps + 1) - half_steps); }
inline Xyz grid_point(Rng& rng, int half_steps) {
    return {grid(rng, half_steps), grid(rng, half_steps), grid(rng, half_steps)};
}
// Anywhere in the cube of half side extent about the origin.
inline Xyz random_vector(Rng& rng, double extent) {
    return {uniform(rng, -extent, extent), uniform(rng, -extent, extent),
            uniform(rng, -extent, extent)};
}

// A third along a world axis, a third between grid points, the rest any way.
inline Xyz random_direction(Rng& rng) {
    if (pick(rng, 3) == 0) {
        const Xyz axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
        return axes[pick(rng, 6)];
    }
    if (pick(rng, 3) == 0) return xyz_normalise({grid(rng, 2), grid(rng, 2), grid(rng, 2) + 0.25});
    std::normal_distribution<double> n(0, 1);
    return xyz_normalise({n(rng), n(rng), n(rng)});
}

// Any way, evenly over the sphere.
inline Xyz unit_vector(Rng& rng) {
    std::normal_distribution<double> n(0, 1);
    for (;;) {
        Xyz v{n(rng), n(rng), n(rng)};
        if (xyz_length(v) > 1e-3) return xyz_normalise(v);
    }
}

// One in five along a world axis, the rest any way: for free trees.
inline Xyz free_direction(Rng& rng) {
    if (pick(rng, 5) == 0) {
        const Xyz axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
        return axes[pick(rng, 6)];
    }
    std::normal_distribution<double> n(0, 1);
    Xyz d{n(rng), n(rng), n(rng)};
    return xyz_normalise(d);
}

inline Finish finish_for(Rng& rng, bool transparent) {
    double kt = transparent && pick(rng, 2) == 0 ? 0.5 : 0.0;
    return Finish{.ka = 0.2, .kd = 0.8, .ks = 0.1, .kt = kt, .phong = 10, .rindex = 1.5};
}

enum class TreeStyle { grid, free };

struct Gen {
    Rng rng;
    bool transparent;       // half the leaves let light through
    bool quadrics = false;  // grid: axis cylinders and ellipsoids of any size, off the grid
    bool wild = false;      // grid: some leaves whose crossings are not numbers
    TreeStyle style = TreeStyle::grid;
    bool bounded = false;  // free: spheres, slabs and half-spaces, only moved
    std::unique_ptr<Shape> leaf(Primitive p) { return ::leaf(p, finish_for(rng, transparent)); }
    std::unique_ptr<Shape> moved(std::unique_ptr<Shape> s) {
        shape_trans(*s, grid_point(rng, 4));
        return s;
    }
    std::unique_ptr<Shape> box(Xyz lo, Xyz size) {
        return combine(ShapeKind::isect,
                       combine(ShapeKind::isect, leaf(solid_new_x_in(lo.x, lo.x + size.x)),
                               leaf(solid_new_y_in(lo.y, lo.y + size.y))),
                       leaf(solid_new_z_in(lo.z, lo.z + size.z)));
    }
    Xyz size() { return {0.5 * (1 + pick(rng, 4)), 0.5 * (1 + pick(rng, 4)), 0.5 * (1 + pick(rng, 4))}; }

    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
    // Mostly sizes a scene has, some too thin, too flat or too large for a
    // culling box, so that both kinds of leaf meet.
    double radius() {
        switch (pick(rng, 8)) {
            case 0: return uniform(0.005, 0.05);
            case 1: return uniform(5, 60);
            case 2: return 0.5 * (1 + pick(rng, 3));
            default: return uniform(0.1, 2.5);
        }
    }
    std::unique_ptr<Shape> quadric() {
        double r1 = radius(), r2 = pick(rng, 3) == 0 ? r1 : radius(), r3 = radius();
        Primitive p;
        switch (pick(rng, 4)) {
            case 0: p = solid_new_x_ell_cyl(r1, r2); break;
            case 1: p = solid_new_y_ell_cyl(r1, r2); break;
            case 2: p = solid_new_z_ell_cyl(r1, r2); break;
            default: p = solid_new_ellipsoid(r1, r2, r3); break;
        }
        auto s = leaf(p);
        if (pick(rng, 3) == 0)
            shape_trans(*s, grid_point(rng, 4));
        else
            shape_trans(*s, {uniform(-4, 4), uniform(-4, 4), uniform(-4, 4)});
        return s;
    }

    // A cylinder or ball of a size a culling box is proven for, on the
    // grid or off it: a row of them along one axis lies apart, or touches.
    std::unique_ptr<Shape> drill() {
        double r = 0.25 * (1 + pick(rng, 4));
        if (pick(rng, 4) == 0) return moved(leaf(solid_new_sphere(r)));
        Primitive p = pick(rng, 3) == 0 ? solid_new_x_ell_cyl(r, r * uniform(0.5, 2))
                                        : solid_new_z_ell_cyl(r, pick(rng, 2) ? r : 2 * r);
        auto s = leaf(p);
        shape_trans(*s, pick(rng, 2) ? grid_point(rng, 4) : Xyz{uniform(-4, 4), uniform(-4, 4), 0});
        return s;
    }

    // Leaves whose crossings come out as not-a-number or infinite for some
    // or all rays: a zero or next-to-zero radius gives infinite
    // coefficients, huge ones overflow their products, and a solid 1e300
    // away overflows its distance.
    std::unique_ptr<Shape> wild_leaf() {
        auto axis_order = [&](double r0, double r1, double r2) {
            switch (pick(rng, 3)) {
                case 0: return solid_new_ellipsoid(r0, r1, r2);
                case 1: return solid_new_ellipsoid(r1, r0, r2);
                default: return solid_new_ellipsoid(r1, r2, r0);
            }
        };
        switch (pick(rng, 11)) {
            case 0: return moved(leaf(solid_new_z_cyl(0)));
            case 1: return moved(leaf(pick(rng, 2) ? solid_new_x_cyl(0) : solid_new_y_cyl(0)));
            case 2: return moved(leaf(axis_order(pick(rng, 2) ? 0.0 : 1e-9, 1, 1)));
            case 3: return leaf(solid_new_quad(1, 1, 1, 0, 0, 0, -2e300, 0, 0, 1e308));
            case 4:
                // A unit ball written with coefficients whose products overflow.
                return moved(leaf(solid_new_quad(1e300, 1e300, 1e300, 0, 0, 0, 0, 0, 0, -1e300)));
            case 5: {
                auto s = leaf(solid_new_sphere(pick(rng, 2) ? 1.0 : 1e300));
                const Xyz far[] = {{1e300, 0, 0}, {0, -1e300, 0}, {0, 0, 1e300}, {1e300, 1e300, 0}};
                shape_trans(*s, far[pick(rng, 4)]);
                return s;
            }
            case 6: return moved(leaf(solid_new_z_cone(pick(rng, 2) ? 1e200 : 0.0)));
            case 7: {
                // A sphere squashed to nothing along one axis: an infinite coefficient.
                auto s = leaf(solid_new_sphere(1));
                const Xyz squash[] = {{1e-200, 1, 1}, {1, 1e-200, 1}, {1, 1, 1e-200}};
                shape_scale(*s, squash[pick(rng, 3)]);
                shape_trans(*s, grid_point(rng, 4));
                return s;
            }
            case 8: return leaf(solid_new_plane(1e308, 1e308, -1e308, grid(rng, 4)));
            case 9: return leaf(solid_new_biplane(1e308, -1e308, 1e308, 1e308, -1e308));
            default: return moved(leaf(axis_order(1e-9, 1e-9, 1)));
        }
    }

    // A leaf of the tree's style: on the grid, a sphere, a box of slabs, a
    // half-space, a plane, an ellipsoid, a capped cone, a solid that holds
    // everything or nothing, a plane of next to no slope or a cylinder.
    std::unique_ptr<Shape> primitive() {
        if (style == TreeStyle::free) return free_leaf();
        if (wild && pick(rng, 4) == 0) return wild_leaf();
        if (quadrics && pick(rng, 2) == 0) return quadric();
        switch (pick(rng, 12)) {
            case 0:
            case 1:
            case 2: return moved(leaf(solid_new_sphere(0.5 * (1 + pick(rng, 3)))));
            case 3:
            case 4: return box(grid_point(rng, 4), size());
            case 5: {
                double v = grid(rng, 4);
                const Primitive sides[] = {solid_new_x_lt(v), solid_new_y_gt(v), solid_new_z_lt(v),
                                           solid_new_x_gt(v)};
                return leaf(sides[pick(rng, 4)]);
            }
            case 6: return leaf(solid_new_plane(1, 1, 0, grid(rng, 4)));
            case 7: return moved(leaf(solid_new_ellipsoid(1, 0.5, 1.5)));
            case 8:
                return moved(combine(ShapeKind::isect, leaf(solid_new_y_cone(1)),
                                     leaf(solid_new_y_in(-1, 1))));
            case 9: return leaf(pick(rng, 2) ? solid_new_x_in(1, 1) : solid_new_plane(0, 0, 0, 1));
            case 10: return leaf(solid_new_plane(1e-12, 0, 0, -0.5e-12));
            default: return moved(leaf(solid_new_z_cyl(0.5)));
        }
    }

    // A chain of n operands under kind, left-leaning, right-leaning or
    // balanced.
    std::unique_ptr<Shape> chain(ShapeKind kind, std::vector<std::unique_ptr<Shape>> ops, int shape) {
        if (ops.size() == 1) return std::move(ops[0]);
        if (shape == 0) {
            auto acc = std::move(ops[0]);
            for (size_t i = 1; i < ops.size(); ++i) acc = combine(kind, std::move(acc), std::move(ops[i]));
            return acc;
        }
        if (shape == 1) {
            auto acc = std::move(ops.back());
            for (size_t i = ops.size() - 1; i-- > 0;) acc = combine(kind, std::move(ops[i]), std::move(acc));
            return acc;
        }
        size_t half = ops.size() / 2;
        std::vector<std::unique_ptr<Shape>> l, r;
        for (size_t i = 0; i < ops.size(); ++i) (i < half ? l : r).push_back(std::move(ops[i]));
        return combine(kind, chain(kind, std::move(l), 2), chain(kind, std::move(r), 2));
    }


    // Free trees: leaves of every solid kind, turned, scaled and mirrored
    // unless bounded, in pairs under every combination. Only translations
    // keep spheres and axis slabs bounded, so that the overlap flags decide
    // more of the work.
    double free_factor() {
        if (pick(rng, 4) == 0) return 1.0;
        double f = uniform(0.5, 2);
        return pick(rng, 4) == 0 ? -f : f;
    }

    void free_move(Shape& s) {
        switch (bounded ? 0 : pick(rng, 6)) {
            case 0: shape_trans(s, random_vector(rng, 1.5)); break;
            case 1: shape_rotate(s, Axis::x, uniform(-3, 3)); break;
            case 2: shape_rotate(s, Axis::y, uniform(-3, 3)); break;
            case 3: shape_rotate(s, Axis::z, uniform(-3, 3)); break;
            case 4: {
                double f = free_factor();
                shape_scale(s, {f, f, f});
                break;
            }
            case 5:
                shape_scale(s, {free_factor(), free_factor(), free_factor()});
                break;
        }
    }

    Primitive free_primitive() {
        const int bounded_kinds[] = {0, 1, 0, 1, 3, 4, 4, 11};
        switch (bounded ? bounded_kinds[pick(rng, 8)] : pick(rng, 12)) {
            case 0:
            case 1: {
                double r = uniform(0.3, 2);
                return solid_new_sphere(pick(rng, 8) == 0 ? -r : r);
            }
            case 2: {
                Xyz n = random_vector(rng, 1);
                return solid_new_plane(n.x, n.y, n.z, uniform(-1, 1));
            }
            case 3: {
                double v = uniform(-2, 2);
                switch (pick(rng, 6)) {
                    case 0: return solid_new_x_lt(v);
                    case 1: return solid_new_x_gt(v);
                    case 2: return solid_new_y_lt(v);
                    case 3: return solid_new_y_gt(v);
                    case 4: return solid_new_z_lt(v);
                    default: return solid_new_z_gt(v);
                }
            }
            case 4: {
                double lo = uniform(-2, 1), hi = lo + uniform(0.2, 2);
                switch (pick(rng, 3)) {
                    case 0: return solid_new_x_in(lo, hi);
                    case 1: return solid_new_y_in(lo, hi);
                    default: return solid_new_z_in(lo, hi);
                }
            }
            case 5: {
                Xyz n = random_vector(rng, 1);
                double d2 = uniform(-1, 1), d1 = d2 + uniform(0.2, 2);
                return solid_new_biplane(n.x, n.y, n.z, d1, d2);
            }
            case 6: {
                double r = uniform(0.3, 1.5);
                switch (pick(rng, 3)) {
                    case 0: return solid_new_x_cyl(r);
                    case 1: return solid_new_y_cyl(r);
                    default: return solid_new_z_ell_cyl(r, uniform(0.3, 1.5));
                }
            }
            case 7: {
                double k = uniform(0.5, 2);
                switch (pick(rng, 3)) {
                    case 0: return solid_new_x_cone(k);
                    case 1: return solid_new_y_ell_cone(k, uniform(0.5, 2));
                    default: return solid_new_z_cone(k);
                }
            }
            case 8:
            case 9:
                return solid_new_ellipsoid(uniform(0.3, 2), uniform(0.3, 2), uniform(0.3, 2));
            case 10: {
                // A hyperboloid of one sheet: crossed four times by many rays.
                double a = uniform(0.5, 2), b = uniform(0.5, 2);
                return solid_new_quad(a, -b, a, 0, 0, 0, 0, 0, 0, uniform(-1, 0.5));
            }
            default:
                // Solids that hold everything or nothing.
                switch (pick(rng, 4)) {
                    case 0: return solid_new_plane(0, 0, 0, -1);
                    case 1: return solid_new_plane(0, 0, 0, 1);
                    case 2: return solid_new_x_in(1, 1);
                    default: return solid_new_biplane(1, -1, 0.5, -1, 0);
                }
        }
    }

    std::unique_ptr<Shape> free_leaf() {
        auto s = leaf(free_primitive());
        int moves = pick(rng, 3);
        for (int n = 0; n < moves; ++n) free_move(*s);
        return s;
    }

    std::unique_ptr<Shape> free_combination(int depth) {
        const ShapeKind kinds[] = {ShapeKind::union_, ShapeKind::isect, ShapeKind::diff,
                                   ShapeKind::sdiff, ShapeKind::extent};
        ShapeKind kind = kinds[pick(rng, 5)];
        std::unique_ptr<Shape> s;
        if (kind == ShapeKind::extent) {
            // The bound must hold the shape: cut the shape to a ball and bound
            // it by a slightly larger one about the same centre.
            Xyz centre = random_vector(rng, 1);
            double r = uniform(0.5, 2.5);
            auto cut = combine(ShapeKind::isect, tree(depth - 1), sphere_at(centre, r));
            s = combine(ShapeKind::extent, std::move(cut), sphere_at(centre, r + 0.5));
        } else {
            s = combine(kind, tree(depth - 1), tree(depth - 1));
        }
        if (pick(rng, 3) == 0) free_move(*s);
        return s;
    }

    // A leaf at depth 0, and a leaf one time in four above it.
    std::unique_ptr<Shape> tree(int depth) {
        if (depth == 0 || pick(rng, 4) == 0) return primitive();
        if (style == TreeStyle::free) return free_combination(depth);
        int n = 2 + pick(rng, 6);
        std::vector<std::unique_ptr<Shape>> ops;
        switch (pick(rng, 8)) {
            case 0:
            case 1:
            case 2:
                for (int i = 0; i < n; ++i) ops.push_back(tree(depth - 1));
                return chain(ShapeKind::union_, std::move(ops), pick(rng, 3));
            case 3:
                for (int i = 0; i < n; ++i) ops.push_back(tree(depth - 1));
                return chain(pick(rng, 2) ? ShapeKind::sdiff : ShapeKind::isect, std::move(ops),
                             pick(rng, 3));
            case 4: {
                auto acc = tree(depth - 1);
                for (int i = 1; i < n; ++i) acc = combine(ShapeKind::diff, std::move(acc), tree(depth - 1));
                return acc;
            }
            case 5: {
                // A bound that may or may not hold its shape.
                auto bound = pick(rng, 3) ? box(grid_point(rng, 4), size())
                                          : moved(leaf(solid_new_sphere(1.5)));
                return combine(ShapeKind::extent, tree(depth - 1), std::move(bound));
            }
            case 6: {
                // Coincident operands.
                auto t = tree(depth - 1);
                auto copy = shape_copy(*t);
                return combine(pick(rng, 2) ? ShapeKind::union_ : ShapeKind::sdiff, std::move(t),
                               std::move(copy));
            }
            default: {
                auto shape = tree(depth - 1);
                Box b = shape_box(*shape);
                auto bound = box(b.min, {b.max.x - b.min.x, b.max.y - b.min.y, b.max.z - b.min.z});
                return combine(ShapeKind::extent, std::move(shape), std::move(bound));
            }
        }
    }
};

}  // namespace random_tree
