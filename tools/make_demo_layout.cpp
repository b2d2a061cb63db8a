// Writes the bundled demo layout: the sample elevation map with its import
// and export settings and three shapes linked to the shipped rules, a polygon
// of lowland forest, an ellipse of boulders on the ridge and a band of grass
// and rock along the fault. `vekr-cli demo` exports it.
//
// Usage: make_demo_layout RULES.xml OUT.lay

#include "layout/file/layoutfile.h"
#include "layout/model/boxshape.h"
#include "layout/model/layoutdocument.h"
#include "layout/model/polyshape.h"
#include "rules/ruleset.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

// The layout's map lies beside it.
constexpr const char* kMapFile = "jacksboro_fault_dem.tif";

// The sample map imports onto 7 x 5 cells (448 x 320 nodes); its preview,
// and so the page, is 447 x 319 layout units, x from -223 to 223 and y from
// -159 to 159, north up.
LayoutSettings demoSettings() {
    LayoutSettings s;
    s.baseHeight = -512;
    s.cellsX = 0; // from the map, keeping its aspect
    s.cellsY = 0;
    s.useMapHeightLimits = 0;
    s.invertElevation = 0;
    s.setMaxHeight(3200.0f);
    s.showElevationLines = 1;
    s.smoothing = 0;
    s.keepAspectRatio = 1;
    s.showSeaLevel = 1;
    s.cellOriginX = 30;
    s.cellOriginY = 20;
    s.cellName = "Vekr Demo";
    return s;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "Usage: make_demo_layout RULES.xml OUT.lay\n");
        return 2;
    }
    RuleSet rules;
    if (!rules.loadRules(argv[1])) {
        std::fprintf(stderr, "make_demo_layout: cannot read the rules %s\n", argv[1]);
        return 1;
    }
    auto ruleOf = [&rules, argv](const char* name) {
        const int id = rules.findRule(name);
        if (id <= 0)
            std::fprintf(stderr, "make_demo_layout: no rule '%s' in %s\n", name, argv[1]);
        return id;
    };
    const int forest = ruleOf("Lowland forest");
    const int boulders = ruleOf("Rocks on slopes");
    const int grassAndRock = ruleOf("Grass and rock by slope");
    if (forest <= 0 || boulders <= 0 || grassAndRock <= 0)
        return 1;

    LayoutDocument doc;
    doc.setMapFile(kMapFile);
    doc.setSettings(demoSettings());

    // Lowland forest over the valley in the south-east.
    auto valley = std::make_unique<PolyShape>();
    valley->setPolyKind(PolyShape::Polygon);
    valley->setPoints({{40, 10}, {120, 40}, {215, 20}, {215, -150}, {90, -150}, {20, -90}});
    valley->attachRule(forest, "Lowland forest");
    doc.add(std::move(valley));

    // Boulders on the steep land of the north-west.
    auto ridge = std::make_unique<BoxShape>(LayoutRect(-210, 140, -30, 30));
    ridge->setShape(BoxShape::Ellipse);
    ridge->attachRule(boulders, "Rocks on slopes");
    doc.add(std::move(ridge));

    // Grass and bare rock in a band along the fault line.
    auto fault = std::make_unique<PolyShape>();
    fault->setPolyKind(PolyShape::OpenCurve);
    fault->setPoints({{-80, 135}, {-20, 60}, {30, -5}, {120, -110}});
    fault->style().lineWidth = 10;
    fault->attachRule(grassAndRock, "Grass and rock by slope");
    doc.add(std::move(fault));

    std::string error;
    if (!LayoutFile::save(doc, argv[2], &error)) {
        std::fprintf(stderr, "make_demo_layout: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
