#include "language/scene_check.h"

#include <new>

#include "error.h"
#include "io/file_names.h"
#include "language/scene_file.h"

std::string check_scene_file(const std::string& name, SceneObserver* observer) {
    // A state of its own for each file: nothing is left from an earlier one.
    ProgramState state;
    state.render_mode = RenderMode::check;
    state.observer = observer;
    try {
        process_scene_file(state, name);
    } catch (const KessaError& e) {
        return e.what();
    } catch (const std::bad_alloc&) {
        return std::string(program_name) + ": out of memory";
    }
    return std::string();
}

const char* scene_file_kind_name(SceneFileKind kind) {
    switch (kind) {
        case SceneFileKind::scene: return "scene";
        case SceneFileKind::include: return "include";
        case SceneFileKind::picture: return "picture";
        case SceneFileKind::texture_map: return "texture-map";
        case SceneFileKind::image: return "image";
    }
    return "";
}

SceneFileLog::SceneFileLog(const std::string& scene) { add(SceneFileKind::scene, scene, scene); }

void SceneFileLog::file_named(FileUse use, const std::string& written, const std::string& file) {
    SceneFileKind kind = SceneFileKind::include;
    switch (use) {
        case FileUse::include: kind = SceneFileKind::include; break;
        case FileUse::picture: kind = SceneFileKind::picture; break;
        case FileUse::texture_map: kind = SceneFileKind::texture_map; break;
        case FileUse::image: kind = SceneFileKind::image; break;
    }
    add(kind, written, file);
}

bool SceneFileLog::writes(const std::string& resolved) const {
    for (const SceneFile& f : files_)
        if (f.kind == SceneFileKind::image && f.resolved == resolved) return true;
    return false;
}

void SceneFileLog::add(SceneFileKind kind, const std::string& written, const std::string& file) {
    const std::string resolved = resolved_file_name(file);
    // A file read again (an include twice, one picture in two colours) or
    // an image written again is listed once; a file both read and written
    // is listed for each.
    const bool is_image = kind == SceneFileKind::image;
    for (const SceneFile& f : files_)
        if (f.resolved == resolved && (f.kind == SceneFileKind::image) == is_image) return;
    files_.push_back(SceneFile{kind, written, file, resolved});
}
