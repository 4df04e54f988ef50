/*
 * Checks the progress line a render writes, and the clock text inside it, against exact expected
 * characters. The Progress tests point the output at a temporary file and the clock at a fake one,
 * then drive the calls as a render would: start, intensities and row updates in between, done
 * last. They share fake_now, so each sets it before starting. The captured text keeps its
 * backspaces, so a test can compare the raw stream or what a terminal would leave on screen.
 */
#include "render/progress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "captured_output.h"

namespace {

// The tests' own clock, so that estimates and durations are known.
std::time_t fake_now = 0;
std::time_t fake_clock() { return fake_now; }

// Converts through the machine's own time zone, so the expected strings hold wherever the tests
// run.
std::string hms(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

// One field's length while the maximum is below 10: 6 for the percentage, 11 for " done, etc ", 8
// for the time, 10 for ", max int ", 4 for the number and a closing space.
const std::string back40(40, '\b');

// What a terminal shows after the backspaces have done their work.
std::string as_shown(const std::string& written) {
    std::string line;
    size_t cursor = 0;
    for (char ch : written) {
        // A backspace moves the cursor but erases nothing, so old characters stay visible until
        // something is written over them.
        if (ch == '\b') {
            if (cursor > 0) --cursor;
        } else if (cursor < line.size()) {
            line[cursor++] = ch;
        } else {
            line.push_back(ch);
            ++cursor;
        }
    }
    return line;
}

}  // namespace

TEST(ClockText, IsTheLocalTimeOfDay) {
    char buffer[26];
    for (std::time_t t : {std::time_t{0}, std::time_t{86399}, std::time_t{1700000000}}) {
        SCOPED_TRACE(t);
        std::string text = clock_text(t, buffer);
        EXPECT_EQ(text, hms(t));
        EXPECT_EQ(text.size(), 8u);
    }
}

TEST(ClockText, TimeBeyondTheCalendarShowsDashes) {
    char buffer[26];
    // The year of such a time does not fit the int in std::tm, so no calendar time exists to
    // format.
    EXPECT_STREQ(clock_text(std::numeric_limits<std::time_t>::max(), buffer), "--:--:--");
}

TEST(Progress, WritesTheSpecifiedFields) {
    CapturedOutput out;
    Progress p;
    p.out = out.file();
    p.clock = fake_clock;
    const std::time_t t0 = 1700000000;
    fake_now = t0;
    progress_start(p, "pic.png,q=9");
    note_intensity(p, {0.25, 0.5, 0.125});
    fake_now = t0 + 2;
    progress_update(p, 1, 4);  // estimate t0 + 2 * 4 / 1
    // NaN and -3 are passed over and 1.5 becomes the maximum, which shows from the next update on.
    note_intensity(p, {std::nan(""), 1.5, -3});
    fake_now = t0 + 7;
    progress_update(p, 3, 4);  // t0 + 7 * 4 / 3, truncated to t0 + 9
    fake_now = t0 + 10;
    progress_update(p, 4, 4);
    progress_done(p);

    std::string expected =
        "pic.png,q=9, started " + hms(t0) + ",   0.0% done, etc ________, max int 0.00 " + back40 +
        " 25.0% done, etc " + hms(t0 + 8) + ", max int 0.50 " + back40 + " 75.0% done, etc " +
        hms(t0 + 9) + ", max int 1.50 " + back40 + "100.0% done, etc " + hms(t0 + 10) +
        ", max int 1.50 " + back40 + "done " + hms(t0 + 10) + ", took 10s, max int 1.50         \n";
    EXPECT_EQ(out.text(), expected);
}

TEST(Progress, FastRenderEstimatesItsStartAndTakesZeroSeconds) {
    CapturedOutput out;
    Progress p;
    p.out = out.file();
    p.clock = fake_clock;
    fake_now = 1000;
    progress_start(p, "x.bmp");
    note_intensity(p, {-1, 0, -0.5});  // nothing above 0
    // No time has passed, so the estimate is 1000 + 0 * 2 / 1, the start itself.
    progress_update(p, 1, 2);
    progress_update(p, 2, 2);
    progress_done(p);
    EXPECT_EQ(out.text(), "x.bmp, started " + hms(1000) +
                              ",   0.0% done, etc ________, max int 0.00 " + back40 +
                              " 50.0% done, etc " + hms(1000) + ", max int 0.00 " + back40 +
                              "100.0% done, etc " + hms(1000) + ", max int 0.00 " + back40 +
                              "done " + hms(1000) + ", took 0s, max int 0.00         \n");
}

TEST(Progress, WiderFieldIsSteppedOverWhole) {
    CapturedOutput out;
    Progress p;
    p.out = out.file();
    p.clock = fake_clock;
    fake_now = 5000;
    progress_start(p, "big.png");
    note_intensity(p, {12.5, 0, 0});
    progress_update(p, 1, 3);
    note_intensity(p, {0, 1234.5, 0});
    progress_update(p, 2, 3);
    progress_update(p, 3, 3);
    progress_done(p);
    std::string text = out.text();
    // The fields after the growth are 41 and then 43 characters long; each
    // is stepped back over exactly.
    EXPECT_NE(text.find(" 33.3% done, etc " + hms(5000) + ", max int 12.50 " +
                        std::string(41, '\b') + " 66.7%"),
              std::string::npos);
    EXPECT_NE(text.find(", max int 1234.50 " + std::string(43, '\b') + "100.0%"),
              std::string::npos);
    // The closing text is 39 characters and 9 spaces, 48 in all, enough to cover the last field of
    // 43.
    EXPECT_EQ(as_shown(text), "big.png, started " + hms(5000) + ", done " + hms(5000) +
                                  ", took 0s, max int 1234.50         \n");
}
