#include "app/cli/gamedataoptions.h"

#include "gamedata/gamepaths.h"
#include "gamedata/morrowindini.h"
#include "gamedata/openmwconfig.h"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace gamedataoptions {

Result parse(const char* command, int argc, char** argv, int& k, Options& options) {
    const char* a = argv[k];
    const bool cfg = !std::strcmp(a, "--openmw-cfg");
    const bool ini = !std::strcmp(a, "--ini");
    if (!cfg && !ini)
        return Result::NotAGameDataOption;
    if (k + 1 >= argc) {
        std::fprintf(stderr, "vekr-cli %s: %s needs a file\n", command, a);
        return Result::Refused;
    }
    const char* value = argv[++k];
    if ((cfg && !options.morrowindIni.empty()) || (ini && !options.openmwConfig.empty())) {
        std::fprintf(stderr, "vekr-cli %s: give --openmw-cfg or --ini, not both\n", command);
        return Result::Refused;
    }
    (cfg ? options.openmwConfig : options.morrowindIni) = value;
    return Result::Taken;
}

void printOptionLines(std::FILE* out) {
    std::fprintf(
        out, "  --openmw-cfg FILE   OpenMW's openmw.cfg (or its folder) to start from; its\n"
             "                      config= chain is followed and ?local? is its folder\n"
             "  --ini FILE          the original game's Morrowind.ini (data in \"Data Files\"\n"
             "                      beside it; load order by file time, masters first)\n"
             "                      Without either, openmw.cfg is looked for where OpenMW\n"
             "                      looks: beside this program, the global one, the user's\n"
             "                      (XDG config folder, Flatpak's, Documents\\My Games\\OpenMW)\n");
}

GameData load(const Options& options) {
    if (!options.morrowindIni.empty())
        return readMorrowindIni(options.morrowindIni);
    std::error_code error;
    fs::path program = fs::read_symlink("/proc/self/exe", error);
    const fs::path programFolder = error ? fs::current_path(error) : program.parent_path();
    if (!options.openmwConfig.empty()) {
        fs::path file = fs::absolute(options.openmwConfig, error);
        if (fs::is_directory(file, error))
            file /= "openmw.cfg"; // the folder holding it
        GamePaths paths = GamePaths::standard(file.parent_path());
        return readOpenMWConfig(file, paths);
    }
    return findOpenMWConfig(GamePaths::standard(programFolder));
}

bool reportErrors(const char* command, const GameData& data) {
    bool any = false;
    for (const GameDataProblem& problem : data.problems) {
        if (!problem.error)
            continue;
        std::fprintf(stderr, "vekr-cli %s: %s\n", command, problem.text().c_str());
        any = true;
    }
    return any;
}

} // namespace gamedataoptions
