// kessa-check against kessa itself: for every kind of error a scene can hold,
// the same line on standard error and the same status, and no file written.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "io/replace_file.h"
#include "language/scene_check.h"

namespace {

namespace fs = std::filesystem;

// Scene text for a sphere, pasted whole wherever a shape may stand: as the first argument of
// render and as an operand, as in scale_y(sphere ( 1 ), 0).
const std::string ball = "sphere ( 1 )";
// In order: the eye five units back on the z axis, the forward vector, the up vector and the two
// view angles. Forward and up are at right angles, so the render cases differ from one another in
// their tail alone.
const std::string camera = "xyz(0,0,-5) xyz(0,0,1) xyz(0,1,0) rad(20) rad(20)";

// A small render of ball: width, height, depth, type and the output string.
std::string render(const std::string& tail) { return "render " + ball + " " + camera + " " + tail; }

// Lists folders as well as files, by name alone: comparing two results shows what was added,
// removed or renamed, but not a file whose contents changed. fs::relative resolves links, so a
// link to an existing file is listed under that file's name, while a dangling one keeps its own.
std::set<std::string> files_in(const TempDir& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        names.insert(fs::relative(entry.path(), dir.path()).string());
    return names;
}

// One scene with the outcome both programs must give. The status is not stored: expect_same takes
// it from err, 0 when err is empty and 1 otherwise.
struct Case {
    const char* name;
    std::string scene;                          // t.scn
    // Keyed by path relative to the folder. A key such as sub/x also makes the folder sub, which
    // is how a case puts a folder where a file is wanted.
    std::map<std::string, std::string> files;   // written beside it
    std::string err;                            // what kessa says; empty: passes
};

// Builds nesting and long scenes without spelling them out: repeat("rad(", 3) gives rad(rad(rad(
// and a count of zero gives an empty string.
std::string repeat(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

// Runs the scene under kessa and under kessa-check, each in a folder of its
// own holding the same files.
void expect_same(const Case& c) {
    // Puts the case's name on each failure below, since the cases of a table share these same
    // lines.
    SCOPED_TRACE(c.name);
    // Two folders, because kessa really writes its images. In a shared one the check would find
    // them on disk, and a scene that reads a picture too early would pass.
    TempDir traced, checked;
    for (const TempDir* dir : {&traced, &checked}) {
        dir->write("t.scn", c.scene);
        for (const auto& [name, contents] : c.files) {
            // For a plain name the parent is the temporary folder itself, which create_directories
            // accepts as already there.
            fs::create_directories(fs::path(dir->file(name)).parent_path());
            dir->write(name, contents);
        }
    }
    // Taken after the scene and its files are written, so that any later difference comes from the
    // check itself.
    const std::set<std::string> before = files_in(checked);
    CliResult k = run_kessa(traced, {"t.scn"});
    CliResult check = run_program(KESSA_CHECK_BINARY, checked, {"t.scn"});
    // Kessa is held to the literal text first and the check to kessa afterwards. A changed message
    // in kessa therefore fails here, and a check that has drifted from kessa fails at the later
    // comparison.
    EXPECT_EQ(k.err, c.err);
    EXPECT_EQ(k.status, c.err.empty() ? 0 : 1);
    EXPECT_EQ(check.err, k.err);
    EXPECT_EQ(check.status, k.status);
    // A plain check is silent on standard output even when the scene fails; what it has to say
    // goes to standard error.
    EXPECT_EQ(check.out, "");
    EXPECT_EQ(files_in(checked), before);
    // Listing what the scene names stops on the same line.
    CliResult listed = run_program(KESSA_CHECK_BINARY, checked, {"--files", "t.scn"});
    // Standard output is left out here, since with --files it holds the names met before the
    // error. The CheckFiles tests compare those.
    EXPECT_EQ(listed.err, k.err);
    EXPECT_EQ(listed.status, k.status);
    EXPECT_EQ(files_in(checked), before);
}

std::string many_values(int count) {
    std::string scene;
    for (int i = 0; i < count; ++i) scene += "set_value v" + std::to_string(i) + " 1\n";
    return scene;
}

// Trees deeper than any one expression may nest, built up through variables.
std::string colour_levels() {
    std::string scene = "set_col c0 col(rgb(1,1,1))\n";
    for (int i = 1; i <= 11; ++i)
        scene += "set_col c" + std::to_string(i) + " " + repeat("col_nomove(", 999) + "c" +
                 std::to_string(i - 1) + repeat(")", 999) + "\n";
    return scene;
}

std::string shape_levels() {
    // Unions and intersections nested in turn: a chain would be one level.
    std::string scene = "set_shape s0 sphere(1)\n";
    // 499 pairs of union and isect add 998 levels a line, so s10 is 9980 deep and s11 is 10978;
    // the case expects the error at s11. The second operand of each pair is the plain s0, so the
    // depth grows along one side and the text stays short.
    for (int i = 1; i <= 11; ++i)
        scene += "set_shape s" + std::to_string(i) + " " + repeat("union(isect(", 499) + "s" +
                 std::to_string(i - 1) + repeat(",s0),s0)", 499) + "\n";
    return scene;
}

}  // namespace

// Each row is a whole scene, run through expect_same. The rows go roughly from scenes that pass,
// through errors of syntax, type and limits, to includes and then the render statement and its
// output file.
TEST(Check, SameLineAndStatusAsKessa) {
    // A complete surface for the passing scene, which also takes the set_surf statement and a
    // nested colour through both programs.
    const std::string surface = "surf(0.1,0.7,0.3,0,col(rgb(1,0,0)),col(rgb(1,0,0)),20,1)";
    const std::vector<Case> cases = {
        {"passes", "set_surf s " + surface + "\n" + render("8 8 1 0 \"a.png\""), {}, ""},
        {"all four render types pass",
         render("4 4 1 0 \"a.png\"") + render("4 4 1 1 \"b.png\"") +
             render("4 4 1 10 \"c.png\"") + render("4 4 1 11 \"d.ppm\""),
         {}, ""},
        {"output with options", render("4 4 1 0 \"a.jpg,quality=80\""), {}, ""},
        {"character", "set_value a 1\n#", {}, "t.scn(2): character 0x23 not expected\n"},
        {"expected (", "set_value a rad 1", {}, "t.scn(1): expected (\n"},
        {"expected )", "set_value a rad(1\n", {}, "t.scn(2): expected )\n"},
        {"expected ,", "set_xyz a xyz(1 2 3)", {}, "t.scn(1): expected ,\n"},
        {"no statement", "foo", {},
         "t.scn(1): expected assignment, set_ambient, set_attenuation, add_light, render or "
         "include statement\n"},
        {"new identifier", "set_value 1 1", {}, "t.scn(1): expected new identifier\n"},
        {"redefinition", "set_value a 1\nset_value a 2", {},
         "t.scn(2): redefinition of identifier a\n"},
        {"undefined", "set_value a b", {}, "t.scn(1): undefined variable b\n"},
        {"wrong variable type", "set_value n 1 set_shape s n", {},
         "t.scn(1): expected shape variable\n"},
        {"too many variables", many_values(501), {}, "t.scn(501): too many variables\n"},
        {"number expected", "set_value a \"x\"", {},
         "t.scn(1): number or numeric variable expected\n"},
        {"invalid number", "set_value a +", {}, "t.scn(1): invalid number +\n"},
        {"number too long", "set_value a " + std::string(60, '1'), {}, "t.scn(1): number too long\n"},
        {"identifier too long", "set_value " + std::string(120, 'a') + " 1", {},
         "t.scn(1): identifier too long\n"},
        {"string too long", "include \"" + std::string(5000, 'a') + "\"", {},
         "t.scn(1): string too long\n"},
        {"vector expected", "set_xyz a 1", {}, "t.scn(1): vector expected\n"},
        {"rgb expected", "set_rgb a 1", {}, "t.scn(1): rgb colour vector expected\n"},
        {"colour expected", "set_col c 1", {}, "t.scn(1): colour definition or colour variable expected\n"},
        {"surface expected", "set_surf s 1", {},
         "t.scn(1): surface definition or surface variable expected\n"},
        {"shape expected", "set_shape s 1", {}, "t.scn(1): expected a shape specification\n"},
        {"bitmap name", "set_col c col_field2d(0,0,x)", {},
         "t.scn(1): expected input bitmap filename\n"},
        {"bitmap missing", "set_col c col_field2d(0,0,\"no.png,x=1\")", {},
         "t.scn(1): unable to read bitmap no.png\n"},
        {"bitmap unreadable", "set_col c col_field2d(0,0,\"bad.png\")", {{"bad.png", "not a png"}},
         "t.scn(1): unable to read bitmap bad.png\n"},
        {"texture-map name", "set_col c col_field3d(0,0,0,x)", {},
         "t.scn(1): expected input 3d texture-map filename\n"},
        {"texture map unreadable", "set_col c col_field3d(0,0,0,\"bad.tex\")",
         {{"bad.tex", "TEX\x1b"}}, "t.scn(1): unable to read 3d texture-map bad.tex\n"},
        {"zero factor", "set_shape s scale_y(" + ball + ", 0)", {}, "t.scn(1): factor is zero\n"},
        {"zero component", "set_shape s scale(" + ball + ", xyz(1,0,1))", {},
         "t.scn(1): at least one component of factor is zero\n"},
        {"expression nesting", "set_value a " + repeat("rad(", 1200), {},
         "t.scn(1): expression nested too deep\n"},
        {"shape nesting", shape_levels(), {}, "t.scn(12): shape nested too deep\n"},
        {"colour nesting", colour_levels(), {}, "t.scn(12): colour nested too deep\n"},
        {"interpolation nesting",
         "set_col c " + repeat("col_interp0(", 17) + "col(rgb(1,1,1))" + repeat(")", 17), {},
         "t.scn(1): colour interpolation nested too deep\n"},
        {"eleven lights", repeat("add_light xyz(0,0,0) rgb(1,1,1)\n", 11), {},
         "t.scn(11): maximum of 10 lights exceeded\n"},
        {"include without a name", "include 1", {}, "t.scn(1): expected filename\n"},
        {"include missing", "include \"no.inc\"", {}, "kessa: can't open no.inc\n"},
        {"include a folder", "include \"sub\"", {{"sub/x", ""}}, "kessa: can't open sub\n"},
        {"error inside an include", "set_value a 1\ninclude \"sub/b.inc\"\n",
         {{"sub/b.inc", "set_value b 2\n\nset_value a 3\n"}},
         "sub/b.inc(3): redefinition of identifier a\n"},
        {"include itself", "include \"t.scn\"", {}, "t.scn(1): include nesting too deep\n"},
        {"output without quotes", render("4 4 1 0 a.png"), {}, "t.scn(1): expected output filename\n"},
        {"empty image", render("0 4 1 0 \"a.png\""), {}, "kessa: image size must be at least 1x1\n"},
        {"too deep", render("4 4 257 0 \"a.png\""), {}, "kessa: render depth must be at most 256\n"},
        {"bitmap too large", render("2000000000 2000000000 1 0 \"a.png\""), {},
         "kessa: out of memory for bitmap 2000000000x2000000000\n"},
        {"unknown projection", render("4 4 1 25 \"a.png\""), {}, "kessa: unknown projection\n"},
        {"unknown render type", render("4 4 1 2 \"x.png\""), {}, "kessa: unknown render type\n"},
        {"negative render type", render("4 4 1 -1 \"x.png\""), {}, "kessa: unknown render type\n"},
        {"unknown format", render("4 4 1 0 \"x.pgn\""), {}, "kessa: unable to write x.pgn\n"},
        {"no extension", render("4 4 1 0 \"x\""), {}, "kessa: unable to write x\n"},
        {"format that cannot hold 24 bits", render("4 4 1 0 \"x.gif\""), {},
         "kessa: unable to write x.gif\n"},
        {"option the format does not take", render("4 4 1 0 \"x.png,quality=5\""), {},
         "kessa: unable to write x.png\n"},
        {"missing folder", render("4 4 1 0 \"none/x.png\""), {}, "kessa: unable to write none/x.png\n"},
        {"a folder in the way", render("4 4 1 0 \"sub.png\""), {{"sub.png/x", ""}},
         "kessa: unable to write sub.png\n"},
        {"a file as the folder", render("4 4 1 0 \"f/x.png\""), {{"f", ""}},
         "kessa: unable to write f/x.png\n"},
        {"error after a render", render("4 4 1 0 \"a.png\"") + "\nset_value", {},
         "t.scn(2): expected new identifier\n"},
        {"second render fails", render("4 4 1 0 \"a.png\"") + render("4 4 1 0 \"b.pgn\""), {},
         "kessa: unable to write b.pgn\n"},
    };
    for (const Case& c : cases) expect_same(c);
}

// Folders are checked for writing as a write would find them; root may write
// anywhere, so only other users see this refusal.
TEST(Check, ReadOnlyFolder) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    TempDir dir;
    fs::create_directory(dir.file("ro"));
    // Read and execute let the program enter and list the folder; without write permission no file
    // can be made in it.
    fs::permissions(dir.file("ro"), fs::perms::owner_read | fs::perms::owner_exec);
    dir.write("t.scn", render("4 4 1 0 \"ro/x.png\""));
    CliResult check = run_program(KESSA_CHECK_BINARY, dir, {"t.scn"});
    // Given back as soon as the program has ended, because files inside a folder cannot be removed
    // without write permission on it.
    fs::permissions(dir.file("ro"), fs::perms::owner_all);
    EXPECT_EQ(check.err, "kessa: unable to write ro/x.png\n");
    EXPECT_EQ(check.status, 1);
}

// An output name that is a link is judged by the file it leads to, one not
// made yet included, as a write would follow it; the link stays as it was.
TEST(Check, OutputLinksAsKessaFollowsThem) {
    // Each case makes out.png a link whose target does not exist, so the answer depends on the
    // folder the link leads into.
    struct LinkCase {
        const char* name;
        // Relative, so it is resolved from the folder that holds the link, not from the working
        // folder.
        const char* leads_to;  // the text of the link out.png
        // The message names out.png as the scene wrote it, not the target of the link.
        std::string err;
    };
    const LinkCase cases[] = {
        {"to a file not made yet", "made.png", ""},
        {"into a missing folder", "none/made.png", "kessa: unable to write out.png\n"},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir traced, checked;
        for (const TempDir* dir : {&traced, &checked}) {
            dir->write("t.scn", render("4 4 1 0 \"out.png\""));
            fs::create_symlink(c.leads_to, dir->file("out.png"));
        }
        // Holds t.scn and out.png. Were the target made, the set would change, since the link
        // would then resolve to made.png.
        const std::set<std::string> before = files_in(checked);
        CliResult k = run_kessa(traced, {"t.scn"});
        CliResult check = run_program(KESSA_CHECK_BINARY, checked, {"t.scn"});
        EXPECT_EQ(k.err, c.err);
        EXPECT_EQ(check.err, k.err);
        EXPECT_EQ(check.status, k.status);
        EXPECT_EQ(files_in(checked), before);
        // The set of names cannot tell the link from an ordinary file that took its place, as both
        // are listed as out.png. Reading the link does: it gives back the text of the link and
        // throws if out.png is no longer one.
        EXPECT_EQ(fs::read_symlink(checked.file("out.png")), c.leads_to);
    }
}

// Each file is checked on its own, from a fresh start, as kessa runs it.
TEST(Check, SeveralFiles) {
    TempDir dir;
    dir.write("a.scn", "set_value x 1\n");
    dir.write("b.scn", "set_value x 2\nfoo\n");  // x is not taken from a.scn
    dir.write("c.scn", render("4 4 1 0 \"c.png\""));
    // The two failing files stand between good ones, so the run must go on after an error in a
    // scene and after a file that cannot be opened.
    CliResult all = run_program(KESSA_CHECK_BINARY, dir, {"a.scn", "b.scn", "missing.scn", "c.scn"});
    // The messages come in the order of the arguments, and the good scenes add nothing.
    EXPECT_EQ(all.err,
              "b.scn(2): expected assignment, set_ambient, set_attenuation, add_light, render or "
              "include statement\nkessa: can't open missing.scn\n");
    // One failing file is enough for status 1, although the last file on the line passes.
    EXPECT_EQ(all.status, 1);
    CliResult good = run_program(KESSA_CHECK_BINARY, dir, {"a.scn", "c.scn"});
    EXPECT_EQ(good.err, "");
    EXPECT_EQ(good.status, 0);
    EXPECT_FALSE(dir.exists("c.png"));
    // With no file named there is nothing to check, which counts as an error and not as an empty
    // success.
    CliResult none = run_program(KESSA_CHECK_BINARY, dir, {});
    EXPECT_EQ(none.err, "kessa-check: usage: kessa-check [--warn] [--files | --deps] [--] FILE...\n");
    EXPECT_EQ(none.status, 1);
}

// Every example scene passes, reading its include file, bitmap and texture
// map, and no image appears.
TEST(Check, ExamplesPass) {
    TempDir dir;
    std::vector<std::string> scenes;
    for (const auto& entry : fs::directory_iterator(fs::path(kessa_source_dir()) / "examples")) {
        const fs::path& p = entry.path();
        std::string ext = p.extension().string();
        // Takes the scenes and the kinds of input they read, so an image lying among the examples
        // is not copied along.
        if (ext == ".scn" || ext == ".inc" || ext == ".bmp" || ext == ".tex")
            fs::copy_file(p, dir.file(p.filename().string()));
        if (ext == ".scn") scenes.push_back(p.filename().string());
    }
    // A directory iterator gives its entries in no fixed order; sorting keeps the command line the
    // same from run to run.
    std::sort(scenes.begin(), scenes.end());
    // Stops here when no scene was found, since a run without arguments would fail with the usage
    // line and hide the real cause.
    ASSERT_FALSE(scenes.empty());
    const std::set<std::string> before = files_in(dir);
    CliResult r = run_program(KESSA_CHECK_BINARY, dir, scenes);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(files_in(dir), before);
}

namespace {

// Names that appear in a folder while it is watched, made or moved there.
class FolderWatch {
public:
    // The descriptor does not block, which lets names() stop when no events are left instead of
    // waiting for the next one.
    explicit FolderWatch(const std::string& path)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        // A watch covers the direct entries of one folder and not those of its subfolders. If it
        // cannot be set, the descriptor is closed and marked -1, so that ok() reports the failure
        // and the destructor does not close it a second time.
        if (fd_ >= 0 && inotify_add_watch(fd_, path.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~FolderWatch() {
        if (fd_ >= 0) close(fd_);
    }
    // The object owns its descriptor; a copy would close the same one twice.
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;
    bool ok() const { return fd_ >= 0; }

    // Empties the queue and returns what was in it, so a second call gives only what has happened
    // since. The loop ends when read returns -1 because nothing is waiting.
    std::vector<std::string> names() {
        std::vector<std::string> found;
        // Aligned for inotify_event because the bytes are read through a pointer to it. The size
        // leaves room for several events; read fails when the next event does not fit the buffer.
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = read(fd_, buffer, sizeof buffer)) > 0) {
            // One read can return several events of different lengths, so p steps from record to
            // record until the n bytes are used up.
            for (char* p = buffer; p < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                // An event about the watched folder itself carries no name, so a placeholder is
                // stored. The list is then still not empty and the comparison in the test fails
                // visibly.
                found.push_back(e->len > 0 ? e->name : "(the folder)");
                // len counts the name with its closing zero and padding, not just its letters, so
                // stepping by the length of the name would land inside the record.
                p += sizeof(inotify_event) + e->len;
            }
        }
        return found;
    }

private:
    // -1 when the watch could not be set up.
    int fd_;
};

}  // namespace

// kessa-check asks whether each image could be written without making a
// file with a name, so that nothing is left when it is killed meanwhile:
// both where unnamed files can be had and where they cannot (forced here),
// with the same answers as a write would give.
TEST(Check, AsksWithoutMakingANamedFile) {
    // An output name, the state of the folder before the check and the answer expected. A case
    // that gives neither make nor passes starts from a folder holding just t.scn and must pass.
    struct ProbeCase {
        const char* name;
        // Relative to the temporary folder; the test puts the folder's path in front before it
        // writes the scene.
        std::string output;  // in the render statement
        std::function<void(const TempDir&)> make = nullptr;  // sets the folder up
        bool passes = true;
    };
    const std::vector<ProbeCase> cases = {
        {"a new image", "a.png"},
        {"an image that replaces one", "old.bmp",
         [](const TempDir& d) { d.write("old.bmp", "an earlier image"); }},
        {"in a folder below", "sub/a.tga",
         [](const TempDir& d) { fs::create_directory(d.file("sub")); }},
        {"through a link to a file not made yet", "link.png",
         [](const TempDir& d) { fs::create_symlink("made.png", d.file("link.png")); }},
        {"into a missing folder", "none/a.png", {}, false},
        {"a file as the folder", "f/a.png", [](const TempDir& d) { d.write("f", ""); }, false},
        {"a folder in the way", "sub.png",
         [](const TempDir& d) { fs::create_directory(d.file("sub.png")); }, false},
        {"through a link into a missing folder", "link.png",
         [](const TempDir& d) { fs::create_symlink("none/made.png", d.file("link.png")); }, false},
    };
    // The whole table runs twice with the same expected answers, so the way of asking must not
    // change the result.
    for (bool unnamed : {true, false}) {
        // A switch inside this process, which is why the test calls check_scene_file directly: a
        // kessa-check started as a program of its own would not see it.
        replace_file_use_unnamed(unnamed);
        for (const ProbeCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (unnamed ? "" : ", without unnamed files"));
            TempDir dir;
            // The full path is written because the check runs in the test's own process, whose
            // working folder is not this one.
            dir.write("t.scn", render("4 4 1 0 \"" + dir.file(c.output) + "\""));
            if (c.make) c.make(dir);
            const std::set<std::string> before = files_in(dir);
            // Started after make has set the folder up, so that the files and links made there are
            // not counted.
            FolderWatch watch(dir.path());
            ASSERT_TRUE(watch.ok());
            // Held by pointer because a FolderWatch can be neither copied nor moved into a vector.
            std::vector<std::unique_ptr<FolderWatch>> below;
            // The watch on the outer folder does not see into sub, where the image of one case
            // would go, so sub gets a watch of its own.
            if (fs::is_directory(dir.file("sub")))
                below.push_back(std::make_unique<FolderWatch>(dir.file("sub")));
            // The line comes back as a string without a line end, and is empty when the scene
            // passes.
            const std::string line = check_scene_file(dir.file("t.scn"));
            EXPECT_EQ(line, c.passes ? "" : "kessa: unable to write " + dir.file(c.output));
            // Catches a file that was made and removed again during the check, which the
            // comparison of names before and after would miss.
            EXPECT_EQ(watch.names(), std::vector<std::string>{});
            for (auto& w : below) EXPECT_EQ(w->names(), std::vector<std::string>{});
            EXPECT_EQ(files_in(dir), before);
        }
    }
    // The second round leaves the switch off; it is turned on again for tests that run later in
    // this process.
    replace_file_use_unnamed(true);
}

namespace {

// The lines of kessa-check --files for these files, each name resolved in dir.
struct Listed {
    const char* kind;
    // As the listing prints it, so a tab in a name stands here as a backslash and a t.
    std::string written;
    std::string file;  // the file it names; empty: the written text itself
};

// Each line has three fields with a tab between them: the kind, the name as written and the full
// path. For an include written ./sub/b.inc the second field keeps the ./ and the third ends in
// /sub/b.inc.
std::string listing(const TempDir& dir, const std::vector<Listed>& files) {
    std::string out;
    // The program prints resolved paths, so the expected ones must start from the real path too,
    // in case the temporary folder is itself reached through a link.
    const std::string root = fs::canonical(dir.path()).string();
    for (const Listed& f : files)
        out += std::string(f.kind) + "\t" + f.written + "\t" + root + "/" +
               (f.file.empty() ? f.written : f.file) + "\n";
    return out;
}

}  // namespace

// Every example names the same three inputs through common.inc; tower.scn
// writes two images.
TEST(CheckFiles, EveryExample) {
    TempDir dir;
    for (const auto& entry : fs::directory_iterator(fs::path(kessa_source_dir()) / "examples"))
        fs::copy_file(entry.path(), dir.file(entry.path().filename().string()));
    // What each scene renders, in the order of its render statements.
    const std::map<std::string, std::vector<std::string>> images = {
        {"colours.scn", {"colours.png"}}, {"csg.scn", {"csg.png"}},
        {"demo.scn", {"demo.png"}},       {"glass.scn", {"glass.png"}},
        {"primitives.scn", {"primitives.png"}}, {"tower.scn", {"tower.png", "tower_up.png"}},
    };
    size_t scenes = 0;
    // The comparison adds 1 for each scene file and 0 for any other. Matching the count against
    // the table makes a scene without a row fail instead of going untested.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        scenes += entry.path().extension() == ".scn";
    EXPECT_EQ(scenes, images.size()) << "a new example needs its line here";
    for (const auto& [scene, written] : images) {
        SCOPED_TRACE(scene);
        // The order matters, as the output is compared whole: the scene first, then the files in
        // the order they are first named, with the images after the inputs.
        std::vector<Listed> want = {{"scene", scene, ""},
                                    {"include", "common.inc", ""},
                                    {"picture", "checker.bmp", ""},
                                    {"texture-map", "marble.tex", ""}};
        for (const std::string& image : written) want.push_back({"image", image, ""});
        CliResult r = run_program(KESSA_CHECK_BINARY, dir, {"--files", scene});
        EXPECT_EQ(r.out, listing(dir, want));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

TEST(CheckFiles, NestedIncludesOptionsAndReadingBack) {
    struct FilesCase {
        const char* name;
        std::map<std::string, std::string> files;  // t.scn among them
        // In the order of the output. An error does not empty the list: what was named up to it is
        // still expected, and err is checked beside it.
        std::vector<Listed> listed;
        std::string err;
    };
    // A binary PPM of one pixel: the header, then three bytes of colour.
    const std::string picture = "P6\n1 1\n255\n\x10\x20\x30";
    // In the first case sub/n.inc is included twice and p.ppm is reached again as sub/../p.ppm,
    // yet each is listed once, under the name used first. sub/a.inc names ./sub/b.inc from the
    // working folder, not from its own. In the second case r.png is listed twice, since it is an
    // image and also a picture. In the last case the three special characters come out escaped,
    // which keeps the entry on one line with its tabs unambiguous.
    const std::vector<FilesCase> cases = {
        {"includes within includes, each file once",
         {{"t.scn", "include \"sub/n.inc\"\ninclude \"sub/a.inc\"\ninclude \"sub/n.inc\"\n" +
                        render("4 4 1 0 \"out.jpg,quality=80\"")},
          {"sub/n.inc", "; nothing but a comment\n"},
          {"sub/a.inc", "include \"./sub/b.inc\"\n"},
          {"sub/b.inc", "set_col c col_field2d ( 0 , 0 , \"p.ppm\" )\n"
                        "set_col d col_interp0 ( col_field2d ( 1 , 1 , \"sub/../p.ppm\" ) )\n"},
          {"p.ppm", picture}},
         {{"scene", "t.scn", ""},
          {"include", "sub/n.inc", ""},
          {"include", "sub/a.inc", ""},
          {"include", "./sub/b.inc", "sub/b.inc"},
          {"picture", "p.ppm", ""},
          {"image", "out.jpg,quality=80", "out.jpg"}},
         ""},
        {"a scene that reads back an image it writes",
         {{"t.scn", render("4 4 1 0 \"r.png\"") +
                        "\nset_col back col_field2d ( 0 , 0 , \"r.png\" )\n" +
                        render("4 4 1 0 \"s.png\"")}},
         {{"scene", "t.scn", ""}, {"image", "r.png", ""}, {"picture", "r.png", ""}, {"image", "s.png", ""}},
         ""},
        {"what was named before an error, the missing file too",
         {{"t.scn", "include \"sub/a.inc\"\n"}, {"sub/a.inc", "include \"none/c.inc\"\n"}},
         {{"scene", "t.scn", ""}, {"include", "sub/a.inc", ""}, {"include", "none/c.inc", ""}},
         "kessa: can't open none/c.inc\n"},
        {"a tab, a line end and a backslash in a name",
         {{"t.scn", render("4 4 1 0 \"a\tb\\\nc.png\"")}},
         {{"scene", "t.scn", ""}, {"image", "a\\tb\\\\\\nc.png", ""}},
         ""},
    };
    for (const FilesCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const auto& [name, contents] : c.files) {
            fs::create_directories(fs::path(dir.file(name)).parent_path());
            dir.write(name, contents);
        }
        const std::set<std::string> before = files_in(dir);
        CliResult r = run_program(KESSA_CHECK_BINARY, dir, {"--files", "t.scn"});
        EXPECT_EQ(r.out, listing(dir, c.listed));
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
        EXPECT_EQ(files_in(dir), before);
    }
}

// A scene that reads back what it renders passes the check as it passes
// kessa; a read-back with options its format does not read fails both.
TEST(Check, ReadingBackAnImageAsKessaDoes) {
    // The check makes no r.png, so it has to accept the picture because an earlier render names
    // the same file, and ./r.png must count as r.png. The last case turns the order round: in a
    // fresh folder there is nothing to read yet, and both programs fail.
    const std::vector<Case> cases = {
        {"reads back an image it writes",
         render("4 4 1 0 \"r.png\"") + "\nset_col back col_field2d ( 0 , 0 , \"./r.png\" )\n", {}, ""},
        {"reads back with an option of another format",
         render("4 4 1 0 \"r.png\"") + "\nset_col back col_field2d ( 0 , 0 , \"r.png,quality=50\" )\n",
         {}, "t.scn(2): unable to read bitmap r.png\n"},
        {"reads a picture before it is written", "set_col back col_field2d ( 0 , 0 , \"r.png\" )\n" +
             render("4 4 1 0 \"r.png\""), {}, "t.scn(1): unable to read bitmap r.png\n"},
    };
    for (const Case& c : cases) expect_same(c);
}

TEST(CheckDeps, RulesOfAScene) {
    TempDir dir;
    fs::create_directory(dir.file("sub"));
    // The names hold a space and a dollar sign, which make would otherwise read as a separator and
    // as the start of a variable. The scene also reads back its own one.png.
    dir.write("t.scn", "include \"sub/a b.inc\"\n" + render("4 4 1 0 \"one.png\"") +
                           "\nset_col back col_field2d ( 0 , 0 , \"one.png\" )\n" +
                           render("4 4 1 0 \"two$.ppm\""));
    dir.write("sub/a b.inc", "set_value x 1\n");
    dir.write("one.scn", render("4 4 1 0 \"single.png\""));
    CliResult r = run_program(KESSA_CHECK_BINARY, dir, {"--deps", "t.scn", "one.scn"});
    // A space is written with a backslash and a dollar sign is doubled. Two images share one rule
    // with &:, so a single run makes both, while one image gets a plain colon. one.png is not a
    // prerequisite though the scene reads it, as it would then depend on itself. The lastword line
    // names the makefile being read, so that it too is out of date when a scene or include
    // changes. The rules without a recipe let make carry on when such a file has been deleted.
    EXPECT_EQ(r.out,
              "KESSA ?= kessa\n"
              "KESSA_IMAGES += one.png two$$.ppm\n"
              "one.png two$$.ppm &: t.scn sub/a\\ b.inc\n"
              "\t$(KESSA) 't.scn'\n"
              "$(lastword $(MAKEFILE_LIST)): t.scn sub/a\\ b.inc\n"
              "t.scn:\n"
              "sub/a\\ b.inc:\n"
              "KESSA_IMAGES += single.png\n"
              "single.png: one.scn\n"
              "\t$(KESSA) 'one.scn'\n"
              "$(lastword $(MAKEFILE_LIST)): one.scn\n"
              "one.scn:\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    // A scene that fails gives its line and no rules; a name make cannot
    // take is refused.
    dir.write("bad.scn", "include \"none.inc\"\n");
    dir.write("colon.scn", render("4 4 1 0 \"a:b.png\""));
    CliResult bad = run_program(KESSA_CHECK_BINARY, dir, {"--deps", "bad.scn", "colon.scn"});
    EXPECT_EQ(bad.out, "");
    // The first scene fails as it would in kessa and carries kessa's name. The second is a good
    // scene whose image name does not suit make, so that message is kessa-check's own.
    EXPECT_EQ(bad.err, "kessa: can't open none.inc\nkessa-check: make cannot name the file a:b.png\n");
    EXPECT_EQ(bad.status, 1);
}

// Each warning with a render that gives it; the examples, the bench scenes
// and a plain good render give none. Warnings do not change the status,
// and without --warn there are none.
TEST(CheckWarn, EachWarningAndScenesWithout) {
    // Put in front of most cases so that the warning about a missing light does not join the one
    // being tested.
    const std::string light = "add_light xyz ( 10 , 10 , -10 ) rgb ( 1 , 1 , 1 )\n";
    // A render of ball with this camera tail: forward, up, angles, size, type.
    auto shot = [](const std::string& tail) {
        // Adds depth 3, type 0 and a line end to the tail, so each render fills one line, which
        // the line count further down relies on.
        return "render " + ball + " xyz ( 0 , 0 , -5 ) " + tail + " 3 0 \"a.png\"\n";
    };
    // The tail that gives no warning: up at right angles to forward, equal half-angles and a
    // square image. The other tails change one part of it.
    const std::string good = "xyz ( 0 , 0 , 1 ) xyz ( 0 , 1 , 0 ) rad ( 20 ) rad ( 20 ) 40 40";
    struct WarnCase {
        const char* name;
        std::string scene;
        std::string warning;  // after "t.scn(LINE): warning: "; empty: none
    };
    // The numbers follow from the tails. Forward (0,-1,1) and up (0,1,0) have a cosine of -0.71,
    // hence 135 degrees, and the sine of that angle is the 0.71 of the width. Equal angles on 320
    // by 200 pixels stretch a ball by 320 / 200 = 1.6. A bare 20 is taken as radians, far above
    // the 3.14 of half a turn. The last case has type 10, where rad ( 170 ) is accepted.
    const std::vector<WarnCase> cases = {
        {"a good render", light + shot(good), ""},
        {"a zero forward vector", light + shot("xyz ( 0 , 0 , 0 ) xyz ( 0 , 1 , 0 ) rad ( 20 ) rad ( 20 ) 40 40"),
         "the forward vector is zero: the picture is one colour"},
        {"a zero up vector", light + shot("xyz ( 0 , 0 , 1 ) xyz ( 0 , 0 , 0 ) rad ( 20 ) rad ( 20 ) 40 40"),
         "the up vector is zero: the picture is one colour"},
        {"up along forward", light + shot("xyz ( 0 , 0 , 1 ) xyz ( 0 , 0 , -3 ) rad ( 20 ) rad ( 20 ) 40 40"),
         "the up vector is parallel to the forward vector: every column looks the same way"},
        {"up not at right angles", light + shot("xyz ( 0 , -1 , 1 ) xyz ( 0 , 1 , 0 ) rad ( 20 ) rad ( 20 ) 40 40"),
         "the up vector is at 135 degrees to forward, not 90: the picture is squeezed across to 0.71 of "
         "its width"},
        {"a 90 degree half-angle", light + shot("xyz ( 0 , 0 , 1 ) xyz ( 0 , 1 , 0 ) rad ( 90 ) rad ( 20 ) 40 40"),
         "h_angle is 90 degrees or more: a planar view needs less, and the picture is stretched to "
         "infinity or turned inside out"},
        {"degrees without rad", light + shot("xyz ( 0 , 0 , 1 ) xyz ( 0 , 1 , 0 ) rad ( 20 ) 20 40 40"),
         "v_angle 20 is more than half a turn: angles are in radians; degrees are written rad ( 20 )"},
        {"a half-angle of 0", light + shot("xyz ( 0 , 0 , 1 ) xyz ( 0 , 1 , 0 ) 0 rad ( 20 ) 40 40"),
         "h_angle is 0: every column looks the same way"},
        {"pixels not square", light + shot("xyz ( 0 , 0 , 1 ) xyz ( 0 , 1 , 0 ) rad ( 20 ) rad ( 20 ) 320 200"),
         "a ball comes out 1.6 times as wide as it is high: tan ( h_angle ) / tan ( v_angle ) "
         "should be width / height, 1.6"},
        {"no light", shot(good),
         "no light: shapes show only the ambient light and what they reflect or let through"},
        {"attenuation to nothing", light + "set_attenuation 0 1\n" + shot(good),
         "set_attenuation fades everything to nothing beyond the eye: every shape comes out black"},
        {"cylindrical rows may span half a turn",
         light + "render " + ball + " xyz ( 0 , 0 , -5 ) xyz ( 0 , 0 , 1 ) xyz ( 0 , 1 , 0 ) "
                 "rad ( 40 ) rad ( 170 ) 60 40 3 10 \"a.png\"\n",
         ""},
    };
    for (const WarnCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The empty line in front moves the scene down by one, so a warning with a fixed line
        // number would be noticed.
        dir.write("t.scn", "\n" + c.scene);
        // The warning is expected on the line of the render, the last one of the scene. A light
        // and a render hold two line ends, so the result is 1 + 2 = 3: the empty line, the light,
        // the render.
        const std::string line = c.warning.empty() ? "" : "t.scn(" + std::to_string(
            1 + static_cast<int>(std::count(c.scene.begin(), c.scene.end(), '\n'))) + "): warning: " +
            c.warning + "\n";
        CliResult warned = run_program(KESSA_CHECK_BINARY, dir, {"--warn", "t.scn"});
        EXPECT_EQ(warned.err, line);
        EXPECT_EQ(warned.status, 0);
        // The same scene without --warn must be silent, so the warning depends on the option and
        // not on the scene alone.
        CliResult plain = run_program(KESSA_CHECK_BINARY, dir, {"t.scn"});
        EXPECT_EQ(plain.err, "");
        EXPECT_EQ(plain.status, 0);
    }
    // An error after a warning: the warning, then kessa's line.
    TempDir dir;
    dir.write("t.scn", shot(good) + "foo\n");
    CliResult both = run_program(KESSA_CHECK_BINARY, dir, {"--warn", "t.scn"});
    EXPECT_EQ(both.err,
              "t.scn(1): warning: no light: shapes show only the ambient light and what they reflect or "
              "let through\nt.scn(2): expected assignment, set_ambient, set_attenuation, add_light, "
              "render or include statement\n");
    // The status comes from the error; a warning alone leaves it at 0.
    EXPECT_EQ(both.status, 1);
}

TEST(CheckWarn, ExamplesAndBenchScenesGiveNone) {
    for (const char* folder : {"examples", "bench/scenes"}) {
        SCOPED_TRACE(folder);
        TempDir dir;
        std::vector<std::string> scenes;
        for (const auto& entry : fs::directory_iterator(fs::path(kessa_source_dir()) / folder)) {
            // Copies the whole folder, so that the includes and pictures a scene names are found
            // beside it.
            fs::copy_file(entry.path(), dir.file(entry.path().filename().string()));
            if (entry.path().extension() == ".scn") scenes.push_back(entry.path().filename().string());
        }
        std::sort(scenes.begin(), scenes.end());
        // Inserted after sorting, which turns the list of scenes into the full list of arguments
        // with the option in front.
        scenes.insert(scenes.begin(), "--warn");
        CliResult r = run_program(KESSA_CHECK_BINARY, dir, scenes);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

// The second programs answer --help and --version, and every message of
// their own carries their own name.
TEST(SecondPrograms, HelpVersionAndTheirOwnMessages) {
    struct ArgCase {
        std::string binary;
        std::vector<std::string> args;
        int status;
        // A beginning is enough for --help, whose text may go on after the usage line. Empty means
        // that nothing at all may be printed.
        std::string out_start;  // what standard output begins with
        std::string err;
    };
    const std::string check = KESSA_CHECK_BINARY, texmap = KESSA_TEXMAP_BINARY, watch = KESSA_WATCH_BINARY,
                      anim = KESSA_ANIM_BINARY;
    const std::string check_usage =
        "kessa-check: usage: kessa-check [--warn] [--files | --deps] [--] FILE...\n";
    const std::string anim_usage =
        "kessa-anim: usage: kessa-anim SCENE FRAMES NAME=EXPR... [--jobs N] [--out DIR] [--video FILE] "
        "[--fps N] [--frame K] [--slurm SCRIPT] | kessa-anim --slurm SCRIPT --scenes SCENE...\n";
    // Help asked for goes to standard output with status 0 and starts with usage:, while the usage
    // line after a mistake goes to standard error behind the program's name with status 1. After
    // -- the word --help is a file name, so the failure to open it is reported in kessa's name.
    // Port 70000 is a number but above 65535, so it gets the same message as a word.
    const std::vector<ArgCase> cases = {
        {check, {"--version"}, 0, "kessa-check 1.0.0\n", ""},
        {check, {"--help"}, 0, "usage: kessa-check [--warn] [--files | --deps] [--] FILE...\n", ""},
        {check, {"-x", "t.scn"}, 1, "", "kessa-check: unknown option -x\n" + check_usage},
        {check, {"--files", "--deps", "t.scn"}, 1, "", "kessa-check: --files and --deps do not go together\n"},
        {check, {"--warn"}, 1, "", check_usage},
        {check, {"--", "--help"}, 1, "", "kessa: can't open --help\n"},
        {texmap, {"--version"}, 0, "kessa-texmap 1.0.0\n", ""},
        {texmap, {"--help"}, 0, "usage: kessa-texmap OUT.tex SLICE...\n", ""},
        {watch, {"--version"}, 0, "kessa-watch 1.0.0\n", ""},
        {watch, {"--help"}, 0, "usage: kessa-watch SCENE [PORT]\n", ""},
        {watch, {}, 1, "", "kessa-watch: usage: kessa-watch SCENE [PORT]\n"},
        {watch, {"-x"}, 1, "", "kessa-watch: unknown option -x\nkessa-watch: usage: kessa-watch SCENE [PORT]\n"},
        {watch, {"t.scn", "port"}, 1, "", "kessa-watch: the port must be a number from 0 to 65535, not port\n"},
        {watch, {"t.scn", "70000"}, 1, "", "kessa-watch: the port must be a number from 0 to 65535, not 70000\n"},
        {anim, {"--version"}, 0, "kessa-anim 1.0.0\n", ""},
        {anim, {"--help"}, 0, "usage: kessa-anim SCENE FRAMES NAME=EXPR... [--jobs N] [--out DIR] [--video FILE]\n", ""},
        {anim, {}, 1, "", anim_usage},
    };
    for (const ArgCase& c : cases) {
        // Labels the case with the program's file name and its arguments, as one would type them,
        // for example kessa-watch t.scn 70000.
        std::string shown = fs::path(c.binary).filename().string();
        for (const std::string& a : c.args) shown += " " + a;
        SCOPED_TRACE(shown);
        TempDir dir;
        CliResult r = run_program(c.binary, dir, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out.substr(0, c.out_start.size()), c.out_start);
        // An empty beginning matches any output in the comparison above, so the cases that expect
        // silence need this check of their own.
        if (c.out_start.empty()) {
            EXPECT_EQ(r.out, "");
        }
        EXPECT_EQ(r.err, c.err);
    }
}
