// The main of the tests that need a QApplication: the offscreen platform
// (no display needed, also while CTest lists the tests) and per-user
// settings of their own, so the tests neither read nor change the user's.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>

#include <unistd.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString config =
        QDir::temp().filePath(QStringLiteral("vekr-gui-tests-%1").arg(::getpid()));
    qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    QDir(config).removeRecursively();
    return status;
}
