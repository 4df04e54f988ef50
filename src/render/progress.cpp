/*
 * Prints a status line and keeps rewriting its tail in place. The start call writes the name and a
 * first field, each update backs over the last field and prints a new one, and the final call
 * replaces it and ends the line. field_length carries the width between calls, so other output to
 * the same stream in between would spoil the line.
 */
#include "render/progress.h"

namespace {

std::time_t progress_now(const Progress& progress) {
    return progress.clock != nullptr ? progress.clock() : std::time(nullptr);
}

void step_back(Progress& progress) {
    for (int i = 0; i < progress.field_length; ++i) std::fputc('\b', progress.out);
}

// A field that failed to print leaves nothing to step back over.
void remember_field(Progress& progress, int printed) {
    progress.field_length = printed > 0 ? printed : 0;
}

}  // namespace

const char* clock_text(std::time_t t, char (&buffer)[26]) {
    static const char* const weekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm local{};
    // A time the calendar cannot hold (only a clock gone badly wrong can give
    // one) shows as dashes rather than reading a null date.
    if (localtime_r(&t, &local) == nullptr || local.tm_wday < 0 || local.tm_wday > 6 ||
        local.tm_mon < 0 || local.tm_mon > 11) {
        std::snprintf(buffer, sizeof buffer, "%.19s", "--- --- -- --:--:--");
    } else {
        // A year beyond four digits would not fit the date text: it is cut.
        char full[64];
        std::snprintf(full, sizeof full, "%.3s %.3s%3d %.2d:%.2d:%.2d %ld\n",
                      weekdays[local.tm_wday], months[local.tm_mon], local.tm_mday,
                      local.tm_hour, local.tm_min, local.tm_sec, 1900L + local.tm_year);
        std::snprintf(buffer, sizeof buffer, "%.25s", full);
    }
    // The time fills entries 11 to 18, as in "Wed Jan  7 09:05:03 2026", so cutting at 19 drops
    // the year.
    buffer[19] = '\0';
    return buffer + 11;
}

void progress_start(Progress& progress, const std::string& file_spec) {
    progress.start = progress_now(progress);
    std::fprintf(progress.out, "%s, started %8s,   0.0%% done, etc ________, max int 0.00 ",
                 file_spec.c_str(), clock_text(progress.start, progress.clock_buffer));
    // Counted from the padded percentage to the trailing space: 6 + 11 + 8 + 10 + 4 + 1.
    progress.field_length = 40;
    std::fflush(progress.out);
    progress.max_intensity = 0;
}

void progress_update(Progress& progress, long done, long total) {
    double percent = done * 100.0 / total;
    std::time_t now = progress_now(progress);
    // Whole seconds in unsigned arithmetic, the quotient truncated.
    unsigned long elapsed = static_cast<unsigned long>(now - progress.start);
    std::time_t estimate = progress.start;
    if (done > 0) {
        // Multiplied before dividing to keep precision: 30 seconds for 25 of 100 rows gives start
        // + 120, where dividing first would give start + 100.
        estimate = static_cast<std::time_t>(
            static_cast<unsigned long>(progress.start) +
            elapsed * static_cast<unsigned long>(total) / static_cast<unsigned long>(done));
    }
    step_back(progress);
    int printed = std::fprintf(progress.out, "%5.1lf%% done, etc %8s, max int %4.2lf ", percent,
                               clock_text(estimate, progress.clock_buffer),
                               progress.max_intensity);
    remember_field(progress, printed);
    std::fflush(progress.out);
}

void progress_done(Progress& progress) {
    std::time_t now = progress_now(progress);
    step_back(progress);
    // With a one-digit duration the text is 36 characters, so the trailing blanks wipe the rest of
    // a 40-character field.
    std::fprintf(progress.out, "done %8s, took %ds, max int %4.2lf         \n",
                 clock_text(now, progress.clock_buffer), static_cast<int>(now - progress.start),
                 progress.max_intensity);
    progress.field_length = 0;
    std::fflush(progress.out);
}
