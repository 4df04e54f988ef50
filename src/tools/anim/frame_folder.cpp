/*
 * Fills the folder in which one frame is rendered and afterwards finds which files the run left
 * there. The folder is filled either from known lists of reads and writes or by mirroring the
 * scene's whole tree. Both ways return the device and inode pairs of the images they put in as
 * hard links or copies. That same set must be handed to the search after the run, which tells new
 * files from placed ones by it. Failures are thrown as AnimError, and what was already put in the
 * folder stays there.
 */
#include "tools/anim/frame_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "pixo/pixo.h"
#include "tools/anim/anim_error.h"

namespace fs = std::filesystem;

namespace {

// Reads errno, so it has to be called straight after the system call that failed.
[[noreturn]] void fail_errno(const std::string& what, const std::string& path) {
    throw AnimError(what + " " + path + ": " + std::strerror(errno));
}

// EEXIST counts as success because several files can share a parent, which is then asked for once
// per file.
void make_dir(const fs::path& p) {
    if (mkdir(p.c_str(), 0777) != 0 && errno != EEXIST) fail_errno("cannot make the folder", p.string());
}

// Makes every folder of rel's parent below root.
void make_parents(const fs::path& root, const fs::path& rel) {
    // mkdir makes one level at a time, so the path grows from the top: for "out/a/1.png" it makes
    // out, then out/a. A bare "1.png" has an empty parent and makes nothing.
    fs::path at = root;
    for (const fs::path& part : rel.parent_path()) {
        at /= part;
        make_dir(at);
    }
}

// The target is stored as text, and a relative one would be looked up from the link's own folder,
// so callers pass absolute paths. The target need not exist for the link to be made.
void link_symbolic(const fs::path& target, const fs::path& link) {
    if (symlink(target.c_str(), link.c_str()) != 0) fail_errno("cannot link", link.string());
}

// A hard link to the file source leads to, or a copy of it where a hard
// link cannot be made (another file system, a file of another owner under
// protected hard links).
void link_or_copy(const fs::path& source, const fs::path& dest, PlacedFiles& placed) {
    // With AT_SYMLINK_FOLLOW a source that is itself a symbolic link yields a hard link to the
    // file behind it, not a second name for the symbolic link.
    if (linkat(AT_FDCWD, source.c_str(), AT_FDCWD, dest.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        std::error_code ec;
        fs::copy_file(source, dest, ec);
        if (ec) throw AnimError("cannot copy " + source.string() + " to " + dest.string() + ": " + ec.message());
    }
    // Taken from dest, not source: a hard link shares the source's inode, but a copy has a new
    // one, and that is the one the search after the run will meet.
    placed.insert(file_identity(dest.string()));
}

// stat follows symbolic links, so a link to a regular file counts, while a folder named like an
// image does not.
bool is_plain_file(const fs::path& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The state of one walk: entries and placed run on through all levels of the recursion, so the
// limit holds for the whole tree. skip is a reference and must outlive the walk.
struct Mirror {
    const fs::path root;
    const PlacedFiles& skip;
    size_t max_entries;
    size_t entries = 0;
    PlacedFiles placed;

    void copy_folder(const fs::path& from, const fs::path& to) {
        std::error_code ec;
        // An error ends the loop just as the last entry does; the test of ec after the loop tells
        // the two apart.
        for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
            if (++entries > max_entries)
                throw AnimError(root.string() + " holds more than " + std::to_string(max_entries) +
                                " files and folders; put the scene and the files it reads in a folder of their own");
            const fs::path source = it->path();
            const fs::path dest = to / source.filename();
            struct stat st;
            // lstat keeps a symbolic link to a folder from looking like a folder, so links that
            // form a circle cannot make the recursion endless. An entry that has gone since it was
            // listed is passed over.
            if (lstat(source.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                // Another run's folders (a job array's tasks run at once)
                // are no part of the scene.
                if (skip.count({st.st_dev, st.st_ino}) ||
                    source.filename().string().rfind(run_folder_prefix, 0) == 0)
                    continue;
                // A real folder, since a new file made through a symbolic link to the scene's
                // folder would land among the scene's own files.
                make_dir(dest);
                copy_folder(source, dest);
            } else if (is_image_name(source.filename().string()) && is_plain_file(source)) {
                link_or_copy(source, dest, placed);
            } else {
                link_symbolic(source, dest);
            }
        }
        if (ec) throw AnimError("cannot read the folder " + from.string() + ": " + ec.message());
    }
};

}  // namespace

// Gives {0, 0} when the path cannot be examined. Symbolic links are followed, so the pair is that
// of the file at their end.
std::pair<dev_t, ino_t> file_identity(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return {0, 0};
    return {st.st_dev, st.st_ino};
}

bool is_image_name(const std::string& name) {
    int type = 0;
    FileTypeInfo info;
    return pixo_guess_filetype(name.c_str(), &type) == 0 && pixo_query_filetype(type, &info) == 0 &&
           (info.flags & pixo_can_write_24) != 0;
}

// Works on the text alone, after normalizing: "a/../b.png" becomes "b.png" and passes,
// "a/../../b.png" becomes "../b.png" and is refused. The normalized form is returned, so that
// different spellings of a name compare equal.
std::string checked_relative_name(const std::string& name, const std::string& what,
                                  const std::string& scene_name) {
    fs::path p = fs::path(name).lexically_normal();
    if (p.is_absolute()) {
        // An empty result tells the caller to put nothing in: an absolute name leads to the same
        // file from any folder.
        if (what == "reads") return "";
        throw AnimError(scene_name + " writes " + name +
                        " by an absolute name, which every frame would write over; "
                        "name it relative to the scene's folder");
    }
    if (!p.empty() && *p.begin() == "..")
        throw AnimError(scene_name + " " + what + " " + name +
                        ", outside the scene's folder, which a frame's folder cannot show; "
                        "name it by an absolute name or keep it in the scene's folder");
    return p.string();
}

// Writes are handled before reads, so that a name in both lists is never put in as a symbolic
// link, through which the image would be written into the scene's folder.
PlacedFiles frame_folder_link(const std::string& scene_dir, const std::string& frame_dir,
                              const SceneFiles& files, const std::string& scene_name) {
    PlacedFiles placed;
    const fs::path root(frame_dir), scene(scene_dir);
    std::vector<std::string> written;
    for (const std::string& name : files.writes) {
        std::string rel = checked_relative_name(name, "writes", scene_name);
        make_parents(root, rel);
        // Recorded even when no earlier image exists, so the loop over the reads leaves that name
        // free too.
        written.push_back(rel);
        // An image of an earlier run that the scene reads before it writes
        // it again must be there to read, yet the write must not reach it.
        if (is_plain_file(scene / rel)) link_or_copy(scene / rel, root / rel, placed);
    }
    for (const std::string& name : files.reads) {
        std::string rel = checked_relative_name(name, "reads", scene_name);
        if (rel.empty() || std::find(written.begin(), written.end(), rel) != written.end()) continue;
        make_parents(root, rel);
        struct stat st;
        // lstat sees the link itself; stat would fail on one whose target is missing, and making
        // it a second time would then throw.
        if (lstat((root / rel).c_str(), &st) == 0) continue;  // named twice, differently spelt
        link_symbolic(fs::absolute(scene / rel), root / rel);
    }
    return placed;
}

PlacedFiles frame_folder_mirror(const std::string& scene_dir, const std::string& frame_dir,
                                const PlacedFiles& skip, size_t max_entries) {
    Mirror m{fs::absolute(scene_dir), skip, max_entries, 0, {}};
    m.copy_folder(m.root, frame_dir);
    // placed is a member of a local, which a plain return would copy.
    return std::move(m.placed);
}

std::vector<std::string> frame_folder_written(const std::string& frame_dir, const PlacedFiles& placed) {
    struct Found {
        struct timespec mtime;
        std::string name;
    };
    std::vector<Found> found;
    std::error_code ec;
    const fs::path root(frame_dir);
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st;
        // Files put in as symbolic links drop out here, and the iterator does not by default enter
        // folders through such links.
        if (lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // An image placed with inode 41 and left alone is still 41 and is skipped; one replaced by
        // a new file, say 57, is reported.
        if (placed.count({st.st_dev, st.st_ino})) continue;
        found.push_back({st.st_mtim, it->path().lexically_relative(root).string()});
    }
    if (ec) throw AnimError("cannot read the folder " + frame_dir + ": " + ec.message());
    // A render's image is complete when it takes its name, and renders run
    // one after another, so modification times give the order of writing;
    // names break ties on coarse clocks.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.mtime.tv_sec != b.mtime.tv_sec) return a.mtime.tv_sec < b.mtime.tv_sec;
        if (a.mtime.tv_nsec != b.mtime.tv_nsec) return a.mtime.tv_nsec < b.mtime.tv_nsec;
        return a.name < b.name;
    });
    std::vector<std::string> names;
    for (const Found& f : found) names.push_back(f.name);
    return names;
}
