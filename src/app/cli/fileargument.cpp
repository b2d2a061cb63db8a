#include "app/cli/commands.h"

#include <cstring>

int fileArgument(int argc, char** argv, const char* command, const char* missing,
                 void (*printHelp)(std::FILE*), const char*& file) {
    file = nullptr;
    for (int k = 1; k < argc; ++k) {
        const char* arg = argv[k];
        if (!std::strcmp(arg, "-h") || !std::strcmp(arg, "--help")) {
            printHelp(stdout);
            return 0;
        }
        if (arg[0] == '-' && arg[1] != '\0') {
            std::fprintf(stderr, "vekr-cli %s: unknown option '%s'; the only option is --help\n",
                         command, arg);
            return 2;
        }
        if (file) {
            std::fprintf(stderr, "vekr-cli %s: one file at a time: got '%s' and '%s'\n", command,
                         file, arg);
            return 2;
        }
        file = arg;
    }
    if (!file) {
        std::fprintf(stderr, "vekr-cli %s: %s; run 'vekr-cli %s --help' for usage\n", command,
                     missing, command);
        return 2;
    }
    return -1;
}
