// vekr-cli gamedata: shows what the user's game loads, found as the engine
// finds it: configuration files, data folders, archives, content files in
// load order, and what could not be found, with the file and line that
// named it.

#include "app/cli/commands.h"
#include "app/cli/gamedataoptions.h"

#include <cstdio>
#include <cstring>

namespace {

// The option lines come from gamedataoptions, so they match what gamedataoptions::parse accepts.
void printHelp(std::FILE* out) {
    std::fprintf(out,
                 "Usage: vekr-cli gamedata [--openmw-cfg FILE | --ini FILE]\n"
                 "\n"
                 "Finds the game data as the engine does and prints the configuration files\n"
                 "read, the data folders (a file in a later folder hides one of the same name\n"
                 "in an earlier folder), the archives, the content files in load order, OpenMW's\n"
                 "groundcover files, and everything named that could not be found or used,\n"
                 "with the file and line that named it.\n"
                 "\n"
                 "Options:\n");
    gamedataoptions::printOptionLines(out);
    std::fprintf(out,
                 "  -h, --help          show this help\n"
                 "\n"
                 "Exit status: 0 when the configuration reads, 1 when the engine would refuse\n"
                 "it (the reason on standard error, with file and line), 2 for bad options.\n");
}

// Numbers the entries from 1 in list order. An entry with an empty path was named but not found,
// and its name is still printed.
void printFiles(const char* heading, const std::vector<GameFile>& files) {
    std::printf("%s:\n", heading);
    if (files.empty())
        std::printf("  (none)\n");
    int n = 0;
    for (const GameFile& f : files) {
        ++n;
        if (f.path.empty())
            std::printf("  %d %s  (not found)\n", n, f.name.c_str());
        else
            std::printf("  %d %s  %s\n", n, f.name.c_str(), f.path.string().c_str());
    }
}

} // namespace

// gamedataoptions::parse sees each argument before the help check. Refused exits 2 with no message
// added here; Taken skips to the next argument.
int cmdGamedata(int argc, char** argv) {
    gamedataoptions::Options options;
    for (int k = 1; k < argc; ++k) {
        const auto taken = gamedataoptions::parse("gamedata", argc, argv, k, options);
        if (taken == gamedataoptions::Result::Refused)
            return 2;
        if (taken == gamedataoptions::Result::Taken)
            continue;
        if (!std::strcmp(argv[k], "-h") || !std::strcmp(argv[k], "--help")) {
            printHelp(stdout);
            return 0;
        }
        std::fprintf(stderr,
                     "vekr-cli gamedata: unknown argument '%s'; run 'vekr-cli gamedata --help'\n",
                     argv[k]);
        return 2;
    }

    // All output below comes from the one loaded GameData; the sections are printed in a fixed
    // order.
    const GameData data = gamedataoptions::load(options);
    std::printf("Game: %s\n", data.kind == GameData::Kind::OpenMW ? "OpenMW" : "Morrowind");
    std::printf("Configuration files read:\n");
    if (data.configFiles.empty())
        std::printf("  (none)\n");
    for (const auto& file : data.configFiles)
        std::printf("  %s\n", file.string().c_str());
    std::printf("Data folders (a later one wins):\n");
    if (data.dataFolders.empty())
        std::printf("  (none)\n");
    for (const DataFolder& folder : data.dataFolders)
        std::printf("  %s  (%s)\n", folder.path.string().c_str(), folder.where.text().c_str());
    printFiles("Archives", data.archives);
    printFiles("Content files in load order", data.contentFiles);
    // Groundcover files are printed only for OpenMW.
    if (data.kind == GameData::Kind::OpenMW)
        printFiles("Groundcover files", data.groundcoverFiles);

    bool notes = false;
    // Problems flagged as errors are left to reportErrors. The heading is printed once, before the
    // first non-error problem, and not at all if there are none.
    for (const GameDataProblem& problem : data.problems) {
        if (problem.error)
            continue;
        if (!notes)
            std::printf("Not found or not used:\n");
        notes = true;
        std::printf("  %s\n", problem.text().c_str());
    }
    // Flushed so the listing comes before the error text that reportErrors may write.
    std::fflush(stdout);
    return gamedataoptions::reportErrors("gamedata", data) ? 1 : 0;
}
