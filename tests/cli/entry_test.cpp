// The program's entry and the lexer, seen from outside: exit status and the
// exact lines on standard output and standard error.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/cli_runner.h"

namespace {

// What the parser says about a well-formed token that cannot start a statement. Tests put the file
// name and line in front of it.
const char* const no_statement =
    "expected assignment, set_ambient, set_attenuation, add_light, render or include statement";

// The scene is the whole of t.scn, so line numbers in err count from its first character.
struct SceneCase {
    const char* name;
    std::string scene;
    std::string out;
    std::string err;
    int status;
};

// Each scene gets its own folder, and the EXPECT checks let later cases run after one fails; the
// trace names the case at fault.
void run_cases(const std::vector<SceneCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CliResult r = run_scene(c.scene);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

}  // namespace

TEST(Entry, ArgumentCount) {
    TempDir dir;
    dir.write("a.scn", "");
    // No argument at all, then two. The file a.scn exists, so the status 1 cannot come from a
    // missing scene.
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"a.scn", "a.scn"}}) {
        CliResult r = run_kessa(dir, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "");
    }
}

TEST(Entry, MissingFileHasNoPrefix) {
    TempDir dir;
    CliResult r = run_kessa(dir, {"x.scn"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kessa: can't open x.scn\n");
}

TEST(Entry, FoldersAreNotScenes) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("sub"));
    CliResult r = run_kessa(dir, {"sub"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kessa: can't open sub\n");
    dir.write("t.scn", "include \"sub\" set_value a 1");
    r = run_kessa(dir, {"t.scn"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kessa: can't open sub\n");
}

TEST(Entry, LongMessagesArePrintedWhole) {
    TempDir dir;
    // At 600 characters the name is beyond the usual limit of 255 for one file name, so opening it
    // fails, and the message must still repeat it in full.
    std::string name(600, 'n');
    CliResult r = run_kessa(dir, {name});
    EXPECT_EQ(r.err, "kessa: can't open " + name + "\n");
}

// In the ctrl-z case the hex escape stops at #, which is no hex digit. That # would be an error if
// it were read, as StrayCharacters shows, so an empty err proves that reading stopped before it.
TEST(LexerCli, FilesThatDoNothing) {
    run_cases({
        {"empty", "", "", "", 0},
        {"comments and space", "; a comment\n\n   \t; another ; one\n", "", "", 0},
        {"comment at the end without newline", "; x", "", "", 0},
        {"text after ctrl-z is never read", "; fine\n\x1a#$%", "", "", 0},
    });
}

TEST(LexerCli, StrayCharacters) {
    run_cases({
        {"hash on line 3", "\n\n#\n", "", "t.scn(3): character 0x23 not expected\n", 1},
        {"byte 233", "\xe9", "", "t.scn(1): character 0xe9 not expected\n", 1},
        {"crlf lines count once", "\r\n\r\n\r\n@", "", "t.scn(4): character 0x40 not expected\n", 1},
        {"control character", "\x01", "", "t.scn(1): character 0x01 not expected\n", 1},
    });
}

TEST(LexerCli, TokensThatBeginNoStatement) {
    std::string bad = std::string("t.scn(2): ") + no_statement + "\n";
    run_cases({
        {"identifier", "\nfoo", "", bad, 1},
        {"keyword with other case", "\nSphere", "", bad, 1},
        {"upper case keyword", "\nSET_VALUE", "", bad, 1},
        {"number", "\n1-2", "", bad, 1},
        {"parenthesis", "\n(", "", bad, 1},
        {"string", "\n\"a;b\"", "", bad, 1},
        {"underscore begins a word", "\n_x1", "", bad, 1},
        {"non-statement keyword", "\nsphere", "", bad, 1},
        {"unterminated string runs to the end", "\n\"abc", "", bad, 1},
    });
}

// Here bad means that the lexer accepted the number and only the parser objected to it. So 1e
// passes as a number, and the longest text allowed is 51 characters.
TEST(LexerCli, NumberTexts) {
    std::string bad = std::string("t.scn(1): ") + no_statement + "\n";
    run_cases({
        {"lone minus", "-x", "", "t.scn(1): invalid number -\n", 1},
        {"lone plus", "+", "", "t.scn(1): invalid number +\n", 1},
        {"lone dot", ".", "", "t.scn(1): invalid number .\n", 1},
        {"plus e", "+e", "", "t.scn(1): invalid number +e\n", 1},
        {"incomplete exponent keeps its digits", "1e", "", bad, 1},
        {"fifty-one characters", std::string(51, '1'), "", bad, 1},
        {"fifty-two characters", std::string(52, '1'), "", "t.scn(1): number too long\n", 1},
    });
}

// Each pair straddles a limit: 100 characters for an identifier, 4096 for a string with its quotes
// not counted. The text at the limit gets past the lexer and fails only as a statement.
TEST(LexerCli, LongTexts) {
    std::string bad = std::string("t.scn(1): ") + no_statement + "\n";
    run_cases({
        {"identifier of 100", std::string(100, 'a'), "", bad, 1},
        {"identifier of 101", std::string(101, 'a'), "", "t.scn(1): identifier too long\n", 1},
        {"string of 4096", "\"" + std::string(4096, 's') + "\"", "", bad, 1},
        {"string of 4097", "\"" + std::string(4097, 's') + "\"", "", "t.scn(1): string too long\n", 1},
    });
}
