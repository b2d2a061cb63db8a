#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

/// Runs a shell command, returning its exit status (-1 when it did not exit
/// normally) and everything it printed on both streams in output.
inline int run(const std::string& command, std::string& output) {
    output.clear();
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        output.append(buffer.data(), n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
