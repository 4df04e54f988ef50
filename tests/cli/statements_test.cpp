// Variables, plain expressions, settings and include, seen from outside.
#include <gtest/gtest.h>

#include "cli/cli_runner.h"

namespace {

// One row of a table: a scene text and the exact error output it must give. The text in err is
// compared whole, so it carries the file name, the line number in parentheses and the closing line
// feed.
struct Case {
    const char* name;
    std::string scene;
    std::string err;  // empty: the file runs to its end with status 0
};

// Runs the rows one after another and checks error text, exit status and standard output. A row
// that expects an error also expects status 1, so the status needs no column of its own. EXPECT
// rather than ASSERT lets the later rows run after a mismatch, and the trace names the row that
// failed.
void run_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CliResult r = run_scene(c.scene);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
        EXPECT_EQ(r.out, "");
    }
}

std::string many_values(int count) {
    std::string scene;
    for (int i = 0; i < count; ++i) scene += "set_value v" + std::to_string(i) + " " + std::to_string(i) + "\n";
    return scene;
}

std::string lights(int count) {
    std::string scene;
    for (int i = 0; i < count; ++i) scene += "add_light xyz(0,0,0) rgb(1,1,1)\n";
    return scene;
}

}  // namespace

TEST(Variables, Definitions) {
    // The two names share their first 30 characters. A definition keeps only those 30, while a
    // lookup uses the name as written, so a value defined as name35 is found through name30 but
    // not through name35.
    const std::string name30(30, 'n'), name35(35, 'n');
    run_cases({
        {"redefinition across types", "set_value a 1\nset_xyz a xyz(1,2,3)",
         "t.scn(2): redefinition of identifier a\n"},
        {"a definition that names itself", "set_value a a", "t.scn(1): undefined variable a\n"},
        {"needed type is named", "set_xyz v xyz(1,2,3)\nset_value n v",
         "t.scn(2): expected value variable\n"},
        {"needed vector type", "set_value n 1 set_xyz v n", "t.scn(1): expected xyz_vector variable\n"},
        {"needed rgb type", "set_value n 1 set_rgb v n", "t.scn(1): expected rgb_vector variable\n"},
        {"keyword as a name", "set_value sphere 1", "t.scn(1): expected new identifier\n"},
        {"number as a name", "set_value 1 1", "t.scn(1): expected new identifier\n"},
        {"end of file as a name", "set_value", "t.scn(1): expected new identifier\n"},
        {"30 characters", "set_value " + name30 + " 1 set_value b " + name30, ""},
        {"longer names are cut to 30", "set_value " + name35 + " 1 set_value b " + name30, ""},
        {"the whole longer name is undefined", "set_value " + name35 + " 1\nset_value b " + name35,
         "t.scn(2): undefined variable " + name35 + "\n"},
        {"cut names still collide", "set_value " + name35 + " 1\nset_value " + name30 + "x 2",
         "t.scn(2): redefinition of identifier " + name30 + "\n"},
        {"500 definitions", many_values(500), ""},
        {"501st after its expression", many_values(500) + "set_xyz last\nxyz(1,\n2,\n3)",
         "t.scn(504): too many variables\n"},
    });
}

// Every scene with an error expects a single message, so parsing must stop at the first wrong
// token, going from left to right. In the trans row the stray # in the left operand has to be met
// before anything is said about the 3 that follows.
TEST(Expressions, FirstWrongTokenIsReported) {
    run_cases({
        {"number in parentheses", "set_value a (1)", "t.scn(1): number or numeric variable expected\n"},
        {"xyz with two numbers", "set_xyz v xyz ( 1 , 2 )", "t.scn(1): expected ,\n"},
        {"rad without parenthesis", "set_value a rad 180", "t.scn(1): expected (\n"},
        {"rad not closed", "set_value a rad(180 180)", "t.scn(1): expected )\n"},
        {"rgb keyword where a vector is expected", "set_xyz v rgb(1,1,1)", "t.scn(1): vector expected\n"},
        {"vector where rgb is expected", "set_rgb c xyz(1,1,1)", "t.scn(1): rgb colour vector expected\n"},
        {"left operand first", "set_xyz v trans(xyz(1,2,#), 3)", "t.scn(1): character 0x23 not expected\n"},
        {"second operand of trans", "set_xyz v trans(xyz(1,2,3),\n 3)", "t.scn(2): vector expected\n"},
        {"rot_y needs a number", "set_xyz v rot_y(xyz(1,2,3), xyz(1,1,1))",
         "t.scn(1): number or numeric variable expected\n"},
        {"rgb with a missing number", "set_rgb c rgb(1,2,)", "t.scn(1): number or numeric variable expected\n"},
        {"undefined inside xyz", "set_xyz v xyz(1, q, 3)", "t.scn(1): undefined variable q\n"},
        {"rad of rad", "set_value a rad(rad(180))", ""},
        {"nesting of 1000 levels", "set_value a " + [] {
             // 999 calls of rad around the number 1 make 1000 nested expressions, the deepest that
             // is accepted.
             std::string s;
             for (int i = 0; i < 999; ++i) s += "rad(";
             s += "1";
             for (int i = 0; i < 999; ++i) s += ")";
             return s;
         }(), ""},
        {"nesting of 1001 levels", "set_value a " + [] {
             // One more call makes 1001 levels, which must end in an error message.
             std::string s;
             for (int i = 0; i < 1000; ++i) s += "rad(";
             s += "1";
             for (int i = 0; i < 1000; ++i) s += ")";
             return s;
         }(), "t.scn(1): expression nested too deep\n"},
    });
}

TEST(Statements, SettingsAndLights) {
    // Settings may be given again, as visdiff is here. The eleventh light is followed by tokens
    // that cannot start a vector, so getting the limit message shows that the count is checked
    // before the operands are read.
    run_cases({
        {"every setting", "set_background rgb(1,0,0) set_ambient rgb(0,0,1)\nset_attenuation 1 1\n"
                          "visdiff 0.1 visdiff 0.2 add_light xyz(1,2,3) rgb(1,1,1)", ""},
        {"ten lights", lights(10), ""},
        {"the eleventh light, even malformed", lights(10) + "add_light ) (", "t.scn(11): maximum of 10 lights exceeded\n"},
        {"bare identifier", "foo", "t.scn(1): expected assignment, set_ambient, set_attenuation, add_light, render or include statement\n"},
        {"attenuation needs two numbers", "set_attenuation 1", "t.scn(1): number or numeric variable expected\n"},
        {"include needs a string", "include x", "t.scn(1): expected filename\n"},
    });
}

TEST(Statements, Include) {
    TempDir dir;
    dir.write("sub.inc", "set_value n 5\n" + lights(10));
    dir.write("bad.inc", "set_value m 1\n\n  set_value m 2\n");
    dir.write("a\nb", "");
    // Endless inclusion has to end in a message from the depth limit. Its prefix is self.scn, the
    // file being read when the limit is hit, and not t.scn.
    dir.write("self.scn", "include \"self.scn\"");
    struct IncludeCase {
        const char* name;
        std::string scene;
        std::string err;
    };
    const IncludeCase cases[] = {
        {"variables and lights stay in force", "include \"sub.inc\" set_xyz p xyz(n, n, n)\nadd_light p rgb(1,1,1)",
         "t.scn(2): maximum of 10 lights exceeded\n"},
        {"errors name the included file as written", "\ninclude \"./bad.inc\"", "./bad.inc(3): redefinition of identifier m\n"},
        {"missing included file has no prefix", "include \"b.inc\"", "kessa: can't open b.inc\n"},
        {"line feed in the string is not counted", "include \"a\nb\"\n#", "t.scn(2): character 0x23 not expected\n"},
        {"a file that includes itself", "include \"self.scn\"", "self.scn(1): include nesting too deep\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is shared by all the rows and only t.scn is rewritten, so the included files
        // written above stay available to each run.
        dir.write("t.scn", c.scene);
        CliResult r = run_kessa(dir, {"t.scn"});
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
    }
}
