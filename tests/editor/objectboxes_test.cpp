// The 3D view's object boxes of the demo layout against the references the
// exported plug-in holds: each box is its object's catalogue bounds, scaled,
// turned and placed as the game reads the reference.

#include "app/editor/editordocument.h"
#include "app/editor/rulepreviewrunner.h"

#include "generator/mapgenerator.h"
#include "layout/rules/rulepreview.h"
#include "layout/view3d/scenecontent.h"
#include "plugin/cellrecord.h"
#include "plugin/referencerecord.h"
#include "rules/ruleset.h"

#include "support/decodedplugin.h"
#include "support/tempfolder.h"

#include <QMatrix4x4>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <tuple>

namespace fs = std::filesystem;

namespace {

class ObjectBoxesTest : public TempFolderTest {
protected:
    ObjectBoxesTest() : TempFolderTest("vekr-objectboxes-") {}
};

// The corners of a box, numbered by bits: bit 0 the far side along the
// box's own X, bit 1 along Y, bit 2 along Z.
std::array<QVector3D, 8> cornersOf(const SceneContent::Box& box) {
    const QQuaternion turn = box.orientation();
    std::array<QVector3D, 8> corners;
    for (int k = 0; k < 8; ++k) {
        const QVector3D local((k & 1 ? 0.5f : -0.5f) * box.width,
                              (k & 2 ? 0.5f : -0.5f) * box.depth, k & 4 ? box.height : 0.0f);
        corners[size_t(k)] = QVector3D(box.x, box.y, box.z) + turn.rotatedVector(local);
    }
    return corners;
}

TEST_F(ObjectBoxesTest, demoBoxesAreTheBoundsOfTheExportedReferences) {
    EditorDocument editor(VEKR_DATA_DIR);
    std::string error;
    ASSERT_TRUE(
        editor.openLayoutAndMap((fs::path(VEKR_DATA_DIR) / "sample" / "demo.lay").string(), &error))
        << error;
    RulePreviewInput input = RulePreviewRunner::snapshot(editor);
    const auto preview = std::make_shared<const RulePreview>(computeRulePreview(input));
    ASSERT_FALSE(preview->cancelled);
    const std::shared_ptr<const HeightGrid> grid(input.grid);
    const SceneContent content = SceneContent::build(grid, preview);
    ASSERT_EQ(content.boxes.size(), preview->objects.size());

    const std::string file = path("demo.esp");
    ASSERT_TRUE(editor.exportMap(file, editor.proposedExport(), &error)) << error;
    const Decoded plugin = decode(file);
    ASSERT_TRUE(plugin.clean);
    const double originX = editor.map()->settings().cellOriginX * 8192.0;
    const double originY = editor.map()->settings().cellOriginY * 8192.0;

    // The boxes by where their objects stand, as the references hold it,
    // and by name.
    std::multimap<std::tuple<float, float, std::string>, size_t> boxAt;
    for (size_t n = 0; n < preview->objects.size(); ++n) {
        const RulePreview::Object& object = preview->objects[n];
        ASSERT_LT(object.pattern, preview->objectPatterns.size());
        boxAt.emplace(std::make_tuple(float(originX + object.X), float(originY + object.Y),
                                      preview->objectPatterns[object.pattern].name),
                      n);
    }

    const RuleSet& rules = *editor.map()->rules();
    int64_t references = 0, tilted = 0;
    for (const auto& cell : plugin.cells) {
        for (const auto& ref : cell->references) {
            SCOPED_TRACE(testing::Message()
                         << ref->objectId << " at " << ref->positionX << ", " << ref->positionY);
            const auto found =
                boxAt.find(std::make_tuple(ref->positionX, ref->positionY, ref->objectId));
            ASSERT_NE(found, boxAt.end());
            const SceneContent::Box& box = content.boxes[found->second];
            boxAt.erase(found);
            ++references;
            tilted += ref->rotationX != 0.0f || ref->rotationY != 0.0f;

            // The game places a reference's model scaled, turned about Z, then
            // Y, then X (each angle clockwise seen from the positive end of
            // its axis) and moved to its position. The scale is left out
            // when it is 1.
            const float scale = ref->scale > 0.0f ? ref->scale : 1.0f;
            constexpr float kDegrees = float(180.0 / 3.14159265358979323846);
            QMatrix4x4 model;
            model.translate(float(ref->positionX - originX), float(ref->positionY - originY),
                            ref->positionZ);
            model.rotate(-ref->rotationX * kDegrees, 1.0f, 0.0f, 0.0f);
            model.rotate(-ref->rotationY * kDegrees, 0.0f, 1.0f, 0.0f);
            model.rotate(-ref->rotationZ * kDegrees, 0.0f, 0.0f, 1.0f);
            model.scale(scale);
            const std::array<float, 6> b =
                rules.objectBounds(rules.objectIdByName(ref->objectId.c_str()));
            const std::array<QVector3D, 8> corners = cornersOf(box);
            for (int k = 0; k < 8; ++k) {
                const QVector3D want = model.map(
                    QVector3D(k & 1 ? b[3] : b[0], k & 2 ? b[4] : b[1], k & 4 ? b[5] : b[2]));
                const QVector3D got = corners[size_t(k)];
                ASSERT_NEAR(got.x(), want.x(), 0.5) << "corner " << k;
                ASSERT_NEAR(got.y(), want.y(), 0.5) << "corner " << k;
                ASSERT_NEAR(got.z(), want.z(), 0.5) << "corner " << k;
            }
        }
    }
    EXPECT_EQ(references, int64_t(preview->objects.size()));
    // The demo's rocks and grass follow the slope.
    EXPECT_GT(tilted, references / 10);
}

} // namespace
