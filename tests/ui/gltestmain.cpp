// The main of the tests that draw with OpenGL. Qt's offscreen platform has
// no OpenGL here, so unless a display is given (QT_QPA_PLATFORM other than
// offscreen, and DISPLAY set) the tests start an X server of their own in
// memory (Xvfb, which picks a free display number) and draw through Mesa's
// software renderer on it. Without Xvfb they run on the offscreen platform
// and each skips, saying why.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Starts Xvfb and returns its process id and display number (pid 0 when it
// cannot be started).
std::pair<pid_t, int> startXvfb() {
    int fds[2];
    if (::pipe(fds) != 0)
        return {0, -1};
    const pid_t pid = ::fork();
    if (pid < 0)
        return {0, -1};
    if (pid == 0) {
        // The server goes with the tests, even when they crash, and keeps
        // none of their output streams open (CTest waits for those to close).
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // A preloaded sanitizer runtime is the tests' own, not the server's.
        ::unsetenv("LD_PRELOAD");
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                 "-nolisten", "tcp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // The server writes its display number and a newline once it is ready.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (::poll(&p, 1, 15000) > 0) {
        char c = 0;
        if (::read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    ::close(fds[0]);
    if (number.empty()) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        return {0, -1};
    }
    return {pid, std::stoi(number)};
}

} // namespace

int main(int argc, char** argv) {
    bool listing = false;
    for (int k = 1; k < argc; ++k)
        listing |= std::strcmp(argv[k], "--gtest_list_tests") == 0;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool haveDisplay =
        !qEnvironmentVariableIsEmpty("DISPLAY") && (platform.isEmpty() || platform == "xcb");
    pid_t xvfb = 0;
    if (!listing && !haveDisplay) {
        const auto [pid, display] = startXvfb();
        if (pid) {
            xvfb = pid;
            qputenv("DISPLAY", QByteArray(":") + QByteArray::number(display));
            qputenv("QT_QPA_PLATFORM", "xcb");
        } else {
            std::fprintf(stderr, "Xvfb could not be started: OpenGL tests will skip.\n");
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || (listing && !haveDisplay))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings of the tests' own, so that they neither read nor change the
    // user's.
    const QString config =
        QDir::temp().filePath(QStringLiteral("vekr-gl-tests-%1").arg(::getpid()));
    qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
    int status = 0;
    {
        QApplication app(argc, argv);
        testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    QDir(config).removeRecursively();
    if (xvfb) {
        ::kill(xvfb, SIGTERM);
        ::waitpid(xvfb, nullptr, 0);
    }
    return status;
}
