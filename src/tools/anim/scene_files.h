// What a scene reads and writes, as kessa-check --files lists it: one file
// a line, "KIND<tab>AS WRITTEN<tab>RESOLVED", the scene itself first, then
// the files it reads (include, picture, texture-map) and the images it
// writes (image), each once. kessa-anim asks for the list where the
// installed kessa-check can give it, and does without it where it cannot.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct SceneFiles {
    // As kessa opens them from the scene's folder: the scene's text with a
    // picture's or an image's options (after the first comma) left out.
    std::vector<std::string> reads;   // in order, each once
    std::vector<std::string> writes;  // likewise
};

// The files of a --files listing, the scene's own line left out; nothing
// when the text is not such a listing (a line without three fields, a kind
// kessa-check does not print, no scene line first). A tab, a line end, a
// carriage return or a backslash in a field, which kessa-check writes as a
// backslash and t, n, r or another backslash, is read back as itself.
std::optional<SceneFiles> parse_file_listing(const std::string& text);

// Runs kessa_check --files on scene_path in folder cwd; nothing when that
// kessa-check cannot list files or finds the scene at fault, in which case
// kessa itself will tell.
std::optional<SceneFiles> ask_scene_files(const std::string& kessa_check,
                                          const std::string& scene_path, const std::string& cwd);
