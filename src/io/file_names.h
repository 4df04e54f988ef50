// File names as the operating system resolves them, for the programs that
// list, compare or watch the files a scene names.
#pragma once

#include <string>

// The file a name stands for from the working directory: an absolute name,
// with links, "." and ".." resolved as far as the path exists and the rest
// taken as written.
std::string resolved_file_name(const std::string& name);
