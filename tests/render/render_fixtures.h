// Small hand-built scenes for the rendering tests: surfaces from a few
// numbers, leaves and combinations, a pool sized for a tree, and a FILE*
// whose contents can be read back.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "colour/colour.h"
#include "colour/surface.h"
#include "geometry/extent.h"
#include "geometry/isect.h"
#include "geometry/shape.h"

struct Finish {
    double ka = 0, kd = 0, ks = 0, kt = 0;
    Rgb diffuse{1, 1, 1};
    Rgb specular{1, 1, 1};
    double phong = 1;
    double rindex = 1;
};

inline std::unique_ptr<Shape> leaf(Primitive p, const Finish& f) {
    return shape_new_leaf(p.kind, p.solid,
                          surface_new(f.ka, f.kd, f.ks, f.kt, colour_new_col(f.diffuse),
                                      colour_new_col(f.specular), f.phong, f.rindex));
}

inline std::unique_ptr<Shape> sphere_at(Xyz centre, double r, const Finish& f) {
    auto s = leaf(solid_new_sphere(r), f);
    shape_trans(*s, centre);
    return s;
}

inline std::unique_ptr<Shape> combine(ShapeKind kind, std::unique_ptr<Shape> a,
                                      std::unique_ptr<Shape> b) {
    return shape_new_combination(kind, std::move(a), std::move(b));
}

// Sized for root, which must not change afterwards.
inline IsectPool pool_for(Shape& root) {
    IsectSizes sizes = size_isect_lists(root);
    IsectPool pool;
    for (int k = 0; k < sizes.lists; ++k) pool.lists.push_back(new_isect_list(sizes.capacity));
    return pool;
}

// A temporary FILE* standing in for standard output.
class CapturedOutput {
public:
    CapturedOutput() : file_(std::tmpfile()) {}
    ~CapturedOutput() {
        if (file_ != nullptr) std::fclose(file_);
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;
    std::FILE* file() const { return file_; }
    std::string text() const {
        std::fflush(file_);
        std::string all;
        std::rewind(file_);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) all.append(buffer, n);
        return all;
    }

private:
    std::FILE* file_;
};
