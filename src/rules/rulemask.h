#pragma once

#include <vector>

/// One byte per land node of a shape's bounding rectangle: non-zero means the
/// node lies inside the shape. Row r, column c stands for the node
/// (origin x + r, origin y + c) of the rectangle the mask was built for.
struct RuleMask {
    int rows = 0;
    int rowLength = 0;
    std::vector<unsigned char> bytes; // rows * rowLength, row after row
};
