// kessa-texmap: makes a 3D texture map for col_field3d.
//
//   kessa-texmap OUT.tex SLICE0 [SLICE1 ...]
//   kessa-texmap OUT.tex --noise W H D SIZE SEED [--octaves N] [--from R,G,B] [--to R,G,B]
//
// The first form stacks pictures: plane z of the map is slice z, cell (x, y)
// the pixel that col_field2d would find at (x, y) in it (row 0 the bottom
// row). When every slice is drawn from one palette of 1, 4 or 8 bits, the
// map keeps it; otherwise cells are 24 bits. The second form fills a map
// with smooth value noise whose features are about SIZE cells across, as
// 24-bit cells blending two colours; it repeats seamlessly across the map's
// edges, as col_field3d repeats the map through space, and the same
// arguments always give the same bytes.
//
// Errors print one line, "kessa-texmap: ...", and exit 1; the output file is
// only replaced by a complete map.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "colour/bitmap.h"
#include "colour/packed_row.h"
#include "colour/texmap.h"
#include "io/standard_output.h"
#include "pixo/pixo.h"

namespace {

constexpr const char* tool_name = "kessa-texmap";
constexpr const char* usage =
    "usage: kessa-texmap OUT.tex SLICE... | kessa-texmap OUT.tex --noise W H D SIZE SEED "
    "[--octaves N] [--from R,G,B] [--to R,G,B]";
// A map larger than this is refused rather than filling memory and disk.
constexpr int64_t max_map_bytes = int64_t{1} << 30;

struct Failure {
    std::string message;
};

[[noreturn]] void fail(const std::string& message) { throw Failure{message}; }

TexMapHandle new_map(int width, int height, int depth, int bpp) {
    int64_t stride = pixo_stride(width, bpp);
    if (stride * height > max_map_bytes / depth)
        fail("a map of " + std::to_string(width) + "x" + std::to_string(height) + "x" +
             std::to_string(depth) + " cells is too large");
    TexMapHandle map = texmap_new(width, height, depth, bpp);
    if (!map) fail("out of memory");
    return map;
}

void write_map(const TexMap* map, const std::string& out) {
    if (texmap_write(map, out) == 0) fail("unable to write " + out);
}

// --- slices -------------------------------------------------------------

struct Slice {
    std::string name;  // without its options
    BitmapHandle bitmap;
};

std::string size_text(const Bitmap* b) {
    return std::to_string(bitmap_width(b)) + "x" + std::to_string(bitmap_height(b));
}

// The depth of the palette every slice is drawn from, or 24 when they are
// not: all indexed with one depth, and every index that any slice uses
// standing for the same colour in all of them.
int shared_palette_bpp(const std::vector<Slice>& slices) {
    const int bpp = slices[0].bitmap->header.bpp;
    if (bpp == 24) return 24;
    bool used[256] = {};
    for (const Slice& s : slices) {
        const Bitmap* b = s.bitmap.get();
        if (b->header.bpp != bpp) return 24;
        for (int y = 0; y < bitmap_height(b); ++y) {
            const unsigned char* row = b->data.get() + static_cast<size_t>(y) * b->stride;
            for (int x = 0; x < bitmap_width(b); ++x) used[packed_pixel(row, x, bpp).index] = true;
        }
    }
    const Bitmap* first = slices[0].bitmap.get();
    for (const Slice& s : slices)
        for (int i = 0; i < 256; ++i)
            if (used[i] && std::memcmp(s.bitmap->palette[i], first->palette[i], 3) != 0) return 24;
    return bpp;
}

TexMapHandle stack_slices(const std::vector<Slice>& slices) {
    const Bitmap* first = slices[0].bitmap.get();
    const int width = bitmap_width(first), height = bitmap_height(first);
    for (const Slice& s : slices)
        if (bitmap_width(s.bitmap.get()) != width || bitmap_height(s.bitmap.get()) != height)
            fail("slice " + s.name + " is " + size_text(s.bitmap.get()) + ", not " +
                 size_text(first) + " like " + slices[0].name);
    const int depth = static_cast<int>(slices.size());
    const int bpp = shared_palette_bpp(slices);
    TexMapHandle map = new_map(width, height, depth, bpp);
    TexMap* m = map.get();
    const size_t stride = static_cast<size_t>(m->stride);
    if (bpp != 24) {
        // The file stores blue, green, red and a spare byte; pixo gives red,
        // green, blue. An indexed row has the same stride in both.
        for (int i = 0; i < 256; ++i) {
            m->palette[i][0] = first->palette[i][2];
            m->palette[i][1] = first->palette[i][1];
            m->palette[i][2] = first->palette[i][0];
            m->palette[i][3] = 0;
        }
        for (int z = 0; z < depth; ++z)
            std::memcpy(m->data.get() + static_cast<size_t>(z) * height * stride,
                        slices[static_cast<size_t>(z)].bitmap->data.get(),
                        static_cast<size_t>(height) * stride);
        return map;
    }
    for (int z = 0; z < depth; ++z) {
        const Bitmap* b = slices[static_cast<size_t>(z)].bitmap.get();
        for (int y = 0; y < height; ++y) {
            unsigned char* row = m->data.get() + (static_cast<size_t>(z) * height + y) * stride;
            for (int x = 0; x < width; ++x) {
                unsigned char r, g, bl;
                bitmap_get_pixel(b, x, y, r, g, bl);
                row[3 * x] = bl;
                row[3 * x + 1] = g;
                row[3 * x + 2] = r;
            }
        }
    }
    return map;
}

void make_from_slices(const std::string& out, int count, char** names) {
    if (count == 0) fail("no slices given; " + std::string(usage));
    std::vector<Slice> slices;
    slices.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Split at the comma like col_field2d's file names, options passed on.
        FileSpec file = split_file_spec(names[i]);
        BitmapHandle b = bitmap_read(file);
        if (!b) fail("unable to read bitmap " + file.name);
        slices.push_back(Slice{std::move(file.name), std::move(b)});
    }
    TexMapHandle map = stack_slices(slices);
    write_map(map.get(), out);
}

// --- noise --------------------------------------------------------------

struct NoiseSpec {
    int width = 0, height = 0, depth = 0;
    double size = 0;
    uint32_t seed = 0;
    int octaves = 1;
    double from[3] = {0, 0, 0};
    double to[3] = {255, 255, 255};
};

long parse_long(const char* text, long lo, long hi, const char* what) {
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (*text == 0 || *end != 0 || errno != 0 || v < lo || v > hi)
        fail(std::string("bad ") + what + " " + text + ", not a whole number from " +
             std::to_string(lo) + " to " + std::to_string(hi));
    return v;
}

double parse_size(const char* text) {
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (*text == 0 || *end != 0 || errno != 0 || !(v > 0) || !std::isfinite(v))
        fail(std::string("bad size ") + text + ", not a number above 0");
    return v;
}

void parse_colour(const char* text, double out[3], const char* what) {
    std::string t = text;
    std::string parts[3];
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        size_t comma = i < 2 ? t.find(',', at) : t.size();
        if (comma == std::string::npos) fail(std::string("bad ") + what + " colour " + text +
                                             ", not R,G,B with each from 0 to 255");
        parts[i] = t.substr(at, comma - at);
        at = comma + 1;
    }
    for (int i = 0; i < 3; ++i) {
        errno = 0;
        char* end = nullptr;
        long v = std::strtol(parts[i].c_str(), &end, 10);
        if (parts[i].empty() || *end != 0 || v < 0 || v > 255)
            fail(std::string("bad ") + what + " colour " + text +
                 ", not R,G,B with each from 0 to 255");
        out[i] = static_cast<double>(v);
    }
}

NoiseSpec parse_noise(int count, char** args) {
    if (count < 5) fail(usage);
    NoiseSpec spec;
    spec.width = static_cast<int>(parse_long(args[0], 1, 65536, "width"));
    spec.height = static_cast<int>(parse_long(args[1], 1, 65536, "height"));
    spec.depth = static_cast<int>(parse_long(args[2], 1, 65536, "depth"));
    spec.size = parse_size(args[3]);
    spec.seed = static_cast<uint32_t>(parse_long(args[4], 0, 4294967295L, "seed"));
    for (int i = 5; i < count; i += 2) {
        std::string option = args[i];
        if (i + 1 >= count) fail("option " + option + " needs a value");
        if (option == "--octaves") {
            spec.octaves = static_cast<int>(parse_long(args[i + 1], 1, 16, "octave count"));
        } else if (option == "--from") {
            parse_colour(args[i + 1], spec.from, "--from");
        } else if (option == "--to") {
            parse_colour(args[i + 1], spec.to, "--to");
        } else {
            fail("unknown option " + option + "; " + usage);
        }
    }
    return spec;
}

// A value in [0, 1) for a lattice point, the same on every machine.
double lattice_value(uint64_t seed, uint64_t octave, uint64_t ix, uint64_t iy, uint64_t iz) {
    uint64_t h = seed * 0x9E3779B97F4A7C15ull ^ octave * 0xC2B2AE3D27D4EB4Full;
    for (uint64_t v : {ix, iy, iz}) {
        h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        h ^= h >> 30;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 27;
        h *= 0x94D049BB133111EBull;
        h ^= h >> 31;
    }
    return static_cast<double>(h >> 11) / 9007199254740992.0;  // 2^53
}

// One axis of a lattice of period points spread over cells cells: the two
// lattice points around cell c's centre and the smoothed weight of the upper.
struct AxisStep {
    uint64_t lo, hi;
    double t;
};

AxisStep axis_step(int c, int cells, int period) {
    double u = (c + 0.5) * period / cells;
    double f = std::floor(u);
    double t = u - f;
    uint64_t lo = static_cast<uint64_t>(f) % static_cast<uint64_t>(period);
    return AxisStep{lo, (lo + 1) % static_cast<uint64_t>(period), t * t * (3.0 - 2.0 * t)};
}

int lattice_period(int cells, double size, int octave) {
    // Two points at least, or the whole map would be one colour.
    double p = std::floor(cells / size + 0.5);
    if (p < 2) p = 2;
    p = std::ldexp(p, octave);
    return p > cells ? cells : static_cast<int>(p);
}

double lerp(double a, double b, double t) { return a + (b - a) * t; }

double noise_at(const NoiseSpec& s, int x, int y, int z) {
    double sum = 0, total = 0, amplitude = 1;
    for (int o = 0; o < s.octaves; ++o) {
        AxisStep ax = axis_step(x, s.width, lattice_period(s.width, s.size, o));
        AxisStep ay = axis_step(y, s.height, lattice_period(s.height, s.size, o));
        AxisStep az = axis_step(z, s.depth, lattice_period(s.depth, s.size, o));
        auto v = [&](uint64_t i, uint64_t j, uint64_t k) {
            return lattice_value(s.seed, static_cast<uint64_t>(o), i, j, k);
        };
        double c00 = lerp(v(ax.lo, ay.lo, az.lo), v(ax.hi, ay.lo, az.lo), ax.t);
        double c10 = lerp(v(ax.lo, ay.hi, az.lo), v(ax.hi, ay.hi, az.lo), ax.t);
        double c01 = lerp(v(ax.lo, ay.lo, az.hi), v(ax.hi, ay.lo, az.hi), ax.t);
        double c11 = lerp(v(ax.lo, ay.hi, az.hi), v(ax.hi, ay.hi, az.hi), ax.t);
        double n = lerp(lerp(c00, c10, ay.t), lerp(c01, c11, ay.t), az.t);
        sum += amplitude * n;
        total += amplitude;
        amplitude *= 0.5;
    }
    return sum / total;
}

unsigned char colour_byte(double from, double to, double t) {
    double v = std::floor(lerp(from, to, t) + 0.5);
    if (v < 0) return 0;
    if (v > 255) return 255;
    return static_cast<unsigned char>(v);
}

void make_noise(const std::string& out, int count, char** args) {
    NoiseSpec spec = parse_noise(count, args);
    TexMapHandle map = new_map(spec.width, spec.height, spec.depth, 24);
    TexMap* m = map.get();
    // Averaged layers keep to the middle of their range; stretched to the
    // values the map holds, its lowest cell is the --from colour and its
    // highest the --to colour.
    double low = 1, high = 0;
    for (int z = 0; z < spec.depth; ++z)
        for (int y = 0; y < spec.height; ++y)
            for (int x = 0; x < spec.width; ++x) {
                double t = noise_at(spec, x, y, z);
                if (t < low) low = t;
                if (t > high) high = t;
            }
    const double range = high > low ? high - low : 1;
    for (int z = 0; z < spec.depth; ++z)
        for (int y = 0; y < spec.height; ++y) {
            unsigned char* row = m->data.get() + (static_cast<size_t>(z) * spec.height + y) *
                                                     static_cast<size_t>(m->stride);
            for (int x = 0; x < spec.width; ++x) {
                double t = (noise_at(spec, x, y, z) - low) / range;
                row[3 * x] = colour_byte(spec.from[2], spec.to[2], t);
                row[3 * x + 1] = colour_byte(spec.from[1], spec.to[1], t);
                row[3 * x + 2] = colour_byte(spec.from[0], spec.to[0], t);
            }
        }
    write_map(m, out);
}

constexpr const char* help_text =
    "usage: kessa-texmap OUT.tex SLICE...\n"
    "       kessa-texmap OUT.tex --noise W H D SIZE SEED [--octaves N] [--from R,G,B] [--to R,G,B]\n"
    "       kessa-texmap --help | --version\n"
    "Makes a 3D texture map for col_field3d: one picture per plane along z, or smooth\n"
    "value noise of W x H x D cells with blobs about SIZE cells across.\n"
    "  --octaves N   finer and fainter layers, 1 to 16 (default 1)\n"
    "  --from R,G,B  the colour of the lowest value (default 0,0,0)\n"
    "  --to R,G,B    the colour of the highest value (default 255,255,255)\n"
    "  --help        this text\n"
    "  --version     the version\n";

// --help and --version, alone: true when one was given and answered.
bool answered(int argc, char** argv) {
    if (argc != 2) return false;
    if (std::strcmp(argv[1], "--help") == 0) {
        std::fputs(help_text, stdout);
    } else if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", tool_name, KESSA_VERSION);
    } else {
        return false;
    }
    // Whether it all arrived is asked as the program ends, as for any run.
    return true;
}

void run(int argc, char** argv) {
    if (answered(argc, argv)) return;
    if (argc < 2) fail(usage);
    std::string out = argv[1];
    if (out.empty() || out[0] == '-') fail(usage);
    // A picture's name first is a slice given where the map belongs; writing
    // there would destroy it.
    int type;
    if (pixo_guess_filetype(out.c_str(), &type) == 0)
        fail(out + " names a picture, not a texture map; the map's name comes first");
    if (argc >= 3 && std::strcmp(argv[2], "--noise") == 0) {
        make_noise(out, argc - 3, argv + 3);
    } else {
        make_from_slices(out, argc - 2, argv + 2);
    }
}

}  // namespace

int main(int argc, char** argv) {
    try {
        run(argc, argv);
    } catch (const Failure& f) {
        std::fprintf(stderr, "%s: %s\n", tool_name, f.message.c_str());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", tool_name);
        return 1;
    }
    return standard_output_finished(tool_name) ? 0 : 1;
}
