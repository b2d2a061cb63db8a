/*
 * Decodes a TGA picture into top-row-first RGBA bytes, four per pixel. The header is checked
 * first, then the pixel data is located past the ID field and any colour map. The picture's size
 * is checked against the bytes left before the pixel buffer is made. Plain and run-length data
 * both pass each stored pixel to one writer that fixes row order and colour order. Every refusal
 * goes through a helper that empties the output and sets the reason.
 */
#include "gamedata/tgaimage.h"

#include <algorithm>

namespace {

bool fail(RgbaImage& out, std::string* error, const std::string& message) {
    out = RgbaImage();
    if (error)
        *error = message;
    return false;
}

} // namespace

bool decodeTga(const uint8_t* data, size_t size, RgbaImage& out, std::string* error) {
    out = RgbaImage();
    constexpr size_t kHeader = 18;
    if (size < kHeader)
        return fail(out, error, "the TGA header is cut short");
    const int idLength = data[0];
    const int mapType = data[1];
    const int type = data[2];
    const int mapLength = data[5] | data[6] << 8;
    const int mapBits = data[7];
    const int width = data[12] | data[13] << 8;
    const int height = data[14] | data[15] << 8;
    const int bits = data[16];
    const bool topFirst = data[17] & 0x20;
    const bool grey = type == 3 || type == 11;
    const bool runs = type == 10 || type == 11;
    if (type != 2 && type != 3 && type != 10 && type != 11)
        return fail(out, error,
                    "TGA image type " + std::to_string(type) +
                        " is not read (true colour and grey, plain or run-length encoded, are)");
    if ((grey && bits != 8) || (!grey && bits != 24 && bits != 32))
        return fail(out, error,
                    "TGA pictures of " + std::to_string(bits) + " bits a pixel are not read here");
    if (width < 1 || height < 1)
        return fail(out, error, "the TGA picture has no pixels");
    // When there is a colour map, it is skipped whole, each entry rounded up to whole bytes: 256
    // entries of 24 bits take 768 bytes.
    size_t at =
        kHeader + size_t(idLength) + (mapType ? size_t(mapLength) * ((mapBits + 7) / 8) : 0);
    const size_t bytes = size_t(bits / 8);
    const size_t count = size_t(width) * size_t(height);
    // The data must be able to hold the picture before room is made for
    // it: plain pixels take their bytes, and a run packet at most 128 pixels
    // for at least 2 bytes.
    if (at > size || (!runs && size - at < count * bytes) || (runs && (size - at) * 128 < count))
        return fail(out, error,
                    "the TGA data is cut short for a " + std::to_string(width) + " x " +
                        std::to_string(height) + " picture");
    out.width = width;
    out.height = height;
    out.pixels.assign(count * 4, 0);
    auto put = [&](size_t p, const uint8_t* in) {
        // Pixel p counts in stored order; a bottom-first picture of height 4 puts its stored row 0
        // at y 3.
        const size_t x = p % size_t(width), row = p / size_t(width);
        const size_t y = topFirst ? row : size_t(height) - 1 - row;
        uint8_t* o = out.pixels.data() + (y * size_t(width) + x) * 4;
        if (grey) {
            o[0] = o[1] = o[2] = in[0];
            o[3] = 255;
        } else {
            // Stored colour bytes run blue, green, red, then alpha; the output runs red, green,
            // blue, alpha, and opaque when there is no alpha byte.
            o[0] = in[2];
            o[1] = in[1];
            o[2] = in[0];
            o[3] = bytes == 4 ? in[3] : 255;
        }
    };
    auto cut = [&] {
        return fail(out, error,
                    "the TGA data is cut short for a " + std::to_string(width) + " x " +
                        std::to_string(height) + " picture");
    };
    if (!runs) {
        for (size_t p = 0; p < count; ++p)
            put(p, data + at + p * bytes);
        return true;
    }
    size_t p = 0;
    while (p < count) {
        // The earlier size test only gives a lower bound for run data, so each packet's bytes are
        // checked as it is read.
        if (at >= size)
            return cut();
        const int head = data[at++];
        // The low 7 bits give one less than the packet's pixel count, cut to the pixels still left
        // so a last packet cannot write past the picture: head 0x83 means 4 pixels.
        const size_t n = std::min(size_t((head & 0x7f) + 1), count - p);
        // A set top bit repeats the one pixel value that follows n times; otherwise n separate
        // pixel values follow.
        if (head & 0x80) {
            if (size - at < bytes)
                return cut();
            for (size_t k = 0; k < n; ++k)
                put(p++, data + at);
            at += bytes;
        } else {
            if (size - at < n * bytes)
                return cut();
            for (size_t k = 0; k < n; ++k, at += bytes)
                put(p++, data + at);
        }
    }
    return true;
}
