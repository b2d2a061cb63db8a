#pragma once

#include <cstdio>
#include <string>

/// What a FILE* received, for functions that print to a given stream: a
/// temporary file read back whole.
class CapturedFile {
public:
    CapturedFile() : mFile(std::tmpfile()) {}
    ~CapturedFile() {
        if (mFile)
            std::fclose(mFile);
    }
    CapturedFile(const CapturedFile&) = delete;
    CapturedFile& operator=(const CapturedFile&) = delete;

    std::FILE* file() const { return mFile; }
    std::string text() const {
        std::fflush(mFile);
        std::rewind(mFile);
        std::string s;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, mFile)) > 0)
            s.append(buffer, n);
        return s;
    }

private:
    std::FILE* mFile;
};
