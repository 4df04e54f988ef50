#include "io/file_names.h"

#include <filesystem>
#include <system_error>

std::string resolved_file_name(const std::string& name) {
    namespace fs = std::filesystem;
    if (name.empty()) return name;
    std::error_code ec;
    // Absolute first: weakly_canonical leaves a relative name relative when
    // none of it exists yet.
    fs::path resolved = fs::weakly_canonical(fs::absolute(fs::path(name), ec), ec);
    if (ec) {
        // A folder on the way that may not be searched: the name as it
        // stands, made absolute.
        ec.clear();
        resolved = fs::absolute(fs::path(name), ec).lexically_normal();
        if (ec) return name;
    }
    return resolved.string();
}
