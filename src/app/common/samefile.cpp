/*
 * Decides whether two paths name one file, and uses that to find the first output that would
 * overwrite an input or an earlier output.
 */
#include "app/common/samefile.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    const bool aThere = fs::exists(a, error);
    const bool bThere = fs::exists(b, error);
    // When both exist, equivalent compares device and inode; an error from it counts as not the
    // same.
    if (aThere && bThere)
        return fs::equivalent(a, b, error) && !error;
    if (aThere != bThere)
        return false;
    // Neither exists: the places the paths would have are compared, with links of existing folders
    // resolved. A failure to resolve counts as different.
    const fs::path placeA = fs::weakly_canonical(fs::absolute(a, error), error);
    if (error)
        return false;
    const fs::path placeB = fs::weakly_canonical(fs::absolute(b, error), error);
    return !error && placeA == placeB;
}

std::string outputClash(const std::vector<RoleFile>& outputs, const std::vector<RoleFile>& inputs) {
    for (size_t k = 0; k < outputs.size(); ++k) {
        const RoleFile& output = outputs[k];
        if (output.path.empty())
            continue;
        // Inputs are searched before earlier outputs, so an output that matches both is reported
        // against the input.
        const RoleFile* clash = nullptr;
        for (const RoleFile& input : inputs)
            if (!clash && !input.path.empty() && sameFile(output.path, input.path))
                clash = &input;
        // Only earlier outputs are compared, so two clashing outputs are reported once, at the
        // later one.
        for (size_t n = 0; n < k && !clash; ++n)
            if (!outputs[n].path.empty() && sameFile(output.path, outputs[n].path))
                clash = &outputs[n];
        if (clash)
            return output.role + " " + output.path + " is the same file as " + clash->role + " " +
                   clash->path;
    }
    return {};
}
