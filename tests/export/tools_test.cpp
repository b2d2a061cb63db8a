// Whole-road checks with outside programs: OpenMW's esmtool reads what we
// export, and vekr-cli's demo writes a plug-in with land textures and trees.

#include "exporttesting.h"

#include "rules/tesmaprules.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sys/wait.h>

using namespace exporttesting;

namespace {

// Runs a shell command, returning its exit status and everything it printed.
int run(const std::string& command, std::string& output)
{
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

constexpr const char* kEsmtool = "/usr/games/esmtool";

TEST(Esmtool, readsAnExportWithTexturesAndReferencesWithoutError)
{
    ASSERT_TRUE(fs::exists(kEsmtool))
        << kEsmtool << " is missing: install openmw-cs (bash scripts/install-deps.sh)";
    const fs::path folder = scratchFolder("esmtool");
    tesMap map;
    buildMap(map, 2, 2, [](int x, int y) { return 50 + (x * 7 + y * 3) % 40 + (x > 70 ? 300 : 0); });
    map.settings().cellOriginX = 10;
    map.settings().cellOriginY = -4;
    auto* rules = new tesMapRules;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(rules->loadObjects(VEKR_DATA_DIR "/object.xml"));
    testing::internal::GetCapturedStdout();
    map.setRules(rules);
    map.setComputeNormals(true);
    map.setWorldMap(true);
    for (int n = 0; n < 40; ++n) {
        map.placementStore()->add(texture(n % 2 ? "AI_Grass" : "Sand", (n * 13) % 128, (n * 29) % 128));
        auto tree = object(n % 3 ? "flora_tree_ai_01" : "flora_tree_wg_01", (n * 37 % 128) * 128.0 + 20,
                           (n * 53 % 128) * 128.0 + 40);
        tree->scale = 0.8f + 0.01f * float(n);
        tree->rotationXFollowsSlope = n % 2 == 0;
        tree->bounds = {0, 0, 0, 0, 0, 768.0f};
        map.placementStore()->add(std::move(tree));
    }
    const fs::path file = folder / "esmtool.esp";
    testing::internal::CaptureStdout();
    const bool ok = map.exportPlugin(file.string());
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok);

    std::string output;
    const int status = run(std::string(kEsmtool) + " dump -C '" + file.string() + "'", output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
    // It read the land textures, the statics and the references.
    EXPECT_NE(output.find("LTEX"), std::string::npos);
    EXPECT_NE(output.find("STAT"), std::string::npos);
    EXPECT_NE(output.find("flora_tree_ai_01"), std::string::npos);
    EXPECT_NE(output.find("LAND"), std::string::npos);
}

#ifdef VEKR_CLI
TEST(CliDemo, writesAPluginWithLandTexturesAndTrees)
{
    const fs::path folder = scratchFolder("demo");
    std::string output;
    const int status = run(std::string("cd '") + folder.string() + "' && '" + VEKR_CLI + "' demo out", output);
    ASSERT_EQ(status, 0) << output;
    const fs::path plugin = folder / "out" / "demo.esp";
    const fs::path preview = folder / "out" / "demo.bmp";
    ASSERT_TRUE(fs::exists(plugin)) << output;
    EXPECT_TRUE(fs::exists(preview));
    EXPECT_NE(output.find(plugin.lexically_relative(folder).string()), std::string::npos) << output;
    const auto bytes = readFile(plugin);
    const auto rs = records(bytes, u32(&bytes[4]) + 16);
    int ltex = 0;
    int trees = 0;
    for (const Record& r : rs) {
        ltex += r.tag == "LTEX";
        if (r.tag == "CELL") {
            for (int k = 0; const Sub* name = r.sub("NAME", k); ++k)
                trees += std::string(reinterpret_cast<const char*>(name->data.data())).rfind("flora_tree", 0) == 0;
        }
    }
    EXPECT_GT(ltex, 0);
    EXPECT_GT(trees, 0);
    const auto bmp = readFile(preview);
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
}
#endif

} // namespace
