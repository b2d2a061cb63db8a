#pragma once

// Waiting for what the main window runs in the background: an import, the
// re-import of an opened layout, an export.

#include "ui/mainwindow.h"

#include <QString>
#include <QTest>

/// Processes events until the window's import, open or export, and what
/// follows it, is done; false when that takes more than a minute.
inline bool waitForJob(const MainWindow& frame) {
    return QTest::qWaitFor([&frame] { return !frame.isBusy(); }, 60000);
}

/// Open Layout and the re-import of its map; false when the layout was
/// refused or the map did not come.
inline bool openLayoutAndWait(MainWindow& frame, const QString& path) {
    return frame.openLayout(path) && waitForJob(frame);
}
