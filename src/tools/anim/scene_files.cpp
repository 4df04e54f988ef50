/*
 * Asks kessa-check which files a scene uses and reads its answer into two lists. The answer is
 * taken whole or not at all: a failed run or one line that does not fit gives nothing, so a caller
 * never gets a partial list.
 */
#include "tools/anim/scene_files.h"

#include <algorithm>

#include "pixo/file_spec.h"
#include "tools/anim/child_process.h"

namespace {

void add_once(std::vector<std::string>& list, const std::string& name) {
    if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

// A line's tab-separated fields, each unescaped; false when a backslash
// starts no escape kessa-check writes.
bool split_fields(const std::string& line, std::vector<std::string>& fields) {
    // Starts with one empty field, so a line without tabs has one field and a tab at the end adds
    // an empty one.
    fields.assign(1, std::string());
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            fields.emplace_back();
        } else if (c == '\\') {
            // Steps on to the escaped character, so a written-out \t becomes part of the field,
            // while a real tab separates fields.
            if (++i == line.size()) return false;
            switch (line[i]) {
                case 't': fields.back() += '\t'; break;
                case 'n': fields.back() += '\n'; break;
                case 'r': fields.back() += '\r'; break;
                case '\\': fields.back() += '\\'; break;
                default: return false;
            }
        } else {
            fields.back() += c;
        }
    }
    return true;
}

}  // namespace

std::optional<SceneFiles> parse_file_listing(const std::string& text) {
    SceneFiles files;
    bool scene_seen = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line may lack its line end. An empty line between others has one field and
        // fails the test below.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        std::vector<std::string> f;
        if (!split_fields(line, f) || f.size() != 3 || f[1].empty()) return std::nullopt;
        const std::string& kind = f[0];
        if (!scene_seen) {
            // The scene must come first, and just once: a second such line reaches the final else
            // and is refused.
            if (kind != "scene") return std::nullopt;
            scene_seen = true;
            continue;
        }
        // Pictures and images carry options after a comma, as in kessa.
        const bool has_options = kind == "picture" || kind == "image";
        // Images that differ only in their options become one entry. In the other kinds a comma
        // stays part of the name.
        const std::string name = has_options ? split_file_spec(f[1]).name : f[1];
        if (kind == "image") add_once(files.writes, name);
        else if (kind == "include" || kind == "picture" || kind == "texture-map") add_once(files.reads, name);
        else return std::nullopt;
    }
    if (!scene_seen) return std::nullopt;
    return files;
}

std::optional<SceneFiles> ask_scene_files(const std::string& kessa_check,
                                          const std::string& scene_path, const std::string& cwd) {
    if (kessa_check.empty()) return std::nullopt;
    // "--" keeps a scene whose name starts with a dash a file name.
    ChildResult r = child_run(kessa_check, {"--files", "--", scene_path}, cwd);
    // Output of a failed run is dropped unread.
    if (!r.ok()) return std::nullopt;
    return parse_file_listing(r.out);
}
