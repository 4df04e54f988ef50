/*
 * Builds two kinds of bash script as text. One runs the same command in every task and adds the
 * task number as the frame; the other picks a folder, a scene and its file lists from a case table
 * by task number. Names and command words go through shell_quote where bash reads them, and
 * through comment_safe in comment lines.
 */
#include "tools/anim/job_script.h"

namespace {

// A name as it may stand in a comment line: one line, whatever it holds.
std::string comment_safe(const std::string& text) {
    // A line end would close the comment and leave the rest to run as a command. The cast keeps
    // bytes from 0x80 up, as in UTF-8 names, from counting as negative and turning into '?'.
    std::string out;
    for (char c : text) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    return out;
}

std::string quoted_list(const std::vector<std::string>& names) {
    std::string out = "(";
    for (size_t i = 0; i < names.size(); ++i) out += (i ? " " : "") + shell_quote(names[i]);
    return out + ")";
}

// Slurm's range includes both ends: 4 tasks give 0-3. tasks must be at least 1.
std::string array_line(int tasks) {
    return "#SBATCH --array=0-" + std::to_string(tasks - 1) + "\n";
}

}  // namespace

// Nothing is special inside single quotes except the quote itself, so it closes the string, adds
// an escaped quote and opens it again. Empty text gives '', which is still a word.
std::string shell_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

std::string slurm_frames_script(const std::string& cwd, const std::vector<std::string>& command,
                                int frames, const std::optional<SceneFiles>& files,
                                const std::string& scene_name) {
    std::string s = "#!/bin/bash\n";
    s += "# Written by kessa-anim: the " + std::to_string(frames) + " frames of " +
         comment_safe(scene_name) + " as a Slurm job array,\n";
    s += "# task k rendering frame k. Submit it with sbatch.\n";
    if (files) {
        s += "# The scene reads:";
        for (const auto& r : files->reads) s += " " + comment_safe(r);
        s += "\n# and writes, for every frame:";
        for (const auto& w : files->writes) s += " " + comment_safe(w);
        s += "\n";
    }
    s += "#SBATCH --job-name=kessa-anim\n";
    s += array_line(frames);
    // sbatch stops looking for #SBATCH lines at the first command, so they all stand above this
    // one.
    s += "set -u\n";
    s += "cd " + shell_quote(cwd) + " || exit 1\n";
    // exec replaces the shell, so the command's exit status becomes the task's.
    s += "exec";
    for (const auto& word : command) s += " " + shell_quote(word);
    s += " --frame \"$SLURM_ARRAY_TASK_ID\"\n";
    return s;
}

std::string slurm_scenes_script(const std::string& kessa, const std::vector<SceneTask>& tasks) {
    std::string s = "#!/bin/bash\n";
    s += "# Written by kessa-anim: " + std::to_string(tasks.size()) +
         (tasks.size() == 1 ? " scene file" : " scene files") + " as a Slurm job array, task k rendering\n";
    s += "# scene k in its own folder. Submit it with sbatch.\n";
    s += "#SBATCH --job-name=kessa\n";
    s += array_line(static_cast<int>(tasks.size()));
    s += "set -u\n";
    s += "task=${SLURM_ARRAY_TASK_ID:?not run as a Slurm array task}\n";
    // Defaults for a task whose files are not known, as its branch sets neither list.
    s += "reads=() writes=()\n";
    s += "case $task in\n";
    // The labels run from 0 to size - 1, the same numbers array_line asks for.
    for (size_t i = 0; i < tasks.size(); ++i) {
        const SceneTask& t = tasks[i];
        s += std::to_string(i) + ")\n";
        s += "  dir=" + shell_quote(t.dir) + " scene=" + shell_quote(t.name) + "\n";
        if (t.files) {
            s += "  reads=" + quoted_list(t.files->reads) + "\n";
            s += "  writes=" + quoted_list(t.files->writes) + "\n";
        }
        s += "  ;;\n";
    }
    s += "*) echo \"task $task: no such scene\" >&2; exit 1 ;;\n";
    s += "esac\n";
    s += "cd \"$dir\" || exit 1\n";
    s += "for f in \"$scene\" \"${reads[@]}\"; do\n";
    s += "  [[ -e $f ]] || { echo \"task $task: $dir/$f is not there on $(hostname)\" >&2; exit 1; }\n";
    s += "done\n";
    // A bare exit passes on the status of the failed render.
    s += shell_quote(kessa) + " \"$scene\" || exit\n";
    s += "for f in \"${writes[@]}\"; do\n";
    s += "  [[ -f $f ]] || { echo \"task $task: $dir/$f was not written\" >&2; exit 1; }\n";
    s += "done\n";
    return s;
}
