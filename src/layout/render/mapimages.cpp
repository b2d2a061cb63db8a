#include "layout/render/mapimages.h"

#include "heightgrid/heightgrid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace {

constexpr size_t kInfoHeaderSize = 40;

uint32_t getUInt32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t getUInt16(const unsigned char* p) {
    return uint16_t(p[0] | p[1] << 8);
}

struct ColourStop {
    float height; // height units
    int red, green, blue;
};

// Heights in height units (8 game units). The sea shades from deep to
// shallow blue; land climbs from lowland green through ochre and brown to
// grey rock and, at the height of the game's highest peaks (about 20000 game
// units), snow.
constexpr std::array<ColourStop, 6> kSea{{
    {-1500.0f, 8, 24, 72},
    {-500.0f, 20, 60, 140},
    {-150.0f, 40, 100, 190},
    {-20.0f, 80, 150, 220},
    {-1.0f, 120, 185, 235},
    {0.0f, 120, 185, 235},
}};
constexpr std::array<ColourStop, 7> kLand{{
    {0.0f, 70, 140, 70},
    {60.0f, 110, 165, 80},
    {200.0f, 190, 185, 110},
    {500.0f, 165, 125, 80},
    {1000.0f, 130, 110, 100},
    {1600.0f, 170, 170, 170},
    {2400.0f, 250, 250, 250},
}};

template <size_t N> std::array<float, 3> ramp(const std::array<ColourStop, N>& stops, float h) {
    if (h <= stops.front().height)
        return {float(stops.front().red), float(stops.front().green), float(stops.front().blue)};
    for (size_t i = 1; i < N; ++i) {
        if (h <= stops[i].height) {
            const ColourStop& a = stops[i - 1];
            const ColourStop& b = stops[i];
            const float t = (h - a.height) / (b.height - a.height);
            return {a.red + t * (b.red - a.red), a.green + t * (b.green - a.green),
                    a.blue + t * (b.blue - a.blue)};
        }
    }
    return {float(stops.back().red), float(stops.back().green), float(stops.back().blue)};
}

} // namespace

QImage previewImageFromBitmap(const std::vector<unsigned char>& bitmap) {
    if (bitmap.size() < kInfoHeaderSize)
        return {};
    const unsigned char* header = bitmap.data();
    const uint32_t headerSize = getUInt32(header);
    const int32_t width = int32_t(getUInt32(header + 4));
    const int32_t height = int32_t(getUInt32(header + 8));
    if (headerSize != kInfoHeaderSize || getUInt16(header + 14) != 24 ||
        getUInt32(header + 16) != 0 || width < 1 || height < 1)
        return {};
    const size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
    if ((bitmap.size() - kInfoHeaderSize) / stride < size_t(height))
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    for (int32_t y = 0; y < height; ++y) {
        const unsigned char* from = header + kInfoHeaderSize + stride * size_t(height - 1 - y);
        auto* to = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int32_t x = 0; x < width; ++x, from += 3)
            to[x] = qRgb(from[2], from[1], from[0]);
    }
    return image;
}

QImage reliefImage(const HeightGrid& grid) {
    const int columns = grid.columns();
    const int rows = grid.rows();
    if (columns < 2 || rows < 2)
        return {};
    QImage image(columns - 1, rows - 1, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    reliefPixels(grid, image.rect(), reinterpret_cast<QRgb*>(image.bits()),
                 size_t(image.bytesPerLine() / 4));
    return image;
}

void reliefPixels(const HeightGrid& grid, const QRect& rect, QRgb* out, size_t stride) {
    const int columns = grid.columns();
    const int rows = grid.rows();
    const int height = rows - 1;

    // Nodes are 128 game units apart and a height unit is 8 game units, so a
    // height step of 16 units between neighbours is a 45 degree slope. The
    // relief is exaggerated twice so that gentle land still shows its form.
    constexpr double kRun = 16.0 / 2.0;
    // Light from the north-west, 45 degrees above the horizon.
    const double lx = -std::sqrt(0.5) * std::sqrt(0.5);
    const double ly = std::sqrt(0.5) * std::sqrt(0.5);
    const double lz = std::sqrt(0.5);
    auto heightAt = [&](int i, int j) {
        i = std::clamp(i, 0, columns - 1);
        j = std::clamp(j, 0, rows - 1);
        const float h = grid.floatValue(i, j);
        return h == float(kVoidHeight) ? 0.0f : h;
    };
    for (int r = rect.top(); r <= rect.bottom(); ++r) {
        const int k = height - 1 - r;
        QRgb* line = out + size_t(r - rect.top()) * stride;
        for (int p = rect.left(); p <= rect.right(); ++p) {
            const float h = grid.floatValue(p, k);
            if (h == float(kVoidHeight)) {
                line[p - rect.left()] = qRgb(0, 0, 0);
                continue;
            }
            // Normal from central differences (y grows northward).
            const double dx = (heightAt(p + 1, k) - heightAt(p - 1, k)) / (2.0 * kRun);
            const double dy = (heightAt(p, k + 1) - heightAt(p, k - 1)) / (2.0 * kRun);
            const double norm = std::sqrt(dx * dx + dy * dy + 1.0);
            const double lit = (-dx * lx - dy * ly + lz) / norm;
            const std::array<float, 3> base = h < 0.0f ? ramp(kSea, h) : ramp(kLand, h);
            // The sea stays flat-looking: its floor shows only faintly.
            const double shade = h < 0.0f ? 0.85 + 0.15 * std::clamp(lit / lz, 0.0, 1.4)
                                          : 0.35 + 0.65 * std::clamp(lit / lz, 0.0, 1.5);
            auto channel = [&](float c) { return std::clamp(int(c * shade), 0, 255); };
            line[p - rect.left()] = qRgb(channel(base[0]), channel(base[1]), channel(base[2]));
        }
    }
}
