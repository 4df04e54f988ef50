#include "tools/anim/scene_files.h"

#include <algorithm>

#include "tools/anim/child_process.h"

namespace {

void add_once(std::vector<std::string>& list, const std::string& name) {
    if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

// The names of one side of a rule, unescaped.
std::vector<std::string> split_names(const std::string& text) {
    std::vector<std::string> names;
    std::string name;
    bool in_name = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size() &&
            (text[i + 1] == ' ' || text[i + 1] == '\t' || text[i + 1] == '#' || text[i + 1] == ':' ||
             text[i + 1] == '\\')) {
            name += text[++i];
            in_name = true;
        } else if (c == '$' && i + 1 < text.size() && text[i + 1] == '$') {
            name += '$';
            ++i;
            in_name = true;
        } else if (c == ' ' || c == '\t') {
            if (in_name) names.push_back(name);
            name.clear();
            in_name = false;
        } else {
            name += c;
            in_name = true;
        }
    }
    if (in_name) names.push_back(name);
    return names;
}

// Where the rule's colon is: the first one not escaped.
size_t rule_colon(const std::string& line) {
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\') ++i;
        else if (line[i] == ':') return i;
    }
    return std::string::npos;
}

}  // namespace

SceneFiles parse_make_deps(const std::string& text) {
    // Join continued lines first.
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
            line += ' ';
            ++i;
        } else if (text[i] == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += text[i];
        }
    }
    if (!line.empty()) lines.push_back(line);

    SceneFiles files;
    for (const std::string& l : lines) {
        size_t colon = rule_colon(l);
        if (colon == std::string::npos) continue;
        std::vector<std::string> targets = split_names(l.substr(0, colon));
        std::vector<std::string> prereqs = split_names(l.substr(colon + 1));
        if (prereqs.empty()) continue;
        for (const auto& t : targets) add_once(files.writes, t);
        for (const auto& p : prereqs) add_once(files.reads, p);
    }
    return files;
}

std::optional<SceneFiles> ask_scene_files(const std::string& kessa_check,
                                          const std::string& scene_path, const std::string& cwd) {
    if (kessa_check.empty()) return std::nullopt;
    ChildResult r = child_run(kessa_check, {"--deps", scene_path}, cwd);
    if (!r.ok()) return std::nullopt;
    SceneFiles files = parse_make_deps(r.out);
    // A scene that writes nothing still has a rule naming what it reads;
    // output without one is not the rules asked for.
    if (files.reads.empty()) return std::nullopt;
    std::erase(files.reads, scene_path);
    return files;
}
