/*
 * Divides the memory budget by one worker's pool size to cap the worker count.
 */
#include "render/worker_count.h"

#include <cmath>
#include <memory>

#include "geometry/isect.h"

int plain_worker_count(int wanted, IsectSizes sizes) {
    double pool_bytes =
        static_cast<double>(sizes.lists) *
        (static_cast<double>(sizes.capacity) * sizeof(Isect) + sizeof(IsectList) +
         sizeof(std::unique_ptr<IsectList>));
    double fit = std::floor(worker_pool_budget_bytes / pool_bytes);
    // Only a fit below wanted is cast, which keeps it within int.
    int count = fit < wanted ? static_cast<int>(fit) : wanted;
    return count < 1 ? 1 : count;
}
