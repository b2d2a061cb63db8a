#pragma once

#include <QImage>
#include <QRect>

#include <cstddef>

#include <vector>

class HeightGrid;

/// The map generator's preview bitmap (a 40-byte bitmap information header,
/// then bottom-up rows of blue, green, red bytes padded to four bytes) as an
/// image, top row first. A null image when the block is empty, its header
/// is not a 24-bit uncompressed one or it holds fewer bytes than its rows.
QImage previewImageFromBitmap(const std::vector<unsigned char>& bitmap);

/// Shaded relief of the height grid (heights in height units of 8 game
/// units), coloured by height: blues below 0 (the sea, darker with depth),
/// greens, ochres and browns up to grey rock and white from 2400 units,
/// lit from the north-west. One pixel per land node of the preview:
/// (columns - 1) x (rows - 1) pixels, pixel column p and row k from the
/// bottom showing node (p, k), the same size and placement as the preview.
/// Void nodes are black. Null for a grid smaller than 2 x 2.
QImage reliefImage(const HeightGrid& grid);

/// The pixels of reliefImage(grid) in rect (inside the picture) into out,
/// whose lines are stride pixels apart: what pieces of a large relief are
/// made with.
void reliefPixels(const HeightGrid& grid, const QRect& rect, QRgb* out, size_t stride);
