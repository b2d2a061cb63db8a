// Writes the bundled demo layout: the sample elevation map with its import
// and export settings and shapes linked to the shipped rules, a polygon of
// lowland forest, an ellipse of boulders on the ridge and a band of grass and
// rock along the fault, and land shaped in the south-west: a river, a town
// plateau, a road, a mound and a pond. `vekr-cli demo` exports it.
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
    const int plateau = ruleOf("Town plateau");
    const int road = ruleOf("Hill road");
    const int river = ruleOf("River");
    const int mound = ruleOf("Barrow mound");
    const int hollow = ruleOf("Pond hollow");
    if (forest <= 0 || boulders <= 0 || grassAndRock <= 0 || plateau <= 0 || road <= 0 ||
        river <= 0 || mound <= 0 || hollow <= 0)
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

    // The land shaped in the hills of the south-west: a river from the
    // west, level ground for a town, a road up to it, a barrow mound and a
    // pond. Their rules run before the others, in this order.
    auto stream = std::make_unique<PolyShape>();
    stream->setPolyKind(PolyShape::OpenCurve);
    stream->setPoints({{-220, 5}, {-170, 0}, {-120, 12}, {-70, -5}, {-35, 5}});
    stream->attachRule(river, "River");
    doc.add(std::move(stream));

    auto town = std::make_unique<PolyShape>();
    town->setPolyKind(PolyShape::Polygon);
    town->setPoints({{-170, -60}, {-115, -50}, {-100, -100}, {-150, -120}, {-180, -95}});
    town->attachRule(plateau, "Town plateau");
    doc.add(std::move(town));

    auto way = std::make_unique<PolyShape>();
    way->setPolyKind(PolyShape::Polyline);
    way->setPoints({{-100, -80}, {-60, -65}, {-30, -90}, {0, -60}, {10, -20}});
    way->attachRule(road, "Hill road");
    doc.add(std::move(way));

    auto barrow = std::make_unique<BoxShape>(LayoutRect(-70, -120, -50, -140));
    barrow->setShape(BoxShape::Ellipse);
    barrow->attachRule(mound, "Barrow mound");
    doc.add(std::move(barrow));

    auto pond = std::make_unique<BoxShape>(LayoutRect(-215, -125, -190, -145));
    pond->setShape(BoxShape::Ellipse);
    pond->attachRule(hollow, "Pond hollow");
    doc.add(std::move(pond));

    std::string error;
    if (!LayoutFile::save(doc, argv[2], &error)) {
        std::fprintf(stderr, "make_demo_layout: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
