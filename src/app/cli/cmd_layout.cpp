// vekr-cli layout: prints what a .lay file holds (the map it was made from,
// its settings and every shape with its rule link) without opening a window.

#include "app/cli/commands.h"
#include "layout/file/archivetags.h"
#include "layout/file/layoutfile.h"
#include "layout/model/boxshape.h"
#include "layout/model/layoutdocument.h"
#include "layout/model/polyshape.h"
#include "layout/model/textshape.h"

#include <cstdio>
#include <string>

namespace {

void printLayoutHelp(FILE* out) {
    std::fprintf(out,
                 "Usage: vekr-cli layout LAYOUT.lay\n"
                 "\n"
                 "Prints a layout file: the elevation map it names, the import and export\n"
                 "settings stored with it, the paper colour and pages, and every shape back to\n"
                 "front with its class, kind, rectangle (left, top, right, bottom in layout\n"
                 "units, y growing northward), page, points and the rule it carries (index and\n"
                 "name; -1 means no rule).\n"
                 "\n"
                 "A file that is not a layout, or a truncated or corrupt one, gives one error\n"
                 "line naming the file and the byte offset of the fault.\n"
                 "\n"
                 "Options:\n"
                 "  -h, --help   show this help\n"
                 "\n"
                 "Example: vekr-cli layout MyIsland.lay\n"
                 "\n"
                 "Exit status: 0 when the layout was read, 1 when it cannot be read, 2 for bad\n"
                 "options.\n");
}

// Maps a BoxShape shape code to its printed word. nullptr for an unknown code lets kindOf print
// the raw number.
const char* rectKindName(uint8_t shape) {
    switch (shape) {
    case BoxShape::Rectangle:
        return "rectangle";
    case BoxShape::RoundRectangle:
        return "round rectangle";
    case BoxShape::Ellipse:
        return "ellipse";
    case BoxShape::Line:
        return "line";
    case BoxShape::Arrow:
        return "arrow";
    default:
        return nullptr;
    }
}

// Maps a PolyShape kind code to its printed word, with nullptr for unknown codes as in
// rectKindName.
const char* polyKindName(uint8_t kind) {
    switch (kind) {
    case PolyShape::Polygon:
        return "polygon";
    case PolyShape::Polyline:
        return "polyline";
    case PolyShape::OpenCurve:
        return "open curve";
    case PolyShape::ClosedCurve:
        return "closed curve";
    default:
        return nullptr;
    }
}

// PolyShape is tested before BoxShape, so an object that is both is described by its poly kind. An
// unmapped code 9 prints "unknown kind 9", and a shape of neither class prints "-".
std::string kindOf(const LayoutShape& shape) {
    const char* name = nullptr;
    int value = 0;
    if (const auto* poly = dynamic_cast<const PolyShape*>(&shape)) {
        value = poly->polyKind();
        name = polyKindName(poly->polyKind());
    } else if (const auto* rect = dynamic_cast<const BoxShape*>(&shape)) {
        value = rect->shape();
        name = rectKindName(rect->shape());
    } else {
        return "-";
    }
    return name ? name : "unknown kind " + std::to_string(value);
}

void printLayout(const LayoutDocument& doc) {
    const LayoutSettings& s = doc.settings();
    std::printf("Map: %s\n", doc.mapFile().empty() ? "(none)" : doc.mapFile().c_str());
    // maxHeight is printed both as a value and as its raw 32 bits, so two files that print the
    // same %g value can still be told apart.
    std::printf("Settings: baseHeight %d cellsX %d cellsY %d useMapHeightLimits %d "
                "invertElevation %d maxHeight %g (bits 0x%08X) showElevationLines %d "
                "smoothing %d keepAspectRatio %d showSeaLevel %d cellOriginX %d cellOriginY %d\n",
                s.baseHeight, s.cellsX, s.cellsY, s.useMapHeightLimits, s.invertElevation,
                static_cast<double>(s.maxHeight()), s.maxHeightBits, s.showElevationLines,
                s.smoothing, s.keepAspectRatio, s.showSeaLevel, s.cellOriginX, s.cellOriginY);
    std::printf("Cell name: \"%s\"\n", s.cellName.c_str());
    // The colour is printed as six hex digits.
    std::printf("Paper colour: 0x%06X\n", doc.paperColor());
    std::printf("Pages: %d, current %d\n", doc.pageCount(), doc.currentPage());
    std::printf("Shapes: %d\n", doc.objectCount());
    int n = 0;
    // Shapes are listed in the document's own order and numbered from 1.
    for (const auto& shape : doc.objects()) {
        const LayoutRect& r = shape->position();
        std::printf("  %d %s %s L %d T %d R %d B %d page %d rule %d", ++n,
                    ArchiveTags::tagOf(shape->kind()), kindOf(*shape).c_str(), r.left, r.top,
                    r.right, r.bottom, shape->page(), shape->ruleIndex());
        // The quoted name is added when a name is stored or the index is above 0; a shape with
        // index 0 and no name shows only the number.
        if (!shape->ruleName().empty() || shape->ruleIndex() > 0)
            std::printf(" \"%s\"", shape->ruleName().c_str());
        if (const auto* text = dynamic_cast<const TextShape*>(shape.get()))
            std::printf(" text \"%s\"", text->text().c_str());
        // Points are printed in stored order after their count.
        if (const auto* poly = dynamic_cast<const PolyShape*>(shape.get())) {
            std::printf(" points %d:", poly->pointCount());
            for (QPoint p : poly->points())
                std::printf(" (%d,%d)", p.x(), p.y());
        }
        std::printf("\n");
    }
}

} // namespace

// fileArgument handles --help, unknown options and a missing or second file; a status of 0 or more
// is returned as is, and -1 means file is set.
int cmdLayout(int argc, char** argv) {
    const char* file = nullptr;
    const int status =
        fileArgument(argc, argv, "layout", "name the layout to print", printLayoutHelp, file);
    if (status >= 0)
        return status;
    LayoutDocument doc;
    std::string error;
    // The loader's message is printed as it is, prefixed with the command name, and the exit
    // status is 1.
    if (!LayoutFile::load(file, doc, &error)) {
        std::fprintf(stderr, "vekr-cli layout: %s\n", error.c_str());
        return 1;
    }
    printLayout(doc);
    std::fflush(stdout);
    return 0;
}
