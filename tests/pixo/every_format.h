// The formats of pixo's table, for the tests that must cover every one of
// them: a format added to the table is taken up by these tests without
// anyone listing it.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "pixo/pixo_format.h"

// Every row of the table.
inline std::vector<const PixoFormat*> every_format() {
    std::vector<const PixoFormat*> rows;
    for (int t = 0; t < pixo_type_count; ++t) rows.push_back(pixo_format(t));
    return rows;
}

// The rows of the formats pixo writes.
inline std::vector<const PixoFormat*> every_written_format() {
    std::vector<const PixoFormat*> rows;
    for (const PixoFormat* f : every_format())
        if (f->write != nullptr) rows.push_back(f);
    return rows;
}

// names, then stem.EXT for each format pixo writes (the first extension of
// each, or with every_extension all of them) that names does not hold yet.
inline std::vector<std::string> with_every_written_format(std::vector<std::string> names,
                                                          const std::string& stem,
                                                          bool every_extension = false) {
    for (const PixoFormat* f : every_written_format()) {
        for (const char* ext : f->extensions) {
            if (ext == nullptr) break;
            const std::string name = stem + "." + ext;
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
            if (!every_extension) break;
        }
    }
    return names;
}
