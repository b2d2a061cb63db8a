// Keeping the layout's copy of the settings and the map generator's in step.

#include "generator/mapgenerator.h"
#include "layout/model/layoutdocument.h"
#include "layout/rules/layoutsettingssync.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>

namespace {

LayoutSettings sampleSettings() {
    LayoutSettings s;
    s.baseHeight = -1024;
    s.cellsX = 6;
    s.cellsY = 3;
    s.useMapHeightLimits = 1;
    s.invertElevation = 1;
    // A NaN with a payload: only a bit-for-bit copy keeps it.
    s.maxHeightBits = 0x7FC12345;
    s.showElevationLines = 0;
    s.smoothing = 1;
    s.keepAspectRatio = 0;
    s.showSeaLevel = 1;
    s.cellOriginX = -7;
    s.cellOriginY = 9;
    s.cellName = "Vvardenfell Hills";
    return s;
}

// The document names a map and the pane passes an empty path, so the document's settings go to the
// generator: each 0 or 1 flag arrives as the matching bool, and maxHeight keeps the NaN's exact
// bits.
TEST(SettingsSync, layoutWithAMapFillsAnEmptyMapGenerator) {
    LayoutDocument doc;
    doc.setMapFile("hills.dem");
    doc.setSettings(sampleSettings());
    MapGenerator map;
    EXPECT_EQ(syncLayoutSettings(doc, map, ""), SettingsSync::DocumentToMap);
    const MapSettings& m = map.settings();
    EXPECT_EQ(m.baseHeight, -1024);
    EXPECT_EQ(m.cellsX, 6);
    EXPECT_EQ(m.cellsY, 3);
    EXPECT_TRUE(m.useMapHeightLimits);
    EXPECT_TRUE(m.invertElevation);
    EXPECT_EQ(std::bit_cast<uint32_t>(m.maxHeight), 0x7FC12345u);
    EXPECT_FALSE(m.showElevationLines);
    EXPECT_TRUE(m.smoothing);
    EXPECT_FALSE(m.keepAspectRatio);
    EXPECT_TRUE(m.showSeaLevel);
    EXPECT_EQ(m.cellOriginX, -7);
    EXPECT_EQ(m.cellOriginY, 9);
    EXPECT_EQ(m.cellName, "Vvardenfell Hills");
}

// The pane's "/maps/hills.dem" and the document's "hills.dem" count as the same map, so neither
// side is written: the document still equals the sample, and the generator keeps its cellsX of 42.
TEST(SettingsSync, sameMapOnBothSidesChangesNothing) {
    LayoutDocument doc;
    doc.setMapFile("hills.dem");
    doc.setSettings(sampleSettings());
    MapGenerator map;
    map.settings().cellsX = 42;
    EXPECT_EQ(syncLayoutSettings(doc, map, "/maps/hills.dem"), SettingsSync::Unchanged);
    EXPECT_EQ(doc.settings(), sampleSettings());
    EXPECT_EQ(map.settings().cellsX, 42);
}

// Any other pairing, whether a different map, a document without one or neither side having one,
// copies the generator's settings into the document and sets the document's map file to the file
// name from the pane's path, which is empty when the path is empty.
TEST(SettingsSync, otherwiseTheMapGeneratorFillsTheLayout) {
    struct Case {
        const char* docMap;
        const char* paneMap;
        const char* expectedDocMap;
    };
    for (Case c : {Case{"hills.dem", "/maps/coast.asc", "coast.asc"},
                   Case{"", "/maps/coast.asc", "coast.asc"}, Case{"", "", ""}}) {
        LayoutDocument doc;
        doc.setMapFile(c.docMap);
        doc.setSettings(sampleSettings());
        MapGenerator map;
        map.settings().maxHeight = 16000.0f;
        map.settings().cellName = "Coast";
        map.settings().keepAspectRatio = true;
        EXPECT_EQ(syncLayoutSettings(doc, map, c.paneMap), SettingsSync::MapToDocument);
        EXPECT_EQ(doc.mapFile(), c.expectedDocMap);
        const LayoutSettings& s = doc.settings();
        // 0x467A0000 is the IEEE single-precision bit pattern of the 16000.0f set on the generator
        // above, kept unchanged in the integer field.
        EXPECT_EQ(s.maxHeightBits, 0x467A0000u);
        EXPECT_EQ(s.cellName, "Coast");
        // Fields the test never set on the generator still overwrite the sample's -1024, 0 and 1
        // with the generator's own -256, 1 and 0, so the whole struct is replaced, not only the
        // fields that changed.
        EXPECT_EQ(s.baseHeight, -256);
        EXPECT_EQ(s.keepAspectRatio, 1);
        EXPECT_EQ(s.showElevationLines, 1);
        EXPECT_EQ(s.invertElevation, 0);
    }
}

// Copying document to generator and back, with "x.dem" as the map, gives a document equal to the
// sample: no field is lost or rounded, and the NaN's payload bits survive because they travel in
// an integer field.
TEST(SettingsSync, maxHeightSurvivesTheRoundTripBitForBit) {
    LayoutDocument doc;
    doc.setSettings(sampleSettings());
    MapSettings m;
    copySettingsToMap(doc, m);
    LayoutDocument back;
    copySettingsFromMap(m, "x.dem", back);
    EXPECT_EQ(back.settings(), sampleSettings());
}

} // namespace
