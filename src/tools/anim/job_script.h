// Slurm job-array scripts: one array task per frame of an animation, or
// one per scene file. The script is bash; every name and value in it is
// quoted, so that nothing a scene or a command line holds becomes a command.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/anim/scene_files.h"

// text in single quotes for bash, with each ' written as '\''.
std::string shell_quote(const std::string& text);

// An animation: task k runs command (the kessa-anim command line, program
// first) with --frame k added, in folder cwd.
std::string slurm_frames_script(const std::string& cwd, const std::vector<std::string>& command,
                                int frames, const std::optional<SceneFiles>& files,
                                const std::string& scene_name);

struct SceneTask {
    std::string dir;   // absolute: the folder the scene runs in
    std::string name;  // the scene's name in that folder
    std::optional<SceneFiles> files;
};

// Scene files: task k runs kessa on scene k in its own folder, checks first
// that every file it reads is there and afterwards that every image it
// writes is, when these are known.
std::string slurm_scenes_script(const std::string& kessa, const std::vector<SceneTask>& tasks);
