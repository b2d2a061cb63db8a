/*
 * Turns the map generator's stored preview bitmap into a QImage of the preview's size. The bitmap
 * is expected as bottom-up 24-bit pixels after a 40-byte header. The code checks that the block is
 * long enough, then copies each row, flipping the row order and swapping blue with red. A zero
 * size, a failed allocation or a short block gives a null image.
 */
#include "layout/previewimage.h"

#include "generator/tesmap.h"

#include <vector>

QImage previewImage(tesMap& map) {
    const uint32_t width = map.previewWidth();
    const uint32_t height = map.previewHeight();
    if (width == 0 || height == 0)
        return {};
    QImage image(int(width), int(height), QImage::Format_RGB888);
    if (image.isNull())
        return {};
    // A bottom-up 24-bit bitmap after its 40-byte header, rows padded to four bytes.
    const std::vector<unsigned char>& block = map.previewBitmap();
    // Each stored row is padded to a multiple of four bytes: a width of 5 gives 15 bytes, rounded
    // up to 16.
    const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    if (block.size() < 40 + stride * height)
        return {};
    for (uint32_t y = 0; y < height; ++y) {
        // Rows are stored bottom-up, so image row 0 reads the last stored row.
        const unsigned char* from = block.data() + 40 + stride * (height - 1 - y);
        unsigned char* to = image.scanLine(int(y));
        for (uint32_t x = 0; x < width; ++x) {
            // Stored pixels are blue, green, red; Format_RGB888 wants red first.
            to[3 * x] = from[3 * x + 2];
            to[3 * x + 1] = from[3 * x + 1];
            to[3 * x + 2] = from[3 * x];
        }
    }
    return image;
}
