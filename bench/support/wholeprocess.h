#pragma once

// What the whole-process benchmarks share: a scratch folder, a generated
// elevation file, and a timed run of another program.

#include <gdal_priv.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace benchsupport {

/// A fresh folder name under $TMPDIR (or /tmp) for this process.
inline std::filesystem::path workFolder(const std::string& prefix) {
    const char* dir = std::getenv("TMPDIR");
    return std::filesystem::path(dir && *dir ? dir : "/tmp") / (prefix + std::to_string(getpid()));
}

/// Writes a size x size float32 GeoTIFF (deflate, 10 m grid, no-data -9999)
/// whose node (column i, line k) holds height(i, k).
inline bool writeFloatDem(const std::filesystem::path& path, int size,
                          const std::function<float(int, int)>& height) {
    GDALAllRegister();
    GDALDriver* gtiff = GetGDALDriverManager()->GetDriverByName("GTiff");
    if (!gtiff)
        return false;
    const char* const options[] = {"COMPRESS=DEFLATE", nullptr};
    GDALDatasetUniquePtr ds(
        gtiff->Create(path.c_str(), size, size, 1, GDT_Float32, const_cast<char**>(options)));
    if (!ds)
        return false;
    double transform[6] = {500000.0, 10.0, 0.0, 4100000.0, 0.0, -10.0};
    ds->SetGeoTransform(transform);
    GDALRasterBand* band = ds->GetRasterBand(1);
    band->SetNoDataValue(-9999.0);
    std::vector<float> line(static_cast<size_t>(size));
    for (int k = 0; k < size; ++k) {
        for (int i = 0; i < size; ++i)
            line[size_t(i)] = height(i, k);
        if (band->RasterIO(GF_Write, 0, k, size, 1, line.data(), size, 1, GDT_Float32, 0, 0,
                           nullptr) != CE_None)
            return false;
    }
    return true;
}

struct ChildRun {
    bool ok = false;
    double seconds = 0.0;
    double peakMegabytes = 0.0;
};

/// Runs the command (looked up on PATH unless it names a file) with its
/// output thrown away: whether it exited 0, its wall time and its peak
/// resident memory.
inline ChildRun runChild(const std::vector<std::string>& args) {
    ChildRun run;
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return run;
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakMegabytes = double(usage.ru_maxrss) / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

} // namespace benchsupport
