#pragma once

#include <string>
#include <vector>

/// A file a command reads or writes, with what it is to the command ("the
/// plug-in", "the elevation map"), for messages.
struct RoleFile {
    std::string role;
    std::string path;
};

/// Whether the two paths name one file: the same file by device and inode
/// when both exist (a hard link, a symbolic link or another spelling of the
/// path counts), else the same place once "." and ".." and links of the
/// folders are resolved. A file that is not there yet is never the same as
/// one that is.
bool sameFile(const std::string& a, const std::string& b);

/// The first output that would overwrite an input or an earlier output,
/// described as "ROLE PATH is the same file as ROLE PATH"; empty when every
/// output has a file of its own. Empty paths are skipped. Both vekr-cli and
/// the editor ask this before they write anything.
std::string outputClash(const std::vector<RoleFile>& outputs, const std::vector<RoleFile>& inputs);

/// What both programs add to a clash when they refuse it.
inline constexpr const char* kOutputClashAdvice =
    "nothing was written (give the output a file of its own)";
