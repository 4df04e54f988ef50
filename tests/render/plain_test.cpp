// The plain pixel loop through render_image: its progress line.
#include "render/plain.h"

#include <gtest/gtest.h>

#include "render/render_runs.h"

using namespace render_runs;

TEST(RenderPlain, ProgressCountsRowsInOrderOfCompletion) {
    // With height 6 each finished row adds 100/6 percent, hence 16.7 up to 100.0. The 40
    // backspaces equal the characters from the percentage through the trailing space, so each
    // update overwrites the previous one.
    expect_progress(0, 6, "p.png,x",
                    "Require \\d+ intersection lists, each of \\d+ intersections\n"
                    "p\\.png,x, started hh:mm:ss,   0\\.0% done, etc ________, max int 0\\.00 "
                    "(\b{40} {0,2}\\d+\\.\\d% done, etc hh:mm:ss, max int \\d\\.\\d\\d ){6}"
                    "\b{40}done hh:mm:ss, took Ns, max int \\d\\.\\d\\d {9}\n",
                    {" 16.7%", " 33.3%", " 50.0%", " 66.7%", " 83.3%", "100.0%"});
}
