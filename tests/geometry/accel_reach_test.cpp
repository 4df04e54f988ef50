// The index against the plain recursion where its proofs are thinnest:
// leaves whose crossings are not numbers, a thread's memory of the last
// blocker replayed in every order, cylinders, cones and hyperboloids turned
// any way with rays along and a hair off their axes, and whole scenes
// multiplied by 10^k, moved far from the origin and seen from far away.
// Every list must be the recursion's entry for entry (t to the bit), the
// nearest hit entry 0 of the clipped list, and the shadow test for every
// light number the transmission's answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <sstream>
#include <vector>

#include "colour/bitmap.h"
#include "geometry/accel_check.h"
#include "render/camera.h"
#include "render/captured_output.h"
#include "render/pixel_bytes.h"
#include "render/render.h"

namespace {

using namespace accel_check;

struct TestRay {
    Xyz start, dir;
    double d;  // how far the shadow test's light is
};

// The light numbers a render hands the shadow test: every remembered one,
// and one that goes without.
int light_number(int k) { return k % (accel_remembered_lights + 1) - 1; }

// How many failures the running test has had so far.
int failures() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

// Every ray through the tree, in the order given with the light numbers
// taken in turn, then replayed reversed with one light, then shuffled with
// a few lights: whatever the per-light memory and the nearest hit's memory
// hold from the rays before, every answer must be the recursion's.
void check_rays(Shape& root, const std::vector<TestRay>& rays, Rng& rng, Counts& counts, int replays = 2,
                const Xyz* eye = nullptr) {
    IsectPool plain = pool_for(root);
    ShapeAccelPtr accel = accel_build(root, eye);
    IsectPool fast;
    ASSERT_TRUE(accel_pool_init(*accel, fast));
    const int failed_before = failures();
    std::vector<size_t> order(rays.size());
    std::iota(order.begin(), order.end(), size_t{0});
    for (int pass = 0; pass <= replays; ++pass) {
        if (pass == 1) std::reverse(order.begin(), order.end());
        if (pass > 1) std::shuffle(order.begin(), order.end(), rng);
        const int lights[2] = {pick(rng, accel_remembered_lights), pick(rng, accel_remembered_lights)};
        for (size_t k = 0; k < order.size(); ++k) {
            const TestRay& ray = rays[order[k]];
            int light = pass == 0   ? light_number(static_cast<int>(k))
                        : pass == 1 ? lights[0]
                                    : (pick(rng, 8) ? lights[pick(rng, 2)] : light_number(pick(rng, 17)));
            SCOPED_TRACE(::testing::Message() << "pass " << pass << " ray " << order[k] << " start "
                                              << ray.start.x << " " << ray.start.y << " " << ray.start.z
                                              << " dir " << ray.dir.x << " " << ray.dir.y << " "
                                              << ray.dir.z);
            check_ray(root, *accel, plain, fast, ray.start, ray.dir, ray.d, counts, light);
            if (failures() > failed_before) {
                ADD_FAILURE() << "tree " << describe_shape(root);
                return;
            }
        }
    }
}

// A unit vector at right angles to a, random about it.
Xyz across_of(Rng& rng, Xyz a) {
    std::normal_distribution<double> n(0, 1);
    for (;;) {
        Xyz v = {n(rng), n(rng), n(rng)};
        Xyz c = xyz_sub(v, xyz_scale(a, xyz_dot(v, a)));
        if (xyz_length(c) > 1e-3) return xyz_normalise(c);
    }
}

// a turned towards b (at right angles to it) by angle.
Xyz tilted(Xyz a, Xyz b, double angle) {
    return xyz_normalise(xyz_add(xyz_scale(a, std::cos(angle)), xyz_scale(b, std::sin(angle))));
}

// One of the six directions along the world axes.
Xyz signed_axis(Rng& rng) {
    const Xyz axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
    return axes[pick(rng, 6)];
}

// Along a world axis, or a hair (1e-9 to 1e-4) off it, where an axis
// cylinder's quadratic has next to no square term.
Xyz off_an_axis(Rng& rng) {
    Xyz axis = signed_axis(rng);
    return pick(rng, 4) ? tilted(axis, across_of(rng, axis), log_uniform(rng, 1e-9, 1e-4)) : axis;
}

void sphere_leaves(Shape& s, std::vector<const Sphere*>& out) {
    if (s.kind == ShapeKind::sphere) out.push_back(&s.solid.sphere);
    if (shape_kind_is_leaf(s.kind)) return;
    sphere_leaves(*s.left, out);
    sphere_leaves(*s.right, out);
}

// A ray through the point where a sphere of the tree reaches farthest
// along an axis, where it touches its box, or grazing it there.
bool sphere_extreme_ray(Shape& root, Rng& rng, Xyz& start, Xyz& dir) {
    std::vector<const Sphere*> spheres;
    sphere_leaves(root, spheres);
    if (spheres.empty()) return false;
    const Sphere& sp = *spheres[static_cast<size_t>(pick(rng, static_cast<int>(spheres.size())))];
    Xyz e = signed_axis(rng);
    // At it, or a little inside, so that a line along the tangent plane
    // there meets the sphere only near its box's face.
    double inset = pick(rng, 2) ? 0.0 : log_uniform(rng, 1e-7, 1e-2);
    Xyz p = xyz_add_scaled(sp.centre, e, std::fabs(sp.radius) * (1 - inset));
    dir = pick(rng, 3) ? across_of(rng, e) : random_direction(rng);
    start = xyz_add_scaled(p, dir, -0.5 * (1 + pick(rng, 8)));
    return true;
}

// Rays as the other tests cast them: from the grid, from the tree's own
// crossings, grazing its quadrics and through the points where its
// ellipsoids and spheres touch their boxes, along the axes, a hair off
// them and not.
std::vector<TestRay> grid_rays(Shape& root, Rng& rng, int count) {
    IsectPool plain = pool_for(root);
    std::vector<TestRay> rays;
    for (int k = 0; k < count; ++k) {
        Xyz start = grid_point(rng, 6);
        Xyz dir = k % 5 == 2 ? off_an_axis(rng) : random_direction(rng);
        if (k % 3 == 1) start_on_surface(root, plain, rng, start, dir);
        if (k % 7 == 3) tangent_ray(root, rng, start, dir);
        if (k % 7 == 5 && !(pick(rng, 2) && extreme_ray(root, rng, start, dir)))
            sphere_extreme_ray(root, rng, start, dir);
        rays.push_back({start, dir, 0.5 * (1 + pick(rng, 12))});
    }
    return rays;
}

std::unique_ptr<Shape> moved_sphere(Gen& gen) {
    return sphere_at(grid_point(gen.rng, 4), 0.5 * (1 + pick(gen.rng, 3)));
}

// Where a leaf whose crossings are not numbers sits: beside others in a
// union, inside a slab box or a box of slabs in any direction, taken from
// a block or taking one away, as an extent's shape or its bound.
std::unique_ptr<Shape> wild_site(Gen& gen, int depth) {
    auto other = [&] { return depth > 0 ? gen.tree(depth) : gen.primitive(); };
    auto wild = [&] { return pick(gen.rng, 3) ? gen.wild_leaf() : gen.tree(depth); };
    switch (pick(gen.rng, 7)) {
        case 0: {
            std::vector<std::unique_ptr<Shape>> ops;
            int n = 2 + pick(gen.rng, 5);
            int at = pick(gen.rng, n);
            for (int i = 0; i < n; ++i)
                ops.push_back(i == at ? wild() : pick(gen.rng, 2) ? moved_sphere(gen) : other());
            return gen.chain(ShapeKind::union_, std::move(ops), pick(gen.rng, 3));
        }
        case 1: {
            // The slabs written first, as a box around it, or after it.
            auto box = gen.box(grid_point(gen.rng, 3), {3, 3, 5.5});
            auto w = wild();
            return pick(gen.rng, 2) ? combine(ShapeKind::isect, std::move(box), std::move(w))
                                    : combine(ShapeKind::isect, std::move(w), std::move(box));
        }
        case 2: {
            auto slab = gen.leaf(solid_new_biplane(0.1, 1, 0, grid(gen.rng, 2) - 2, -2.5));
            return combine(ShapeKind::isect, combine(ShapeKind::isect, std::move(slab), wild()), other());
        }
        case 3: {
            auto block = gen.box(grid_point(gen.rng, 3), gen.size());
            if (pick(gen.rng, 2)) return combine(ShapeKind::diff, std::move(block), wild());
            return combine(ShapeKind::diff, combine(ShapeKind::diff, wild(), std::move(block)), other());
        }
        case 4: return combine(ShapeKind::extent, wild(), gen.box(grid_point(gen.rng, 3), gen.size()));
        case 5: return combine(ShapeKind::extent, other(), wild());
        default:
            return combine(pick(gen.rng, 2) ? ShapeKind::sdiff : ShapeKind::isect, wild(), other());
    }
}

// Leaves with not-a-number and infinite crossings (zero radii, overflowing
// coefficients, solids 1e300 away) in unions, intersections with slab
// boxes around them, differences and extents, in random trees too.
TEST(AccelReach, LeavesWhoseCrossingsAreNotNumbers) {
    Counts counts;
    for (int seed = 0; seed < 500; ++seed) {
        SCOPED_TRACE(seed);
        // Opaque three times in four, so that the shadow test answers.
        Gen gen{Rng(static_cast<unsigned>(30000 + seed)), seed % 4 == 3, seed % 3 == 2, true};
        std::unique_ptr<Shape> root;
        if (seed % 2 == 0) {
            root = gen.tree(1 + seed % 3);
        } else {
            std::vector<std::unique_ptr<Shape>> parts;
            for (int n = 1 + pick(gen.rng, 3); n > 0; --n) parts.push_back(wild_site(gen, pick(gen.rng, 2)));
            root = gen.chain(ShapeKind::union_, std::move(parts), pick(gen.rng, 3));
            if (pick(gen.rng, 4) == 0) root = combine(ShapeKind::isect, std::move(root), sphere_at({0, 0, 0}, 3));
        }
        auto rays = grid_rays(*root, gen.rng, 40);
        ASSERT_NO_FATAL_FAILURE(check_rays(*root, rays, gen.rng, counts, 1));
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(counts.first_hits, counts.lists / 8);
    EXPECT_GT(counts.any_hits, counts.lists / 8);
}

// Unions of opaque spheres and small trees with leaves whose crossings are
// not numbers among them: what a light remembers blocking it (or the
// nearest hit remembers winning) is tried first, so rays that see
// different blockers, replayed in many orders, must each still get the
// recursion's answer.
TEST(AccelReach, RememberedBlockersNeverChangeAnAnswer) {
    Counts counts;
    for (int seed = 0; seed < 120; ++seed) {
        SCOPED_TRACE(seed);
        Gen gen{Rng(static_cast<unsigned>(31000 + seed)), false};
        std::vector<std::unique_ptr<Shape>> ops;
        int n = 3 + pick(gen.rng, 12);
        for (int i = 0; i < n; ++i) {
            switch (pick(gen.rng, 6)) {
                case 0: ops.push_back(gen.wild_leaf()); break;
                case 1: ops.push_back(gen.tree(1)); break;
                default: ops.push_back(moved_sphere(gen)); break;
            }
        }
        // As in the scene where a remembered blocker once changed the
        // picture: a ball above, an overflowing quadric, a ball below.
        if (seed % 4 == 0) {
            ops.insert(ops.begin(), sphere_at({0, 2.2, 0}, 0.8));
            ops.insert(ops.begin() + 1, leaf(solid_new_quad(1, 1, 1, 0, 0, 0, -2e300, 0, 0, 1e308)));
        }
        auto root = gen.chain(ShapeKind::union_, std::move(ops), pick(gen.rng, 3));
        // Shadow rays from points of the tree towards a few lights, and
        // rays through it from the grid, mixed.
        IsectPool plain = pool_for(*root);
        std::vector<TestRay> rays = grid_rays(*root, gen.rng, 30);
        const Xyz lights[3] = {{0, 10, 0}, grid_point(gen.rng, 12), {-8, 3, -6}};
        for (int k = 0; k < 60; ++k) {
            Xyz eye = {grid(gen.rng, 8), grid(gen.rng, 8), -10};
            Xyz dir = xyz_normalise(xyz_sub(grid_point(gen.rng, 4), eye));
            intersect_shape(*root, eye, dir, plain);
            clip_list(plain[0], hit_epsilon);
            if (list_is_empty(plain[0]) || !(std::fabs(plain[0].isects[0].t) < 1e3)) continue;
            Xyz p = xyz_add_scaled(eye, dir, plain[0].isects[0].t);
            Xyz lv = xyz_sub(lights[pick(gen.rng, 3)], p);
            double dist = xyz_length(lv);
            if (dist > 0) rays.push_back({p, xyz_div(lv, dist), dist});
        }
        ASSERT_NO_FATAL_FAILURE(check_rays(*root, rays, gen.rng, counts, 4));
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(counts.any_hits, counts.lists / 4);
}

// The index remembers what it worked out from a few recent starts (the
// eye, the points that shadow and mirror rays leave from). Rays from one
// eye mixed with rays from more points than it keeps, some a single step
// of the last bit apart, some at a zero of either sign, in every order:
// each answer is the recursion's, whatever the ray before started from.
TEST(AccelReach, RememberedStartsAreTakenOnlyForTheirOwnStart) {
    Counts counts;
    for (int seed = 0; seed < 60; ++seed) {
        SCOPED_TRACE(seed);
        Gen gen{Rng(static_cast<unsigned>(47000 + seed)), false};
        std::vector<std::unique_ptr<Shape>> ops;
        int n = 3 + pick(gen.rng, 10);
        for (int i = 0; i < n; ++i) ops.push_back(pick(gen.rng, 3) ? moved_sphere(gen) : gen.tree(1));
        auto root = gen.chain(ShapeKind::union_, std::move(ops), pick(gen.rng, 3));
        const Xyz eye = {grid(gen.rng, 8), grid(gen.rng, 8), -10};
        std::vector<Xyz> starts;
        for (int k = 0; k < 6; ++k) starts.push_back(grid_point(gen.rng, 6));
        const Xyz base = starts[0];
        starts.push_back({std::nextafter(base.x, 1e9), base.y, base.z});
        starts.push_back({base.x, base.y, std::nextafter(base.z, -1e9)});
        starts.push_back({0.0, base.y, base.z});
        starts.push_back({-0.0, base.y, base.z});
        std::vector<TestRay> rays;
        for (int k = 0; k < 80; ++k) {
            const Xyz start = k % 2 == 0 ? eye : starts[static_cast<size_t>(pick(gen.rng, static_cast<int>(starts.size())))];
            const Xyz dir = k % 2 == 0 ? xyz_normalise(xyz_sub(grid_point(gen.rng, 4), eye)) : random_direction(gen.rng);
            rays.push_back({start, dir, 0.5 * (1 + pick(gen.rng, 12))});
        }
        ASSERT_NO_FATAL_FAILURE(check_rays(*root, rays, gen.rng, counts, 4));
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(counts.first_hits, counts.lists / 2);
}

// A piece of a scene with an axis: a cylinder, cone or hyperboloid cut by
// slabs, placed by turns and a move. Its radius s along the axis from the
// centre is sqrt(r2 + slope2 s^2): a cylinder's slope is 0, a cone's r2 is
// 0 (its apex at the centre), a hyperboloid of two sheets has r2 < 0.
struct Piece {
    std::unique_ptr<Shape> shape;
    Xyz centre{0, 0, 0}, axis{0, 0, 1};
    double r2 = 1, slope2 = 0;
    double lo = -1, hi = 1;  // the cut, along the axis
    double radius(double s) const { return std::sqrt(std::max(0.0, r2 + slope2 * s * s)); }
};

// Turns the piece about the three axes by random angles (some of them a
// hair or a right angle) and moves it; probes turned with it find where
// its axis went, in the library's own arithmetic.
void place(Piece& piece, Gen& gen, Xyz at) {
    auto origin = leaf(solid_new_sphere(1));
    auto tip = sphere_at({0, 0, 1}, 1);
    const Axis axes[] = {Axis::x, Axis::y, Axis::z};
    for (int k = 0; k < 3; ++k) {
        const double angles[] = {gen.uniform(-3.2, 3.2), gen.uniform(-3.2, 3.2), 1e-9 * (1 + pick(gen.rng, 3)),
                                 0.5 * M_PI, 0.25 * M_PI};
        double angle = angles[pick(gen.rng, 5)];
        Axis a = axes[pick(gen.rng, 3)];
        shape_rotate(*piece.shape, a, angle);
        shape_rotate(*origin, a, angle);
        shape_rotate(*tip, a, angle);
    }
    shape_trans(*piece.shape, at);
    piece.axis = xyz_normalise(xyz_sub(tip->solid.sphere.centre, origin->solid.sphere.centre));
    piece.centre = xyz_add(origin->solid.sphere.centre, at);
}

// Cuts the piece along its own z, by one slab or by a box of slabs.
void cut(Gen& gen, Piece& p, std::unique_ptr<Shape> s, double lo, double hi) {
    p.lo = lo;
    p.hi = hi;
    double wide = std::max(p.radius(lo), p.radius(hi)) * 1.25 + 0.1;
    if (pick(gen.rng, 3))
        p.shape = combine(ShapeKind::isect, std::move(s), gen.leaf(solid_new_z_in(lo, hi)));
    else
        p.shape = combine(ShapeKind::isect, std::move(s), gen.box({-wide, -wide, lo}, {2 * wide, 2 * wide, hi - lo}));
}

Piece rod(Gen& gen) {
    Piece p;
    double r = 0.1 * (1 + pick(gen.rng, 10)), half = 0.25 * (1 + pick(gen.rng, 8));
    p.r2 = r * r;
    double other = pick(gen.rng, 3) ? r : r * gen.uniform(0.5, 2);
    cut(gen, p, gen.leaf(solid_new_z_ell_cyl(r, other)), -half, half);
    return p;
}

// Cones and hyperboloids: a frustum, a double cone through its apex, an
// elliptic cone, a hyperboloid of one sheet or two, a hyperbolic cylinder.
Piece indefinite(Gen& gen) {
    Piece p;
    double k = gen.uniform(0.5, 3);
    double half = 0.5 * (1 + pick(gen.rng, 4));
    double r = gen.uniform(0.2, 1);
    switch (pick(gen.rng, 6)) {
        case 0: {
            // k^2 (x^2 + y^2) <= z^2: the radius is |z| / k.
            p.r2 = 0;
            p.slope2 = 1 / (k * k);
            double lo = gen.uniform(0.1, 1);
            cut(gen, p, gen.leaf(solid_new_z_cone(k)), lo, lo + half);
            break;
        }
        case 1:
            p.r2 = 0;
            p.slope2 = 1 / (k * k);
            cut(gen, p, gen.leaf(solid_new_z_cone(k)), -half, half);
            break;
        case 2:
            p.r2 = 0;
            p.slope2 = 1 / (k * k);
            cut(gen, p, gen.leaf(solid_new_z_ell_cone(k, k * gen.uniform(0.5, 2))), -half, half);
            break;
        case 3:
            p.r2 = r * r;
            p.slope2 = k * k;
            cut(gen, p, gen.leaf(solid_new_quad(1, 1, -k * k, 0, 0, 0, 0, 0, 0, -r * r)), -half, half);
            break;
        case 4: {
            p.r2 = -r * r;
            p.slope2 = k * k;
            double lo = r / k + gen.uniform(0, 0.5);
            cut(gen, p, gen.leaf(solid_new_quad(1, 1, -k * k, 0, 0, 0, 0, 0, 0, r * r)), lo, lo + half);
            break;
        }
        default:
            // x^2 - k^2 y^2 <= r^2, along z.
            p.r2 = r * r;
            cut(gen, p, gen.leaf(solid_new_quad(1, -k * k, 0, 0, 0, 0, 0, 0, 0, -r * r)), -half, half);
            break;
    }
    return p;
}

// A ray along the piece's axis, or along a cone's surface line (where the
// quadric has no square term either), or a hair (1e-9 to 1e-4) off them:
// from on the axis, from inside, from the surface, from just outside, at
// and beyond the cut and from far along the axis.
TestRay axis_ray(const Piece& p, Rng& rng) {
    Xyz side = across_of(rng, p.axis);
    double sign = pick(rng, 2) ? 1.0 : -1.0;
    Xyz dir = xyz_scale(p.axis, sign);
    if (p.slope2 > 0 && pick(rng, 3) == 0) dir = tilted(dir, side, std::atan(std::sqrt(p.slope2)));
    if (pick(rng, 2)) dir = tilted(dir, across_of(rng, dir), pick(rng, 4) ? log_uniform(rng, 1e-9, 1e-4) : 1e-9);
    const double length = p.hi - p.lo;
    const double along[] = {0.0, p.lo, p.hi, std::uniform_real_distribution<double>(p.lo - length, p.hi + length)(rng),
                            -sign * (std::max(std::fabs(p.lo), std::fabs(p.hi)) + 50), -sign * 3e3};
    double s = along[pick(rng, 6)];
    double r = p.radius(s);
    const double out[] = {0.0, 0.5 * r, r * (1 - 1e-12), r, r * (1 + 1e-9), 1.5 * r + 0.1};
    Xyz start = xyz_add_scaled(xyz_add_scaled(p.centre, p.axis, s), side, out[pick(rng, 6)]);
    return {start, dir, 0.5 * (1 + pick(rng, 16))};
}

// A ray through the point of an end's rim that reaches farthest along a
// world axis, where the piece touches its box, or a little inside it: from
// anywhere, or along the rim's tangent there, grazing it.
TestRay rim_ray(const Piece& p, Rng& rng) {
    Xyz e = signed_axis(rng);
    double s = pick(rng, 2) ? p.lo : p.hi;
    Xyz across = xyz_sub(e, xyz_scale(p.axis, xyz_dot(e, p.axis)));
    Xyz at = xyz_add_scaled(p.centre, p.axis, s);
    Xyz dir = random_direction(rng);
    if (xyz_length(across) > 1e-9) {
        across = xyz_normalise(across);
        double inset = pick(rng, 2) ? 0.0 : log_uniform(rng, 1e-7, 1e-2);
        at = xyz_add_scaled(at, across, p.radius(s) * (1 - inset));
        if (pick(rng, 3) == 0) dir = xyz_normalise(xyz_cross(p.axis, across));
    }
    return {xyz_add_scaled(at, dir, -0.5 * (1 + pick(rng, 8))), dir, 0.5 * (1 + pick(rng, 16))};
}

std::unique_ptr<Shape> block_drilled(Gen& gen, std::vector<Piece>& holes) {
    auto acc = gen.box({-3, -3, -1}, {6, 6, 2});
    for (Piece& h : holes) acc = combine(ShapeKind::diff, std::move(acc), std::move(h.shape));
    return acc;
}

// Cylinders turned any way and cut by slabs, in unions and taken from
// blocks, and cones and hyperboloids cut by slabs, in many directions:
// rays exactly along each piece's axis and 1e-9 to 1e-4 off it, from its
// axis, its surface and far along it, and through and along its rims,
// must get the recursion's answers.
TEST(AccelReach, TurnedCylindersConesAndHyperboloidsAlongTheirAxes) {
    Counts counts;
    for (int seed = 0; seed < 300; ++seed) {
        SCOPED_TRACE(seed);
        Gen gen{Rng(static_cast<unsigned>(32000 + seed)), seed % 4 == 3, true};
        std::vector<Piece> pieces;
        int n = 1 + pick(gen.rng, 10);
        for (int i = 0; i < n; ++i) {
            Piece p = seed % 3 == 1 || pick(gen.rng, 3) == 0 ? indefinite(gen) : rod(gen);
            place(p, gen, {gen.uniform(-3, 3), gen.uniform(-3, 3), gen.uniform(-1, 1)});
            pieces.push_back(std::move(p));
        }
        // Where the pieces went, before the tree takes them.
        std::vector<Piece> axes;
        for (const Piece& p : pieces) axes.push_back(Piece{nullptr, p.centre, p.axis, p.r2, p.slope2, p.lo, p.hi});
        std::unique_ptr<Shape> root;
        std::vector<std::unique_ptr<Shape>> parts;
        switch (seed % 4) {
            case 0:
            case 1:
                for (Piece& p : pieces) parts.push_back(std::move(p.shape));
                for (int b = pick(gen.rng, 4); b > 0; --b) parts.push_back(moved_sphere(gen));
                root = gen.chain(ShapeKind::union_, std::move(parts), pick(gen.rng, 3));
                break;
            case 2: root = block_drilled(gen, pieces); break;
            default: {
                // Drilled by one union of them.
                for (Piece& p : pieces) parts.push_back(std::move(p.shape));
                root = combine(ShapeKind::diff, gen.box({-3, -3, -1}, {6, 6, 2}),
                               gen.chain(ShapeKind::union_, std::move(parts), pick(gen.rng, 3)));
                break;
            }
        }
        std::vector<TestRay> rays = grid_rays(*root, gen.rng, 12);
        for (int k = 0; k < 48; ++k) {
            const Piece& p = axes[static_cast<size_t>(pick(gen.rng, n))];
            rays.push_back(k % 4 == 3 ? rim_ray(p, gen.rng) : axis_ray(p, gen.rng));
        }
        ASSERT_NO_FATAL_FAILURE(check_rays(*root, rays, gen.rng, counts, 1));
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(counts.first_hits, counts.lists / 8);
}

// A tree of one of the kinds the other tests build, at unit scale.
std::unique_ptr<Shape> unit_tree(Gen& gen, int kind) {
    switch (kind) {
        case 0:
        case 4:
        case 5: return gen.tree(2 + pick(gen.rng, 2));
        case 1: {
            // Balls and rods, as in a molecule.
            std::vector<std::unique_ptr<Shape>> parts;
            for (int i = 0; i < 8; ++i) {
                parts.push_back(moved_sphere(gen));
                Piece p = pick(gen.rng, 4) ? rod(gen) : indefinite(gen);
                place(p, gen, grid_point(gen.rng, 4));
                parts.push_back(std::move(p.shape));
            }
            return gen.chain(ShapeKind::union_, std::move(parts), pick(gen.rng, 3));
        }
        case 2: {
            // A plate with tilted holes, and ones along its normal.
            auto acc = gen.box({-4, -4, -0.5}, {8, 8, 1});
            for (int i = 0; i < 16; ++i) {
                auto hole = gen.leaf(solid_new_z_cyl(0.2 + 0.05 * pick(gen.rng, 3)));
                if (pick(gen.rng, 3)) {
                    shape_rotate(*hole, Axis::x, gen.uniform(-0.2, 0.2));
                    shape_rotate(*hole, Axis::y, gen.uniform(-0.2, 0.2));
                }
                shape_trans(*hole, {(i % 4) * 2.0 - 3, (i / 4) * 2.0 - 3, 0});
                acc = combine(ShapeKind::diff, std::move(acc), std::move(hole));
            }
            return acc;
        }
        default: {
            // Rows of spheres in extents, in a union.
            std::vector<std::unique_ptr<Shape>> rows;
            for (int y = 0; y < 4; ++y) {
                std::vector<std::unique_ptr<Shape>> row;
                for (int x = 0; x < 6; ++x) row.push_back(sphere_at({x - 2.5, y - 1.5, 0.5 * pick(gen.rng, 3)}, 0.4));
                rows.push_back(combine(ShapeKind::extent, gen.chain(ShapeKind::union_, std::move(row), 2),
                                       gen.box({-3, y - 2.0, -0.5}, {6, 1, 2})));
            }
            return gen.chain(ShapeKind::union_, std::move(rows), pick(gen.rng, 3));
        }
    }
}

// Trees multiplied by 10^k for k from -6 to 8, and moved 1e7 from the
// origin, with the rays' starts and the lights' distances multiplied and
// moved with them, and rays from 1e2 to 1e9 away (or as many times the
// scene's size) looking at the scene: every answer must be the
// recursion's for the scaled tree, from an index made for no eye and from
// one made for the start of one of the far rays as its eye.
TEST(AccelReach, ScenesAtEveryScaleMovedFarAndSeenFromFar) {
    Counts counts;
    for (int k = -6; k <= 8; ++k) {
        for (int moved = 0; moved < 2; ++moved) {
            const double f = std::pow(10.0, k);
            const Xyz by = moved ? Xyz{1e7, -0.6e7, 0.8e7} : Xyz{0, 0, 0};
            for (int i = 0; i < 12; ++i) {
                const unsigned seed = static_cast<unsigned>(33000 + 100 * (k + 6) + 20 * moved + i);
                SCOPED_TRACE(::testing::Message() << "scale 1e" << k << (moved ? " moved" : "") << " seed " << seed);
                Gen gen{Rng(seed), i % 8 == 7, i % 2 == 1};
                auto root = unit_tree(gen, i % 6);
                // The rays are made at unit scale, then scaled with the tree.
                std::vector<TestRay> rays = grid_rays(*root, gen.rng, 60);
                for (TestRay& r : rays) r = {xyz_add(xyz_scale(r.start, f), by), r.dir, r.d * f};
                shape_scale(*root, {f, f, f});
                if (moved) shape_trans(*root, by);
                for (int j = 0; j < 15; ++j) {
                    Xyz target = xyz_add(xyz_scale(grid_point(gen.rng, 3), f), by);
                    double far = log_uniform(gen.rng, j < 10 ? 1e6 : 1e2, j < 10 ? 1e9 : 1e5) * (pick(gen.rng, 2) ? 1.0 : f);
                    Xyz start = xyz_add_scaled(target, random_direction(gen.rng), far);
                    Xyz towards = xyz_sub(target, start);
                    double dist = xyz_length(towards);
                    rays.push_back({start, xyz_div(towards, dist), dist * gen.uniform(0.5, 1.5)});
                }
                ASSERT_NO_FATAL_FAILURE(check_rays(*root, rays, gen.rng, counts, 0));
                const Xyz eye = rays[rays.size() - 15 + static_cast<size_t>(pick(gen.rng, 15))].start;
                ASSERT_NO_FATAL_FAILURE(check_rays(*root, rays, gen.rng, counts, 0, &eye));
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
    EXPECT_GT(counts.first_hits, counts.lists / 8);
}

// The scenes in which the index once disagreed with the recursion, each
// with the camera and lights of its render.
struct MinimalScene {
    const char* name;
    std::unique_ptr<Shape> (*make)();
    Scene (*settings)();
    Camera camera;
    int width, height;
};

Scene lit_by(Light light) {
    Scene s;
    s.lights[0] = light;
    s.light_count = 1;
    return s;
}

std::unique_ptr<Shape> union3(std::unique_ptr<Shape> a, std::unique_ptr<Shape> b, std::unique_ptr<Shape> c) {
    return combine(ShapeKind::union_, combine(ShapeKind::union_, std::move(a), std::move(b)), std::move(c));
}

const Finish s2{.ka = 0.2065944, .kd = 0.6832537, .diffuse = {0.3023519, 0.1495343, 0.9602705}};

const MinimalScene minimal_scenes[] = {
    {"a zero radius in a union, lit from above",
     [] { return union3(leaf(solid_new_biplane(0.1, 1, 0, -2, -2.5)), leaf(solid_new_z_cyl(0)), sphere_at({0, 0, 0}, 1)); },
     [] { return lit_by({{0, 10, 0}, {1, 1, 1}}); },
     {{0, 0, -5}, {0, 0, 1}, {0, 1, 0}, 0.3, 0.3},
     16,
     16},
    {"a zero radius in a box, behind a sphere",
     [] {
         auto box = combine(ShapeKind::isect,
                            combine(ShapeKind::isect, leaf(solid_new_x_in(-3, 3)), leaf(solid_new_y_in(-3, 3))),
                            leaf(solid_new_z_in(0.5, 6)));
         return combine(ShapeKind::union_, sphere_at({0, 0, 0}, 1),
                        combine(ShapeKind::isect, std::move(box), leaf(solid_new_z_cyl(0))));
     },
     [] { return lit_by({{0, 10, -10}, {1, 1, 1}}); },
     {{0, 0, -5}, {0, 0, 1}, {0, 1, 0}, 0.3, 0.3},
     16,
     16},
    {"a zero radius in a slab, in a sphere",
     [] {
         return combine(ShapeKind::isect,
                        combine(ShapeKind::isect, leaf(solid_new_z_in(-1, 1)), leaf(solid_new_x_cyl(0))),
                        sphere_at({0, 0, 0}, 3));
     },
     [] {
         Scene s;
         s.ambient = {1, 1, 1};
         s.atten_factor = 1;
         s.atten_base = 1;
         return s;
     },
     {{10, 0, 0}, {-1, 0, 0}, {0, 0, 1}, 0.4, 0.4},
     16,
     16},
    {"an overflowing quadric between two balls",
     [] {
         return union3(sphere_at({0, 2.2, 0}, 0.8), leaf(solid_new_quad(1, 1, 1, 0, 0, 0, -2e300, 0, 0, 1e308)),
                       sphere_at({0, 0, 0}, 1));
     },
     [] { return lit_by({{0, 10, 0}, {1, 1, 1}}); },
     {{0, 0, -5}, {0, 0, 1}, {0, 1, 0}, 0.3, 0.3},
     16,
     16},
    {"a flat ellipsoid and a sphere 1e300 away, mirrored",
     [] {
         auto far = sphere_at({0, 0, 0}, 1, s2);
         shape_trans(*far, {1e300, 0, 0});
         auto root = union3(leaf(solid_new_ellipsoid(1e-9, 1, 1), s2), std::move(far), sphere_at({0, 0, 0}, 0.75, s2));
         shape_scale(*root, {1, 1, -1});
         return root;
     },
     [] { return lit_by({{-11.501539784862937, 2.256288, -4.578162}, {0.9035559, 0.9035559, 0.8132003}}); },
     {{-9.181958, -0.772653, -9.079821}, {8.107865, 1.809532, 8.192567}, {0, 1, 0}, 0.3464455, 0.2649289},
     18,
     32},
};

// A shadow ray that the upper ball blocks, then one from the lower ball's
// top whose list the overflowing quadric empties: the light remembers the
// upper ball, which the second ray meets too, but the recursion lets the
// light through. For every light number, and after a nearest hit.
TEST(AccelReach, ARememberedBlockerIsNotTakenOnTrust) {
    auto root = minimal_scenes[3].make();
    IsectPool plain = pool_for(*root);
    ShapeAccelPtr accel = accel_build(*root);
    const TestRay blocked{{0, -0.87205657194656028, -0.48940508305984842},
                          {0, 0.99898836432130278, 0.044969411277534739},
                          10.883066270078999};
    const TestRay lit{{0.8823208574655016, 0.17646417149310031, -0.43631445158348114},
                      {-0.089369528433638143, 0.99501758018787057, 0.044193919317295265},
                      9.87272589359889};
    for (int light = -1; light < accel_remembered_lights; ++light) {
        SCOPED_TRACE(light);
        IsectPool fast;
        ASSERT_TRUE(accel_pool_init(*accel, fast));
        Counts counts;
        for (const TestRay& r : {blocked, lit, blocked, lit})
            ASSERT_NO_FATAL_FAILURE(check_ray(*root, *accel, plain, fast, r.start, r.dir, r.d, counts, light));
    }
}

// Each scene's camera rays, the shadow rays its hits cast towards its
// light (numbered 0, as the render numbers it), and many rays from the
// grid, replayed in several orders.
TEST(AccelReach, MinimalScenesGiveTheRecursionsAnswers) {
    Counts counts;
    for (const MinimalScene& m : minimal_scenes) {
        SCOPED_TRACE(m.name);
        auto root = m.make();
        Scene scene = m.settings();
        CameraFrame frame = camera_frame(m.camera);
        IsectPool plain = pool_for(*root);
        std::vector<TestRay> rays;
        for (int y = 0; y < m.height; ++y) {
            for (int x = 0; x < m.width; ++x) {
                Xyz d = xyz_normalise(project_planar(x, y, m.width, m.height, frame));
                rays.push_back({m.camera.eye, d, 1});
                intersect_shape(*root, m.camera.eye, d, plain);
                clip_list(plain[0], hit_epsilon);
                if (list_is_empty(plain[0]) || scene.light_count == 0) continue;
                Xyz p = xyz_add_scaled(m.camera.eye, d, plain[0].isects[0].t);
                Xyz lv = xyz_sub(scene.lights[0].position, p);
                double dist = xyz_length(lv);
                if (dist > 0) rays.push_back({p, xyz_div(lv, dist), dist});
            }
        }
        Rng rng(34000);
        for (const TestRay& r : grid_rays(*root, rng, 300)) rays.push_back(r);
        EXPECT_NO_FATAL_FAILURE(check_rays(*root, rays, rng, counts, 3));
    }
}

// Each scene rendered through the index on 1 to 15 threads, twice, must
// give the picture the recursion gives, pixel for pixel.
TEST(AccelReach, MinimalScenesRenderAsTheRecursionOnAnyThreads) {
    for (const MinimalScene& m : minimal_scenes) {
        SCOPED_TRACE(m.name);
        auto root = m.make();
        Scene scene = m.settings();
        CameraFrame frame = camera_frame(m.camera);
        IsectPool plain = pool_for(*root);
        std::vector<PixelBytes> want;
        for (int y = 0; y < m.height; ++y)
            for (int x = 0; x < m.width; ++x)
                want.push_back(rgb_to_pixel(trace_ray(*root, m.camera.eye, project_planar(x, y, m.width, m.height, frame),
                                                      0, plain, scene)));
        for (int threads : {1, 2, 3, 5, 8, 15}) {
            for (int run = 0; run < 2; ++run) {
                SCOPED_TRACE(::testing::Message() << threads << " threads, run " << run);
                CapturedOutput out;
                RayCounts rays;
                BitmapHandle image = render_image(scene, rays, *root, m.camera, {m.width, m.height, 0, 0, "t.ppm"},
                                                  RenderOutput{out.file(), threads});
                int wrong = 0;
                std::ostringstream first;
                for (int y = 0; y < m.height; ++y) {
                    for (int x = 0; x < m.width; ++x) {
                        PixelBytes got;
                        bitmap_get_pixel(image.get(), x, y, got.red, got.green, got.blue);
                        const PixelBytes& w = want[static_cast<size_t>(y * m.width + x)];
                        if (got.red == w.red && got.green == w.green && got.blue == w.blue) continue;
                        if (wrong++ == 0)
                            first << "(" << x << ", " << y << "): " << int{got.red} << " " << int{got.green} << " "
                                  << int{got.blue} << ", the recursion's " << int{w.red} << " " << int{w.green}
                                  << " " << int{w.blue};
                    }
                }
                EXPECT_EQ(wrong, 0) << "pixels differ, the first at " << first.str();
            }
        }
    }
}

}  // namespace
