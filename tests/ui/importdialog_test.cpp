// The Import Settings dialog: what it tells about the file and about what
// the settings will make, following every change, and the settings it
// refuses before anything is imported.

#include "ui/dialogs.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

namespace {

// The map every test here opens; the expected texts below (403 x 344 nodes, Float32, metres, WGS
// 84) are read from this file, so they change with it.
const QString kDem = QStringLiteral(VEKR_TEST_DATA "/dem/jacksboro_fault_dem.tif");

// Looks a line edit up by object name; the tests dereference the result at once, so each name they
// pass must exist in the dialog.
QLineEdit* edit(ImportDialog& dialog, const char* name) {
    return dialog.findChild<QLineEdit*>(name);
}

} // namespace

TEST(ImportDialog, tellsTheFileAndWhatTheSettingsMakeAsTheyChange) {
    ImportDialog dialog(ImportSettings{}, kDem);
    const QString file = dialog.fileText();
    EXPECT_TRUE(file.startsWith("jacksboro_fault_dem.tif: 403 x 344 nodes, Float32 (GTiff)"))
        << file.toStdString();
    EXPECT_TRUE(file.contains(" m")) << file.toStdString();
    EXPECT_TRUE(file.contains("WGS 84")) << file.toStdString();

    struct Case {
        const char* name;
        const char* x;
        const char* y;
        bool aspect;
        const char* cells;
    };
    // The cases run in order on one dialog, each setting X, Y and Keep Aspect afresh. In every row
    // each cell is 64 land nodes a side: 7 x 5 cells give 448 x 320, and with aspect on, X 4 gives
    // Y 3 whatever Y says.
    const Case cases[] = {
        {"sized from the map", "0", "0", true, "7 x 5 cells, 448 x 320 land nodes"},
        {"Y follows X", "4", "0", true, "4 x 3 cells, 256 x 192 land nodes"},
        {"Y follows X whatever it says", "4", "9", true, "4 x 3 cells, 256 x 192 land nodes"},
        {"X 0 sizes from the map", "0", "9", true, "7 x 5 cells, 448 x 320 land nodes"},
        {"without aspect, a 0 sizes both", "4", "0", false, "7 x 6 cells, 448 x 384 land nodes"},
        {"without aspect, as given", "4", "9", false, "4 x 9 cells, 256 x 576 land nodes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        edit(dialog, "control1006")->setText(c.x);
        edit(dialog, "control1007")->setText(c.y);
        dialog.findChild<QCheckBox*>("control1057")->setChecked(c.aspect);
        const QString result = dialog.resultText();
        EXPECT_TRUE(result.startsWith(c.cells)) << result.toStdString();
        EXPECT_TRUE(result.contains("Land heights: ")) << result.toStdString();
        EXPECT_TRUE(result.contains("Slope limit: computed on import")) << result.toStdString();
        EXPECT_TRUE(result.contains("Memory: ")) << result.toStdString();
    }
    // The labels say how X and Y work.
    QStringList labels;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        labels << label->text();
    EXPECT_TRUE(labels.contains("(follows X when Keep Aspect is on)"));
    EXPECT_TRUE(labels.contains("(0: sized from the map)"));
}

TEST(ImportDialog, refusesWhatTheMachineCannotHoldWithTheFigure) {
    ImportDialog dialog(ImportSettings{}, kDem);
    // 500 cells in X against 1 GiB (1 << 30 bytes, shown as 1.0 GB) must be refused; the figure in
    // the message comes from the dialog's own plan, so the test checks the wording and that the
    // two agree, not the byte count.
    edit(dialog, "control1006")->setText("500");
    dialog.setPhysicalMemory(1ull << 30);
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.errorText().toStdString(),
              "The import needs " + formatBytes(dialog.plan().neededBytes()) +
                  " of memory; this machine has 1.0 GB. Choose fewer cells.");

    // Fewer cells fit.
    edit(dialog, "control1006")->setText("10");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(ImportDialog, aFileGdalCannotOpenIsReadOnImport) {
    // A path that does not exist: the dialog still opens with placeholder texts and accepts,
    // leaving the reading to the import.
    ImportDialog dialog(ImportSettings{}, QStringLiteral(VEKR_TEST_DATA "/no-such-map.tif"));
    EXPECT_EQ(dialog.fileText(), "no-such-map.tif: its size and heights are read on import.");
    EXPECT_EQ(dialog.resultText(), "Cells, land nodes and memory are known once the file is read.");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}
