// A scene run without tracing, as kessa-check runs it, and the files that a
// scene reads and writes, as kessa-check --files and kessa-watch learn them.
#pragma once

#include <string>
#include <vector>

#include "language/program.h"

// Runs one scene file from a fresh start in check mode: every statement as
// kessa runs it, reading every included file, bitmap and texture map, each
// render checked instead of traced, nothing written. The observer (may be
// null) is told what the scene does. Returns the line kessa would print for
// the file, without its newline, or empty when it passes.
std::string check_scene_file(const std::string& name, SceneObserver* observer = nullptr);

enum class SceneFileKind { scene, include, picture, texture_map, image };

// "scene", "include", "picture", "texture-map" or "image".
const char* scene_file_kind_name(SceneFileKind kind);

struct SceneFile {
    SceneFileKind kind;
    std::string written;   // as the scene writes it, options included
    std::string name;      // the file it names, relative to the working folder
    std::string resolved;  // resolved_file_name of name
};

// Every file a scene names, in the order it names them, each once: the
// scene itself first, then the files it reads (includes, pictures, texture
// maps), whether they could be opened or not, and the images it writes.
class SceneFileLog : public SceneObserver {
public:
    explicit SceneFileLog(const std::string& scene);
    void file_named(FileUse use, const std::string& written, const std::string& file) override;
    const std::vector<SceneFile>& files() const { return files_; }
    // Whether the scene writes the file of this resolved name.
    bool writes(const std::string& resolved) const;

private:
    void add(SceneFileKind kind, const std::string& written, const std::string& file);
    std::vector<SceneFile> files_;
};
