// Tracing allocates nothing: every pool, list and colour exists before the
// first ray. This program replaces the global operator new with a counting
// one, so it is built apart from the other tests.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "cli/cli_runner.h"
#include "colour/bitmap.h"
#include "geometry/accel/accel.h"
#include "geometry/extent.h"
#include "geometry/isect.h"
#include "language/program.h"
#include "language/statements.h"
#include "language/string_lexer.h"
#include "render/trace.h"
#include "support/scene_builders.h"

namespace {
long allocations = 0;
bool counting = false;
}  // namespace

// Every allocation function is replaced, the array forms by the single ones,
// so that new[] and delete[] pair with malloc and free as much as the others;
// the compiler cannot see that pairing and warns.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    if (counting) ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    if (counting) ++allocations;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

int main() {
    TempDir dir;
    BitmapHandle checks = bitmap_new(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            bitmap_set_pixel(checks.get(), x, y, (x + y) % 2 ? 255 : 0, 100, 50);
    std::string name = dir.file("checks.bmp");
    if (bitmap_write(checks.get(), split_file_spec(name)) != 1) return 2;
    checks.reset();

    ProgramState state;
    {
        StringLexer lx(state,
            "set_col tiles col_interp0(col_interp1(col_field2d(0, 0, \"" + dir.file("checks.bmp") + "\")))\n"
            "set_surf floor surf(0.2, 0.6, 0.3, 0, col_remap(xyz(0,0,0), xyz(1,0,0), xyz(0,0,1), xyz(0,1,0), tiles), col(rgb(1,1,1)), 20, 1)\n"
            "set_surf glass surf(0.1, 0.1, 0.5, 0.8, col_cyl(1, 1, 1, tiles), col(rgb(1,1,1)), 50, 1.5)\n"
            "set_shape scene union(y_lt(-1, floor), sphere(1, glass),\n"
            "  diff(trans_x(isect(x_in(-1, 1), y_in(-1, 1), z_in(-1, 1)), 3), trans_x(sphere(1.3), 3)),\n"
            "  sdiff(trans_x(z_cyl(0.5), -3), trans_x(sphere(0.8), -3)),\n"
            "  extent(trans_z(x_cone(0.5), 4), trans_z(sphere(2), 4)),\n"
            // An arrow's head turned off the axes: its box holds only for
            // rays that keep off its cone's directions, which the index
            // looks up in a table it fills as rays first ask.
            "  trans(rot_y(rot_x(isect(y_cone(2), y_in(-1, 0)), 0.7), -1.9), xyz(1.5, 1.2, 0)))\n"
            "add_light xyz(5, 5, -5) rgb(1, 1, 1) add_light xyz(-5, 3, -2) rgb(0.5, 0.5, 0.5)\n");
        run_statements(*lx);
    }
    Shape& root = *variable_at(state, find_variable(state, "scene")).shape;
    IsectPool pool = pool_for(root);
    // The same rays again through the index a render builds.
    ShapeAccelPtr accel = accel_build(root);
    IsectPool indexed;
    if (!accel_pool_init(*accel, indexed)) {
        std::printf("no pool for the index\n");
        return 1;
    }
    const Scene& scene = state.scene;

    // The counter itself must see an allocation.
    counting = true;
    delete new int(1);
    counting = false;
    if (allocations != 1) {
        std::printf("the allocation counter is not in use\n");
        return 1;
    }
    allocations = 0;

    counting = true;
    double sum = 0;
    int rays = 0;
    for (IsectPool* p : {&pool, &indexed}) {
        for (int y = 0; y < 60; ++y) {
            for (int x = 0; x < 80; ++x) {
                Xyz dir{(x - 40) / 40.0, (y - 30) / 40.0, 1};
                Rgb c = trace_ray(root, {0, 0, -6}, dir, 4, *p, scene);
                sum += c.r + c.g + c.b;
                ++rays;
            }
        }
    }
    counting = false;
    std::printf("%d rays traced, %ld allocations\n", rays, allocations);
    if (!(sum > 0)) {
        std::printf("the scene came out black\n");
        return 1;
    }
    std::printf(allocations == 0 ? "1 passed, 0 failed\n" : "0 passed, 1 failed\n");
    return allocations == 0 ? 0 : 1;
}
