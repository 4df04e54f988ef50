#include "render/render_check.h"

#include "colour/bitmap.h"
#include "error.h"

void render_check_size(int width, int height, int depth) {
    if (width < 1 || height < 1) fatal_error("image size must be at least 1x1");
    if (depth > max_render_depth) fatal_error("render depth must be at most 256");
}

Projection render_projection(int render_type) {
    Projection projection = nullptr;
    switch (render_type / 10) {
        case 0: projection = project_planar; break;
        case 1: projection = project_cylindrical; break;
        default: fatal_error("unknown projection");
    }
    int loop = render_type % 10;
    if (loop != 0 && loop != 1) fatal_error("unknown render type");
    return projection;
}

void render_check(int width, int height, int depth, int render_type,
                  const std::string& file_spec) {
    render_check_size(width, height, depth);
    if (!bitmap_size_ok(width, height))
        fatal_error("out of memory for bitmap %dx%d", width, height);
    render_projection(render_type);
    const FileSpec file = split_file_spec(file_spec);
    if (bitmap_write_possible(file) == 0) fatal_error("unable to write %s", file.name.c_str());
}
