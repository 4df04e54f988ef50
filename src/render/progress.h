// The progress line of one render: the output name, the start time, the
// share of rows done, the estimated time of completion and the largest
// colour component so far. Its last field is rewritten in place by
// backspaces after every unit of work. The state belongs to one render.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

#include "geometry/xyz.h"

struct Progress {
    std::FILE* out = stdout;
    // Where the time comes from; null reads the system clock.
    std::time_t (*clock)() = nullptr;
    std::time_t start = 0;
    double max_intensity = 0;
    // Characters of the field last written, which the next one steps back
    // over: 40 while max int stays below 10, more once it grows.
    int field_length = 0;
    char clock_buffer[26]{};
};

// The time of day of t in local time, "hh:mm:ss", pointing into buffer; the
// next call with the same buffer overwrites it.
const char* clock_text(std::time_t t, char (&buffer)[26]);

void progress_start(Progress& progress, const std::string& file_spec);
// done is at least 1 and at most total.
void progress_update(Progress& progress, long done, long total);
void progress_done(Progress& progress);

// The larger of m and every component of c above it; a NaN component is
// never above anything, so it is passed over.
inline double max_intensity_with(double m, Rgb c) {
    if (c.r > m) m = c.r;
    if (c.g > m) m = c.g;
    if (c.b > m) m = c.b;
    return m;
}

inline void note_intensity(Progress& progress, Rgb c) {
    progress.max_intensity = max_intensity_with(progress.max_intensity, c);
}
