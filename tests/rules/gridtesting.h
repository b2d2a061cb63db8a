#pragma once

#include "heightgrid/heightgrid.h"

#include <gtest/gtest.h>

#include <functional>

constexpr double kPi = 3.141592653589793;

/// A float grid of columns x rows nodes in node coordinates (left 0, bottom
/// 0) whose node (i, j) holds height(i, j).
inline HeightGrid makeGrid(int columns, int rows, const std::function<float(int, int)>& height) {
    HeightGrid grid;
    EXPECT_TRUE(
        grid.create({0.0, double(rows - 1), double(columns - 1), 0.0}, columns, rows, true));
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i)
            grid.setFloatValue(i, j, height(i, j));
    return grid;
}
