/*
 * Builds small trees of colour nodes and checks the colour that colour_eval returns for chosen
 * points. The leaves are constants, bitmaps and texture maps that repeat in every direction; the
 * other nodes move the point or blend two neighbouring samples before asking their child. Each
 * leaf's pixels encode their own position, so a returned colour can be turned back into a column
 * and row, or through probe into the point that the child received. Nodes take ownership of their
 * child, which is why the trees are built from the inside out with std::move. The last tests feed
 * in NaN, infinities and huge values.
 */
#include "colour/colour_eval.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

using ColourPtr = std::unique_ptr<Colour>;

// A 4 x 2 bitmap whose pixel (x, y) is red 10 (x + 1), green 50 (y + 1),
// blue 0, so that a colour names the pixel it came from.
BitmapHandle bitmap_4x2() {
    BitmapHandle b = bitmap_new(4, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            bitmap_set_pixel(b.get(), x, y, static_cast<unsigned char>(10 * (x + 1)),
                             static_cast<unsigned char>(50 * (y + 1)), 0);
    return b;
}

// Undoes the red coding of bitmap_4x2: red 30 gives 3 - 1 = column 2, with lround absorbing the
// division by 255. Black gives -1, so a colour that came from no pixel is not mistaken for column
// 0.
int column_of(Rgb c) { return static_cast<int>(std::lround(c.r * 255.0 / 10.0)) - 1; }
// The same for green, where 100 gives row 1.
int row_of(Rgb c) { return static_cast<int>(std::lround(c.g * 255.0 / 50.0)) - 1; }

// Makes a zeroed 24-bit map with its planes stored one after another. Row j of plane k is
// therefore row k * height + j of the data, and the allocation covers height * depth rows.
TexMapHandle texmap_24(int width, int height, int depth) {
    TexMapHandle m = std::make_shared<TexMap>();
    m->width = width;
    m->height = height;
    m->depth = depth;
    m->bpp = 24;
    m->stride = bitmap_stride(width, 24);
    m->data = std::make_unique<unsigned char[]>(static_cast<size_t>(m->stride) * height * depth);
    return m;
}

// Reads back the point at which it is evaluated, for points in [-3, 4)^3:
// an 8 x 8 x 8 map whose cell (i, j, k) is red 20 i, green 20 j, blue 20 k,
// smoothed along all three axes, is linear in each coordinate there.
constexpr double probe_shift = 3;
// The highest cell value is 20 * 7 = 140, which still fits in a byte.
constexpr double probe_step = 20;

ColourPtr probe() {
    TexMapHandle m = texmap_24(8, 8, 8);
    for (int k = 0; k < 8; ++k)
        for (int j = 0; j < 8; ++j)
            for (int i = 0; i < 8; ++i) {
                // Cells are stored blue, green, red, so the first byte takes k and the third takes
                // i.
                unsigned char* cell = m->data.get() + (k * 8 + j) * m->stride + 3 * i;
                cell[0] = static_cast<unsigned char>(probe_step * k);
                cell[1] = static_cast<unsigned char>(probe_step * j);
                cell[2] = static_cast<unsigned char>(probe_step * i);
            }
    // Each of the three nodes blends along one axis, so together they weigh the eight cells around
    // a point. The remap then subtracts its origin, which adds 3 to each coordinate and brings
    // [-3, 4) to [0, 7), clear of the wrap from cell 7 back to cell 0. For x = 1.5 the map is read
    // at 4.5, giving red 0.5 * 80 + 0.5 * 100 = 90, and 90 / 20 - 3 is 1.5 again.
    ColourPtr smooth = colour_new_interp0(
        colour_new_interp1(colour_new_interp2(colour_new_field3d(0, 0, 0, m))));
    return colour_new_remap({-probe_shift, -probe_shift, -probe_shift}, {1, 0, 0}, {0, 1, 0},
                            {0, 0, 1}, std::move(smooth));
}

Xyz probed_point(Rgb c) {
    auto back = [](double v) { return v * 255.0 / probe_step - probe_shift; };
    return {back(c.r), back(c.g), back(c.b)};
}

// The angles, the blending and the scaling back each round a little, so the points are compared
// with a small tolerance.
void expect_xyz(Xyz got, Xyz want) {
    EXPECT_NEAR(got.x, want.x, 1e-12);
    EXPECT_NEAR(got.y, want.y, 1e-12);
    EXPECT_NEAR(got.z, want.z, 1e-12);
}

}  // namespace

TEST(Wrap, ReducesIntoTheRange) {
    struct Case {
        double a, n, want;
    };
    const Case cases[] = {
        {5.5, 4, 1.5}, {-0.5, 4, 3.5}, {-1, 4, 3}, {4, 4, 0}, {0, 4, 0}, {2.25, 1, 0.25},
        {-0.25, 1, 0.75},
        // Negative multiples, and values just below them, give n itself.
        {-4, 4, 4}, {-8, 4, 4}, {-1e-20, 4, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "wrap(" << c.a << ", " << c.n << ")");
        // Exact comparison is intended. For -1e-20 the sum 4 - 1e-20 rounds to 4, so the result
        // range includes n, and code that turns it into an index has to treat n as cell 0.
        EXPECT_EQ(wrap(c.a, c.n), c.want);
    }
}

TEST(ColourEval, ConstantEverywhere) {
    auto c = colour_new_col({0.2, 0.4, 0.6});
    // The last point would spoil any arithmetic done with it, so this shows that a constant does
    // not depend on the point.
    for (Xyz p : {Xyz{0, 0, 0}, Xyz{-1e9, 3, 7}, Xyz{not_a_number, inf, -inf}}) {
        Rgb got = colour_eval(*c, p);
        EXPECT_EQ(got.r, 0.2);
        EXPECT_EQ(got.g, 0.4);
        EXPECT_EQ(got.b, 0.6);
    }
}

TEST(ColourEval, BitmapRepeatsEndlessly) {
    struct Case {
        double x, y;
        int offset_x, offset_y;
        int column, row;
    };
    // The expected cell is the whole part of the wrapped sum of coordinate and offset, with the
    // width or height itself counting as 0. For x = 0.5 and offset -3 the sum -2.5 wraps to 1.5,
    // which is column 1; y gives -2.5, then 1.5 in a height of 2, so row 1.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0},
        {-1, 0, 0, 0, 3, 0},
        {4, 0, 0, 0, 0, 0},
        {-4, 0, 0, 0, 0, 0},  // wraps to 4 itself, which is column 0
        {std::nextafter(4.0, 0.0), 0, 0, 0, 3, 0},
        {-0.5, 0, 0, 0, 3, 0},
        {-1e-20, 0, 0, 0, 0, 0},  // just below -0, wraps to 4
        {7.9, 1.5, 0, 0, 3, 1},
        {0, -1, 0, 0, 0, 1},
        {0, 2, 0, 0, 0, 0},
        {0, -2, 0, 0, 0, 0},
        // Offsets are added before the reduction.
        {0, 0, 10, 0, 2, 0},
        {1, 0, -1, 1, 0, 1},
        {0.5, 0.5, -3, -3, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " y " << c.y << " offsets "
                                        << c.offset_x << ", " << c.offset_y);
        auto field = colour_new_field2d(c.offset_x, c.offset_y, bitmap_4x2());
        // The z value is arbitrary, since a flat bitmap must look the same at every height.
        Rgb got = colour_eval(*field, {c.x, c.y, 123});
        EXPECT_EQ(column_of(got), c.column);
        EXPECT_EQ(row_of(got), c.row);
        EXPECT_EQ(got.b, 0);
    }
}

TEST(ColourEval, PaletteBitmaps) {
    BitmapHandle b = std::make_shared<Bitmap>();
    // Nine pixels leave seven unused bits in the second byte, so repeating by whole bytes instead
    // of by the width would read padding.
    b->header.width = 9;
    b->header.height = 1;
    b->header.bpp = 1;
    b->stride = bitmap_stride(9, 1);
    b->data = std::make_unique<unsigned char[]>(b->stride);
    b->data[1] = 0x80;  // pixel 8
    // Bitmap palettes hold red first, unlike those of the texture maps tested further down.
    b->palette[0][0] = 1;
    b->palette[1][0] = 255;
    b->palette[1][1] = 128;
    b->palette[1][2] = 0;
    auto field = colour_new_field2d(0, 0, b);
    Rgb lit = colour_eval(*field, {8, 0, 0});
    EXPECT_EQ(lit.r, 1.0);
    EXPECT_EQ(lit.g, 128 / 255.0);
    EXPECT_EQ(lit.b, 0.0);
    EXPECT_EQ(colour_eval(*field, {-2, 0, 0}).r, 1 / 255.0);  // column 7
    EXPECT_EQ(colour_eval(*field, {-1, 0, 0}).r, 1.0);        // column 8
}

TEST(ColourEval, TextureMapCell) {
    TexMapHandle m = texmap_24(2, 2, 2);
    ASSERT_EQ(m->stride, 8);
    // The cell starts at row 1 * 2 + 1 = 3 of stride 8, plus 3 bytes for i = 1, which makes 27.
    m->data[27] = 0;    // blue of cell (1, 1, 1)
    m->data[28] = 128;  // green
    m->data[29] = 255;  // red
    auto field = colour_new_field3d(0, 0, 0, m);
    // All three points reduce to cell (1, 1, 1): -1 wraps to 1, 3.5 to 1.5, and fractions are
    // dropped.
    for (Xyz p : {Xyz{1, 1, 1}, Xyz{-1, 3.5, 1.2}, Xyz{1.5, 1.5, 3.5}}) {
        SCOPED_TRACE(testing::Message() << p.x << ", " << p.y << ", " << p.z);
        Rgb got = colour_eval(*field, p);
        EXPECT_EQ(got.r, 1.0);
        EXPECT_EQ(got.g, 128 / 255.0);
        EXPECT_EQ(got.b, 0.0);
    }
    Rgb other = colour_eval(*field, {1, 1, 0});
    EXPECT_EQ(other.r, 0);
    // Offsets move along each axis: z + 1 lands on plane 1.
    auto shifted = colour_new_field3d(0, 0, 1, m);
    EXPECT_EQ(colour_eval(*shifted, {1, 1, 0}).r, 1.0);
}

TEST(ColourEval, PaletteTextureMapsAreBlueGreenRed) {
    TexMapHandle m = std::make_shared<TexMap>();
    m->width = m->height = m->depth = 2;
    m->bpp = 8;
    m->stride = 4;
    m->data = std::make_unique<unsigned char[]>(16);
    // The index byte is at row 1 * 2 + 0 = 2 of stride 4, plus 1. The three palette values differ,
    // so a swap of red and blue would show.
    m->data[(1 * 2 + 0) * 4 + 1] = 3;  // cell (1, 0, 1)
    m->palette[3][0] = 10;             // blue
    m->palette[3][1] = 20;             // green
    m->palette[3][2] = 30;             // red
    auto field = colour_new_field3d(0, 0, 0, m);
    Rgb got = colour_eval(*field, {1, 0, 1});
    EXPECT_EQ(got.r, 30 / 255.0);
    EXPECT_EQ(got.g, 20 / 255.0);
    EXPECT_EQ(got.b, 10 / 255.0);
}

// Linear between the two neighbouring whole numbers, the upper one weighted
// by the fractional part.
TEST(ColourEval, InterpolationBetweenColumns) {
    auto c0 = [](double k) { return 10.0 * (k + 1) / 255.0; };  // red of column k
    struct Case {
        double x;
        double want_red;
    };
    // For x = -0.25 the neighbours are -1, which is column 3, and 0, with the fraction 0.75 going
    // to the upper one. For 3.5 the upper neighbour is 4, which wraps to column 0, so the blend
    // crosses the seam.
    const Case cases[] = {
        {0.5, 0.5 * c0(0) + 0.5 * c0(1)},
        {-0.25, 0.25 * c0(3) + 0.75 * c0(0)},
        {2.25, 0.75 * c0(2) + 0.25 * c0(3)},
        {2, c0(2)},
        {3.5, 0.5 * c0(3) + 0.5 * c0(0)},
        // At a negative whole number the lower sample is the point itself.
        {-1, c0(3)},
        {-4, c0(0)},
        {-3, c0(1)},
    };
    auto smooth = colour_new_interp0(colour_new_field2d(0, 0, bitmap_4x2()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        Rgb got = colour_eval(*smooth, {c.x, 0, 0});
        EXPECT_NEAR(got.r, c.want_red, 1e-15);
        EXPECT_NEAR(got.g, 50 / 255.0, 1e-15);
    }
    // Approaching a negative whole number from either side gives its value.
    EXPECT_NEAR(colour_eval(*smooth, {std::nextafter(-1.0, 0.0), 0, 0}).r, c0(3), 1e-12);
    // From below, the neighbours are -2 and -1 and nearly all the weight falls on -1, so there is
    // no jump where the pair of samples changes.
    EXPECT_NEAR(colour_eval(*smooth, {std::nextafter(-1.0, -2.0), 0, 0}).r, c0(3), 1e-12);
}

TEST(ColourEval, InterpolationAlongYAndZ) {
    auto rows = colour_new_interp1(colour_new_field2d(0, 0, bitmap_4x2()));
    // A quarter of the way from row 0 to row 1 gives green 62.5, while the column must stay
    // untouched.
    Rgb got = colour_eval(*rows, {1, 0.25, 0});
    EXPECT_NEAR(got.g, (0.75 * 50 + 0.25 * 100) / 255.0, 1e-15);
    EXPECT_EQ(column_of(got), 1);

    TexMapHandle m = texmap_24(1, 1, 2);
    // Each plane is a single row of one cell, so plane 1 starts one stride in. At z = 0.75 it has
    // weight 0.75 and gives 150; at -0.25 the lower neighbour -1 wraps to it with weight 0.25 and
    // gives 50.
    m->data[m->stride + 2] = 200;  // red of plane 1
    auto planes = colour_new_interp2(colour_new_field3d(0, 0, 0, m));
    EXPECT_NEAR(colour_eval(*planes, {0, 0, 0.75}).r, 150 / 255.0, 1e-15);
    EXPECT_NEAR(colour_eval(*planes, {0, 0, -0.25}).r, 50 / 255.0, 1e-15);
}

TEST(ColourEval, BilinearSmoothing) {
    auto smooth =
        colour_new_interp0(colour_new_interp1(colour_new_field2d(0, 0, bitmap_4x2())));
    // Halfway between columns 1 and 2 and between rows 0 and 1: red is the mean of 20 and 30,
    // green the mean of 50 and 100.
    Rgb got = colour_eval(*smooth, {1.5, 0.5, 0});
    EXPECT_NEAR(got.r, 25 / 255.0, 1e-15);
    EXPECT_NEAR(got.g, 75 / 255.0, 1e-15);
}

// Each point-moving node, read back through the probe.
TEST(ColourEval, NodesMoveThePoint) {
    // build wraps a child in the node under test, and child_at is the point that the child must
    // then be asked for. The lambdas capture nothing, so they convert to plain function pointers.
    // A child_at has to stay within [-3, 4), where the probe reads back correctly.
    struct Case {
        const char* name;
        ColourPtr (*build)(ColourPtr);
        Xyz at, child_at;
    };
    // The cyl rows expect the angle round the z axis, the distance from that axis and z, each
    // divided by its own divisor: (0, 2, 1) with 2, 4 and 0.5 gives pi / 4, 0.5 and 2. The sph
    // rows expect the angle round the axis, the height angle and the distance from the origin.
    // Rows with -0.0 pin the sign: on the negative x axis the angle must be pi, not -pi, and on
    // the axis itself 0.
    const Case cases[] = {
        {"nomove", [](ColourPtr c) { return colour_new_nomove(std::move(c)); },
         {0.5, 1.5, -2.5}, {0.5, 1.5, -2.5}},
        {"cyl", [](ColourPtr c) { return colour_new_cyl(1, 1, 1, std::move(c)); },
         {0, 2, 3}, {pi / 2, 2, 3}},
        {"cyl with divisors", [](ColourPtr c) { return colour_new_cyl(2, 4, 0.5, std::move(c)); },
         {0, 2, 1}, {pi / 4, 0.5, 2}},
        {"cyl on the negative x axis",
         [](ColourPtr c) { return colour_new_cyl(2, 1, 1, std::move(c)); },
         {-1, -0.0, 0}, {pi / 2, 1, 0}},
        {"cyl on the axis", [](ColourPtr c) { return colour_new_cyl(1, 1, 1, std::move(c)); },
         {-0.0, -0.0, 3}, {0, 0, 3}},
        {"sph", [](ColourPtr c) { return colour_new_sph(1, 1, 1, std::move(c)); },
         {0, 0, 3}, {0, pi / 2, 3}},
        {"sph below", [](ColourPtr c) { return colour_new_sph(1, 1, 1, std::move(c)); },
         {0, 0, -3}, {0, -pi / 2, 3}},
        {"sph in the plane", [](ColourPtr c) { return colour_new_sph(1, 2, 1, std::move(c)); },
         {1, 1, 0}, {pi / 4, 0, std::sqrt(2.0)}},
        {"sph at the origin", [](ColourPtr c) { return colour_new_sph(1, 1, 1, std::move(c)); },
         {0, 0, -0.0}, {0, 0, 0}},
        {"mat2d swaps x and y",
         [](ColourPtr c) { return colour_new_mat2d(0, 1, 1, 0, std::move(c)); },
         {1, 2, 3}, {2, 1, 3}},
        {"mat2d", [](ColourPtr c) { return colour_new_mat2d(1, 2, -1, 0.5, std::move(c)); },
         {1, 1, -2}, {3, -0.5, -2}},
        {"mat3d",
         [](ColourPtr c) {
             // The nine numbers are read row by row: the third row gives 0 * 1 + 1 * 2 + 0.5 * 3 =
             // 3.5.
             const double m[9] = {0, 0, 1, 1, 0, 0, 0, 1, 0.5};
             return colour_new_mat3d(m, std::move(c));
         },
         {1, 2, 3}, {3, 1, 3.5}},
        {"remap",
         [](ColourPtr c) {
             // Less the origin, the point is (2, 4, 8), exactly one length of each axis vector.
             return colour_new_remap({1, 2, 3}, {2, 0, 0}, {0, 4, 0}, {0, 0, 8}, std::move(c));
         },
         {3, 6, 11}, {1, 1, 1}},
        {"remap with slanted axes",
         [](ColourPtr c) {
             // The child's coordinates are the amounts of each axis that add up to the point: 1.5
             // * (1, 1) + 0.5 * (-1, 1) = (1, 2), and 1 / 2 along z.
             return colour_new_remap({0, 0, 0}, {1, 1, 0}, {-1, 1, 0}, {0, 0, 2}, std::move(c));
         },
         {1, 2, 1}, {1.5, 0.5, 0.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each tree takes over its child, so every row needs a new probe.
        ColourPtr tree = c.build(probe());
        expect_xyz(probed_point(colour_eval(*tree, c.at)), c.child_at);
    }
}

TEST(ColourEval, AngleOfTheNegativeXAxisIsPi) {
    auto cyl = colour_new_cyl(1, 1, 1, probe());
    // atan2 gives -pi for y = -0.0 with a negative x, which would put the two sides of the same
    // point at opposite ends of a texture.
    for (double y : {0.0, -0.0}) {
        SCOPED_TRACE(y);
        expect_xyz(probed_point(colour_eval(*cyl, {-2, y, 0})), {pi, 2, 0});
    }
}

TEST(ColourEval, NonFiniteCoordinatesUseCellZero) {
    struct Case {
        const char* name;
        ColourPtr (*build)();
        Xyz at;
        int column, row;
    };
    // The offsets are there to tell cell 0 apart from a coordinate of 0. A coordinate merely
    // replaced by 0 would have 1 added and land on column 1, row 1, while a non-finite one must
    // give column 0, row 0 whatever the offset. Divisor 0 yields infinity off the axis and NaN
    // from 0 / 0 at the origin. In the interpolating rows a NaN weight must not reach the colour.
    const Case cases[] = {
        {"NaN", [] { return colour_new_field2d(1, 1, bitmap_4x2()); },
         {not_a_number, not_a_number, 0}, 0, 0},
        {"infinities", [] { return colour_new_field2d(1, 1, bitmap_4x2()); }, {inf, -inf, 0}, 0, 0},
        {"one axis only", [] { return colour_new_field2d(0, 0, bitmap_4x2()); },
         {2, not_a_number, 0}, 2, 0},
        {"divisor 0 off the axis",
         [] { return colour_new_cyl(0, 0, 0, colour_new_field2d(1, 1, bitmap_4x2())); },
         {1, 1, 1}, 0, 0},
        {"divisor 0 at the origin",
         [] { return colour_new_sph(0, 0, 0, colour_new_field2d(1, 1, bitmap_4x2())); },
         {0, 0, 0}, 0, 0},
        {"interpolating NaN",
         [] { return colour_new_interp0(colour_new_field2d(2, 0, bitmap_4x2())); },
         {not_a_number, 0, 0}, 0, 0},
        {"interpolating infinity",
         [] { return colour_new_interp0(colour_new_field2d(2, 0, bitmap_4x2())); },
         {-inf, 0, 0}, 0, 0},
        // A singular frame sends every point to (0, 0, 0), so only offsets count.
        {"singular remap",
         [] {
             // The first two axes are parallel, so no unique coordinates exist. The point becomes
             // a finite (0, 0, 0), to which the offsets do apply, hence column 1 and row 1.
             return colour_new_remap({5, 5, 5}, {1, 0, 0}, {2, 0, 0}, {0, 0, 1},
                                     colour_new_field2d(1, 1, bitmap_4x2()));
         },
         {3, 2, 1}, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ColourPtr tree = c.build();
        Rgb got = colour_eval(*tree, c.at);
        EXPECT_EQ(column_of(got), c.column);
        EXPECT_EQ(row_of(got), c.row);
    }

    // The map is zeroed throughout, so this checks only that the three lookups yield a real cell
    // and not NaN.
    auto map = colour_new_field3d(0, 0, 0, texmap_24(3, 3, 3));
    Rgb got = colour_eval(*map, {not_a_number, inf, -inf});
    EXPECT_EQ(got.r, 0);
}

TEST(ColourEval, HugeCoordinatesStayInside) {
    auto field = colour_new_field2d(2147483647.0, -2147483648.0, bitmap_4x2());
    // At these sizes neighbouring doubles can lie further apart than the bitmap is wide, so no
    // particular cell is expected, only one inside it. The bounds also catch a black result, which
    // column_of and row_of turn into -1.
    for (double a : {1e300, -1e300, DBL_MAX, -DBL_MAX, 9007199254740993.0, -4.5e15}) {
        SCOPED_TRACE(a);
        Rgb got = colour_eval(*field, {a, a, 0});
        EXPECT_GE(column_of(got), 0);
        EXPECT_LE(column_of(got), 3);
        EXPECT_GE(row_of(got), 0);
        EXPECT_LE(row_of(got), 1);
    }
}
