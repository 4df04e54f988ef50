// kessa-check [--warn] [--files | --deps] FILE...: runs each scene file as
// kessa would, reading every included file, bitmap and texture map, but
// checks each render statement instead of tracing it and writes nothing.
// Silent with status 0 when every file passes; otherwise each failing file's
// line, exactly as kessa gives it, and status 1. --warn adds a line for each
// render that kessa would trace into a blank or squeezed picture; --files
// lists what each scene reads and writes, --deps the same as make rules.
#include <fenv.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "io/standard_output.h"
#include "language/lexer.h"
#include "language/scene_check.h"
#include "render/render_warnings.h"

namespace {

constexpr const char* tool_name = "kessa-check";
constexpr const char* usage_line = "usage: kessa-check [--warn] [--files | --deps] [--] FILE...";

constexpr const char* help_text =
    "usage: kessa-check [--warn] [--files | --deps] [--] FILE...\n"
    "       kessa-check --help | --version\n"
    "Runs each scene file as kessa would, without tracing and writing nothing, and\n"
    "prints the line kessa would stop on for each file that fails (status 1).\n"
    "  --warn     also a line FILE(LINE): warning: ... for each render that would\n"
    "             come out blank or squeezed (a 90 degree half-angle, an up vector\n"
    "             along forward, degrees without rad, no light, ...)\n"
    "  --files    list what each scene reads and writes, one file a line:\n"
    "             KIND<tab>AS WRITTEN<tab>RESOLVED, KIND one of scene, include,\n"
    "             picture, texture-map and image\n"
    "  --deps     the same as make rules: the images depend on the scene and on\n"
    "             everything it reads, and are made by $(KESSA) SCENE\n"
    "  --help     this text\n"
    "  --version  the version\n";

enum class Listing { none, files, deps };

// kessa-check's own messages; the lines of the scenes are kessa's.
void say(const std::string& message) { std::fprintf(stderr, "%s: %s\n", tool_name, message.c_str()); }

// A field of --files: a tab, a line end or a backslash in a name would
// split or join lines, so they are written \t, \n, \r and \\.
std::string field(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

// A file name as make reads it in a rule; false for one make cannot name.
bool make_name(const std::string& name, std::string& out) {
    out.clear();
    for (char c : name) {
        if (c == '\n' || c == '\r' || c == '\t' || c == '%' || c == ':' || c == ';' || c == '=')
            return false;
        if (c == '$') {
            out += "$$";
            continue;
        }
        if (c == ' ' || c == '#' || c == '\\') out += '\\';
        out += c;
    }
    return !out.empty();
}

// A scene name in the recipe: quoted for the shell, $ doubled for make.
std::string recipe_word(const std::string& name) {
    std::string out = "'";
    for (char c : name) {
        if (c == '\'') out += "'\\''";
        else if (c == '$') out += "$$";
        else out += c;
    }
    return out + "'";
}

// What one scene does, seen from kessa-check: the files it names and, with
// --warn, a line for each render that would come out blank or squeezed.
class CheckRun : public SceneFileLog {
public:
    CheckRun(const std::string& scene, bool warn) : SceneFileLog(scene), warn_(warn) {}
    void render_checked(const Lexer& lx, unsigned long line, const Scene& scene,
                        const Camera& camera, const ImageSpec& image) override {
        if (!warn_) return;
        for (const std::string& w : render_warnings(scene, camera, image))
            std::fprintf(stderr, "%s(%lu): warning: %s\n", lx.name.c_str(), line, w.c_str());
    }

private:
    bool warn_;
};

void print_files(const CheckRun& run) {
    for (const SceneFile& f : run.files())
        std::printf("%s\t%s\t%s\n", scene_file_kind_name(f.kind), field(f.written).c_str(),
                    field(f.resolved).c_str());
}

// The make rules of one scene that passed: its images (all made by one run
// of kessa) depend on the scene and on every file it reads; the makefile
// these lines are read from depends on the same files, so that make reads
// them again when an include changes what the scene reads; and every file
// read has an empty rule, so that one the scene no longer reads may go.
// False (nothing printed) when make cannot name one of the files.
bool print_deps(const CheckRun& run, bool& header_printed) {
    std::vector<std::string> images, reads;
    std::string bad;
    for (const SceneFile& f : run.files()) {
        std::string name;
        if (!make_name(f.name, name)) {
            bad = f.name;
            break;
        }
        if (f.kind == SceneFileKind::image) {
            images.push_back(name);
        } else if (!run.writes(f.resolved)) {
            // A picture the scene renders itself is no prerequisite.
            reads.push_back(name);
        }
    }
    if (!bad.empty()) {
        say("make cannot name the file " + bad);
        return false;
    }
    if (!header_printed) {
        std::printf("KESSA ?= kessa\n");
        header_printed = true;
    }
    std::string prerequisites;
    for (const std::string& r : reads) prerequisites += " " + r;
    if (!images.empty()) {
        std::string targets;
        for (const std::string& i : images) {
            if (!targets.empty()) targets += ' ';
            targets += i;
        }
        std::printf("KESSA_IMAGES += %s\n", targets.c_str());
        std::printf("%s%s:%s\n\t$(KESSA) %s\n", targets.c_str(), images.size() > 1 ? " &" : "",
                    prerequisites.c_str(), recipe_word(run.files().front().name).c_str());
    }
    std::printf("$(lastword $(MAKEFILE_LIST)):%s\n", prerequisites.c_str());
    for (const std::string& r : reads) std::printf("%s:\n", r.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bool warn = false;
    Listing listing = Listing::none;
    std::vector<std::string> scenes;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options_done || arg.size() < 2 || arg[0] != '-') {
            scenes.push_back(arg);
        } else if (arg == "--") {
            options_done = true;
        } else if (arg == "--help") {
            std::fputs(help_text, stdout);
            return standard_output_finished(tool_name) ? 0 : 1;
        } else if (arg == "--version") {
            std::printf("%s %s\n", tool_name, KESSA_VERSION);
            return standard_output_finished(tool_name) ? 0 : 1;
        } else if (arg == "--warn") {
            warn = true;
        } else if (arg == "--files" || arg == "--deps") {
            const Listing wanted = arg == "--files" ? Listing::files : Listing::deps;
            if (listing != Listing::none && listing != wanted) {
                say("--files and --deps do not go together");
                return 1;
            }
            listing = wanted;
        } else {
            say("unknown option " + arg);
            say(usage_line);
            return 1;
        }
    }
    if (scenes.empty()) {
        say(usage_line);
        return 1;
    }
    fedisableexcept(FE_ALL_EXCEPT);
    int status = 0;
    bool header_printed = false;
    for (const std::string& scene : scenes) {
        CheckRun run(scene, warn);
        const std::string line = check_scene_file(scene, &run);
        if (listing == Listing::files) print_files(run);
        if (listing == Listing::deps && line.empty() && !print_deps(run, header_printed)) status = 1;
        // The listing so far comes before the line that ends it.
        std::fflush(stdout);
        if (line.empty()) continue;
        std::fprintf(stderr, "%s\n", line.c_str());
        status = 1;
    }
    if (!standard_output_finished(tool_name)) status = 1;
    return status;
}
