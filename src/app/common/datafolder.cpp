#include "app/common/datafolder.h"

#include <filesystem>
#include <system_error>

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
            return candidate.lexically_normal().string();
    }
    return {};
}
