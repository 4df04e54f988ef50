#include "render/trace.h"

#include <cmath>

#include "colour/colour_eval.h"
#include "geometry/accel/accel.h"

Rgb attenuate(Rgb c, double d, const Scene& scene) {
    // pow(1, d) is exactly 1 for every d, not-a-number included.
    double f = scene.atten_base == 1.0 ? scene.atten_factor
                                       : scene.atten_factor * std::pow(scene.atten_base, d);
    if (f > 1.0) f = 1.0;
    return rgb_scale(c, f);
}

double shadow_transmission(const IsectList& list, double d) {
    double p = 1.0;
    // Only the entering hits: a solid between the point and the light counts
    // once, at the surface where the shadow ray goes in.
    for (int i = 0; i < list.count; i += 2) {
        const Isect& hit = list.isects[static_cast<size_t>(i)];
        if (hit.t >= d) break;
        double k = hit.shape->surface->kt;
        if (k == 0.0) return 0.0;
        p *= k;
    }
    return p;
}

Xyz reflect_about(Xyz a, Xyz n, double s) { return xyz_sub(xyz_scale(xyz_add(n, n), s), a); }

bool refract_through(Xyz i, Xyz n, double eta, Xyz& out) {
    double c = -xyz_dot(i, n);
    double k = 1.0 + eta * eta * (c * c - 1.0);
    if (k < 0.0) return false;
    out = xyz_normalise(xyz_add(xyz_scale(i, eta), xyz_scale(n, eta * c - std::sqrt(k))));
    return true;
}

namespace {

// A plain colour, the common case, read without the call.
Rgb surface_colour(const Colour& c, Xyz p) { return c.kind == ColourKind::col ? c.rgb : colour_eval(c, p); }

// A pool tied to this very tree's index answers through it; any other pool
// (a test's, say) takes the plain recursion. Both give the same lists.
const ShapeAccel* index_for(const Shape& root, const IsectPool& pool) {
    if (pool.accel != nullptr && &accel_root(*pool.accel) == &root) return pool.accel;
    return nullptr;
}

// Every crossing of the ray, clipped, in list 0.
void intersect_clipped(const Shape& root, Xyz start, Xyz dir, IsectPool& pool) {
    if (const ShapeAccel* accel = index_for(root, pool))
        accel_intersect(*accel, start, dir, pool);
    else
        intersect_shape(root, start, dir, pool);
    clip_list(pool[0], hit_epsilon);
}

// Entry 0 of the clipped list, or false when it is empty.
bool nearest_hit(const Shape& root, Xyz start, Xyz dir, IsectPool& pool, Isect& hit) {
    if (const ShapeAccel* accel = index_for(root, pool)) {
        HitAnswer a = accel_first_hit(*accel, start, dir, hit_epsilon, pool, hit);
        if (a == HitAnswer::none) return false;
        if (a == HitAnswer::hit) return true;
    }
    intersect_clipped(root, start, dir, pool);
    if (list_is_empty(pool[0])) return false;
    hit = pool[0].isects[0];
    return true;
}

// shadow_transmission of the shadow ray's clipped list; with every solid
// opaque that is 0 or 1, and only whether something lies before the light
// is asked.
double light_reaching(const Shape& root, Xyz p, Xyz l, double dist, int light, IsectPool& pool) {
    const ShapeAccel* accel = index_for(root, pool);
    if (accel != nullptr && accel_all_opaque(*accel)) {
        HitAnswer a = accel_any_hit(*accel, p, l, hit_epsilon, dist, pool, light);
        if (a == HitAnswer::hit) return 0.0;
        if (a == HitAnswer::none) return 1.0;
    }
    intersect_clipped(root, p, l, pool);
    return shadow_transmission(pool[0], dist);
}

// Follows a ray refracted into a transparent solid at p, with direction dir,
// until it leaves; w starts as the entry surface's kt. The light that comes
// out is attenuated over the whole path inside. A path lost to internal
// reflections, or one whose list shows no way out, brings nothing.
Rgb trace_inside(const Shape& root, Xyz p, Xyz dir, double w, int depth, IsectPool& pool,
                 const Scene& scene) {
    double inside = 0.0;
    int bounces = 0;
    Xyz q = p;
    for (;;) {
        intersect_clipped(root, q, dir, pool);
        IsectList& list = pool[0];
        // Hit 0 is the solid's own entry at q; fewer than two hits means the
        // refracted ray is not in fact inside a solid.
        if (list.count < 2) return Rgb{0, 0, 0};
        const Isect exit_hit = list.isects[1];
        q = xyz_add_scaled(q, dir, exit_hit.t);
        inside += exit_hit.t;
        // Turned to point back into the solid, against the ray.
        Xyz n = xyz_normalise(shape_normal(*exit_hit.shape, q));
        if (exit_hit.reversed == 0) n = xyz_negate(n);
        const Surface& s = *exit_hit.shape->surface;
        Xyz out;
        if (refract_through(dir, n, s.rindex, out)) {
            Rgb c = trace_ray(root, q, out, depth - 1, pool, scene);
            return rgb_scale(attenuate(c, inside, scene), w);
        }
        ++bounces;
        if (bounces == max_inside_bounces) return Rgb{0, 0, 0};
        dir = reflect_about(xyz_negate(dir), n, -xyz_dot(dir, n));
        w *= s.kt;
    }
}

}  // namespace

Rgb trace_ray(const Shape& root, Xyz origin, Xyz direction, int depth, IsectPool& pool,
              const Scene& scene) {
    Xyz d = xyz_normalise(direction);
    Xyz v = xyz_negate(d);
    // List 0 is overwritten by the next ray cast: keep the hit.
    Isect hit;
    if (!nearest_hit(root, origin, d, pool, hit)) return scene.background;
    const Surface& s = *hit.shape->surface;
    Xyz p = xyz_add_scaled(origin, d, hit.t);
    Xyz n = xyz_normalise(shape_normal(*hit.shape, p));
    if (hit.reversed == 1) n = xyz_negate(n);

    Rgb cd = surface_colour(*s.diffuse, p);
    Rgb cs = surface_colour(*s.specular, p);
    Rgb acc = rgb_scale(rgb_mul(scene.ambient, cd), s.ka);

    for (int i = 0; i < scene.light_count; ++i) {
        const Light& light = scene.lights[i];
        Xyz lv = xyz_sub(light.position, p);
        double dist = xyz_length(lv);
        // A light at the hit point has no direction to shine from.
        if (dist == 0.0) continue;
        Xyz l = xyz_div(lv, dist);
        double nl = xyz_dot(n, l);
        // The highlight is not tied to nl: a light just behind the tangent
        // plane that the shadow ray still reaches can give one.
        Xyz r = reflect_about(l, n, nl);
        double rv = xyz_dot(r, v);
        // Where neither term can add anything, whatever reaches the point,
        // no shadow ray is cast: a point turned away from the light.
        if (!(nl > 0.0) && !(rv > 0.0)) continue;
        double tr = light_reaching(root, p, l, dist, i, pool);
        if (tr <= 0.0) continue;
        Rgb lc = rgb_scale(attenuate(light.colour, dist, scene), tr);
        if (nl > 0.0) acc = rgb_add(acc, rgb_scale(rgb_mul(lc, cd), s.kd * nl));
        if (rv > 0.0) acc = rgb_add(acc, rgb_scale(rgb_mul(lc, cs), s.ks * std::pow(rv, s.phong)));
    }

    if (depth > 0) {
        double nv = xyz_dot(n, v);
        if (s.ks > 0.0 && nv > 0.0) {
            Rgb cr = trace_ray(root, p, reflect_about(v, n, nv), depth - 1, pool, scene);
            acc = rgb_add(acc, rgb_scale(rgb_mul(cs, cr), s.ks));
        }
        if (s.kt > 0.0) {
            Xyz t;
            if (refract_through(d, n, 1.0 / s.rindex, t)) {
                acc = rgb_add(acc, trace_inside(root, p, t, s.kt, depth, pool, scene));
            } else if (nv > 0.0) {
                // Totally reflected at the entry: the transmitted share goes to
                // the mirror ray, without any surface colour.
                Rgb cm = trace_ray(root, p, reflect_about(v, n, nv), depth - 1, pool, scene);
                acc = rgb_add(acc, rgb_scale(cm, s.kt));
            }
        }
    }
    return attenuate(acc, hit.t, scene);
}
