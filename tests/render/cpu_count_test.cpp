// Renders start one worker per CPU the process may use: pinned to one CPU, a
// render runs on one thread and still writes the very same file.
#include "render/cpu_count.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "render/render.h"
#include "support/scene_builders.h"

namespace {

std::vector<int> allowed_cpus() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof mask, &mask) != 0) return cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &mask)) cpus.push_back(c);
    return cpus;
}

// Narrows the calling thread to some CPUs for the life of the object; the
// threads and processes it starts meanwhile inherit the mask.
class Pinned {
public:
    explicit Pinned(const std::vector<int>& cpus) {
        CPU_ZERO(&saved_);
        sched_getaffinity(0, sizeof saved_, &saved_);
        cpu_set_t mask;
        CPU_ZERO(&mask);
        for (int c : cpus) CPU_SET(c, &mask);
        ok_ = sched_setaffinity(0, sizeof mask, &mask) == 0;
    }
    ~Pinned() { sched_setaffinity(0, sizeof saved_, &saved_); }
    Pinned(const Pinned&) = delete;
    Pinned& operator=(const Pinned&) = delete;
    bool ok() const { return ok_; }

private:
    cpu_set_t saved_;
    bool ok_ = false;
};

int thread_count() {
    int n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

// A stream for the progress line that notes the most threads alive in the
// process whenever the render writes to it: the render reports each row while
// its workers are still running.
struct ThreadWatch {
    int most = 0;
    static ssize_t write(void* cookie, const char*, size_t size) {
        auto* w = static_cast<ThreadWatch*>(cookie);
        int n = thread_count();
        if (n > w->most) w->most = n;
        return static_cast<ssize_t>(size);
    }
};

// The threads a render adds to the process at its busiest.
int threads_added_by_render(int render_type) {
    ThreadWatch watch;
    cookie_io_functions_t io{nullptr, &ThreadWatch::write, nullptr, nullptr};
    std::FILE* out = fopencookie(&watch, "w", io);
    if (out == nullptr) return -1;
    std::setvbuf(out, nullptr, _IONBF, 0);
    int before = thread_count();
    Scene scene;
    scene.ambient = {1, 1, 1};
    RayCounts counts;
    Finish f;
    f.ka = 1;
    auto root = sphere_at({0, 0, 5}, 1, f);
    RenderOutput output{out, 0};
    render_image(scene, counts, *root, {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 0.5, 0.5},
                 {32, 40, 1, render_type, "t.png"}, output);
    std::fclose(out);
    return watch.most - before;
}

TEST(CpuCount, FollowsTheAffinityMask) {
    std::vector<int> cpus = allowed_cpus();
    ASSERT_FALSE(cpus.empty());
    EXPECT_EQ(usable_cpu_count(), static_cast<int>(cpus.size()));
    for (size_t n : {size_t{1}, size_t{2}}) {
        if (n > cpus.size()) continue;
        SCOPED_TRACE(n);
        Pinned pin(std::vector<int>(cpus.begin(), cpus.begin() + static_cast<long>(n)));
        ASSERT_TRUE(pin.ok());
        EXPECT_EQ(usable_cpu_count(), static_cast<int>(n));
    }
    EXPECT_EQ(usable_cpu_count(), static_cast<int>(cpus.size()));
}

TEST(CpuCount, PinnedRenderStartsOneWorker) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer starts a thread of its own beside the first one made";
#endif
    std::vector<int> cpus = allowed_cpus();
    ASSERT_FALSE(cpus.empty());
    for (int type : {0, 1}) {
        SCOPED_TRACE(type);
        Pinned pin({cpus[0]});
        ASSERT_TRUE(pin.ok());
        // The big-stack thread the render runs on, seen by the watch, and no
        // worker beside it.
        EXPECT_EQ(threads_added_by_render(type), 1);
    }
}

TEST(CpuCount, PinnedRenderWritesTheSameFile) {
    std::vector<int> cpus = allowed_cpus();
    ASSERT_FALSE(cpus.empty());
    if (cpus.size() < 2) GTEST_SKIP() << "one CPU only: every render here is pinned";
    const std::string scene =
        "set_col red col ( rgb ( 0.9 , 0.2 , 0.1 ) )\n"
        "set_col white col ( rgb ( 1 , 1 , 1 ) )\n"
        "set_surf s surf ( 0.2 , 0.7 , 0.4 , 0 , red , white , 30 , 1 )\n"
        "set_surf g surf ( 0 , 0.1 , 0.2 , 0.7 , white , white , 200 , 1.5 )\n"
        "set_shape a union ( trans_x ( sphere ( 1 , s ) , -1 ) , trans_x ( sphere ( 0.8 , g ) , 1 ) )\n"
        "add_light xyz ( 5 , 8 , -6 ) rgb ( 1 , 1 , 1 )\n"
        "set_ambient rgb ( 0.2 , 0.2 , 0.2 )\n"
        "set_attenuation 1 1\n"
        "render a xyz ( 0 , 0 , -6 ) xyz ( 0 , 0 , 1 ) xyz ( 0 , 1 , 0 )\n"
        "       rad ( 25 ) rad ( 20 ) 96 80 4 0 \"plain.ppm\"\n"
        "render a xyz ( 0 , 0 , -6 ) xyz ( 0 , 0 , 1 ) xyz ( 0 , 1 , 0 )\n"
        "       rad ( 25 ) rad ( 20 ) 96 80 4 1 \"adaptive.ppm\"\n";
    TempDir free_dir, pinned_dir;
    free_dir.write("t.scn", scene);
    pinned_dir.write("t.scn", scene);
    CliResult free_run = run_kessa(free_dir, {"t.scn"});
    ASSERT_EQ(free_run.status, 0) << free_run.err;
    {
        Pinned pin({cpus.back()});
        ASSERT_TRUE(pin.ok());
        CliResult pinned_run = run_kessa(pinned_dir, {"t.scn"});
        ASSERT_EQ(pinned_run.status, 0) << pinned_run.err;
    }
    for (const char* name : {"plain.ppm", "adaptive.ppm"}) {
        SCOPED_TRACE(name);
        std::string a = free_dir.read(name), b = pinned_dir.read(name);
        EXPECT_FALSE(a.empty());
        EXPECT_TRUE(a == b);
    }
}

}  // namespace
