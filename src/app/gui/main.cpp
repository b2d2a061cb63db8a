// vekr: the desktop map editor. Starts with no layout open; a layout named
// on the command line is opened, any other file is imported as an
// elevation map (as a file manager's double click expects).

#include "app/common/datafolder.h"
#include "base/temporaryfile.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // An export or save cut short by Ctrl+C or a kill leaves no temporary
    // file behind.
    removeTemporaryFilesOnSignals();
    QApplication::setApplicationName(QStringLiteral("Vekr"));
    QApplication::setOrganizationName(QStringLiteral("Draw"));
    QApplication::setApplicationVersion(QStringLiteral("0.2"));
    QApplication::setDesktopFileName(QStringLiteral("vekr"));

    MainWindow frame(findDataFolder());
    frame.show();
    const QStringList args = QApplication::arguments();
    if (args.size() > 1) {
        const QString file = args.at(1);
        QTimer::singleShot(0, &frame, [&frame, file] { frame.openFile(file); });
    }
    return app.exec();
}
