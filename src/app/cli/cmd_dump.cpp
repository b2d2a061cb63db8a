// vekr-cli dump: prints the records of a plug-in, so a modder can see what an
// export wrote (or what any .esp holds) without the game's editor.

#include "app/cli/activity.h"
#include "app/cli/commands.h"
#include "plugin/plugindump.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Takes the stream to write to, so the caller, fileArgument here, chooses where the help goes.
void printDumpHelp(FILE* out) {
    std::fprintf(out,
                 "Usage: vekr-cli dump FILE.esp\n"
                 "\n"
                 "Prints every record of a Morrowind plug-in to standard output: one line per\n"
                 "record header (tag, size, Flags1, Flags2) and, for the record kinds Vekr knows\n"
                 "(TES3, LTEX, STAT, CELL, LAND, GMST, GLOB, CLAS, FACT), the fields read from\n"
                 "it. Other kinds are listed by their header line and skipped.\n"
                 "\n"
                 "A truncated or corrupt file ends with a message on standard error naming the\n"
                 "byte offset where the problem lies; no size in the file is trusted before it\n"
                 "has been checked against the bytes that are really there.\n"
                 "\n"
                 "Options:\n"
                 "  -h, --help   show this help\n"
                 "\n"
                 "Example: vekr-cli dump MyMap.esp\n"
                 "\n"
                 "Exit status: 0 when the whole file was read cleanly, 1 when it is truncated\n"
                 "or corrupt, 2 when it cannot be opened or for bad options.\n");
}

} // namespace

int cmdDump(int argc, char** argv) {
    const char* file = nullptr;
    // cmdDump returns any status of 0 or more straight away and reads file only when the status is
    // negative.
    const int status =
        fileArgument(argc, argv, "dump", "name the plug-in to dump", printDumpHelp, file);
    if (status >= 0)
        return status;
    std::error_code error;
    // A folder is refused with status 2 before any reading. With the error_code overload, a path
    // that cannot be inspected counts as not a folder and goes on to dumpPluginFile.
    if (std::filesystem::is_directory(file, error)) {
        std::fprintf(stderr, "vekr-cli dump: %s is a folder; name a plug-in file (.esp, .esm)\n",
                     file);
        return 2;
    }
    setActivity(std::string("reading ") + file);
    // Its result is the exit status directly, matching the codes the help lists: 0 for a clean
    // read, 1 for truncated or corrupt, 2 when unopenable.
    const int result = dumpPluginFile(file);
    // Records go to standard output and problems to standard error. Flushing here pushes out every
    // record before the status is returned.
    std::fflush(stdout);
    return result;
}
