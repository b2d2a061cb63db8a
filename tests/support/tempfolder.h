#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

/// A path under the temporary folder that belongs to the running test alone:
/// the prefix, the process id and the test's full name. CTest runs tests in
/// separate processes side by side, so fixed names would collide.
inline std::filesystem::path scratchPath(const std::string& prefix) {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = prefix + std::to_string(::getpid());
    if (info)
        name += std::string("-") + info->test_suite_name() + "." + info->name();
    for (char& c : name)
        if (c == '/')
            c = '_';
    return std::filesystem::temp_directory_path() / name;
}

/// A fresh folder for each test under the test temporary folder, named by a
/// prefix and the test, removed when the test ends; with helpers to write and
/// read whole files in it.
class TempFolderTest : public testing::Test {
protected:
    explicit TempFolderTest(std::string prefix) : mPrefix(std::move(prefix)) {}

    void SetUp() override {
        mDir = scratchPath(mPrefix);
        std::filesystem::remove_all(mDir);
        std::filesystem::create_directories(mDir);
    }
    void TearDown() override { std::filesystem::remove_all(mDir); }

    /// Writes bytes to the file name in the folder; returns its path.
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string p = path(name);
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    std::string path(const std::string& name) const { return (mDir / name).string(); }

    /// The whole file, empty when it cannot be read.
    static std::string read(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::filesystem::path mDir;

private:
    std::string mPrefix;
};
