#pragma once

#include <QImage>

class tesMap;

/// The preview picture the map generator drew, as the layout shows it (its
/// size is the layout's page size); a null image when there is none.
QImage previewImage(tesMap& map);
