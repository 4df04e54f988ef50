/*
 * Refuses bad render settings with a fatal error, either check by check as a render proceeds or
 * all together through render_check, which traces nothing.
 */
#include "render/render_check.h"

#include "colour/bitmap.h"
#include "error.h"
#include "scene_limits.h"

void render_check_size(const ImageSpec& image) {
    if (image.width < 1 || image.height < 1) fatal_error("image size must be at least 1x1");
    if (image.depth > max_render_depth) fatal_error("render depth must be at most 256");
}

Projection render_projection(int render_type) {
    Projection projection = nullptr;
    // Type 11 gives cylindrical with loop 1. Division truncates, so -5 passes here as planar and
    // is stopped by its remainder, -5, below.
    switch (render_type / 10) {
        case 0: projection = project_planar; break;
        case 1: projection = project_cylindrical; break;
        default: fatal_error("unknown projection");
    }
    int loop = render_type % 10;
    if (loop != 0 && loop != 1) fatal_error("unknown render type");
    return projection;
}

void render_check(const ImageSpec& image) {
    render_check_size(image);
    if (!bitmap_size_ok(image.width, image.height))
        fatal_error("out of memory for bitmap %dx%d", image.width, image.height);
    // Called only for its fatal errors; the projection is dropped.
    render_projection(image.render_type);
    const FileSpec file = split_file_spec(image.file_spec);
    if (bitmap_write_possible(file) == 0) fatal_error("unable to write %s", file.name.c_str());
}
