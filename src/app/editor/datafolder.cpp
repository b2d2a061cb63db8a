/*
 * Finds the data folder from the program's /proc/self/exe link. It tries the build tree's data
 * folder, then share/vekr, and returns the first holding empty.esp.
 */
#include "app/editor/datafolder.h"

#include <filesystem>

namespace fs = std::filesystem;

std::string findDataFolder() {
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    const fs::path bin = exe.parent_path();
    for (const fs::path& candidate :
         {bin / ".." / ".." / "data", bin / ".." / "share" / "vekr", bin / "data"}) {
        if (fs::is_regular_file(candidate / "empty.esp", error))
            return fs::absolute(candidate.lexically_normal(), error).string();
    }
    return {};
}
