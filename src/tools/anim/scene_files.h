// What a scene reads and writes, as kessa-check --deps prints it: make
// rules whose targets are the images the scene writes and whose
// prerequisites are the files it reads (the scene itself, included files,
// pictures and texture maps). kessa-anim asks for them where the installed
// kessa-check can say, and does without them where it cannot.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct SceneFiles {
    std::vector<std::string> reads;   // as written in the scene, in order, each once
    std::vector<std::string> writes;  // likewise
};

// The rules of a make dependency text: "a.png b.png: a.scn common.inc",
// with lines continued by a backslash, blanks in names written "\ ", a
// dollar as "$$". Rules without prerequisites (the empty rules that keep make
// quiet when a read file goes away) name nothing the scene writes.
SceneFiles parse_make_deps(const std::string& text);

// Runs kessa_check --deps on scene_path (absolute) in folder cwd; nothing
// when that kessa-check has no --deps or finds the scene at fault, in which
// case kessa itself will tell. The scene's own path is left out of reads.
std::optional<SceneFiles> ask_scene_files(const std::string& kessa_check,
                                          const std::string& scene_path, const std::string& cwd);
