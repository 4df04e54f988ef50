// What kessa-watch serves: the page, which keeps itself up to date from the
// server's events without ever reloading, and the texts of those events.
#pragma once

#include <string>
#include <vector>

// One image the scene writes, as the page shows it.
struct WatchImage {
    std::string name;   // as the scene writes it, without options
    std::string url;    // where the page fetches it; changes with the file
    bool present;       // false while there is no such file
};

// What the page shows after a run, or while one goes on.
struct WatchState {
    std::string scene;
    long run = 0;             // runs finished so far
    bool rendering = false;   // a run is under way
    std::string error;        // kessa's line, empty when the last run passed
    std::vector<std::string> warnings;  // kessa-check --warn's lines
    double seconds = -1;      // the last render's time; below 0 when none
    std::vector<WatchImage> images;
};

// The page, with the scene's name in its title.
std::string watch_page(const std::string& scene);

// The state as one server-sent event ("data: {...}\n\n").
std::string watch_event(const WatchState& state);
