#pragma once

#include "app/common/importplan.h"
#include "app/editor/importsettings.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

/// A line edit for a whole number in a range; the dialog checks it when the
/// user presses OK.
struct RangedEdit {
    QLineEdit* edit = nullptr;
    IntRange range{0, 0};
    const char* name = "";
};

/// The base of the settings dialogs: whole-number fields checked against
/// their ranges when the user accepts. A refused value keeps the dialog open,
/// selects the field and shows a message naming the range.
class RangedDialog : public QDialog {
    Q_OBJECT

public:
    using QDialog::QDialog;
    /// The message of the last refused value; empty when none was refused.
    QString errorText() const;
    void accept() override;

protected:
    QLineEdit* addRangedEdit(int id, IntRange range, const char* name, int value);
    QLabel* errorLabel();
    static int valueOf(const QLineEdit* edit);

private:
    std::vector<RangedEdit> mEdits;
    QLabel* mError = nullptr;
};

/// "Import Settings": the import settings of a new map. Given the map's
/// path, it tells about the file (size, data type, heights, voids,
/// georeference) and, below the settings, what they will make and need
/// (cells, land nodes, scale, land heights, memory), following every change;
/// it refuses settings that need more memory than the machine has.
class ImportDialog : public RangedDialog {
    Q_OBJECT

public:
    explicit ImportDialog(const ImportSettings& values = {}, QWidget* parent = nullptr);
    ImportDialog(const ImportSettings& values, const QString& mapPath, QWidget* parent = nullptr);
    ImportSettings values() const;

    /// The facts of the file and what the settings make, as shown.
    QString fileText() const;
    QString resultText() const;
    /// The plan of the settings shown; cells 0 while the file's facts are
    /// unknown.
    const ImportPlan& plan() const { return mPlan; }
    /// Replaces the machine's memory the settings are held against.
    void setPhysicalMemory(uint64_t bytes);
    void accept() override;

private:
    void updateResult();

    QLineEdit* mBase;
    QLineEdit* mMax;
    QLineEdit* mCellsX;
    QLineEdit* mCellsY;
    QCheckBox* mMapLimits;
    QCheckBox* mInvert;
    QCheckBox* mSmoothing;
    QCheckBox* mAspect;
    QCheckBox* mElevationLines;
    QCheckBox* mSeaLevel;
    QLabel* mFile = nullptr;
    QLabel* mResult = nullptr;
    bool mFactsKnown = false;
    ElevationFacts mFacts;
    ImportPlan mPlan;
    uint64_t mPhysicalMemory = 0;
};

/// "Export Map": the cell name and the grid origin of the exported cells,
/// the masters whose land the export meets (one file a line, in load
/// order), what to do with cells a master already has and the band over
/// which the map eases into the masters' land.
class ExportDialog : public RangedDialog {
    Q_OBJECT

public:
    explicit ExportDialog(const ExportSettings& values, QWidget* parent = nullptr);
    ExportSettings values() const;

    /// The masters (.esm) among the content files of the game data found
    /// on this machine, in load order; empty when none is found.
    static std::vector<std::string> gameMasters();

private:
    QLineEdit* mName;
    QLineEdit* mOriginX;
    QLineEdit* mOriginY;
    QPlainTextEdit* mMasters;
    QComboBox* mExisting;
    QSpinBox* mBlend;
    QCheckBox* mBlendTextures;
};

/// "About Vekr": the version, the libraries the program is built on and the
/// game's trademark notice.
class AboutDialog : public QDialog {
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);
};
