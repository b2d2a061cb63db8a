#include "ui/dialogs.h"

#include "gamedata/gamepaths.h"
#include "gamedata/openmwconfig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

QCheckBox* checkBox(int id, const QString& text, bool checked) {
    auto* box = new QCheckBox(text);
    box->setObjectName(QStringLiteral("control%1").arg(id));
    box->setChecked(checked);
    return box;
}

} // namespace

QLineEdit* RangedDialog::addRangedEdit(int id, IntRange range, const char* name, int value) {
    auto* edit = new QLineEdit(QString::number(value), this);
    edit->setObjectName(QStringLiteral("control%1").arg(id));
    edit->setMaxLength(12);
    mEdits.push_back({edit, range, name});
    return edit;
}

QLabel* RangedDialog::errorLabel() {
    if (!mError) {
        mError = new QLabel(this);
        mError->setObjectName(QStringLiteral("error"));
        mError->setStyleSheet(QStringLiteral("color: #b00000"));
        mError->setWordWrap(true);
        mError->hide();
    }
    return mError;
}

QString RangedDialog::errorText() const {
    return mError ? mError->text() : QString();
}

int RangedDialog::valueOf(const QLineEdit* edit) {
    return edit->text().trimmed().toInt();
}

void RangedDialog::accept() {
    for (const RangedEdit& e : mEdits) {
        bool isNumber = false;
        const long long value = e.edit->text().trimmed().toLongLong(&isNumber);
        if (!isNumber || value < e.range.low || value > e.range.high) {
            errorLabel()->setText(tr("%1: please enter a whole number from %2 to %3.")
                                      .arg(QString::fromUtf8(e.name))
                                      .arg(e.range.low)
                                      .arg(e.range.high));
            errorLabel()->show();
            e.edit->setFocus();
            e.edit->selectAll();
            return;
        }
    }
    if (mError) {
        mError->clear();
        mError->hide();
    }
    QDialog::accept();
}

ImportDialog::ImportDialog(const ImportSettings& v, QWidget* parent)
    : ImportDialog(v, QString(), parent) {}

ImportDialog::ImportDialog(const ImportSettings& v, const QString& mapPath, QWidget* parent)
    : RangedDialog(parent), mPhysicalMemory(physicalMemoryBytes()) {
    setWindowTitle(tr("Import Settings"));
    using namespace importranges;
    mBase = addRangedEdit(1003, kBaseHeight, "Baseline Height", v.baseHeight);
    mMax = addRangedEdit(1004, kMaxHeight, "Max Height", v.maxHeight);
    mCellsX = addRangedEdit(1006, kCells, "Number of Cells X", v.cellsX);
    mCellsY = addRangedEdit(1007, kCells, "Number of Cells Y", v.cellsY);
    mMapLimits = checkBox(1052, tr("Use Map's Height Limits"), v.useMapHeightLimits);
    mInvert = checkBox(1055, tr("Invert Elevation Values"), v.invertElevation);
    mSmoothing = checkBox(1056, tr("Map Smoothing"), v.smoothing);
    mAspect = checkBox(1057, tr("Keep Aspect Ratio"), v.keepAspectRatio);
    mElevationLines = checkBox(1053, tr("Display Elevation Lines"), v.showElevationLines);
    mSeaLevel = checkBox(1054, tr("Display Sea Level"), v.showSeaLevel);

    auto* heights = new QFormLayout;
    heights->addRow(tr("Baseline Height"), mBase);
    heights->addRow(tr("Max Height"), mMax);

    auto* cells = new QGroupBox(tr("Number of Cells"));
    auto* cellsLayout = new QFormLayout(cells);
    auto* xRow = new QHBoxLayout;
    xRow->addWidget(mCellsX);
    xRow->addWidget(new QLabel(tr("(0: sized from the map)")));
    auto* yRow = new QHBoxLayout;
    yRow->addWidget(mCellsY);
    yRow->addWidget(new QLabel(tr("(follows X when Keep Aspect is on)")));
    cellsLayout->addRow(tr("X"), xRow);
    cellsLayout->addRow(tr("Y"), yRow);

    auto* display = new QGroupBox(tr("Editor Display Options"));
    auto* displayLayout = new QVBoxLayout(display);
    displayLayout->addWidget(mElevationLines);
    displayLayout->addWidget(mSeaLevel);

    auto* buttons = new QDialogButtonBox;
    buttons->addButton(tr("Import"), QDialogButtonBox::AcceptRole)->setObjectName("import");
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &ImportDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ImportDialog::reject);

    // The file's facts come from its header and a sample of its lines.
    auto* file = new QGroupBox(tr("Elevation File"));
    auto* fileLayout = new QVBoxLayout(file);
    mFile = new QLabel(file);
    mFile->setObjectName(QStringLiteral("fileFacts"));
    mFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fileLayout->addWidget(mFile);
    const QString name = QFileInfo(mapPath).fileName();
    std::string problem;
    if (mapPath.isEmpty()) {
        mFile->setText(tr("No file chosen."));
    } else if (readElevationFacts(QFile::encodeName(mapPath).toStdString(), mFacts, problem)) {
        mFactsKnown = true;
        QString heights;
        if (mFacts.voidShare >= 1.0)
            heights = tr("every sampled node is void");
        else
            heights = tr("heights %1 to %2 m%3")
                          .arg(mFacts.lowest, 0, 'f', 1)
                          .arg(mFacts.highest, 0, 'f', 1)
                          .arg(mFacts.feet ? tr(" (stored in feet)") : QString());
        const QString voids = mFacts.voidShare > 0.0
                                  ? tr("%1 % void").arg(mFacts.voidShare * 100.0, 0, 'f', 1)
                                  : tr("no voids");
        QString georeference = tr("No georeference.");
        if (mFacts.georeferenced)
            georeference =
                tr("%1, pixels %2 x %3 %4")
                    .arg(mFacts.reference.empty() ? tr("No reference system")
                                                  : QString::fromStdString(mFacts.reference))
                    .arg(mFacts.pixelWidth, 0, 'g', 6)
                    .arg(mFacts.pixelHeight, 0, 'g', 6)
                    .arg(mFacts.referenceUnit.empty()
                             ? tr("units")
                             : QString::fromStdString(mFacts.referenceUnit));
        mFile->setText(tr("%1: %2 x %3 nodes, %4 (%5)\n%6, %7 (sampled %8 x %9)\n%10")
                           .arg(name)
                           .arg(mFacts.columns)
                           .arg(mFacts.rows)
                           .arg(QString::fromStdString(mFacts.dataType))
                           .arg(QString::fromStdString(mFacts.driver))
                           .arg(heights)
                           .arg(voids)
                           .arg(mFacts.sampledColumns)
                           .arg(mFacts.sampledRows)
                           .arg(georeference));
    } else {
        mFile->setText(tr("%1: its size and heights are read on import.").arg(name));
    }

    auto* result = new QGroupBox(tr("The Import Will Make"));
    auto* resultLayout = new QVBoxLayout(result);
    mResult = new QLabel(result);
    mResult->setObjectName(QStringLiteral("importResult"));
    mResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    resultLayout->addWidget(mResult);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(file);
    layout->addLayout(heights);
    layout->addWidget(mMapLimits);
    layout->addWidget(cells);
    layout->addWidget(mInvert);
    layout->addWidget(mSmoothing);
    layout->addWidget(mAspect);
    layout->addWidget(display);
    layout->addWidget(result);
    layout->addWidget(errorLabel());
    layout->addWidget(buttons);

    for (QLineEdit* edit : {mBase, mMax, mCellsX, mCellsY})
        connect(edit, &QLineEdit::textChanged, this, &ImportDialog::updateResult);
    for (QCheckBox* box : {mMapLimits, mSmoothing, mAspect})
        connect(box, &QCheckBox::toggled, this, &ImportDialog::updateResult);
    updateResult();
}

void ImportDialog::setPhysicalMemory(uint64_t bytes) {
    mPhysicalMemory = bytes;
    updateResult();
}

void ImportDialog::updateResult() {
    if (!mFactsKnown) {
        mPlan = ImportPlan();
        mResult->setText(tr("Cells, land nodes and memory are known once the file is read."));
        return;
    }
    MapSettings settings;
    values().applyTo(settings);
    mPlan = ImportPlan::make(settings, mFacts);
    QString scale = tr("Scale: 1 m of height = %1 game units").arg(mPlan.verticalScale, 0, 'g', 3);
    if (mPlan.metresPerNodeX > 0.0)
        scale = tr("Scale: 1 land node (128 game units) = %1 x %2 m of the map; %3")
                    .arg(mPlan.metresPerNodeX, 0, 'g', 3)
                    .arg(mPlan.metresPerNodeY, 0, 'g', 3)
                    .arg(tr("1 m of height = %1 game units").arg(mPlan.verticalScale, 0, 'g', 3));
    QString held;
    if (mPlan.cells.x != mPlan.cells.askedX || mPlan.cells.y != mPlan.cells.askedY)
        held = tr(" (the map asks for %1 x %2; each count is held to %3)")
                   .arg(mPlan.cells.askedX)
                   .arg(mPlan.cells.askedY)
                   .arg(MapSettings::kCellsMax);
    const QString memory =
        tr("Memory: %1 (import %2, map picture %3)%4")
            .arg(QString::fromStdString(formatBytes(mPlan.neededBytes())),
                 QString::fromStdString(formatBytes(mPlan.importBytes)),
                 QString::fromStdString(formatBytes(mPlan.pictureBytes)),
                 mPhysicalMemory > 0
                     ? tr("; this machine has %1")
                           .arg(QString::fromStdString(formatBytes(mPhysicalMemory)))
                     : QString());
    mResult->setText(
        tr("%1 x %2 cells%3, %4 x %5 land nodes\n%6\nLand heights: %7 to %8 game units\n"
           "Slope limit: computed on import (up to %9 more if steps must be eased)\n%10")
            .arg(mPlan.cells.x)
            .arg(mPlan.cells.y)
            .arg(held)
            .arg(int64_t(mPlan.cells.x) * 64)
            .arg(int64_t(mPlan.cells.y) * 64)
            .arg(scale)
            .arg(mPlan.lowestGameUnits)
            .arg(mPlan.highestGameUnits)
            .arg(QString::fromStdString(formatBytes(mPlan.slopeLimitBytes)))
            .arg(memory));
}

QString ImportDialog::fileText() const {
    return mFile->text();
}

QString ImportDialog::resultText() const {
    return mResult->text();
}

void ImportDialog::accept() {
    if (mFactsKnown) {
        updateResult();
        const std::string refusal = mPlan.refusal(mPhysicalMemory);
        if (!refusal.empty()) {
            errorLabel()->setText(QString::fromStdString(refusal));
            errorLabel()->show();
            mCellsX->setFocus();
            mCellsX->selectAll();
            return;
        }
    }
    RangedDialog::accept();
}

ImportSettings ImportDialog::values() const {
    ImportSettings v;
    v.baseHeight = valueOf(mBase);
    v.maxHeight = valueOf(mMax);
    v.cellsX = valueOf(mCellsX);
    v.cellsY = valueOf(mCellsY);
    v.useMapHeightLimits = mMapLimits->isChecked();
    v.invertElevation = mInvert->isChecked();
    v.smoothing = mSmoothing->isChecked();
    v.keepAspectRatio = mAspect->isChecked();
    v.showElevationLines = mElevationLines->isChecked();
    v.showSeaLevel = mSeaLevel->isChecked();
    return v;
}

ExportDialog::ExportDialog(const ExportSettings& v, QWidget* parent) : RangedDialog(parent) {
    setWindowTitle(tr("Export Map"));
    mName = new QLineEdit(QString::fromStdString(v.cellName), this);
    mName->setObjectName(QStringLiteral("control1010"));
    using namespace importranges;
    mOriginX = addRangedEdit(1007, kOrigin, "Cell X Origin", v.originX);
    mOriginY = addRangedEdit(1008, kOrigin, "Cell Y Origin", v.originY);

    auto* form = new QFormLayout;
    form->addRow(tr("Cell Name"), mName);
    form->addRow(tr("Cell X Origin"), mOriginX);
    form->addRow(tr("Cell Y Origin"), mOriginY);

    // The masters' land: files, existing cells, band.
    mMasters = new QPlainTextEdit(this);
    mMasters->setObjectName(QStringLiteral("exportMasters"));
    mMasters->setLineWrapMode(QPlainTextEdit::NoWrap);
    mMasters->setToolTip(tr("Master files whose land the map meets, one a line, in load order"));
    QStringList lines;
    for (const std::string& file : v.masters)
        lines << QString::fromStdString(file);
    mMasters->setPlainText(lines.join(QLatin1Char('\n')));
    mMasters->setFixedHeight(mMasters->fontMetrics().lineSpacing() * 4 + 12);
    auto* add = new QPushButton(tr("Add..."), this);
    connect(add, &QPushButton::clicked, this, [this] {
        const QStringList files = QFileDialog::getOpenFileNames(
            this, tr("Masters"), QString(), tr("Master and plug-in files (*.esm *.esp)"));
        for (const QString& file : files)
            mMasters->appendPlainText(file);
    });
    auto* masters = new QHBoxLayout;
    masters->addWidget(mMasters, 1);
    masters->addWidget(add, 0, Qt::AlignTop);
    mExisting = new QComboBox(this);
    mExisting->setObjectName(QStringLiteral("exportExisting"));
    mExisting->addItem(tr("Skip them (keep the master's land)"));
    mExisting->addItem(tr("Replace them (warn)"));
    mExisting->addItem(tr("Merge: the higher land of the two"));
    mExisting->setCurrentIndex(v.existing == ExistingLand::Skip      ? 0
                               : v.existing == ExistingLand::Replace ? 1
                                                                     : 2);
    mBlend = new QSpinBox(this);
    mBlend->setObjectName(QStringLiteral("exportBlend"));
    mBlend->setRange(0, MapGenerator::kMaxBlendWidth);
    mBlend->setSuffix(tr(" land nodes"));
    mBlend->setValue(v.blend);
    mBlendTextures = new QCheckBox(tr("Carry the master's textures into the band"), this);
    mBlendTextures->setObjectName(QStringLiteral("exportBlendTextures"));
    mBlendTextures->setChecked(v.blendTextures);
    form->addRow(tr("Masters"), masters);
    form->addRow(tr("Cells with land already"), mExisting);
    form->addRow(tr("Blend band"), mBlend);
    form->addRow(QString(), mBlendTextures);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &ExportDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ExportDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(errorLabel());
    layout->addWidget(buttons);
}

ExportSettings ExportDialog::values() const {
    ExportSettings v{mName->text().toStdString(), valueOf(mOriginX), valueOf(mOriginY)};
    for (const QString& line : mMasters->toPlainText().split(QLatin1Char('\n'))) {
        const QString file = line.trimmed();
        if (!file.isEmpty())
            v.masters.push_back(file.toStdString());
    }
    const int existing = mExisting->currentIndex();
    v.existing = existing == 0   ? ExistingLand::Skip
                 : existing == 1 ? ExistingLand::Replace
                                 : ExistingLand::Merge;
    v.blend = mBlend->value();
    v.blendTextures = mBlendTextures->isChecked();
    return v;
}

std::vector<std::string> ExportDialog::gameMasters() {
    const GameData data =
        findOpenMWConfig(GamePaths::standard(QCoreApplication::applicationDirPath().toStdString()));
    std::vector<std::string> masters;
    for (const GameFile& file : data.foundContentFiles()) {
        const std::string name = lowerAscii(file.name);
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".esm") == 0)
            masters.push_back(file.path.string());
    }
    return masters;
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("About Vekr"));
    auto* icon = new QLabel;
    icon->setPixmap(QIcon(QStringLiteral(":/icons/vekr.svg")).pixmap(64, 64));
    auto* version = new QLabel(tr("Vekr version 0.2 ALPHA"));
    QFont bold = version->font();
    bold.setBold(true);
    version->setFont(bold);

    auto* credits = new QGroupBox(tr("Credits"));
    auto* creditsLayout = new QVBoxLayout(credits);
    creditsLayout->addWidget(new QLabel(tr("Vekr is built on these libraries:\n"
                                           "Qt %1 (The Qt Company), user interface\n"
                                           "GDAL (the OSGeo project), elevation formats\n"
                                           "expat (James Clark and the expat maintainers), XML\n"
                                           "netCDF (Unidata), netCDF grids\n"
                                           "libgsf (the GNOME project), layout files")
                                            .arg(QString::fromLatin1(qVersion()))));

    auto* trademark =
        new QLabel(tr("Morrowind and The Elder Scrolls are trademarks of Bethesda Softworks LLC."));
    trademark->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addWidget(version, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(credits);
    layout->addWidget(trademark);
    layout->addWidget(buttons);
}
