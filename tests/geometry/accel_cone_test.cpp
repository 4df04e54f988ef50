// Cones and hyperboloids turned every way, cut by slabs or taken away from
// blocks, alone and in fields of arrows: the box of a cut cone must hold
// every span of its list for every ray that may skip operands, and every
// answer of the index must be the plain recursion's, for rays from
// anywhere, through the apex and the rims, along the asymptotic directions
// and a hair off them, grazing the surface and from far away.
#include <gtest/gtest.h>

#include <algorithm>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <vector>

#include "geometry/accel/accel.h"
#include "geometry/accel/leaf_box.h"
#include "geometry/accel/ray.h"
#include "geometry/span.h"
#include "render/trace.h"
#include "support/random_tree.h"
#include "support/scene_builders.h"

namespace {

using random_tree::log_uniform;
using random_tree::pick;
using random_tree::Rng;
using random_tree::uniform;
using random_tree::unit_vector;

// A quadric about the y axis, its apex or waist at the origin: a round or
// elliptic cone, or a hyperboloid of one sheet or of two, whose section at
// y = -size is about size / k across.
Primitive quadric_along_y(Rng& rng, double size) {
    double k = log_uniform(rng, 0.2, 20);
    switch (pick(rng, 5)) {
        case 0:
        case 1: return solid_new_y_cone(k);
        case 2: return solid_new_y_ell_cone(k, k * log_uniform(rng, 0.3, 3));
        default: {
            // x^2 k^2 + z^2 k'^2 - y^2 -+ w^2 <= 0, w a fraction of the size.
            double kz = k * log_uniform(rng, 0.5, 2), w = size * log_uniform(rng, 1e-3, 0.5);
            double j = pick(rng, 2) ? -w * w : w * w;
            return solid_new_quad(k * k, -1, kz * kz, 0, 0, 0, 0, 0, 0, j);
        }
    }
}

std::unique_ptr<Shape> turned(std::unique_ptr<Shape> s, Rng& rng, Xyz at) {
    shape_rotate(*s, Axis::x, uniform(rng, -3.2, 3.2));
    shape_rotate(*s, Axis::y, uniform(rng, -3.2, 3.2));
    if (pick(rng, 2)) shape_rotate(*s, Axis::z, uniform(rng, -3.2, 3.2));
    shape_trans(*s, at);
    return s;
}

// An arrow's head, mostly: the quadric cut across by a slab from its apex
// back (or around its waist), sometimes by a second slab across it or by
// one that only grazes it; turned any way and moved to at.
std::unique_ptr<Shape> cut_quadric(Rng& rng, double size, Xyz at) {
    auto q = leaf(quadric_along_y(rng, size));
    double lo = -size, hi = pick(rng, 3) ? 0.0 : size * uniform(rng, -0.5, 0.5);
    if (pick(rng, 4) == 0) {
        lo = -size * uniform(rng, 0.2, 1);
        hi = size * uniform(rng, 0.2, 1);
    }
    auto cut = combine(ShapeKind::isect, std::move(q), leaf(solid_new_y_in(lo, hi)));
    if (pick(rng, 5) == 0) {
        // A second slab across, tilted a little.
        auto slab = leaf(solid_new_y_in(-size * 0.8, size));
        shape_rotate(*slab, Axis::x, uniform(rng, -0.3, 0.3));
        cut = combine(ShapeKind::isect, std::move(cut), std::move(slab));
    } else if (pick(rng, 6) == 0) {
        // A slab along the axis, which does not bound the quadric by itself.
        cut = combine(ShapeKind::isect, std::move(cut), leaf(solid_new_x_in(-size * 0.3, size * 0.6)));
    }
    cut = turned(std::move(cut), rng, at);
    if (pick(rng, 6) == 0) {
        // A slab of the world's axes, cut after turning.
        Xyz c = at;
        cut = combine(ShapeKind::isect, std::move(cut), leaf(solid_new_z_in(c.z - size * 0.5, c.z + size * 2)));
    }
    return cut;
}

std::unique_ptr<Shape> rod(Rng& rng, double size, Xyz at) {
    auto r = combine(ShapeKind::isect, leaf(solid_new_y_cyl(size * 0.1)), leaf(solid_new_y_in(0, size * 2)));
    return turned(std::move(r), rng, at);
}

std::unique_ptr<Shape> block(Xyz lo, Xyz size) {
    return combine(ShapeKind::isect,
                   combine(ShapeKind::isect, leaf(solid_new_x_in(lo.x, lo.x + size.x)),
                           leaf(solid_new_y_in(lo.y, lo.y + size.y))),
                   leaf(solid_new_z_in(lo.z, lo.z + size.z)));
}

// A whole cone or hyperboloid, not cut, turned and moved.
std::unique_ptr<Shape> bare_quadric(Rng& rng, double size, Xyz at) {
    return turned(leaf(quadric_along_y(rng, size)), rng, at);
}

// A scene of the kinds people build with cones: a field of arrows (rods
// and heads), a block countersunk by cones and hyperboloids one by one and
// through a union, or a few heads of very different sizes; every kind of
// size from a thousandth to hundreds of units.
std::unique_ptr<Shape> cone_scene(Rng& rng, int kind) {
    double size = log_uniform(rng, 1e-3, 300);
    double spread = size * log_uniform(rng, 2, 30);
    Xyz centre{uniform(rng, -1, 1) * spread, uniform(rng, -1, 1) * spread, uniform(rng, -1, 1) * spread};
    auto near = [&] {
        return xyz_add(centre, {uniform(rng, -spread, spread), uniform(rng, -spread, spread), uniform(rng, -spread, spread)});
    };
    switch (kind % 3) {
        case 0: {
            int arrows = 1 + pick(rng, 12);
            auto acc = cut_quadric(rng, size, near());
            for (int i = 1; i < arrows; ++i) {
                acc = combine(ShapeKind::union_, std::move(acc), pick(rng, 2) ? rod(rng, size, near()) : cut_quadric(rng, size, near()));
            }
            if (pick(rng, 3) == 0) acc = combine(ShapeKind::union_, std::move(acc), sphere_at(near(), size * 0.5));
            return acc;
        }
        case 1: {
            Xyz lo = xyz_sub(centre, {spread, spread, size});
            auto acc = block(lo, {2 * spread, 2 * spread, 2 * size});
            if (pick(rng, 3) == 0) {
                shape_rotate(*acc, Axis::x, uniform(rng, -0.5, 0.5));
                shape_rotate(*acc, Axis::y, uniform(rng, -0.5, 0.5));
            }
            int holes = 1 + pick(rng, 10);
            for (int h = 0; h < holes; ++h) {
                std::unique_ptr<Shape> sub;
                if (pick(rng, 4) == 0) {
                    sub = bare_quadric(rng, size, near());
                    for (int i = pick(rng, 5); i > 0; --i)
                        sub = combine(ShapeKind::union_, std::move(sub), bare_quadric(rng, size, near()));
                } else if (pick(rng, 3) == 0) {
                    sub = cut_quadric(rng, size, near());
                } else {
                    sub = bare_quadric(rng, size, near());
                }
                acc = combine(ShapeKind::diff, std::move(acc), std::move(sub));
            }
            return acc;
        }
        default: {
            auto acc = cut_quadric(rng, size, near());
            for (int i = pick(rng, 4); i > 0; --i)
                acc = combine(ShapeKind::union_, std::move(acc), cut_quadric(rng, size * log_uniform(rng, 1e-2, 1e2), near()));
            return acc;
        }
    }
}

void quadric_leaves(const Shape& s, std::vector<accel_detail::Cone>& cones, std::vector<accel_detail::Tube>& tubes) {
    if (shape_kind_is_leaf(s.kind)) {
        accel_detail::Cone c;
        accel_detail::Tube t;
        if (s.kind == ShapeKind::quad && accel_detail::quad_cone(s.solid.quad, c)) cones.push_back(c);
        if (s.kind == ShapeKind::quad && accel_detail::quad_tube(s.solid.quad, t)) tubes.push_back(t);
        return;
    }
    quadric_leaves(*s.left, cones, tubes);
    quadric_leaves(*s.right, cones, tubes);
}

Xyz frame_vector(const accel_detail::Cone& c, const long double y[3]) {
    long double v[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k)
        for (int a = 0; a < 3; ++a) v[a] += y[k] * c.axis[k][a];
    return xyz_normalise({static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2])});
}

// One of the cone's asymptotic directions, where the square term A
// vanishes, moved off it by about off.
Xyz asymptote(const accel_detail::Cone& c, Rng& rng, double off) {
    double phi = uniform(rng, 0, 6.283185307179586);
    const long double y[3] = {std::cos(phi) / std::sqrt(c.l[0]), std::sin(phi) / std::sqrt(c.l[1]),
                              (pick(rng, 2) ? 1 : -1) / std::sqrt(-c.l[2])};
    Xyz d = frame_vector(c, y);
    if (off > 0) d = xyz_normalise(xyz_add(d, xyz_scale(unit_vector(rng), off)));
    return d;
}

Xyz centre_of(const accel_detail::Cone& c) {
    return {static_cast<double>(c.centre[0]), static_cast<double>(c.centre[1]), static_cast<double>(c.centre[2])};
}

// How far off an asymptote a ray runs: exactly along it, a hair off, about
// the band the guard keeps (1e-7 of the square part), and well off.
const double offs[] = {0, 0, 1e-16, 1e-13, 1e-10, 1e-9, 1e-8, 3e-8, 1e-7, 2e-7, 5e-7, 1e-6, 1e-4, 1e-2};

// A ray for the scene: from anywhere towards it; along an asymptote (or a
// hair off) through the apex, beside it or a long way off it; through a
// point the recursion reports on a surface (apexes, rims and the points
// farthest along each axis among them) in any direction or along an
// asymptote; grazing a quadric at a surface point; or from far away.
struct RayMaker {
    Rng& rng;
    Shape& root;
    IsectPool& plain;
    double scale;  // about the scene's size
    Xyz middle;
    std::vector<accel_detail::Cone> cones;
    std::vector<accel_detail::Tube> tubes;
    std::vector<Xyz> points;  // on surfaces, the extremes first

    void gather() {
        quadric_leaves(root, cones, tubes);
        Xyz lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
        Xyz ext[6];
        for (int k = 0; k < 400; ++k) {
            Xyz start = xyz_add(middle, xyz_scale(unit_vector(rng), 3 * scale));
            Xyz target = xyz_add(middle, xyz_scale(unit_vector(rng), scale * uniform(rng, 0, 1)));
            if (!cones.empty() && k % 2 == 0)
                target = xyz_add(centre_of(cones[static_cast<size_t>(pick(rng, static_cast<int>(cones.size())))]),
                                 xyz_scale(unit_vector(rng), scale * log_uniform(rng, 1e-6, 0.3)));
            Xyz dir = xyz_normalise(xyz_sub(target, start));
            intersect_shape(root, start, dir, plain);
            for (int i = 0; i < plain[0].count; ++i) {
                double t = plain[0].isects[i].t;
                if (!(std::fabs(t) < 1e15)) continue;
                Xyz p = xyz_add_scaled(start, dir, t);
                points.push_back(p);
                const double c[3] = {p.x, p.y, p.z};
                double* l = &lo.x;
                double* h = &hi.x;
                for (int a = 0; a < 3; ++a) {
                    if (c[a] < l[a]) { l[a] = c[a]; ext[a] = p; }
                    if (c[a] > h[a]) { h[a] = c[a]; ext[3 + a] = p; }
                }
            }
        }
        if (!points.empty()) points.insert(points.begin(), ext, ext + 6);
    }

    void make(int k, Xyz& start, Xyz& dir) {
        dir = unit_vector(rng);
        start = xyz_add(middle, xyz_scale(unit_vector(rng), scale * log_uniform(rng, 0.5, 20)));
        const bool have_cones = !cones.empty(), have_points = points.size() > 6;
        switch (k % 8) {
            case 0: dir = xyz_normalise(xyz_sub(xyz_add(middle, xyz_scale(unit_vector(rng), scale)), start)); break;
            case 1:
            case 2:
                if (have_cones) {
                    const auto& c = cones[static_cast<size_t>(pick(rng, static_cast<int>(cones.size())))];
                    dir = asymptote(c, rng, offs[pick(rng, std::size(offs))]);
                    const double aside[] = {0, 1e-9, 1e-6, 1e-3, 0.1, 1, 10, 1000};
                    Xyz w = xyz_cross(dir, unit_vector(rng));
                    if (xyz_length(w) > 1e-6) w = xyz_normalise(w);
                    Xyz through = xyz_add(centre_of(c), xyz_scale(w, scale * aside[pick(rng, 8)]));
                    start = xyz_add_scaled(through, dir, -scale * uniform(rng, 0, 30));
                }
                break;
            case 3:
                if (have_points) {
                    // Through a point where the solid reaches farthest along
                    // an axis, almost along the face of its box there and a
                    // hair into the solid: a box a hair too small misses it.
                    int e = pick(rng, 6), axis = e % 3;
                    Xyz inward{0, 0, 0};
                    (axis == 0 ? inward.x : axis == 1 ? inward.y : inward.z) = e < 3 ? 1 : -1;
                    Xyz w = xyz_cross(inward, unit_vector(rng));
                    if (xyz_length(w) > 1e-6) {
                        const double tilt[] = {0, 1e-5, 1e-4, 1e-3, 1e-2};
                        dir = xyz_normalise(xyz_add(xyz_normalise(w), xyz_scale(inward, tilt[pick(rng, 5)])));
                    }
                    start = xyz_add_scaled(points[static_cast<size_t>(e)], dir, -scale * uniform(rng, 0, 4));
                }
                break;
            case 4:
                if (have_points) {
                    Xyz p = points[static_cast<size_t>(pick(rng, static_cast<int>(points.size())))];
                    if (have_cones && pick(rng, 2))
                        dir = asymptote(cones[static_cast<size_t>(pick(rng, static_cast<int>(cones.size())))], rng,
                                        offs[pick(rng, std::size(offs))]);
                    start = xyz_add_scaled(p, dir, -scale * uniform(rng, 0, 4));
                }
                break;
            case 5:
                if (have_points) {
                    // Grazing: through a surface point, in its tangent plane.
                    Xyz p = points[static_cast<size_t>(pick(rng, static_cast<int>(points.size())))];
                    intersect_shape(root, xyz_add_scaled(p, dir, -scale), dir, plain);
                    for (int i = 0; i < plain[0].count; ++i) {
                        const Shape* leaf_hit = plain[0].isects[i].shape;
                        double t = plain[0].isects[i].t;
                        if (leaf_hit->kind != ShapeKind::quad || !(std::fabs(t) < 1e15)) continue;
                        Xyz q = xyz_add_scaled(xyz_add_scaled(p, dir, -scale), dir, t);
                        Xyz tangent = xyz_cross(shape_normal(*leaf_hit, q), unit_vector(rng));
                        if (xyz_length(tangent) > 1e-9) {
                            dir = xyz_normalise(tangent);
                            start = xyz_add_scaled(q, dir, -scale * uniform(rng, 0, 2));
                        }
                        break;
                    }
                }
                break;
            case 6:
                // From far off, some beyond what the index culls for.
                start = xyz_add(middle, xyz_scale(unit_vector(rng), log_uniform(rng, 50, 3e4)));
                dir = xyz_normalise(xyz_sub(xyz_add(middle, xyz_scale(unit_vector(rng), scale)), start));
                break;
            default:
                if (!tubes.empty() && pick(rng, 2)) {
                    // Along a rod's axis, a hair off it, about the lean its
                    // box needs (sqrt(1e-7)) and well off.
                    const auto& t = tubes[static_cast<size_t>(pick(rng, static_cast<int>(tubes.size())))];
                    Xyz axis{static_cast<double>(t.axis[0]), static_cast<double>(t.axis[1]), static_cast<double>(t.axis[2])};
                    const double lean[] = {0, 1e-12, 1e-9, 1e-7, 3e-4, 3.16e-4, 3.2e-4, 3.5e-4, 1e-3, 0.1};
                    dir = xyz_normalise(xyz_add(pick(rng, 2) ? axis : xyz_negate(axis),
                                                xyz_scale(unit_vector(rng), lean[pick(rng, 10)])));
                    Xyz c{static_cast<double>(t.centre[0]), static_cast<double>(t.centre[1]), static_cast<double>(t.centre[2])};
                    Xyz w = xyz_cross(dir, unit_vector(rng));
                    if (xyz_length(w) > 1e-6) w = xyz_normalise(w);
                    const double aside[] = {0, 0.5, 0.99, 1, 1.01, 3};
                    start = xyz_add_scaled(xyz_add(c, xyz_scale(w, static_cast<double>(t.widest) * aside[pick(rng, 6)])),
                                           dir, -scale * uniform(rng, -10, 10));
                } else if (pick(rng, 3) == 0) {
                    dir = xyz_scale(dir, 2.5);  // not of unit length
                }
                break;
        }
    }
};

std::uint64_t bits(double t) { return std::bit_cast<std::uint64_t>(t); }

std::string describe(const IsectList& l) {
    std::ostringstream out;
    out.precision(17);
    for (int i = 0; i < l.count; ++i)
        out << "(" << l.isects[i].t << " " << l.isects[i].entering << " " << l.isects[i].reversed << ") ";
    return out.str();
}

struct Counts {
    long lists = 0, first_hits = 0, any_hits = 0;
};

// Every answer of the index for one ray against the recursion's.
void expect_agreement(Shape& root, const ShapeAccel& accel, IsectPool& plain, IsectPool& fast, Xyz start, Xyz dir,
                      double d, Counts& counts) {
    intersect_shape(root, start, dir, plain);
    accel_intersect(accel, start, dir, fast);
    const IsectList& want = plain[0];
    const IsectList& got = fast[0];
    ASSERT_EQ(want.count, got.count) << "want " << describe(want) << "\ngot  " << describe(got);
    for (int i = 0; i < want.count; ++i) {
        ASSERT_EQ(bits(want.isects[i].t), bits(got.isects[i].t)) << i;
        ASSERT_EQ(want.isects[i].shape, got.isects[i].shape) << i;
        ASSERT_EQ(want.isects[i].entering, got.isects[i].entering) << i;
        ASSERT_EQ(want.isects[i].reversed, got.isects[i].reversed) << i;
    }
    ++counts.lists;
    clip_list(plain[0], hit_epsilon);
    Isect hit{};
    HitAnswer a = accel_first_hit(accel, start, dir, hit_epsilon, fast, hit);
    if (a != HitAnswer::unknown) {
        ++counts.first_hits;
        ASSERT_EQ(a == HitAnswer::hit, !list_is_empty(plain[0])) << describe(plain[0]);
        if (a == HitAnswer::hit) {
            ASSERT_EQ(bits(hit.t), bits(plain[0].isects[0].t));
            ASSERT_EQ(hit.shape, plain[0].isects[0].shape);
            ASSERT_EQ(hit.entering, plain[0].isects[0].entering);
            ASSERT_EQ(hit.reversed, plain[0].isects[0].reversed);
        }
    }
    HitAnswer s = accel_any_hit(accel, start, dir, hit_epsilon, d, fast);
    if (s != HitAnswer::unknown) {
        ++counts.any_hits;
        ASSERT_EQ(s == HitAnswer::hit, shadow_transmission(plain[0], d) == 0.0) << "d " << d << " " << describe(plain[0]);
    }
}

double scene_scale(Shape& root, Xyz& middle) {
    Box b = shape_box(root);
    const double lo[3] = {b.min.x, b.min.y, b.min.z}, hi[3] = {b.max.x, b.max.y, b.max.z};
    double c[3], size = 0;
    for (int a = 0; a < 3; ++a) {
        bool finite = std::fabs(lo[a]) < 1e19 && std::fabs(hi[a]) < 1e19;
        c[a] = finite ? (lo[a] + hi[a]) / 2 : 0;
        if (finite) size = std::max(size, hi[a] - lo[a]);
    }
    middle = {c[0], c[1], c[2]};
    return size > 0 ? size : 10;
}

// The index's lists, nearest hits and shadow tests against the recursion's
// on fields of arrows, countersunk blocks and heads of every size.
TEST(AccelCone, TurnedConesAndHyperboloidsGiveTheRecursionsAnswers) {
    Counts counts;
    for (int seed = 0; seed < 900; ++seed) {
        SCOPED_TRACE(seed);
        Rng rng(static_cast<unsigned>(30000 + seed));
        auto root = cone_scene(rng, seed);
        IsectPool plain = pool_for(*root);
        ShapeAccelPtr accel = accel_build(*root);
        IsectPool fast;
        ASSERT_TRUE(accel_pool_init(*accel, fast));
        Xyz middle;
        double scale = scene_scale(*root, middle);
        RayMaker maker{rng, *root, plain, scale, middle, {}, {}, {}};
        maker.gather();
        for (int k = 0; k < 120; ++k) {
            Xyz start, dir;
            maker.make(k, start, dir);
            double d = scale * log_uniform(rng, 1e-3, 10);
            SCOPED_TRACE(::testing::Message() << "start " << start.x << " " << start.y << " " << start.z << " dir "
                                              << dir.x << " " << dir.y << " " << dir.z);
            ASSERT_NO_FATAL_FAILURE(expect_agreement(*root, *accel, plain, fast, start, dir, d, counts));
        }
    }
    EXPECT_GT(counts.first_hits, counts.lists / 4);
    EXPECT_GT(counts.any_hits, counts.lists / 8);
}

// The box of a cut cone, hyperboloid or turned rod holds every span of its
// list, grown by the ray's margin, for every ray that may skip operands
// (the others fold over every operand and rely on no box): unions of
// several, so that their axes outnumber those a ray tests one by one and
// go into the direction table too.
TEST(AccelCone, CutQuadricsAndRodsBoxesHoldTheirSpans) {
    long checked = 0, boxed = 0, guarded_out = 0;
    for (int seed = 0; seed < 1200; ++seed) {
        SCOPED_TRACE(seed);
        Rng rng(static_cast<unsigned>(40000 + seed));
        double size = log_uniform(rng, 1e-3, 300);
        auto place = [&] {
            return Xyz{uniform(rng, -1, 1) * size * 20, uniform(rng, -1, 1) * size * 20, uniform(rng, -1, 1) * size * 20};
        };
        auto root = cut_quadric(rng, size, place());
        for (int i = seed % 3 == 0 ? 0 : 1 + pick(rng, 8); i > 0; --i)
            root = combine(ShapeKind::union_, std::move(root), pick(rng, 2) ? rod(rng, size, place()) : cut_quadric(rng, size, place()));
        IsectPool plain = pool_for(*root);
        ShapeAccelPtr accel = accel_build(*root);
        IsectPool fast;
        ASSERT_TRUE(accel_pool_init(*accel, fast));
        // Each cut node with the box its parents rely on: its pbox, or the
        // box that holds for the rays that keep off its guard (dir >= 0).
        struct Cut {
            const accel_detail::Node* n;
            const accel_detail::CullBox* box;
            int dir;
        };
        std::vector<Cut> cut;
        for (const accel_detail::Node& n : accel->nodes) {
            if (n.kind != accel_detail::NodeKind::all_of) continue;
            if (accel_detail::box_bounded(n.pbox))
                cut.push_back({&n, &n.pbox, -1});
            else if (n.dir_tube >= 0 && accel_detail::box_bounded(n.part().dir_box))
                cut.push_back({&n, &n.part().dir_box, n.dir_tube});
        }
        boxed += static_cast<long>(cut.size());
        Xyz middle;
        double scale = scene_scale(*root, middle);
        RayMaker maker{rng, *root, plain, scale, middle, {}, {}, {}};
        maker.gather();
        for (int k = 0; k < 200; ++k) {
            Xyz start, dir;
            maker.make(k, start, dir);
            accel_detail::Ray r(*accel, start, dir, fast);
            if (!r.cull) {
                ++guarded_out;
                continue;
            }
            for (const Cut& c : cut) {
                // A ray too near the guard's directions visits the node
                // whatever its box says.
                if (std::find(r.failing, r.failing + r.failing_count, c.dir) != r.failing + r.failing_count) {
                    ++guarded_out;
                    continue;
                }
                const accel_detail::Node* n = c.n;
                const accel_detail::CullBox& box = *c.box;
                intersect_shape(*const_cast<Shape*>(n->shape), start, dir, plain);
                const IsectList& l = plain[0];
                for (int i = 0; i < l.count; ++i) {
                    long double t = l.isects[i].t;
                    ASSERT_TRUE(std::fabs(t) < 1e19L) << "an unbounded span in a bounded box, t " << static_cast<double>(t);
                    const double s[3] = {start.x, start.y, start.z}, dd[3] = {dir.x, dir.y, dir.z};
                    for (int a = 0; a < 3; ++a) {
                        long double p = s[a] + t * dd[a];
                        ASSERT_TRUE(p >= box.lo()[a] - r.margin && p <= box.hi()[a] + r.margin)
                            << "axis " << a << " at " << static_cast<double>(p) << " box " << box.lo()[a] << " "
                            << box.hi()[a] << " margin " << r.margin << " t " << static_cast<double>(t) << " start "
                            << start.x << " " << start.y << " " << start.z << " dir " << dir.x << " " << dir.y << " "
                            << dir.z;
                    }
                    ++checked;
                }
            }
        }
    }
    // Most cut quadrics and rods are boxed, most rays may skip, and they
    // meet them.
    EXPECT_GT(boxed, 3000);
    EXPECT_GT(checked, 80000);
    EXPECT_GT(guarded_out, 0);
}

// The box of an arrow's head is the cone's own, a hair grown: the tests
// above would show little if it were not there, or were far too large.
TEST(AccelCone, AnArrowsHeadGetsATightBox) {
    const double a = 0.7, b = -1.9;
    const Xyz at{3, -2, 5};
    auto head = combine(ShapeKind::isect, leaf(solid_new_y_cone(2)), leaf(solid_new_y_in(-1, 0)));
    shape_rotate(*head, Axis::x, a);
    shape_rotate(*head, Axis::y, b);
    shape_trans(*head, at);
    IsectPool plain = pool_for(*head);
    ShapeAccelPtr accel = accel_build(*head);
    // The box holds for rays that keep off the cone's asymptotic directions.
    const accel_detail::Node& top = accel->nodes[static_cast<size_t>(accel->top)];
    ASSERT_GE(top.dir_tube, 0);
    const accel_detail::CullBox& box = top.part().dir_box;
    // The apex and the base's rim (radius 0.5 at y = -1), turned as the
    // head was.
    auto place = [&](Xyz p) {
        Xyz q{p.x, p.y * std::cos(a) - p.z * std::sin(a), p.y * std::sin(a) + p.z * std::cos(a)};
        Xyz r{std::cos(b) * q.x + std::sin(b) * q.z, q.y, -std::sin(b) * q.x + std::cos(b) * q.z};
        return xyz_add(r, at);
    };
    Xyz lo = place({0, 0, 0}), hi = lo;
    for (int k = 0; k < 20000; ++k) {
        double phi = 6.283185307179586 * k / 20000;
        Xyz p = place({0.5 * std::cos(phi), -1, 0.5 * std::sin(phi)});
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    const double want_lo[3] = {lo.x, lo.y, lo.z}, want_hi[3] = {hi.x, hi.y, hi.z};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_LE(box.lo()[k], want_lo[k]);
        EXPECT_GE(box.hi()[k], want_hi[k]);
        EXPECT_GT(box.lo()[k], want_lo[k] - 5e-3);
        EXPECT_LT(box.hi()[k], want_hi[k] + 5e-3);
    }
}

// The solver's threshold on A changes the answer: a line beside a generator
// of a unit cone, three units off it, runs so nearly along the cone that
// |A| < 1e-10, and the linear solver's side test, a million units on,
// finds the cone's inside there; so the line's whole stretch through the
// cutting slab is reported inside, three units from the cone's box. The
// guard keeps such rays on the exact path.
TEST(AccelCone, ARayBesideAGeneratorIsReportedInsideAndKeepsTheExactPath) {
    auto root = combine(ShapeKind::union_,
                        combine(ShapeKind::isect, leaf(solid_new_z_cone(1)), leaf(solid_new_z_in(0, 1))),
                        sphere_at({10, 0, 0}, 1));
    IsectPool plain = pool_for(*root);
    ShapeAccelPtr accel = accel_build(*root);
    IsectPool fast;
    ASSERT_TRUE(accel_pool_init(*accel, fast));
    const Xyz start{0.500001, 3, 0.5}, dir = xyz_normalise({1, 0, 1 + 1e-12});
    intersect_shape(*root, start, dir, plain);
    ASSERT_EQ(plain[0].count, 2);
    EXPECT_EQ(xyz_add_scaled(start, dir, plain[0].isects[0].t).y, 3);
    // The ray visits the head whatever its box says: it skips nothing, or
    // lists the cone's guard as one it fails.
    int head = -1;
    for (const accel_detail::Node& n : accel->nodes)
        if (n.kind == accel_detail::NodeKind::all_of && n.dir_tube >= 0) head = n.dir_tube;
    ASSERT_GE(head, 0);
    accel_detail::Ray r(*accel, start, dir, fast);
    EXPECT_TRUE(!r.cull || std::find(r.failing, r.failing + r.failing_count, head) != r.failing + r.failing_count);
    Counts counts;
    expect_agreement(*root, *accel, plain, fast, start, dir, 5, counts);
    // A hair further off the generator the ray may skip again.
    const Xyz off = xyz_normalise({1, 0, 1.001});
    const accel_detail::Ray r_off(*accel, start, off, fast);
    EXPECT_TRUE(r_off.cull);
    EXPECT_EQ(r_off.failing_count, 0);
    expect_agreement(*root, *accel, plain, fast, start, off, 5, counts);
}

}  // namespace
