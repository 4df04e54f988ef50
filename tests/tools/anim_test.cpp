// kessa-anim from outside: every frame's images byte for byte those of kessa
// run by hand on the frame's wrapper, the same on one job or four, a frame
// that fails stopping the run with kessa's line, videos that decode back to
// the frames, frame folders that keep frames and the scene's own files
// apart, and job-array scripts run as Slurm would run their tasks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "colour/bitmap.h"

namespace {

namespace fs = std::filesystem;
constexpr double pi = std::numbers::pi;

// A scene that reads an included file and a picture and writes two images,
// one of them PPM, from two values.
const std::map<std::string, std::string> spin_files = {
    {"spin.scn",
     "include \"parts.inc\"\n"
     "set_shape cube rot_y ( resurf ( isect ( x_in ( -1 , 1 ) , y_in ( -1 , 1 ) , z_in ( -1 , 1 ) ) , paint ) , angle )\n"
     "render cube xyz ( 0 , 2 , -6 ) xyz ( 0 , -2 , 6 ) xyz ( 0 , 1 , 0 ) rad ( 20 ) rad ( 20 ) 24 20 1 0 \"spin.png\"\n"
     "render trans_y ( sphere ( 0.5 , paint ) , lift ) xyz ( 0 , 0 , -4 ) xyz ( 0 , 0 , 1 ) xyz ( 0 , 1 , 0 )\n"
     "       rad ( 30 ) rad ( 30 ) 16 16 1 0 \"ball.ppm\"\n"},
    {"parts.inc",
     "set_col tiles col_mat2d ( 4 , 0 , 0 , 4 , col_field2d ( 0 , 0 , \"tile.ppm\" ) )\n"
     "set_surf paint surf ( 0.3 , 0.7 , 0 , 0 , tiles , tiles , 1 , 1 )\n"
     "set_ambient rgb ( 0.3 , 0.3 , 0.3 )\n"
     "add_light xyz ( 10 , 10 , -10 ) rgb ( 1 , 1 , 1 )\n"},
};

std::string tile_ppm() {
    const unsigned char px[] = {250, 40, 40, 40, 250, 40, 40, 40, 250, 250, 250, 40};
    return "P6\n2 2\n255\n" + std::string(reinterpret_cast<const char*>(px), sizeof px);
}

void write_files(const TempDir& dir, const std::map<std::string, std::string>& files) {
    for (const auto& [name, text] : files) {
        fs::create_directories(fs::path(dir.file(name)).parent_path());
        dir.write(name, text);
    }
}

// The spin scene's folder: the scene, its include and the picture.
void write_spin(const TempDir& dir) {
    write_files(dir, spin_files);
    dir.write("tile.ppm", tile_ppm());
}

CliResult run_anim(const TempDir& dir, const std::vector<std::string>& args) {
    return run_program(KESSA_ANIM_BINARY, dir, args);
}

std::string frame_name(const std::string& stem, int k, const std::string& ext) {
    char n[16];
    std::snprintf(n, sizeof n, "%04d", k);
    return stem + "_" + n + ext;
}

// What kessa writes by hand for frame k: the values (in a spelling of our
// own) and the include, in a fresh copy of the scene's folder.
std::map<std::string, std::string> render_by_hand(const std::vector<std::pair<std::string, double>>& values,
                                                  const std::vector<std::string>& images) {
    TempDir dir;
    write_spin(dir);
    std::string wrapper;
    for (const auto& [name, v] : values) {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", v);
        wrapper += "set_value " + name + " " + text + "\n";
    }
    dir.write("frame.scn", wrapper + "include \"spin.scn\"\n");
    CliResult r = run_kessa(dir, {"frame.scn"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> out;
    for (const auto& image : images) out[image] = dir.read(image);
    return out;
}

// Every file below dir, relative, with its bytes.
std::map<std::string, std::string> files_below(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() || e.is_symlink())
            files[fs::relative(e.path(), dir).string()] = read_file(e.path().string());
    return files;
}

bool leaves_no_run_folder(const std::string& dir) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(".kessa-anim-", 0) == 0) return false;
    return true;
}

struct AnimCase {
    int frames;
    std::vector<std::string> args;  // NAME=EXPR
    // The values of angle and lift at t, frame and frame count, by the
    // same arithmetic written out in C++.
    std::function<std::pair<double, double>(double, int, int)> values;
};

TEST(Anim, EveryFrameIsKessaOnItsWrapper) {
    const AnimCase cases[] = {
        {1, {"angle=0", "lift=0"}, [](double, int, int) { return std::pair{0.0, 0.0}; }},
        {3, {"angle=2*pi*t", "lift=sin(2*pi*t)/2"},
         [](double t, int, int) { return std::pair{2 * pi * t, std::sin(2 * pi * t) / 2}; }},
        {5, {"lift=-0.25+t^2", "angle=pi*frame/frames"},
         [](double t, int k, int n) { return std::pair{pi * k / n, -0.25 + std::pow(t, 2)}; }},
        {7, {"angle=atan2(1,3)*t*7", "lift=mod(t,0.3)-0.1"},
         [](double t, int, int) { return std::pair{std::atan2(1, 3) * t * 7, std::fmod(t, 0.3) - 0.1}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames, " + c.args[0]);
        TempDir dir;
        write_spin(dir);
        std::vector<std::string> args = {"spin.scn", std::to_string(c.frames)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"--out", "frames"});
        CliResult r = run_anim(dir, args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::map<std::string, std::string> frames = files_below(dir.file("frames"));
        EXPECT_EQ(frames.size(), 2u * c.frames);
        for (int k = 0; k < c.frames; ++k) {
            SCOPED_TRACE("frame " + std::to_string(k));
            auto [angle, lift] = c.values(static_cast<double>(k) / c.frames, k, c.frames);
            auto by_hand = render_by_hand({{"angle", angle}, {"lift", lift}}, {"spin.png", "ball.ppm"});
            EXPECT_EQ(frames[frame_name("spin", k, ".png")], by_hand["spin.png"]);
            EXPECT_EQ(frames[frame_name("ball", k, ".ppm")], by_hand["ball.ppm"]);
            EXPECT_NE(by_hand["spin.png"], "");
            EXPECT_NE(r.out.find("frame " + std::to_string(k) + ": frames/" + frame_name("spin", k, ".png") +
                                 " frames/" + frame_name("ball", k, ".ppm") + "\n"),
                      std::string::npos);
        }
        EXPECT_TRUE(leaves_no_run_folder(dir.file("frames")));
        // Nothing of the run is left in the scene's folder.
        EXPECT_FALSE(dir.exists("spin.png"));
        EXPECT_FALSE(dir.exists("ball.ppm"));
    }
}

TEST(Anim, OneJobAndFourGiveTheSameFrames) {
    TempDir dir;
    write_spin(dir);
    for (const char* jobs : {"1", "4"}) {
        CliResult r = run_anim(dir, {"spin.scn", "9", "angle=2*pi*t", "lift=t", "--jobs", jobs, "--out",
                                     std::string("jobs") + jobs});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    auto one = files_below(dir.file("jobs1")), four = files_below(dir.file("jobs4"));
    EXPECT_EQ(one.size(), 18u);
    EXPECT_EQ(one, four);
}

TEST(Anim, FramesDefaultToTheCurrentFolderAndMoreDigitsWhenNeeded) {
    TempDir dir;
    write_spin(dir);
    CliResult r = run_anim(dir, {"spin.scn", "10001", "angle=0", "lift=0", "--frame", "10000"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "frame 10000: spin_10000.png ball_10000.ppm\n");
    EXPECT_TRUE(dir.exists("spin_10000.png"));
    EXPECT_TRUE(leaves_no_run_folder(dir.path()));
}

// A zero scale factor at t = 0.5 only: frame 2 of 4 fails.
const std::map<std::string, std::string> shrink_files = {
    {"shrink.scn",
     "set_ambient rgb ( 1 , 1 , 1 )\n"
     "render scale_x ( sphere ( 1 ) , f ) xyz ( 0 , 0 , -4 ) xyz ( 0 , 0 , 1 ) xyz ( 0 , 1 , 0 )\n"
     "       rad ( 30 ) rad ( 30 ) 8 8 0 0 \"s.png\"\n"},
};

TEST(Anim, AFailingFrameStopsTheRunWithKessasLine) {
    // kessa's own line for that frame, by hand.
    TempDir hand;
    write_files(hand, shrink_files);
    hand.write("frame.scn", "set_value f 0\ninclude \"shrink.scn\"\n");
    CliResult k = run_kessa(hand, {"frame.scn"});
    ASSERT_EQ(k.status, 1);
    ASSERT_EQ(k.err, "shrink.scn(2): factor is zero\n");

    const bool have_ffmpeg = std::system("command -v ffmpeg > /dev/null 2>&1") == 0;
    TempDir dir;
    write_files(dir, shrink_files);
    std::vector<std::string> args = {"shrink.scn", "4", "f=t-0.5", "--jobs", "1", "--out", "frames"};
    if (have_ffmpeg) args.insert(args.end(), {"--video", "s.mkv"});
    CliResult r = run_anim(dir, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, k.err + "kessa-anim: stopped at frame 2 (t = 0.5)\n");
    EXPECT_FALSE(dir.exists("s.mkv"));
    // The frames before it are kept; none after it was started.
    EXPECT_TRUE(dir.exists("frames/s_0001.png"));
    EXPECT_FALSE(dir.exists("frames/s_0002.png"));
    EXPECT_FALSE(dir.exists("frames/s_0003.png"));
    EXPECT_TRUE(leaves_no_run_folder(dir.file("frames")));

    // On many jobs too: kessa's line first, status 1.
    CliResult many = run_anim(dir, {"shrink.scn", "4", "f=t-0.5", "--jobs", "4", "--out", "many"});
    EXPECT_EQ(many.status, 1);
    EXPECT_EQ(many.err.substr(0, k.err.size()), k.err);
    EXPECT_TRUE(leaves_no_run_folder(dir.file("many")));
}

// Stopped by a signal while frames render: the frames are stopped, the run
// folder removed, and kessa-anim ends by that signal.
TEST(Anim, ASignalStopsTheRunAndLeavesNothing) {
    TempDir dir;
    write_files(dir, {{"slow.scn", "set_ambient rgb ( 1 , 1 , 1 )\n"
                                   "render sphere ( s ) xyz ( 0 , 0 , -4 ) xyz ( 0 , 0 , 1 ) xyz ( 0 , 1 , 0 )\n"
                                   "       rad ( 30 ) rad ( 30 ) 600 600 0 1 \"slow.png\"\n"}});
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        const std::string out = "frames" + std::to_string(sig);
        int pid = start_program(KESSA_ANIM_BINARY, dir, {"slow.scn", "1000", "s=0.5+t", "--jobs", "2", "--out", out});
        // Once the run folder is there, frames are being rendered.
        while (!fs::exists(dir.file(out)) || leaves_no_run_folder(dir.file(out))) {
            int ws;
            ASSERT_EQ(waitpid(pid, &ws, WNOHANG), 0) << "kessa-anim ended before it was signalled";
            usleep(1000);
        }
        kill(pid, sig);
        CliResult r = finish_kessa(dir, pid);
        EXPECT_EQ(r.status, 128 + sig) << r.err;
        EXPECT_TRUE(leaves_no_run_folder(dir.file(out)));
        EXPECT_FALSE(dir.exists(out + "/slow_0999.png"));
    }
}

TEST(Anim, LinesThatCannotBeWrittenFailTheRunAfterTheFrames) {
    TempDir dir;
    write_spin(dir);
    CliResult r = run_program("/bin/sh", dir, {"-c", std::string(KESSA_ANIM_BINARY) +
                                                         " spin.scn 2 angle=t lift=0 > /dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kessa-anim: unable to write standard output\n");
    EXPECT_TRUE(dir.exists("spin_0001.png"));
    EXPECT_TRUE(leaves_no_run_folder(dir.path()));
}

TEST(Anim, ErrorsOfItsOwnComeBeforeAnyFrame) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::string usage =
        "kessa-anim: usage: kessa-anim SCENE FRAMES NAME=EXPR... [--jobs N] [--out DIR] [--video FILE] "
        "[--fps N] [--frame K] [--slurm SCRIPT] | kessa-anim --slurm SCRIPT --scenes SCENE...\n";
    const Case cases[] = {
        {{}, usage},
        {{"spin.scn"}, usage},
        {{"spin.scn", "0"}, "kessa-anim: FRAMES must be a whole number from 1 to 1000000, not 0\n" + usage},
        {{"spin.scn", "2.5"}, "kessa-anim: FRAMES must be a whole number from 1 to 1000000, not 2.5\n" + usage},
        {{"spin.scn", "3", "angle=1/t"}, "kessa-anim: angle=1/t is infinite at frame 0 (t = 0)\n"},
        {{"spin.scn", "3", "angle=t", "angle=2*t"}, "kessa-anim: angle is given twice\n"},
        {{"spin.scn", "3", "angle=t", "--jobs", "0"},
         "kessa-anim: --jobs must be a whole number from 1 to 4096, not 0\n" + usage},
        {{"spin.scn", "3", "angle=t", "--frame", "3"}, "kessa-anim: --frame must be below FRAMES (3)\n" + usage},
        {{"spin.scn", "3", "angle=t", "--colour"}, "kessa-anim: --colour needs a value\n" + usage},
        {{"spin.scn", "3", "angle=t", "--colour", "red"}, "kessa-anim: unknown option --colour\n" + usage},
        {{"spin.scn", "3", "--fps", "0"}, "kessa-anim: --fps must be a number above 0 and at most 1000, not 0\n" + usage},
        {{"a\"b.scn", "3"}, "kessa-anim: a\"b.scn: a scene's name cannot hold a double quote\n"},
        {{"spin.scn", "3", "--scenes", "a.scn"}, "kessa-anim: --scenes is for --slurm\n" + usage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        TempDir dir;
        write_spin(dir);
        CliResult r = run_anim(dir, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(leaves_no_run_folder(dir.path()));
        EXPECT_FALSE(dir.exists("spin_0000.png"));
    }
}

TEST(Anim, VideoWithoutFfmpegSaysSoBeforeRendering) {
    TempDir dir;
    write_spin(dir);
    fs::create_directory(dir.file("empty"));
    CliResult r = run_program("/usr/bin/env", dir,
                              {"PATH=" + dir.file("empty"), KESSA_ANIM_BINARY, "spin.scn", "2", "angle=t", "lift=0",
                               "--video", "spin.mkv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kessa-anim: --video needs ffmpeg, which is not installed (on Debian: apt install ffmpeg)\n");
    EXPECT_FALSE(dir.exists("spin_0000.png"));
}

// The pixels of an image top row first, red, green and blue.
std::string rgb_rows(const std::string& path) {
    BitmapHandle b = bitmap_read(FileSpec{path, ""});
    if (!b) return "";
    std::string out;
    for (int y = bitmap_height(b.get()) - 1; y >= 0; --y)
        for (int x = 0; x < bitmap_width(b.get()); ++x) {
            unsigned char r, g, bl;
            bitmap_get_pixel(b.get(), x, y, r, g, bl);
            out += {static_cast<char>(r), static_cast<char>(g), static_cast<char>(bl)};
        }
    return out;
}

TEST(Anim, LosslessVideoDecodesBackToTheFrames) {
    if (std::system("command -v ffmpeg > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";
    TempDir dir;
    write_spin(dir);
    CliResult r = run_anim(dir, {"spin.scn", "6", "angle=2*pi*t", "lift=t-0.5", "--out", "f", "--video", "spin.mkv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("video: spin.mkv\n"), std::string::npos);
    std::string frames;
    for (int k = 0; k < 6; ++k) frames += rgb_rows(dir.file("f/" + frame_name("spin", k, ".png")));
    ASSERT_EQ(frames.size(), 6u * 24 * 20 * 3);
    CliResult decoded = run_program("/bin/sh", dir, {"-c", "ffmpeg -v error -i spin.mkv -f rawvideo -pix_fmt rgb24 -"});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_TRUE(decoded.out == frames);

    // A player's format is made too.
    CliResult mp4 = run_anim(dir, {"spin.scn", "2", "angle=t", "lift=0", "--out", "g", "--video", "spin.mp4"});
    EXPECT_EQ(mp4.status, 0) << mp4.err;
    EXPECT_GT(fs::file_size(dir.file("spin.mp4")), 0u);
}

// --- frame folders ---------------------------------------------------------

// A copy of kessa-anim and kessa in a folder of their own, with the real
// kessa-check; or a stand-in whose --files lists what it is given after the
// scene's own line, the form kessa-anim reads; or, with nothing to list,
// one that has no --files, as kessa-check before it had.
struct Tools {
    TempDir bin;
    std::string anim;
    // Lines "KIND<tab>NAME" of the stand-in's listing.
    explicit Tools(const std::vector<std::string>& listing, bool real_check = false) {
        anim = bin.file("kessa-anim");
        fs::copy_file(KESSA_ANIM_BINARY, anim);
        fs::copy_file(KESSA_BINARY, bin.file("kessa"));
        if (real_check) {
            fs::copy_file(KESSA_CHECK_BINARY, bin.file("kessa-check"));
            return;
        }
        if (listing.empty()) {
            bin.write("kessa-check", "#!/bin/sh\necho \"kessa: can't open $1\" >&2\nexit 1\n");
        } else {
            std::string lines;
            for (const std::string& l : listing) lines += l + "\t/resolved/elsewhere\n";
            bin.write("kessa-check", "#!/bin/sh\n[ \"$1\" = --files ] || exit 2\n"
                                     "printf 'scene\\t%s\\t%s\\n' \"$3\" \"$3\"\ncat <<'EOF'\n" + lines + "EOF\n");
        }
        chmod(bin.file("kessa-check").c_str(), 0755);
    }
};

Tools real_tools() { return Tools({}, true); }

TEST(Anim, WithTheScenesFilesKnownAFrameSeesOnlyThem) {
    // The stand-in lists tile.ppm, but not parts.inc: a frame cannot open it.
    Tools tools({"include\tspin.scn", "picture\ttile.ppm", "image\tspin.png", "image\tball.ppm"});
    TempDir dir;
    write_spin(dir);
    // One job: every frame fails, and on more the first to end is any one.
    CliResult r = run_program(tools.anim, dir, {"spin.scn", "2", "angle=t", "lift=0", "--jobs", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kessa: can't open parts.inc\nkessa-anim: stopped at frame 0 (t = 0)\n");

    Tools all({"include\tspin.scn", "include\tparts.inc", "picture\ttile.ppm,x=0", "image\tspin.png",
               "image\tball.ppm"});
    CliResult ok = run_program(all.anim, dir, {"spin.scn", "2", "angle=t", "lift=0", "--out", "f"});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(files_below(dir.file("f")).size(), 4u);
}

// kessa-check's own listing, of a scene whose folder, files and images have
// blanks in their names, read by an absolute name, that reads a picture by
// an absolute name and writes an image with options into a folder of its
// folder. A folder too large to show a frame whole proves the listing used.
TEST(Anim, TheListingOfKessaCheckNamesEveryFileHoweverNamed) {
    TempDir dir;
    const std::string pictures = dir.file("pictures elsewhere");
    fs::create_directories(pictures);
    write_files(dir, {{"pictures elsewhere/tile one.ppm", tile_ppm()},
                      {"my scenes/my parts.inc", "set_ambient rgb ( 0.4 , 0.4 , 0.4 )\n"
                                                 "add_light xyz ( 10 , 10 , -10 ) rgb ( 1 , 1 , 1 )\n"},
                      {"my scenes/my spin.scn",
                       "include \"my parts.inc\"\n"
                       "set_col tiles col_mat2d ( 4 , 0 , 0 , 4 , col_field2d ( 0 , 0 , \"" + pictures +
                           "/tile one.ppm\" ) )\n"
                       "set_surf paint surf ( 0.3 , 0.7 , 0 , 0 , tiles , tiles , 1 , 1 )\n"
                       "render rot_y ( sphere ( 1 , paint ) , angle ) xyz ( 0 , 0 , -4 ) xyz ( 0 , 0 , 1 ) "
                       "xyz ( 0 , 1 , 0 ) rad ( 30 ) rad ( 30 ) 16 16 1 0 \"out put/my frame.png,compression=9\"\n"}});
    fs::create_directories(dir.file("my scenes/out put"));
    fs::create_directories(dir.file("my scenes/junk"));
    for (int i = 0; i <= 10000; ++i) dir.write("my scenes/junk/" + std::to_string(i) + ".inc", "");
    Tools tools = real_tools();
    CliResult r = run_program(tools.anim, dir, {dir.file("my scenes/my spin.scn"), "3", "angle=2*pi*t", "--out",
                                                dir.file("frames out")});
    ASSERT_EQ(r.status, 0) << r.err;
    auto frames = files_below(dir.file("frames out"));
    ASSERT_EQ(frames.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        TempDir hand;
        write_files(hand, {{"my parts.inc", dir.read("my scenes/my parts.inc")},
                           {"my spin.scn", dir.read("my scenes/my spin.scn")}});
        fs::create_directories(hand.file("out put"));
        char v[40];
        std::snprintf(v, sizeof v, "%.17g", 2 * pi * k / 3);
        hand.write("f.scn", std::string("set_value angle ") + v + "\ninclude \"my spin.scn\"\n");
        CliResult h = run_kessa(hand, {"f.scn"});
        ASSERT_EQ(h.status, 0) << h.err;
        EXPECT_EQ(frames["out put/" + frame_name("my frame", k, ".png")], hand.read("out put/my frame.png"));
    }
    EXPECT_FALSE(dir.exists("my scenes/out put/my frame.png"));
}

// A scene that writes into a folder of the scene's folder, over an image an
// earlier run left there, and reads that image first.
const std::map<std::string, std::string> nested_files = {
    {"scenes/nest.scn",
     "set_col old col_field2d ( 0 , 0 , \"out/pic.ppm\" )\n"
     "set_ambient rgb ( 1 , 1 , 1 )\n"
     "render sphere ( v , surf ( 1 , 0 , 0 , 0 , old , old , 1 , 1 ) ) xyz ( 0 , 0 , -4 ) xyz ( 0 , 0 , 1 )\n"
     "       xyz ( 0 , 1 , 0 ) rad ( 30 ) rad ( 30 ) 8 8 0 0 \"out/pic.ppm\"\n"},
};

void expect_nested_run(const std::string& anim) {
    TempDir dir;
    write_files(dir, nested_files);
    write_files(dir, {{"scenes/out/pic.ppm", tile_ppm()}});
    CliResult r = run_program(anim, dir, {"scenes/nest.scn", "3", "v=0.5+t", "--out", "frames"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The earlier image stays as it was; every frame read it and wrote its own.
    EXPECT_EQ(dir.read("scenes/out/pic.ppm"), tile_ppm());
    auto frames = files_below(dir.file("frames"));
    ASSERT_EQ(frames.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        TempDir hand;
        hand.write("nest.scn", nested_files.at("scenes/nest.scn"));
        fs::create_directories(hand.file("out"));
        hand.write("out/pic.ppm", tile_ppm());
        char v[32];
        std::snprintf(v, sizeof v, "%.17g", 0.5 + k / 3.0);
        hand.write("f.scn", std::string("set_value v ") + v + "\ninclude \"nest.scn\"\n");
        ASSERT_EQ(run_kessa(hand, {"f.scn"}).status, 0);
        EXPECT_EQ(frames["out/" + frame_name("pic", k, ".ppm")], hand.read("out/pic.ppm"));
    }
}

TEST(Anim, FramesWriteIntoFoldersOfTheirOwnWithoutTheScenesFilesKnown) {
    Tools tools({});
    expect_nested_run(tools.anim);
}

TEST(Anim, FramesWriteIntoFoldersOfTheirOwnWithTheScenesFilesKnown) {
    Tools tools = real_tools();
    expect_nested_run(tools.anim);
}

// Job-array tasks run at once, each with its run folder in the one folder
// the frames go to; no task takes another's run folder for part of the
// scene, whether the frames go into the scene's folder or one inside it.
TEST(Anim, FramesRenderedAtOnceIntoOneFolderKeepApart) {
    for (const std::string out : {".", "frames"}) {
        SCOPED_TRACE(out);
        Tools tools({});
        TempDir dir;
        write_spin(dir);
        std::vector<int> pids;
        for (int k = 0; k < 6; ++k)
            pids.push_back(start_program(tools.anim, dir, {"spin.scn", "6", "angle=t", "lift=0", "--out", out,
                                                           "--frame", std::to_string(k)}));
        for (int pid : pids) {
            // The outputs are those of whichever wrote last; the status is this one's.
            CliResult r = finish_kessa(dir, pid);
            EXPECT_EQ(r.status, 0) << r.err;
        }
        for (int k = 0; k < 6; ++k) {
            EXPECT_TRUE(dir.exists(out + "/" + frame_name("spin", k, ".png")));
            EXPECT_TRUE(dir.exists(out + "/" + frame_name("ball", k, ".ppm")));
        }
        EXPECT_TRUE(leaves_no_run_folder(dir.file(out)));
    }
}

// A run killed outright leaves its run folder behind; later runs do not
// take it for part of the scene, however much it holds.
TEST(Anim, ALeftOverRunFolderIsNoPartOfTheScene) {
    Tools tools({});
    TempDir dir;
    write_spin(dir);
    fs::create_directories(dir.file(".kessa-anim-Xy12ab/0003"));
    for (int i = 0; i <= 10000; ++i) dir.write(".kessa-anim-Xy12ab/0003/" + std::to_string(i) + ".inc", "");
    CliResult r = run_program(tools.anim, dir, {"spin.scn", "2", "angle=t", "lift=0"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(dir.exists("spin_0001.png"));

    // Without it, a folder that large is refused before anything is rendered.
    fs::rename(dir.file(".kessa-anim-Xy12ab"), dir.file("big"));
    CliResult big = run_program(tools.anim, dir, {"spin.scn", "2", "angle=t", "lift=0", "--out", "f"});
    EXPECT_EQ(big.status, 1);
    EXPECT_EQ(big.err, "kessa-anim: " + dir.path() +
                           " holds more than 10000 files and folders; put the scene and the files it reads in a "
                           "folder of their own\n");
    EXPECT_TRUE(leaves_no_run_folder(dir.file("f")));
}

TEST(Anim, NamesFramesWouldCollideOnAreRefused) {
    struct Case {
        std::string image, include, err;  // err with DIR for the test's folder
    };
    const Case cases[] = {
        {"DIR/x.png", "",
         "kessa-anim: one.scn writes DIR/x.png by an absolute name, which every frame would write over; "
         "name it relative to the scene's folder\n"},
        {"../x.png", "",
         "kessa-anim: one.scn writes ../x.png, outside the scene's folder, which a frame's folder cannot show; "
         "name it by an absolute name or keep it in the scene's folder\n"},
        {"x.png", "../parts.inc",
         "kessa-anim: one.scn reads ../parts.inc, outside the scene's folder, which a frame's folder cannot "
         "show; name it by an absolute name or keep it in the scene's folder\n"},
    };
    auto with_dir = [](std::string text, const std::string& dir) {
        for (size_t at; (at = text.find("DIR")) != std::string::npos;) text.replace(at, 3, dir);
        return text;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        Tools tools = real_tools();
        TempDir dir;
        dir.write("parts.inc", "set_ambient rgb ( 1 , 1 , 1 )\n");
        write_files(dir, {{"s/one.scn", (c.include.empty() ? "" : "include \"" + c.include + "\"\n") +
                                            "render sphere ( 1 ) xyz ( 0 , 0 , -4 ) xyz ( 0 , 0 , 1 ) "
                                            "xyz ( 0 , 1 , 0 ) rad ( 30 ) rad ( 30 ) 8 8 0 0 \"" +
                                            with_dir(c.image, dir.path()) + "\"\n"}});
        // Run in its folder, as kessa-anim runs it, the scene passes: these
        // names are kessa's to read and write.
        CliResult check = run_program("/bin/sh", dir, {"-c", std::string("cd s && ") + KESSA_CHECK_BINARY + " one.scn"});
        ASSERT_EQ(check.status, 0) << check.err;
        CliResult r = run_program(tools.anim, dir, {"s/one.scn", "2", "v=1+t"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, with_dir(c.err, dir.path()));
        EXPECT_TRUE(leaves_no_run_folder(dir.path()));
        EXPECT_FALSE(dir.exists("x.png"));
    }
}

// --- job scripts -----------------------------------------------------------

// Runs task k of a job script as Slurm would: bash, with the task's number
// in the environment, in some other folder.
CliResult run_task(const std::string& script, int k) {
    TempDir elsewhere;
    return run_program("/usr/bin/env", elsewhere,
                       {"SLURM_ARRAY_TASK_ID=" + std::to_string(k), "/bin/bash", script});
}

TEST(AnimSlurm, FrameTasksRenderWhatALocalRunRenders) {
    TempDir dir;
    write_spin(dir);
    CliResult w = run_anim(dir, {"spin.scn", "4", "angle=2*pi*t", "lift=t/4", "--out", "farm", "--slurm", "job.sh"});
    ASSERT_EQ(w.status, 0) << w.err;
    EXPECT_EQ(w.out, "job.sh: a job array of 4 tasks; submit it with sbatch\n");
    std::string script = dir.read("job.sh");
    EXPECT_NE(script.find("#SBATCH --array=0-3\n"), std::string::npos);
    // What kessa-check lists, in the script's first lines.
    EXPECT_NE(script.find("# The scene reads: spin.scn parts.inc tile.ppm\n"
                          "# and writes, for every frame: spin.png ball.ppm\n"),
              std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(dir.file("job.sh").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    EXPECT_FALSE(dir.exists("farm"));  // nothing rendered yet
    for (int k = 0; k < 4; ++k) {
        CliResult t = run_task(dir.file("job.sh"), k);
        EXPECT_EQ(t.status, 0) << t.err;
    }
    CliResult local = run_anim(dir, {"spin.scn", "4", "angle=2*pi*t", "lift=t/4", "--out", "local"});
    ASSERT_EQ(local.status, 0);
    auto farm = files_below(dir.file("farm"));
    EXPECT_EQ(farm.size(), 8u);
    EXPECT_EQ(farm, files_below(dir.file("local")));
}

TEST(AnimSlurm, SceneTasksRunEachSceneInItsFolder) {
    // Names a shell would read as commands, quoted in the script.
    const std::string odd = "it's $(touch gotcha)";
    TempDir dir;
    for (const std::string& folder : {std::string("a"), odd}) {
        write_files(dir, {{folder + "/one.scn", "set_ambient rgb ( 1 , 0 , 0 )\n"
                                                 "render sphere ( 1 ) xyz ( 0 , 0 , -4 ) xyz ( 0 , 0 , 1 ) "
                                                 "xyz ( 0 , 1 , 0 ) rad ( 30 ) rad ( 30 ) 8 8 0 0 \"one.png\"\n"
                                                 "render sphere ( 2 ) xyz ( 0 , 0 , -4 ) xyz ( 0 , 0 , 1 ) "
                                                 "xyz ( 0 , 1 , 0 ) rad ( 30 ) rad ( 30 ) 8 8 0 0 \"two.png\"\n"}});
    }
    CliResult w = run_anim(dir, {"--slurm", "scenes.sh", "--scenes", "a/one.scn", odd + "/one.scn"});
    ASSERT_EQ(w.status, 0) << w.err;
    EXPECT_NE(dir.read("scenes.sh").find("#SBATCH --array=0-1\n"), std::string::npos);
    for (int k = 0; k < 2; ++k) EXPECT_EQ(run_task(dir.file("scenes.sh"), k).status, 0);
    for (const std::string& folder : {std::string("a"), odd}) {
        EXPECT_TRUE(dir.exists(folder + "/one.png"));
        EXPECT_TRUE(dir.exists(folder + "/two.png"));
    }
    EXPECT_FALSE(dir.exists("gotcha"));
    CliResult beyond = run_task(dir.file("scenes.sh"), 2);
    EXPECT_EQ(beyond.status, 1);
    EXPECT_EQ(beyond.err, "task 2: no such scene\n");
}

TEST(AnimSlurm, SceneTasksCheckWhatTheScenesReadAndWrite) {
    TempDir dir;
    write_files(dir, {{"one.scn", "include \"parts.inc\"\nrender sphere ( 1 ) xyz ( 0 , 0 , -4 ) xyz ( 0 , 0 , 1 ) "
                                  "xyz ( 0 , 1 , 0 ) rad ( 30 ) rad ( 30 ) 8 8 0 0 \"one.png\"\n"},
                      {"parts.inc", "set_ambient rgb ( 1 , 1 , 1 )\n"}});
    CliResult w = run_anim(dir, {"--slurm", "scenes.sh", "--scenes", "one.scn"});
    ASSERT_EQ(w.status, 0) << w.err;
    EXPECT_NE(dir.read("scenes.sh").find("  reads=('parts.inc')\n  writes=('one.png')\n"), std::string::npos);
    fs::rename(dir.file("parts.inc"), dir.file("away.inc"));
    CliResult missing = run_task(dir.file("scenes.sh"), 0);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("task 0: " + dir.path() + "/parts.inc is not there on "), std::string::npos);
    EXPECT_FALSE(dir.exists("one.png"));
    fs::rename(dir.file("away.inc"), dir.file("parts.inc"));
    EXPECT_EQ(run_task(dir.file("scenes.sh"), 0).status, 0);
    EXPECT_TRUE(dir.exists("one.png"));

    // A scene that writes nothing it should is found out too.
    Tools tools({"include\tparts.inc", "image\tone.png", "image\ttwo.png"});
    CliResult w2 = run_program(tools.anim, dir, {"--slurm", "more.sh", "--scenes", "one.scn"});
    ASSERT_EQ(w2.status, 0) << w2.err;
    CliResult short_of = run_task(dir.file("more.sh"), 0);
    EXPECT_EQ(short_of.status, 1);
    EXPECT_EQ(short_of.err, "task 0: " + dir.path() + "/two.png was not written\n");
}

}  // namespace
