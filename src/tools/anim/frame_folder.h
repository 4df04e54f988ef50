// A frame's folder: where one frame's kessa runs, showing it the files of
// the scene's folder while keeping what it writes apart from every other
// frame and from the scene's own files.
//
// kessa writes an image into a new file that then takes the image's name,
// and through a symbolic link it writes the file the link leads to. So a
// file the frame may write is put in as a hard link (or, across file
// systems, a copy), which a write replaces in this folder alone; a file it
// only reads is put in as a symbolic link to the original; folders on the
// way are made anew.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/anim/scene_files.h"

// How the name of the folder begins that holds a run's frame folders; such
// folders are never part of a scene.
inline constexpr const char* run_folder_prefix = ".kessa-anim-";

// Files put into a frame's folder as links or copies of their own: one that
// still has its inode after the run was not written by it.
using PlacedFiles = std::set<std::pair<dev_t, ino_t>>;

// Whether kessa would write an image to this name: its extension is a
// format that holds 24-bit pictures.
bool is_image_name(const std::string& name);

// The check of a name from kessa-check --files: relative, and inside the
// scene's folder. Throws AnimError saying why not; what names the file in
// the message ("reads" or "writes").
std::string checked_relative_name(const std::string& name, const std::string& what,
                                  const std::string& scene_name);

// Puts exactly the files of files into frame_dir (which exists).
PlacedFiles frame_folder_link(const std::string& scene_dir, const std::string& frame_dir,
                              const SceneFiles& files, const std::string& scene_name);

// Puts the whole of scene_dir into frame_dir, for when what the scene
// reads and writes is not known: every folder made anew, every image linked
// hard or copied, everything else linked symbolically. Folders in skip
// (by device and inode) and run folders are left out. Throws AnimError when scene_dir holds
// more than max_entries entries.
PlacedFiles frame_folder_mirror(const std::string& scene_dir, const std::string& frame_dir,
                                const PlacedFiles& skip, size_t max_entries);

// The images a run wrote into frame_dir, relative to it, in the order they
// were written: every regular file below it that is not in placed and not
// reached through a symbolic link.
std::vector<std::string> frame_folder_written(const std::string& frame_dir, const PlacedFiles& placed);

// The device and inode of a path, for skip sets.
std::pair<dev_t, ino_t> file_identity(const std::string& path);
