// How many CPUs this process may run on: a render starts one worker per CPU
// it can use, not per CPU of the machine, so that a process pinned with
// taskset or given a few cores by a batch scheduler does not oversubscribe.
#pragma once

// The CPUs in this thread's affinity mask; the machine's hardware thread
// count when the mask cannot be read; never less than 1.
int usable_cpu_count();
