// vekr-cli: imports elevation maps, applies generation rules and writes
// Morrowind plug-ins without a window.

#include "app/cli/activity.h"
#include "app/cli/commands.h"
#include "base/logsink.h"
#include "base/temporaryfile.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

namespace {

// Subcommands, in the order --help lists them.
const Command kCommands[] = {
    {"help", "show this help", nullptr},
    {"import", "load an elevation file and scale it onto cells", cmdImport},
    {"export", "import a map, apply rules and write the plug-in (.esp)", cmdExport},
    {"demo", "export the bundled sample map with the shipped rules", cmdDemo},
    {"formula", "check a rule condition: its program and its value", cmdFormula},
    {"dump", "print the records of a plug-in (.esp)", cmdDump},
    {"gamedata", "show the game's data folders, archives and content files", cmdGamedata},
    {"catalogue", "write object.xml from the game's own content files", cmdCatalogue},
#ifdef VEKR_HAVE_LAYOUT
    {"layout", "print a layout (.lay): map, settings, shapes and their rules", cmdLayout},
#endif
};

void printUsage(FILE* out) {
    std::fprintf(out, "Usage: vekr-cli COMMAND [OPTIONS]\n\n"
                      "Vekr turns elevation maps into Morrowind plug-ins.\n\nCommands:\n");
    for (const Command& c : kCommands)
        std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
    std::fprintf(out, "\nOptions of every command:\n"
                      "  -v, --verbose     also print the step-by-step trace of the work\n"
                      "\nRun 'vekr-cli COMMAND --help' for the options of one command.\n");
}

} // namespace

int main(int argc, char** argv) {
    // --verbose may stand anywhere; the commands never see it.
    int kept = 1;
    for (int k = 1; k < argc; ++k) {
        if (!std::strcmp(argv[k], "--verbose") || !std::strcmp(argv[k], "-v"))
            consoleLogSink().setShowDetail(true);
        else
            argv[kept++] = argv[k];
    }
    argv[kept] = nullptr;
    argc = kept;
    if (argc < 2) {
        printUsage(stderr);
        return 2;
    }
    const char* name = argv[1];
    if (!std::strcmp(name, "help") || !std::strcmp(name, "--help") || !std::strcmp(name, "-h")) {
        printUsage(stdout);
        return 0;
    }
    // Ctrl+C or a kill while a file is being written leaves no temporary
    // file behind; the file it was to replace is never touched.
    removeTemporaryFilesOnSignals();
    for (const Command& c : kCommands) {
        if (!c.run || std::strcmp(c.name, name) != 0)
            continue;
        // Whatever runs out of memory ends here with a word, not an abort:
        // the objects that own files being written remove them on the way.
        try {
            return c.run(argc - 1, argv + 1);
        } catch (const std::bad_alloc&) {
            std::fflush(stdout);
            std::fprintf(stderr, "vekr-cli %s: out of memory while %s\n", name, activity().c_str());
            return 1;
        }
    }
    std::fprintf(stderr, "vekr-cli: unknown command '%s'; run 'vekr-cli --help' for the list\n",
                 name);
    return 2;
}
