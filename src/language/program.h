// Everything that lives for the whole run of a scene: the variable table, the
// scene settings with their lights, the adaptive ray counters, the include
// nesting, the count of tree nodes held, what a render statement does and
// the sandbox. Whoever runs a scene owns one (kessa's main, check_scene_file
// for each file, the tests and the fuzz harnesses) and lends it to the
// scene's Lexers, so that scenes run in one process, one after another or at
// once on several threads, each with its own.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "language/tree_budget.h"
#include "language/variables.h"
#include "render/camera.h"
#include "render/image_spec.h"
#include "render/render.h"
#include "render/scene.h"

// What a render statement does: trace and write its image, or only check
// what the render would refuse (the checking program's mode).
enum class RenderMode { trace, check };

// What a file name in a scene is for.
enum class FileUse { include, picture, texture_map, image };

struct Lexer;

// For programs that follow what a scene does as it runs (kessa-check's
// --files, --deps and --warn, kessa-watch). kessa itself has none.
class SceneObserver {
public:
    virtual ~SceneObserver() = default;
    // A file the scene names, told before it is opened or checked: the text
    // as the scene wrote it (options included) and the file it names.
    virtual void file_named(FileUse, const std::string& /*written*/, const std::string& /*file*/) {}
    // A render statement that passed every check (check mode only), with
    // the Lexer of its file and the line its keyword stands on.
    virtual void render_checked(const Lexer&, unsigned long /*line*/, const Scene&, const Camera&,
                                const ImageSpec&) {}
};

// For programs that run scenes nobody has checked (the fuzz harnesses): they
// keep every render small and every file the scene names where they want
// it. kessa itself leaves all of it as it is.
struct SceneSandbox {
    int max_image_side = 0;      // wider or taller renders are cut to this; 0: no cut
    int max_render_depth = -1;   // deeper renders (that are allowed) are cut to this; -1: no cut
    RenderOutput render_output;  // where render lines go, how many threads trace
    // The file to use for a name the scene gives (for a picture, the name
    // with its options); null: the name as it stands.
    std::string (*file_name)(const std::string& name, FileUse use) = nullptr;
};

struct ProgramState {
    std::vector<Variable> variables;
    std::unordered_map<std::string, int> variable_index;  // name to its place in variables
    Scene scene;
    RayCounts counts;
    int include_depth = 0;
    long tree_node_budget = default_tree_node_budget;
    long live_tree_nodes = 0;     // held by colour, surface and shape variables
    long pending_tree_nodes = 0;  // copied by the statement being read
    std::shared_ptr<const Surface> default_surface;  // made on first use, then shared
    RenderMode render_mode = RenderMode::trace;
    SceneSandbox sandbox;
    SceneObserver* observer = nullptr;  // borrowed
    // Check mode: the files of the images checked so far (as
    // resolved_file_name gives them), which a picture may read back.
    std::vector<std::string> checked_images;
};

// The name through the state's sandbox; its observer, if any, is told of it.
std::string sandboxed_file_name(const ProgramState& state, const std::string& name, FileUse use);
