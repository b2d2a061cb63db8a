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

/// Refuses outputs that would overwrite an input or each other, before any
/// work: prints "vekr-cli COMMAND: ROLE PATH is the same file as ROLE PATH;
/// ..." on standard error for the first such pair and returns false. Empty
/// paths are skipped.
bool checkOutputsApart(const char* command, const std::vector<RoleFile>& outputs,
                       const std::vector<RoleFile>& inputs);
