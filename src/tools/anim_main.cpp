// kessa-anim: renders a scene as an animation.
//
//   kessa-anim SCENE FRAMES NAME=EXPR... [--jobs N] [--out DIR] [--video FILE] [--fps N]
//              [--frame K] [--slurm SCRIPT]
//   kessa-anim --slurm SCRIPT --scenes SCENE...
//   kessa-anim --help | --version
//
// Frame k of FRAMES has t = k / FRAMES; each EXPR is worked out for it and
// handed to the scene by a small wrapper scene of set_value lines that then
// includes SCENE. Every frame's kessa runs in a folder of its own that shows
// the files of the scene's folder (frame_folder.h), so that frames running
// at once never write over each other; the images each writes are then
// gathered as DIR/IMAGE_NNNN.ext. The first frame that fails stops the run
// with kessa's own line and status 1. --slurm writes a job-array script in
// place of rendering.
//
// Errors of its own are one line, "kessa-anim: ...", and status 1.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "io/standard_output.h"
#include "render/cpu_count.h"
#include "tools/anim/anim_error.h"
#include "tools/anim/child_process.h"
#include "tools/anim/frame_folder.h"
#include "tools/anim/frame_values.h"
#include "tools/anim/job_script.h"
#include "tools/anim/scene_files.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* tool_name = "kessa-anim";
constexpr const char* usage =
    "usage: kessa-anim SCENE FRAMES NAME=EXPR... [--jobs N] [--out DIR] [--video FILE] [--fps N] "
    "[--frame K] [--slurm SCRIPT] | kessa-anim --slurm SCRIPT --scenes SCENE...";
constexpr const char* help_text =
    "usage: kessa-anim SCENE FRAMES NAME=EXPR... [--jobs N] [--out DIR] [--video FILE]\n"
    "                  [--fps N] [--frame K] [--slurm SCRIPT]\n"
    "       kessa-anim --slurm SCRIPT --scenes SCENE...\n"
    "       kessa-anim --help | --version\n"
    "Renders SCENE once for each frame K of FRAMES, with t = K / FRAMES and each NAME\n"
    "set to its EXPR (in t, frame, frames, pi, e and the usual functions), each frame\n"
    "in a folder of its own; the images go to DIR as IMAGE_NNNN.EXT.\n"
    "  --jobs N       frames at once (default: one per CPU this process may use)\n"
    "  --out DIR      where the frames go (default: the current folder)\n"
    "  --video FILE   then a video of the first image, with ffmpeg\n"
    "  --fps N        the video's frames per second (default 25)\n"
    "  --frame K      frame K alone\n"
    "  --slurm SCRIPT write a Slurm job array of the frames, or with --scenes of\n"
    "                 the scene files, in place of rendering\n"
    "  --help         this text\n"
    "  --version      the version\n";
// More frames than this would be a typing mistake, not an animation.
constexpr int max_frames = 1000000;
// Without the list of files a scene reads, a frame's folder holds a link for
// every file of the scene's folder; more than this and the scene wants a
// folder of its own.
constexpr size_t max_mirrored_entries = 10000;

struct Options {
    std::string scene;
    int frames = 0;
    std::vector<Assignment> assignments;
    std::vector<std::string> assignment_args;  // as given, for the job script
    int jobs = 0;                              // 0: one per usable CPU
    std::string out_dir = ".";
    std::string video;
    std::string fps = "25";
    std::optional<int> only_frame;
    std::string slurm_script;
    std::vector<std::string> scenes;  // --scenes
    bool scenes_given = false;
};

[[noreturn]] void usage_error(const std::string& message) {
    throw AnimError(message.empty() ? usage : message + "\n" + tool_name + ": " + usage);
}

int parse_count(const std::string& text, const std::string& what, int lo, int hi) {
    int value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size() || text.empty() || value < lo || value > hi)
        usage_error(what + " must be a whole number from " + std::to_string(lo) + " to " +
                    std::to_string(hi) + ", not " + text);
    return value;
}

Options parse_options(int argc, char** argv) {
    Options o;
    std::vector<std::string> positional;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (o.scenes_given) {
            o.scenes.push_back(arg);
            continue;
        }
        if (options_end || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_end = true;
            continue;
        }
        if (arg == "--scenes") {
            o.scenes_given = true;
            continue;
        }
        if (i + 1 >= argc) usage_error(arg + " needs a value");
        std::string value = argv[++i];
        if (arg == "--jobs") o.jobs = parse_count(value, "--jobs", 1, 4096);
        else if (arg == "--out") o.out_dir = value;
        else if (arg == "--video") o.video = value;
        else if (arg == "--fps") {
            double fps = 0;
            auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), fps);
            if (ec != std::errc() || ptr != value.data() + value.size() || !(fps > 0 && fps <= 1000))
                usage_error("--fps must be a number above 0 and at most 1000, not " + value);
            o.fps = value;
        } else if (arg == "--frame") o.only_frame = parse_count(value, "--frame", 0, max_frames - 1);
        else if (arg == "--slurm") o.slurm_script = value;
        else usage_error("unknown option " + arg);
    }
    if (o.scenes_given) {
        if (o.slurm_script.empty()) usage_error("--scenes is for --slurm");
        if (!positional.empty()) usage_error("--scenes takes the place of SCENE FRAMES NAME=EXPR...");
        if (o.scenes.empty()) usage_error("--scenes needs at least one scene file");
        return o;
    }
    if (positional.size() < 2) usage_error("");
    o.scene = positional[0];
    o.frames = parse_count(positional[1], "FRAMES", 1, max_frames);
    for (size_t i = 2; i < positional.size(); ++i) {
        Assignment a = parse_assignment(positional[i]);
        for (const Assignment& earlier : o.assignments)
            if (earlier.name == a.name) throw AnimError(a.name + " is given twice");
        o.assignments.push_back(std::move(a));
        o.assignment_args.push_back(positional[i]);
    }
    if (o.only_frame && *o.only_frame >= o.frames)
        usage_error("--frame must be below FRAMES (" + std::to_string(o.frames) + ")");
    if (!o.video.empty() && o.only_frame) usage_error("--video needs every frame; it cannot go with --frame");
    if (!o.video.empty() && !o.slurm_script.empty())
        usage_error("--video cannot go with --slurm: make the video once the array has run");
    if (o.scene.find('"') != std::string::npos)
        throw AnimError(o.scene + ": a scene's name cannot hold a double quote");
    return o;
}

// --- the run's own temporary folder and signals ----------------------------

volatile std::sig_atomic_t stop_signal = 0;

void on_stop_signal(int sig) { stop_signal = sig; }

void catch_stop_signals() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: a wait for the frames returns at once.
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &sa, nullptr);
    // A reader of our lines that goes away must not end the run before its
    // folder is removed; the lines are only news (kessa gets SIGPIPE back).
    std::signal(SIGPIPE, SIG_IGN);
}

// The folder every frame's folder and wrapper live in, inside DIR so that
// gathering an image is a rename; removed with all it holds when done.
class RunFolder {
public:
    explicit RunFolder(const fs::path& in) {
        std::string pattern = (in / (std::string(run_folder_prefix) + "XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw AnimError("cannot make a folder in " + in.string() + ": " + std::strerror(errno));
        path_ = pattern;
    }
    ~RunFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out) throw AnimError("cannot write " + path.string());
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string frame_number(int k, int width) {
    std::string n = std::to_string(k);
    return std::string(n.size() < static_cast<size_t>(width) ? width - n.size() : 0, '0') + n;
}

// The digits of a frame number: four, or as many as the last frame needs.
int frame_digits(int frames) { return std::max<int>(4, static_cast<int>(std::to_string(frames - 1).size())); }

// --- rendering the frames ----------------------------------------------------

struct Animation {
    Options opt;
    fs::path scene_dir;  // absolute
    std::string scene_name;
    std::string kessa;
    std::optional<SceneFiles> files;  // relative names, checked
    fs::path out_dir;
    int digits = 4;
    std::vector<std::vector<double>> values;  // per frame
};

// Where image rel of frame k is gathered: DIR/folder/stem_NNNN.ext.
fs::path gathered_name(const Animation& a, const std::string& rel, int k) {
    fs::path p(rel);
    std::string name = p.stem().string() + "_" + frame_number(k, a.digits) + p.extension().string();
    return a.out_dir / p.parent_path() / name;
}

struct RunningFrame {
    int k = 0;
    fs::path folder;
    fs::path err;
    PlacedFiles placed;
};

// Makes frame k's folder and wrapper and starts its kessa; returns its process id.
pid_t start_frame(const Animation& a, const RunFolder& run, int k, RunningFrame& f) {
    f.k = k;
    const std::string number = frame_number(k, a.digits);
    f.folder = run.path() / number;
    f.err = run.path() / (number + ".err");
    if (mkdir(f.folder.c_str(), 0777) != 0)
        throw AnimError("cannot make the folder " + f.folder.string() + ": " + std::strerror(errno));
    if (a.files) {
        f.placed = frame_folder_link(a.scene_dir, f.folder, *a.files, a.scene_name);
    } else {
        // The frames gathered so far are no part of the scene either, when
        // they go into a folder of their own.
        PlacedFiles skip{file_identity(run.path())};
        if (file_identity(a.out_dir) != file_identity(a.scene_dir)) skip.insert(file_identity(a.out_dir));
        f.placed = frame_folder_mirror(a.scene_dir, f.folder, skip, max_mirrored_entries);
    }
    // The wrapper sits beside the frame's folder, not in it, so that no file
    // of the scene's can share its name.
    write_text(run.path() / (number + ".scn"),
               frame_wrapper(a.opt.assignments, a.values[k], k, a.opt.frames, a.scene_name));
    return child_start({a.kessa, {"../" + number + ".scn"}, f.folder.string(), "", f.err.string()});
}

// Moves the images of a frame that ended well into DIR; returns their new names.
std::vector<std::string> gather_frame(const Animation& a, const RunningFrame& f,
                                      std::vector<std::string>& written_order) {
    std::vector<std::string> written;
    if (a.files) {
        for (const std::string& name : a.files->writes) {
            std::string rel = checked_relative_name(name, "writes", a.scene_name);
            struct stat st;
            fs::path p = f.folder / rel;
            // Still the file put in beforehand, or none: not written by this run.
            if (lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || f.placed.count({st.st_dev, st.st_ino}))
                continue;
            written.push_back(rel);
        }
    } else {
        written = frame_folder_written(f.folder, f.placed);
    }
    if (written_order.empty()) written_order = written;
    std::vector<std::string> gathered;
    for (const std::string& rel : written) {
        fs::path dest = gathered_name(a, rel, f.k);
        std::error_code ec;
        fs::create_directories(dest.parent_path(), ec);
        if (std::rename((f.folder / rel).c_str(), dest.c_str()) != 0)
            throw AnimError("cannot move " + rel + " of frame " + std::to_string(f.k) + " to " +
                            dest.string() + ": " + std::strerror(errno));
        gathered.push_back(dest.lexically_proximate(fs::current_path()).string());
    }
    std::error_code ec;
    fs::remove_all(f.folder, ec);
    fs::remove(f.err, ec);
    fs::remove(f.folder.string() + ".scn", ec);
    return gathered;
}

// Ends the frames still running (by the ids this run started) and waits for them.
void stop_frames(std::map<pid_t, RunningFrame>& running, int sig) {
    for (const auto& entry : running) kill(entry.first, sig);
    for (const auto& entry : running) {
        int ws;
        while (waitpid(entry.first, &ws, 0) < 0 && errno == EINTR) {
        }
    }
    running.clear();
}

// A frame that failed: kessa's own line as it gave it, then which frame it was.
void report_failed_frame(const Animation& a, const RunningFrame& f, int wait_status) {
    std::string err = read_text(f.err);
    std::fputs(err.c_str(), stderr);
    if (!err.empty() && err.back() != '\n') std::fputc('\n', stderr);
    const std::string t = number_text(static_cast<double>(f.k) / a.opt.frames);
    if (WIFEXITED(wait_status))
        std::fprintf(stderr, "%s: stopped at frame %d (t = %s)\n", tool_name, f.k, t.c_str());
    else
        std::fprintf(stderr, "%s: kessa ended with %s at frame %d (t = %s)\n", tool_name,
                     child_status_text(wait_status).c_str(), f.k, t.c_str());
}

// Renders the frames asked for, at most jobs at once. Returns 0, 1 when a
// frame failed, or the number of the signal that stopped the run.
int render_frames(const Animation& a, const RunFolder& run, std::vector<std::string>& written_order) {
    std::vector<int> todo;
    if (a.opt.only_frame) todo.push_back(*a.opt.only_frame);
    else
        for (int k = 0; k < a.opt.frames; ++k) todo.push_back(k);
    const int jobs = a.opt.jobs > 0 ? a.opt.jobs : usable_cpu_count();
    std::map<pid_t, RunningFrame> running;
    size_t next = 0;
    try {
        for (;;) {
            while (!stop_signal && next < todo.size() && static_cast<int>(running.size()) < jobs) {
                RunningFrame f;
                pid_t pid = start_frame(a, run, todo[next++], f);
                running.emplace(pid, std::move(f));
            }
            if (stop_signal) {
                stop_frames(running, stop_signal);
                return stop_signal;
            }
            if (running.empty()) return 0;
            int ws = 0;
            pid_t pid = waitpid(-1, &ws, 0);
            if (pid < 0) {
                if (errno == EINTR) continue;
                throw AnimError(std::string("waiting for kessa: ") + std::strerror(errno));
            }
            auto it = running.find(pid);
            if (it == running.end()) continue;
            RunningFrame f = std::move(it->second);
            running.erase(it);
            if (!(WIFEXITED(ws) && WEXITSTATUS(ws) == 0)) {
                stop_frames(running, SIGTERM);
                report_failed_frame(a, f, ws);
                return 1;
            }
            std::vector<std::string> gathered = gather_frame(a, f, written_order);
            std::string line = "frame " + std::to_string(f.k) + ":";
            for (const auto& g : gathered) line += " " + g;
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        }
    } catch (...) {
        stop_frames(running, SIGTERM);
        throw;
    }
}

// --- the video ----------------------------------------------------------------

// ffmpeg's arguments for a video of the image series first_rel.
std::vector<std::string> ffmpeg_args(const Animation& a, const std::string& first_rel) {
    fs::path p(first_rel);
    // Only the frame number is a pattern; a % in the names is written %%.
    auto escaped = [](const std::string& s) {
        std::string out;
        for (char c : s) out += c == '%' ? std::string("%%") : std::string(1, c);
        return out;
    };
    fs::path folder = a.out_dir / p.parent_path();
    std::string pattern = escaped(folder.string()) + "/" + escaped(p.stem().string()) + "_%0" +
                          std::to_string(a.digits) + "d" + escaped(p.extension().string());
    std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                     "-framerate", a.opt.fps, "-start_number", "0", "-i", pattern};
    std::string ext = fs::path(a.opt.video).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".mkv" || ext == ".nut" || ext == ".avi") {
        // Lossless: every pixel as kessa rendered it.
        args.insert(args.end(), {"-c:v", "ffv1", "-pix_fmt", "bgr0"});
    } else if (ext == ".mp4" || ext == ".mov" || ext == ".m4v" || ext == ".webm") {
        // What common players show: 4:2:0 colour, which needs an even size.
        args.insert(args.end(), {"-pix_fmt", "yuv420p", "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2"});
    }
    // An absolute name: ffmpeg takes a leading - for an option and a
    // "word:" for a protocol.
    args.push_back(fs::absolute(a.opt.video).string());
    return args;
}

void make_video(const Animation& a, const std::vector<std::string>& order, const std::string& ffmpeg) {
    if (order.empty()) throw AnimError(a.scene_name + " wrote no image to make a video of");
    ChildResult r = child_run(ffmpeg, ffmpeg_args(a, order[0]), "");
    if (!r.ok()) {
        std::string why = r.err;
        while (!why.empty() && why.back() == '\n') why.pop_back();
        size_t last = why.rfind('\n');
        if (last != std::string::npos) why = why.substr(last + 1);
        throw AnimError("ffmpeg could not make " + a.opt.video + " (" + child_status_text(r.wait_status) +
                        ")" + (why.empty() ? "" : ": " + why));
    }
    std::printf("video: %s\n", a.opt.video.c_str());
}

// --- job scripts ----------------------------------------------------------------

void write_script(const std::string& path, const std::string& text, int tasks) {
    // Made executable as far as the umask allows, as a script is.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0777);
    if (fd < 0) throw AnimError("cannot write " + path + ": " + std::strerror(errno));
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int e = errno;
            close(fd);
            throw AnimError("cannot write " + path + ": " + std::strerror(e));
        }
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0) throw AnimError("cannot write " + path + ": " + std::strerror(errno));
    std::printf("%s: a job array of %d task%s; submit it with sbatch\n", path.c_str(), tasks,
                tasks == 1 ? "" : "s");
}

std::string self_path() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw AnimError("cannot find kessa-anim's own path: " + ec.message());
    return self.string();
}

std::string required_kessa() {
    std::string kessa = find_sibling_program("kessa");
    if (kessa.empty()) throw AnimError("kessa is not installed: there is no kessa beside kessa-anim or on PATH");
    return kessa;
}

// The folder a scene runs in, absolute, and its name there.
std::pair<fs::path, std::string> scene_place(const std::string& scene) {
    fs::path p(scene);
    std::string name = p.filename().string();
    if (name.empty() || name == "." || name == "..") throw AnimError(scene + " names a folder, not a scene file");
    fs::path dir = fs::absolute(p.parent_path().empty() ? fs::path(".") : p.parent_path()).lexically_normal();
    // "/a/b/." normalises to "/a/b/", whose last part is empty.
    if (dir.filename().empty() && dir.has_parent_path() && dir != dir.root_path()) dir = dir.parent_path();
    return {dir, name};
}

int write_scenes_script(const Options& opt) {
    const std::string kessa = required_kessa();
    const std::string check = find_sibling_program("kessa-check");
    std::vector<SceneTask> tasks;
    for (const std::string& scene : opt.scenes) {
        auto [dir, name] = scene_place(scene);
        SceneTask t{dir.string(), name, ask_scene_files(check, (dir / name).string(), dir.string())};
        tasks.push_back(std::move(t));
    }
    write_script(opt.slurm_script, slurm_scenes_script(kessa, tasks), static_cast<int>(tasks.size()));
    return 0;
}

// What frame k reads and writes, from kessa-check --files run on its wrapper
// in the scene's folder; every name checked, so that a scene writing where
// frames would collide is refused before anything runs.
std::optional<SceneFiles> frame_scene_files(const Animation& a, const std::string& check,
                                            const RunFolder& folder, int k) {
    fs::path wrapper = folder.path() / "files.scn";
    write_text(wrapper, frame_wrapper(a.opt.assignments, a.values[k], k, a.opt.frames, a.scene_name));
    std::optional<SceneFiles> files = ask_scene_files(check, wrapper.string(), a.scene_dir.string());
    std::error_code ec;
    fs::remove(wrapper, ec);
    if (files) {
        for (const auto& w : files->writes) checked_relative_name(w, "writes", a.scene_name);
        for (const auto& r : files->reads) checked_relative_name(r, "reads", a.scene_name);
    }
    return files;
}

int run(const Options& opt) {
    if (opt.scenes_given) return write_scenes_script(opt);
    Animation a;
    a.opt = opt;
    std::tie(a.scene_dir, a.scene_name) = scene_place(opt.scene);
    a.kessa = required_kessa();
    a.digits = frame_digits(opt.frames);
    // Every value first, so that an expression that fails at the last frame
    // stops the run before the first is rendered.
    for (int k = 0; k < opt.frames; ++k) a.values.push_back(frame_values(opt.assignments, k, opt.frames));
    std::string ffmpeg;
    if (!opt.video.empty()) {
        ffmpeg = find_on_path("ffmpeg");
        if (ffmpeg.empty())
            throw AnimError("--video needs ffmpeg, which is not installed (on Debian: apt install ffmpeg)");
    }
    const std::string check = find_sibling_program("kessa-check");
    const int first = opt.only_frame.value_or(0);

    a.out_dir = fs::absolute(opt.out_dir).lexically_normal();
    if (!opt.slurm_script.empty()) {
        // Only to list in the script what the tasks read and write.
        RunFolder probe(fs::temp_directory_path());
        std::optional<SceneFiles> files = frame_scene_files(a, check, probe, first);
        std::vector<std::string> command = {self_path(), opt.scene, std::to_string(opt.frames)};
        command.insert(command.end(), opt.assignment_args.begin(), opt.assignment_args.end());
        command.insert(command.end(), {"--out", opt.out_dir});
        write_script(opt.slurm_script,
                     slurm_frames_script(fs::current_path().string(), command, opt.frames, files, a.scene_name),
                     opt.frames);
        return 0;
    }

    std::error_code ec;
    fs::create_directories(a.out_dir, ec);
    if (ec) throw AnimError("cannot make the folder " + opt.out_dir + ": " + ec.message());
    RunFolder run(a.out_dir);
    a.files = frame_scene_files(a, check, run, first);

    std::vector<std::string> order;
    int status = render_frames(a, run, order);
    if (status != 0) return status;
    if (!opt.video.empty()) make_video(a, order, ffmpeg);
    return 0;
}

// --help and --version, alone: true when one was given and answered.
bool answered(int argc, char** argv) {
    if (argc != 2) return false;
    if (std::strcmp(argv[1], "--help") == 0) std::fputs(help_text, stdout);
    else if (std::strcmp(argv[1], "--version") == 0) std::printf("%s %s\n", tool_name, KESSA_VERSION);
    else return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    catch_stop_signals();
    int status = 1;
    try {
        status = answered(argc, argv) ? 0 : run(parse_options(argc, argv));
    } catch (const AnimError& e) {
        std::fprintf(stderr, "%s: %s\n", tool_name, e.what());
        status = 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", tool_name, e.what());
        status = 1;
    }
    // Lines lost on the way out (a full disk, a reader gone) fail the run,
    // once every frame is in place, as they fail kessa's.
    if (stop_signal) std::fflush(stdout);
    else if (!standard_output_finished(tool_name)) status = 1;
    if (stop_signal) {
        // Everything is cleaned up: end as the signal would have ended us.
        std::signal(stop_signal, SIG_DFL);
        std::raise(stop_signal);
    }
    return status;
}
