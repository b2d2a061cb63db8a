// Import Map, Open Layout and Export Map in the window against vekr-cli on
// the same file and settings, whole process against whole process. The
// window runs in a child process of this program (Qt's offscreen platform,
// the real MainWindow, prompts that answer at once), so its wall time and
// peak resident memory are measured as vekr-cli's are. The two run in pairs,
// the order alternating from pair to pair, so that the load other programs
// put on the machine falls on both alike; printed are each pair's figures
// and the median ratio of time and of peak memory.
//
//   import   window: Import Map of DEM at N x N cells (keep aspect off)
//            vekr-cli import DEM --cells N N --no-aspect
//   export   window: Open Layout (the map imported again) and Export Map
//            vekr-cli export LAYOUT -o OUT.esp
//
// The plug-ins the two write are compared byte for byte. The layout is
// written once, before the pairs, by the window.
//
// Usage: bench_window_ratio [--dem FILE] [--cells N] [--pairs K]
//                           [--only import|export] [--no-picture]
//                           [--cli VEKR_CLI]
//   --dem FILE   the elevation file (default: a generated 2048 x 2048 float
//                GeoTIFF in a temporary folder)
//   --cells N    cells across and down (default 200; the dialog allows 500)
//   --pairs K    pairs of runs (default 3)
//   --only WHAT  run one of the two comparisons
//   --no-picture the window's import ends where its map picture would start
//                (its time and peak memory up to there), and the export
//                comparison is left out

#include "app/editor/backgroundjob.h"
#include "app/editor/editordocument.h"
#include "generator/mapgenerator.h"
#include "ui/mainwindow.h"
#include "ui/userprompts.h"

#include "../support/wholeprocess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

/// Answers every question of the window at once: the given settings, the
/// given file names, "No" to saving, messages kept.
struct ScriptedPrompts : UserPrompts {
    ImportSettings import;
    ExportSettings exportValues{"My Cell", 0, 0};
    QStringList saveNames;
    QStringList messages;
    QString openFileName(QWidget*, const QString&, const QString&) override { return {}; }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&,
                         const QString&) override {
        return saveNames.isEmpty() ? QString() : saveNames.takeFirst();
    }
    bool importSettings(QWidget*, const QString&, ImportSettings& values) override {
        values = import;
        return true;
    }
    bool exportSettings(QWidget*, ExportSettings& values) override {
        values = exportValues;
        return true;
    }
    Answer askSave(QWidget*, const QString&) override { return Answer::No; }
    void message(QWidget*, QMessageBox::Icon icon, const QString& text) override {
        if (icon != QMessageBox::Information)
            messages << text;
    }
    bool exportDone(QWidget*, const QString&) override { return false; }
};

// The peak resident memory of this process so far.
double peakMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return 0.0;
}

bool waitIdle(const MainWindow& frame) {
    return QTest::qWaitFor([&frame] { return !frame.isBusy(); }, 24 * 3600 * 1000);
}

/// The window's side, in this (child) process: WHAT is "import DEM N",
/// "prepare DEM N LAYOUT" (import and save the layout) or "export LAYOUT
/// OUT". Exits 0 when everything it did succeeded.
int runWindow(int argc, char** argv, const char* marks) {
    QElapsedTimer clock;
    clock.start();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    MainWindow frame(VEKR_DATA_DIR);
    // When the map picture starts: the time so far and the peak memory.
    bool marked = false;
    QObject::connect(
        frame.backgroundJob(), &BackgroundJob::progress, &frame, [&](int, const QString& stage) {
            if (marked || stage != QLatin1String("preview") || !marks)
                return;
            marked = true;
            if (FILE* out = std::fopen(marks, "w")) {
                std::fprintf(out, "%f %f\n", clock.elapsed() / 1000.0, peakMegabytes());
                std::fclose(out);
            }
            // The picture is left out altogether: the import ends here, as
            // far as the benchmark is concerned.
            if (std::getenv("VEKR_BENCH_STOP_AT_PICTURE"))
                std::_Exit(0);
        });
    auto owned = std::make_unique<ScriptedPrompts>();
    ScriptedPrompts& prompts = *owned;
    frame.setPrompts(std::move(owned));
    frame.resize(1200, 800);
    frame.show();
    const std::string what = argv[0];
    bool ok = false;
    if ((what == "import" || what == "prepare") && argc >= 3) {
        prompts.import.cellsX = std::atoi(argv[2]);
        prompts.import.cellsY = prompts.import.cellsX;
        prompts.import.keepAspectRatio = false;
        ok = frame.importMap(QString::fromLocal8Bit(argv[1])) && waitIdle(frame) &&
             frame.editor().map() && frame.editor().map()->heightGrid();
        if (ok && what == "prepare" && argc >= 4) {
            prompts.saveNames << QString::fromLocal8Bit(argv[3]);
            ok = frame.saveLayoutAs();
        }
    } else if (what == "export" && argc >= 3) {
        prompts.saveNames << QString::fromLocal8Bit(argv[2]);
        ok = frame.openLayout(QString::fromLocal8Bit(argv[1])) && waitIdle(frame) &&
             frame.editor().mapProblem().empty() && frame.exportMap() && waitIdle(frame);
    }
    for (const QString& m : prompts.messages)
        std::fprintf(stderr, "%s\n", qPrintable(m));
    return ok && prompts.messages.isEmpty() ? 0 : 1;
}

std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

struct Comparison {
    const char* name;
    std::vector<std::string> window;
    std::vector<std::string> cli;
    std::vector<double> timeRatios;
    std::vector<double> memoryRatios;
    std::vector<double> beforePictureRatios;
};

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && !std::strcmp(argv[1], "--window"))
        return runWindow(argc - 2, argv + 2, std::getenv("VEKR_BENCH_MARKS"));

    std::string cli = VEKR_CLI_PATH;
    std::string dem;
    std::string only;
    int cells = 200;
    int pairs = 3;
    for (int k = 1; k < argc; ++k) {
        const std::string option = argv[k];
        if (option == "--no-picture") {
            setenv("VEKR_BENCH_STOP_AT_PICTURE", "1", 1);
            only = "import";
            continue;
        }
        if (k + 1 >= argc)
            break;
        ++k;
        if (option == "--dem")
            dem = argv[k];
        else if (option == "--cells")
            cells = std::atoi(argv[k]);
        else if (option == "--pairs")
            pairs = std::atoi(argv[k]);
        else if (option == "--cli")
            cli = argv[k];
        else if (option == "--only" && only.empty())
            only = argv[k];
    }
    const fs::path folder = benchsupport::workFolder("vekr-bench-window-");
    fs::create_directories(folder);
    // The window this starts keeps its settings (recent layouts, last
    // folders) in the work folder, never in the user's.
    setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    if (dem.empty()) {
        dem = (folder / "dem.tif").string();
        std::printf("Writing a 2048 x 2048 float GeoTIFF...\n");
        if (!benchsupport::writeFloatDem(dem, 2048, [](int i, int k) {
                return float(400.0 * std::sin(i * 0.004) * std::cos(k * 0.003) + 0.05 * i);
            })) {
            std::fprintf(stderr, "cannot write %s\n", dem.c_str());
            return 1;
        }
    }
    const std::string self = fs::canonical("/proc/self/exe").string();
    const std::string n = std::to_string(cells);
    const std::string layout = (folder / "bench.lay").string();
    const std::string windowEsp = (folder / "window.esp").string();
    const std::string cliEsp = (folder / "cli.esp").string();
    const std::string marks = (folder / "marks.txt").string();
    setenv("VEKR_BENCH_MARKS", marks.c_str(), 1);

    std::vector<Comparison> comparisons;
    if (only.empty() || only == "import")
        comparisons.push_back({"import",
                               {self, "--window", "import", dem, n},
                               {cli, "import", dem, "--cells", n, n, "--no-aspect"},
                               {},
                               {},
                               {}});
    if (only.empty() || only == "export") {
        std::printf("Writing the layout with the window...\n");
        if (!benchsupport::runChild({self, "--window", "prepare", dem, n, layout}).ok) {
            std::fprintf(stderr, "the window could not import %s\n", dem.c_str());
            return 1;
        }
        comparisons.push_back({"open+export",
                               {self, "--window", "export", layout, windowEsp},
                               {cli, "export", layout, "-o", cliEsp},
                               {},
                               {},
                               {}});
    }

    std::printf("%s at %d x %d cells, %d pairs\n", dem.c_str(), cells, cells, pairs);
    std::printf("%-12s %10s %10s %8s %10s %10s %8s\n", "", "window s", "cli s", "ratio",
                "window MB", "cli MB", "ratio");
    bool allOk = true;
    for (int p = 0; p < pairs; ++p) {
        for (Comparison& c : comparisons) {
            benchsupport::ChildRun window;
            benchsupport::ChildRun line;
            if (p % 2 == 0) {
                window = benchsupport::runChild(c.window);
                line = benchsupport::runChild(c.cli);
            } else {
                line = benchsupport::runChild(c.cli);
                window = benchsupport::runChild(c.window);
            }
            if (!window.ok || !line.ok) {
                std::fprintf(stderr, "%s: a run failed (window %d, vekr-cli %d)\n", c.name,
                             window.ok, line.ok);
                allOk = false;
                continue;
            }
            c.timeRatios.push_back(window.seconds / line.seconds);
            c.memoryRatios.push_back(window.peakMegabytes / line.peakMegabytes);
            std::printf("%-12s %10.2f %10.2f %8.2f %10.0f %10.0f %8.2f\n", c.name, window.seconds,
                        line.seconds, c.timeRatios.back(), window.peakMegabytes, line.peakMegabytes,
                        c.memoryRatios.back());
            // The window's import up to its map picture, which vekr-cli
            // import does not draw.
            double toPicture = 0.0;
            double peakToPicture = 0.0;
            if (FILE* in = std::fopen(marks.c_str(), "r")) {
                if (std::fscanf(in, "%lf %lf", &toPicture, &peakToPicture) == 2 &&
                    std::string(c.name) == "import") {
                    c.beforePictureRatios.push_back(toPicture / line.seconds);
                    std::printf("%-12s %10.2f %10s %8.2f %10.0f %10s %8.2f  (to the picture)\n", "",
                                toPicture, "", c.beforePictureRatios.back(), peakToPicture, "",
                                peakToPicture / line.peakMegabytes);
                }
                std::fclose(in);
                std::remove(marks.c_str());
            }
            std::fflush(stdout);
            if (std::string(c.name) == "open+export" && fileBytes(windowEsp) != fileBytes(cliEsp)) {
                std::fprintf(stderr, "the window's plug-in differs from vekr-cli's\n");
                allOk = false;
            }
        }
    }
    for (const Comparison& c : comparisons) {
        std::printf("%-12s median time ratio %.2f, median memory ratio %.2f (window / vekr-cli)\n",
                    c.name, median(c.timeRatios), median(c.memoryRatios));
        if (!c.beforePictureRatios.empty())
            std::printf("%-12s median time ratio up to the map picture %.2f\n", c.name,
                        median(c.beforePictureRatios));
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return allOk ? 0 : 1;
}
