#pragma once

#include <QImage>

class HeightGrid;
struct MapSettings;

/// The map picture of land shaped by terrain rules, drawn as the map
/// generator draws its preview of the imported land: grey by slope, the sea
/// level and the elevation lines as the settings ask, one pixel per land
/// node ((columns - 1) x (rows - 1) pixels, top row first). Null for a grid
/// smaller than 2 x 2.
QImage shapedLandPicture(const HeightGrid& land, const MapSettings& settings);
