// Reader of PGM images as height fields: "P2" (numbers as text) and "P5"
// (one byte per value, or two bytes most significant first when the maximum
// grey value is above 255). The grey value is the height. The image has no
// georeference; a pixel is one unit square and the top line is the north
// row.

#include "heightgrid/elevationreaders.h"

#include "heightgrid/heightgrid.h"

#include <cctype>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace {

bool readWholeFile(const std::string& path, std::vector<unsigned char>& bytes, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open the file";
        return false;
    }
    unsigned char chunk[65536];
    size_t n;
    try {
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
    } catch (const std::bad_alloc&) {
        std::fclose(f);
        error = "the file is too large";
        return false;
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        error = "reading the file failed";
        return false;
    }
    return true;
}

// Walks the header and the text values: whitespace and '#' comments between
// unsigned decimal numbers.
class PgmScanner {
public:
    explicit PgmScanner(const std::vector<unsigned char>& bytes) : mBytes(bytes) {}

    bool number(long& out) {
        skipSpace();
        if (mPos >= mBytes.size() || !std::isdigit(mBytes[mPos]))
            return false;
        long v = 0;
        while (mPos < mBytes.size() && std::isdigit(mBytes[mPos])) {
            v = v * 10 + (mBytes[mPos++] - '0');
            if (v > 1000000000L)
                return false;
        }
        out = v;
        return true;
    }
    size_t position() const { return mPos; }
    void advance() { ++mPos; }
    bool atSpace() const { return mPos < mBytes.size() && std::isspace(mBytes[mPos]); }

private:
    void skipSpace() {
        while (mPos < mBytes.size()) {
            if (mBytes[mPos] == '#') {
                while (mPos < mBytes.size() && mBytes[mPos] != '\n' && mBytes[mPos] != '\r')
                    ++mPos;
            } else if (std::isspace(mBytes[mPos])) {
                ++mPos;
            } else {
                break;
            }
        }
    }

    const std::vector<unsigned char>& mBytes;
    size_t mPos = 2;
};

} // namespace

bool readPgmGrid(const std::string& path, HeightGrid& grid, std::string& error) {
    std::vector<unsigned char> bytes;
    if (!readWholeFile(path, bytes, error))
        return false;
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '2' && bytes[1] != '5')) {
        error = "not a PGM image (no \"P2\" or \"P5\" at the start)";
        return false;
    }
    const bool binary = bytes[1] == '5';
    PgmScanner scan(bytes);
    long width = 0;
    long height = 0;
    long maxGrey = 0;
    if (!scan.number(width) || !scan.number(height) || !scan.number(maxGrey)) {
        error = "the PGM header (width, height, maximum grey value) is incomplete";
        return false;
    }
    if (width < 1 || height < 1 || maxGrey < 1 || maxGrey > 65535) {
        error = "the PGM header gives " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels with maximum " + std::to_string(maxGrey) +
                " (sizes must be at least 1, the maximum 1 to 65535)";
        return false;
    }
    const size_t count = size_t(width) * size_t(height);
    const size_t sampleBytes = maxGrey > 255 ? 2 : 1;
    size_t pos = 0;
    if (binary) {
        // Exactly one whitespace byte separates the header from the pixels.
        if (!scan.atSpace()) {
            error = "the PGM header does not end in whitespace";
            return false;
        }
        scan.advance();
        pos = scan.position();
        if ((bytes.size() - pos) / sampleBytes < count) {
            error =
                "the PGM pixel data is truncated: " + std::to_string(count) + " values expected";
            return false;
        }
    } else if (count > bytes.size()) {
        // Every text value takes at least two bytes; this also keeps a
        // broken header from sizing a huge grid.
        error = "the PGM pixel data is truncated: " + std::to_string(count) + " values expected";
        return false;
    }

    const int columns = int(width);
    const int rows = int(height);
    // Grey values above the int16 range need float storage.
    const bool floatMode = maxGrey > 32767;
    if (!grid.create({0.0, double(rows), double(columns), 0.0}, columns, rows, floatMode)) {
        error = "the image is too large";
        return false;
    }
    for (int k = 0; k < rows; ++k) {
        const int j = rows - 1 - k;
        for (int i = 0; i < columns; ++i) {
            long v = 0;
            if (binary) {
                v = bytes[pos];
                if (sampleBytes == 2)
                    v = (v << 8) | bytes[pos + 1];
                pos += sampleBytes;
            } else if (!scan.number(v)) {
                error = "the PGM pixel data is truncated or not a number at value " +
                        std::to_string(size_t(k) * columns + i);
                return false;
            }
            if (v > maxGrey) {
                error = "the PGM value " + std::to_string(v) + " at line " + std::to_string(k) +
                        " is above the maximum grey value " + std::to_string(maxGrey);
                return false;
            }
            if (floatMode)
                grid.floatRow(j)[i] = float(v);
            else
                grid.shortRow(j)[i] = int16_t(v);
        }
    }
    return true;
}
