// An image file as a scene names it: the file name, then optionally a comma
// and options for pixo ("out.png,compression=9"). Split once, where the text
// comes in; the name alone is what messages show and what is opened.
#pragma once

#include <string>

struct FileSpec {
    std::string name;
    std::string options;  // what followed the first comma, further commas included
};

inline FileSpec split_file_spec(const std::string& text) {
    const size_t comma = text.find(',');
    if (comma == std::string::npos) return FileSpec{text, std::string()};
    return FileSpec{text.substr(0, comma), text.substr(comma + 1)};
}
