// The file formats pixo knows, one row each, in the order of PixoType. A
// new format is a PixoType, a row here and a file of its own with the
// functions the row names; the checks below hold the table to the enum, and
// the tests that walk the table (round trips, row order, documents) take it
// up from there. A row that leaves out a field is a warning
// (-Wmissing-field-initializers), an error where warnings are errors.
#include <iterator>

#include "pixo/pixo_format.h"

namespace {

using Rows = PixoRowOrder;

constexpr PixoFormat formats[] = {
    {pixo_type_png, "PNG", "Portable Network Graphics", {"png", nullptr, nullptr},
     png_read_header, png_read_data, png_write, Rows::top_first, png_option},
    {pixo_type_jpeg, "JPEG", "JPEG File Interchange Format", {"jpg", "jpeg", "jpe"},
     jpeg_read_header, jpeg_read_data, jpeg_write, Rows::top_first, jpeg_option},
    {pixo_type_tiff, "TIFF", "Tagged Image File Format", {"tif", "tiff", nullptr},
     tiff_read_header, tiff_read_data, tiff_write, Rows::top_first, tiff_option},
    {pixo_type_gif, "GIF", "Graphics Interchange Format", {"gif", nullptr, nullptr},
     gif_read_header, gif_read_data, nullptr, Rows::not_written, nullptr},
    {pixo_type_bmp, "BMP", "Windows and OS/2 bitmap", {"bmp", "dib", "rle"},
     bmp_read_header, bmp_read_data, bmp_write, Rows::bottom_first, nullptr},
    {pixo_type_tga, "TGA", "Truevision Targa", {"tga", "vst", "afi"},
     tga_read_header, tga_read_data, tga_write, Rows::bottom_first, tga_option},
    {pixo_type_ppm, "PPM", "Portable pixmap", {"ppm", "pnm", nullptr},
     pnm_read_header, pnm_read_data, pnm_write, Rows::top_first, nullptr},
    {pixo_type_pgm, "PGM", "Portable greymap", {"pgm", nullptr, nullptr},
     pnm_read_header, pnm_read_data, nullptr, Rows::not_written, nullptr},
    {pixo_type_pbm, "PBM", "Portable bitmap", {"pbm", nullptr, nullptr},
     pnm_read_header, pnm_read_data, nullptr, Rows::not_written, nullptr},
};

static_assert(std::size(formats) == pixo_type_count, "one row for every PixoType");

constexpr bool rows_in_enum_order() {
    for (int t = 0; t < pixo_type_count; ++t)
        if (formats[t].type != t) return false;
    return true;
}
static_assert(rows_in_enum_order(), "the rows stand in the order of PixoType");

constexpr bool rows_named() {
    for (const PixoFormat& f : formats)
        if (f.short_name == nullptr || f.long_name == nullptr || f.extensions[0] == nullptr)
            return false;
    return true;
}
static_assert(rows_named(), "every row has its names and at least one extension");

// That every row has a reader, and a row order exactly when it has a writer,
// is checked by the tests (tests/pixo/format_table_test.cpp): with the null
// sanitizer on, GCC does not take a function's address for non-null here.

}  // namespace

const PixoFormat* pixo_format(int type) {
    return type >= 0 && type < pixo_type_count ? &formats[type] : nullptr;
}
