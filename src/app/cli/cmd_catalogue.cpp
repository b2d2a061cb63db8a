// vekr-cli catalogue: writes an object catalogue (object.xml) from the land
// textures and statics of the user's own content files.

#include "app/cli/commands.h"
#include "app/cli/gamedataoptions.h"

#include "app/common/samefile.h"
#include "gamedata/cataloguefile.h"
#include "gamedata/contentcatalogue.h"
#include "gamedata/objecttypetable.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

namespace fs = std::filesystem;

namespace {

void printHelp(std::FILE* out) {
    std::fprintf(out,
                 "Usage: vekr-cli catalogue -o OBJECTS.xml [--openmw-cfg FILE | --ini FILE]\n"
                 "                          [--types FILE] [--force]\n"
                 "\n"
                 "Reads the land textures (LTEX) and statics (STAT) of the game's content files\n"
                 "in load order (a later file's record of an ID replaces an earlier one) and\n"
                 "writes an object catalogue for the rules and the export: every land texture\n"
                 "with its texture file, every static with its model and a type (Tree, Grass,\n"
                 "Flora, Rock or Other) from the type table written into the file, which you\n"
                 "may edit. Give the catalogue to export with --objects FILE.\n"
                 "\n"
                 "Options:\n"
                 "  -o, --output FILE   the catalogue to write (required)\n"
                 "  --force             replace FILE when it exists (its type table is kept)\n"
                 "  --types FILE        take the type table from this catalogue instead\n");
    gamedataoptions::printOptionLines(out);
    std::fprintf(out, "  -h, --help          show this help\n"
                      "\n"
                      "The file is written under a temporary name and renamed into place; an\n"
                      "unreadable configuration or content file leaves nothing written.\n");
}

} // namespace

int cmdCatalogue(int argc, char** argv) {
    gamedataoptions::Options options;
    std::string output;
    std::string typesFile;
    bool force = false;
    for (int k = 1; k < argc; ++k) {
        const char* a = argv[k];
        const auto taken = gamedataoptions::parse("catalogue", argc, argv, k, options);
        if (taken == gamedataoptions::Result::Refused)
            return 2;
        if (taken == gamedataoptions::Result::Taken)
            continue;
        if (!std::strcmp(a, "-h") || !std::strcmp(a, "--help")) {
            printHelp(stdout);
            return 0;
        } else if (!std::strcmp(a, "-o") || !std::strcmp(a, "--output") ||
                   !std::strcmp(a, "--types")) {
            if (k + 1 >= argc) {
                std::fprintf(stderr, "vekr-cli catalogue: %s needs a file\n", a);
                return 2;
            }
            (!std::strcmp(a, "--types") ? typesFile : output) = argv[++k];
        } else if (!std::strcmp(a, "--force")) {
            force = true;
        } else {
            std::fprintf(stderr,
                         "vekr-cli catalogue: unknown argument '%s'; run 'vekr-cli catalogue "
                         "--help'\n",
                         a);
            return 2;
        }
    }
    if (output.empty()) {
        std::fprintf(stderr,
                     "vekr-cli catalogue: no catalogue named; give it with -o OBJECTS.xml\n");
        return 2;
    }
    std::error_code error;
    const bool exists = fs::exists(output, error);
    if (exists && !force) {
        std::fprintf(stderr, "vekr-cli catalogue: %s exists; give --force to replace it\n",
                     output.c_str());
        return 1;
    }

    const GameData data = gamedataoptions::load(options);
    if (gamedataoptions::reportErrors("catalogue", data))
        return 1;
    for (const GameFile& file : data.contentFiles)
        if (file.path.empty())
            std::fprintf(stderr, "Warning: %s: content file %s not found; left out\n",
                         file.where.text().c_str(), file.name.c_str());
    const std::vector<GameFile> contentFiles = data.foundContentFiles();
    if (contentFiles.empty()) {
        std::fprintf(stderr, "vekr-cli catalogue: the configuration names no content file that "
                             "could be found; run 'vekr-cli gamedata' to see why\n");
        return 1;
    }

    // The catalogue replaces no file it is made from.
    std::vector<RoleFile> inputs = {{"the type table", typesFile}};
    for (const fs::path& config : data.configFiles)
        inputs.push_back({"the configuration", config.string()});
    for (const GameFile& file : contentFiles)
        inputs.push_back({"the content file", file.path.string()});
    const std::string clash = outputClash({{"the catalogue", output}}, inputs);
    if (!clash.empty()) {
        std::fprintf(stderr, "vekr-cli catalogue: %s; %s\n", clash.c_str(), kOutputClashAdvice);
        return 2;
    }

    // The type table: the one asked for, else the replaced file's, else ours.
    ObjectTypeTable types = ObjectTypeTable::standard();
    std::string typeSource = "the standard table";
    if (!typesFile.empty()) {
        std::string message;
        if (!types.load(typesFile, message)) {
            std::fprintf(stderr, "vekr-cli catalogue: --types %s\n", message.c_str());
            return 1;
        }
        typeSource = typesFile;
    } else if (exists) {
        ObjectTypeTable kept;
        std::string ignored;
        if (kept.load(output, ignored)) {
            types = kept;
            typeSource = "the table of " + output;
        }
    }

    ContentCatalogue catalogue;
    std::vector<CatalogueSource> sources;
    for (const GameFile& file : contentFiles) {
        std::string message;
        if (!catalogue.readFile(file.path, message)) {
            std::fprintf(stderr, "vekr-cli catalogue: %s (listed at %s)\n", message.c_str(),
                         file.where.text().c_str());
            return 1;
        }
        std::error_code sizeError;
        const uintmax_t size = fs::file_size(file.path, sizeError);
        sources.push_back({file.name, file.path, sizeError ? 0 : uint64_t(size)});
        std::printf("Read %s\n", file.path.string().c_str());
    }

    std::string message;
    if (!writeCatalogueFile(output, catalogue, types, data, sources, message)) {
        std::fprintf(stderr, "vekr-cli catalogue: %s\n", message.c_str());
        return 1;
    }
    std::map<std::string, int> perType;
    for (const CatalogueEntry& object : catalogue.statics())
        ++perType[types.typeOf(object.id, object.value)];
    std::printf("Wrote %s: %zu land textures, %zu statics (", output.c_str(),
                catalogue.textureCount(), catalogue.staticCount());
    bool firstType = true;
    for (const auto& [type, count] : perType) {
        std::printf("%s%d %s", firstType ? "" : ", ", count, type.c_str());
        firstType = false;
    }
    std::printf(") from %zu content files; types by %s\n", contentFiles.size(), typeSource.c_str());
    return 0;
}
