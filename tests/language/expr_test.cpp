/*
 * Runs short texts through the expression parsers and compares the numbers and vectors they yield.
 * The two helpers each parse one expression with a fresh state, so they suit texts without
 * variables; the last test runs whole statements on one ProgramState and then reads the scene they
 * filled in.
 */
#include "language/expr.h"

#include <gtest/gtest.h>

#include "language/program.h"
#include "language/statements.h"
#include "language/string_lexer.h"

namespace {

double value_of(const std::string& text) {
    StringLexer lx(text);
    return parse_value(*lx);
}

Xyz xyz_of(const std::string& text) {
    StringLexer lx(text);
    return parse_xyz(*lx);
}

}  // namespace

TEST(Expr, Numbers) {
    // The product is formed first: 180 x 3.14159265359, then / 180.
    const double half_turn = 180 * 3.14159265359 / 180;
    EXPECT_EQ(value_of("rad ( 180 )"), half_turn);
    // The result exceeds pi by about 2.07e-13, which shows that rad works with the short constant
    // and not with a full-precision pi.
    EXPECT_NEAR(value_of("rad ( 180 )") - 3.14159265358979324, 2.07e-13, 1e-15);
    EXPECT_EQ(value_of("rad(rad(180))"), half_turn * 3.14159265359 / 180);
    // The product is formed before the quotient.
    EXPECT_EQ(value_of("rad(1)"), 1 * 3.14159265359 / 180);
    EXPECT_EQ(value_of("-2.5"), -2.5);
}

TEST(Expr, Vectors) {
    struct Case {
        const char* text;
        Xyz want;
    };
    // Nested calls apply from the inside out. The quarter turns are right-handed: about z, x goes
    // to y; about x, y goes to z; about y, z goes to x.
    const Case cases[] = {
        {"trans ( xyz ( 1 , 2 , 3 ) , xyz ( 10 , 0 , 0 ) )", {11, 2, 3}},
        {"scale_y ( xyz ( 1 , 2 , 3 ) , 0 )", {1, 0, 3}},
        {"scale(xyz(1,2,3), xyz(2,3,4))", {2, 6, 12}},
        {"trans_z(trans_y(trans_x(xyz(0,0,0),1),2),3)", {1, 2, 3}},
        {"scale_x(scale_z(xyz(1,1,1),5),-1)", {-1, 1, 5}},
        {"rot_z ( xyz ( 1 , 0 , 0 ) , rad ( 90 ) )", {0, 1, 0}},
        {"rot_x(xyz(0,1,0), rad(90))", {0, 0, 1}},
        {"rot_y(xyz(0,0,1), rad(90))", {1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Xyz got = xyz_of(c.text);
        // rad(90) is slightly off a true quarter turn, so the zeros need not come out exact.
        EXPECT_NEAR(got.x, c.want.x, 1e-11);
        EXPECT_NEAR(got.y, c.want.y, 1e-11);
        EXPECT_NEAR(got.z, c.want.z, 1e-11);
    }
}

TEST(Expr, VariablesAndSettings) {
    ProgramState state;
    {
        StringLexer lx(state,
            "set_value n 2 set_xyz p xyz(n, 1, n) set_rgb c rgb(0.5, n, 1)\n"
            "set_background c set_ambient rgb(0.1,0.2,0.3) set_attenuation 1 1\n"
            "add_light p c visdiff 0.1 visdiff 0.2");
        run_statements(*lx);
    }
    const Scene& scene = state.scene;
    // c takes n as its green, so 2 is stored unclamped.
    EXPECT_EQ(scene.background.g, 2);
    EXPECT_EQ(scene.ambient.b, 0.3);
    EXPECT_EQ(scene.atten_factor, 1);
    EXPECT_EQ(scene.atten_base, 1);
    ASSERT_EQ(scene.light_count, 1);
    EXPECT_EQ(scene.lights[0].position.z, 2);
    EXPECT_EQ(scene.lights[0].colour.r, 0.5);
    EXPECT_EQ(scene.visdiff, 0.2);
    // The next scene starts afresh.
    ProgramState next;
    EXPECT_EQ(next.scene.visdiff, 1.0 / 255);
    EXPECT_EQ(next.scene.atten_base, 0.9);
    EXPECT_EQ(find_variable(next, "n"), -1);
}
