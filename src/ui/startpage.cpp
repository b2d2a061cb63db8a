/*
 * Builds the screen shown while no layout is open: a centred column with a title, a lead line,
 * three action buttons, a list of recent layouts and a drop hint. Each button's click is passed on
 * as one of StartPage's signals. setRecentFiles rebuilds the recent buttons on every call and
 * chains them into the Tab order after the sample button. The constructor calls it with an empty
 * list, so the recent heading starts hidden.
 */
#include "ui/startpage.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Shared builder for every button on the page; an empty icon name leaves the button without an
// icon, as the recent entries do.
QPushButton* entry(const QString& text, const QString& icon, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    if (!icon.isEmpty())
        button->setIcon(QIcon(QStringLiteral(":/icons/%1.svg").arg(icon)));
    button->setIconSize(QSize(20, 20));
    button->setStyleSheet(QStringLiteral("text-align: left; padding: 6px 12px;"));
    button->setMinimumWidth(320);
    // With autoDefault, Enter as well as Space presses the focused button.
    button->setAutoDefault(true);
    return button;
}

} // namespace

StartPage::StartPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("startPage"));
    setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(this);
    // One share of stretch above and two below puts the column a little above the vertical centre.
    outer->addStretch(1);
    auto* column = new QVBoxLayout;
    column->setSpacing(8);

    auto* title = new QLabel(tr("Vekr"), this);
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 2.0);
    big.setBold(true);
    title->setFont(big);
    column->addWidget(title);
    auto* lead = new QLabel(tr("Turn an elevation map into a Morrowind plug-in: import the map, "
                               "draw shapes over it, give each shape a rule, then export."),
                            this);
    lead->setWordWrap(true);
    column->addWidget(lead);
    column->addSpacing(8);

    mImport = entry(tr("Import a map..."), QStringLiteral("import"), this);
    mImport->setObjectName(QStringLiteral("startImport"));
    mImport->setToolTip(tr("Read an elevation raster (GeoTIFF, BT, DEM, netCDF, ...) and start a "
                           "new layout over it"));
    mOpen = entry(tr("Open a layout...  (Ctrl+O)"), QStringLiteral("open"), this);
    mOpen->setObjectName(QStringLiteral("startOpen"));
    mSample = entry(tr("Open the sample layout"), QStringLiteral("new"), this);
    mSample->setObjectName(QStringLiteral("startSample"));
    mSample->setToolTip(tr("A small map with a few shapes and rules, to try things on"));
    column->addWidget(mImport);
    column->addWidget(mOpen);
    column->addWidget(mSample);
    connect(mImport, &QPushButton::clicked, this, &StartPage::importRequested);
    connect(mOpen, &QPushButton::clicked, this, &StartPage::openRequested);
    connect(mSample, &QPushButton::clicked, this, &StartPage::sampleRequested);

    column->addSpacing(8);
    mRecentTitle = new QLabel(tr("Recent layouts"), this);
    QFont bold = mRecentTitle->font();
    bold.setBold(true);
    mRecentTitle->setFont(bold);
    column->addWidget(mRecentTitle);
    mRecentList = new QVBoxLayout;
    column->addLayout(mRecentList);

    column->addSpacing(8);
    auto* drop = new QLabel(
        tr("Or drop an elevation map or a layout (.lay) file anywhere on this window."), this);
    drop->setWordWrap(true);
    drop->setObjectName(QStringLiteral("startDrop"));
    column->addWidget(drop);

    auto* row = new QHBoxLayout;
    // Equal stretches on both sides centre the column horizontally; the buttons' 320-pixel minimum
    // width sets its width.
    row->addStretch(1);
    row->addLayout(column, 0);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(2);
    // Starts with an empty list, which hides the "Recent layouts" heading until files are given.
    setRecentFiles({});
    // Focusing the page focuses the import button, so the keyboard starts on the first step.
    setFocusProxy(mImport);
}

void StartPage::setRecentFiles(const QStringList& files) {
    // Deleting each old button also takes it out of mRecentList, so repeated calls do not pile up
    // entries.
    for (QPushButton* button : mRecentButtons)
        delete button;
    mRecentButtons.clear();
    for (const QString& file : files) {
        // The label is name, then folder; for example, "/maps/north.lay" shows as "north.lay  —
        // /maps". The full path goes in the tooltip.
        auto* button = entry(QFileInfo(file).fileName() + QStringLiteral("  \u2014  ") +
                                 QFileInfo(file).absolutePath(),
                             QString(), this);
        button->setToolTip(file);
        button->setFlat(true);
        // The path is captured by value, so each button emits its own file.
        connect(button, &QPushButton::clicked, this, [this, file] { emit recentRequested(file); });
        mRecentList->addWidget(button);
        mRecentButtons << button;
    }
    mRecentTitle->setVisible(!files.isEmpty());
    // Tab goes down the page in reading order.
    QWidget* previous = mSample;
    for (QPushButton* button : mRecentButtons) {
        setTabOrder(previous, button);
        previous = button;
    }
}

void StartPage::setSampleAvailable(bool available) {
    // Only hides or shows the sample button; its Tab place and focus proxy are unchanged.
    mSample->setVisible(available);
}
