#include "render/cpu_count.h"

#include <sched.h>

#include <cerrno>
#include <thread>

int usable_cpu_count() {
    // Masks larger than the default cpu_set_t are needed on machines with
    // more than 1024 CPUs; grow until the kernel accepts the size.
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t* mask = CPU_ALLOC(cpus);
        if (mask == nullptr) break;
        size_t bytes = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(bytes, mask);
        int got = sched_getaffinity(0, bytes, mask);
        int count = got == 0 ? CPU_COUNT_S(bytes, mask) : 0;
        CPU_FREE(mask);
        if (got == 0) {
            if (count > 0) return count;
            break;
        }
        if (errno != EINVAL) break;
    }
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}
