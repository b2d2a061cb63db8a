/*
 * Draws a height grid as a picture with one RGB32 pixel per cell between nodes. Each pixel is
 * coloured from the sample and absolute slope at node (p, k). The sea band and the elevation
 * lines, when the settings turn them on, come before the slope shading. Land that has one height
 * everywhere is drawn flat green instead of grey.
 */
#include "layout/rules/shapedlandpicture.h"

#include "generator/mapgenerator.h"
#include "heightgrid/heightgrid.h"
#include "rules/nodeproperties.h"

#include <cmath>
#include <cstdint>

QImage shapedLandPicture(const HeightGrid& land, const MapSettings& settings) {
    const int width = land.columns() - 1;
    const int height = land.rows() - 1;
    if (width < 1 || height < 1)
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    // A land of one height throughout has no slopes to shade.
    bool level = true;
    // Compares every node, including the last row and column, against node (0, 0).
    const int first = land.value(0, 0);
    for (int y = 0; y < land.rows() && level; ++y)
        for (int x = 0; x < land.columns() && level; ++x)
            level = land.value(x, y) == first;
    for (int k = 0; k < height; ++k) {
        // Land row k goes to image line height - 1 - k, so land row 0 becomes the bottom line of
        // the picture.
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(height - 1 - k));
        for (int p = 0; p < width; ++p) {
            const float h = land.sample(p, k);
            double d = nodeprops::radToDeg(float(nodeprops::nodeAbsSlope(land, p, k)));
            // Folds a slope above 90 degrees back into range while keeping its fraction: 135.5
            // becomes 0.5 + 135 % 90 = 45.5.
            if (d > 90.0)
                d = (d - std::trunc(d)) + double(int64_t(std::trunc(d)) % 90);
            QRgb colour;
            // The sea band is -4 <= h <= 4. A line needs |h| >= 5 with trunc(|h|) % 100 < 5, so
            // 203.7 gives 3 and is drawn as a line.
            if (settings.showSeaLevel && h >= -4.0f && h <= 4.0f)
                colour = qRgb(0, 0, 255);
            else if (settings.showElevationLines && (h <= -5.0f || h >= 5.0f) &&
                     int64_t(std::trunc(std::fabs(h))) % 100 < 5)
                colour = qRgb(128, 128, 150);
            else if (level)
                colour = qRgb(20, 230, 20);
            else {
                const int g = int(std::trunc(d * 2.8333333333333335));
                colour = qRgb(g, g, g);
            }
            row[p] = colour;
        }
    }
    return image;
}
