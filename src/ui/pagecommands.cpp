/*
 * Carries out the page and output commands for a layout view. The constructor fills the ask,
 * preview and beep hooks with Qt dialogs. runCommand reaches the user only through these hooks, so
 * a caller can replace them. runCommand sends each command id on to nextPage, previousPage,
 * setPaperColor, print or exportPicture, and updateCommands enables the actions according to
 * whether the view holds a document. A single QPrinter owned here serves Print, Print Preview and
 * Print Setup, so a page setup chosen once carries into later prints. Picture export paints
 * through the view's own paintLayout with a scaled mapping.
 */
#include "ui/pagecommands.h"

#include "base/logsink.h"
#include "layout/editing/undosteps.h"
#include "layout/model/layoutdocument.h"
#include "layout/render/layoutprint.h"
#include "layout/render/layoutrenderer.h"
#include "ui/commandids.h"
#include "ui/layoutview.h"

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QImage>
#include <QLabel>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>

namespace {

// A colour ref packs red in the low byte, green in the next byte and blue in the third. For
// example, 0x00FF8000 gives red 0, green 0x80 and blue 0xFF.
QColor fromColorRef(uint32_t ref) {
    return QColor(int(ref & 0xFF), int((ref >> 8) & 0xFF), int((ref >> 16) & 0xFF));
}

// This is the inverse of fromColorRef. The alpha of the QColor is not stored.
uint32_t toColorRef(const QColor& c) {
    return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
}

/// A PDF page of the picture's size, one device pixel a picture pixel.
constexpr int kPdfResolution = 96;

} // namespace

// The window becomes this object's QObject parent. The printer lives as long as the commands do
// and keeps its setup between commands.
PageCommands::PageCommands(LayoutView* view, QWidget* window)
    : QObject(window), mView(view), mWindow(window),
      mPrinter(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
    // These are the default hooks, each a modal dialog parented to the window. A cancelled colour
    // dialog returns an invalid colour, which becomes nullopt.
    askColor = [this](const QColor& current) -> std::optional<QColor> {
        const QColor c = QColorDialog::getColor(current, mWindow, tr("Paper Color"));
        return c.isValid() ? std::optional<QColor>(c) : std::nullopt;
    };
    askPrinter = [this](QPrinter& printer) {
        QPrintDialog dialog(&printer, mWindow);
        return dialog.exec() == QDialog::Accepted;
    };
    // The preview dialog emits paintRequested each time it needs pages. print is called with
    // previewing set, so it leaves out the print log line.
    showPreview = [this](QPrinter& printer) {
        QPrintPreviewDialog dialog(&printer, mWindow);
        connect(&dialog, &QPrintPreviewDialog::paintRequested, this,
                [this](QPrinter* p) { print(*p, true); });
        dialog.exec();
    };
    askPageSetup = [this](QPrinter& printer) {
        QPageSetupDialog dialog(&printer, mWindow);
        return dialog.exec() == QDialog::Accepted;
    };
    askPicture = [this](QString& path, double& scale) { return choosePicture(path, scale); };
    beep = [] { QApplication::beep(); };
}

PageCommands::~PageCommands() = default;

// Every handled id returns true, even when the user cancels or the command fails, so the caller
// treats the id as taken. Only an unknown id returns false.
bool PageCommands::runCommand(int id) {
    LayoutDocument* doc = mView->document();
    switch (id) {
    case cmd::PaperColor:
        if (doc) {
            if (const auto c = askColor(fromColorRef(doc->paperColor())))
                setPaperColor(*c);
        }
        return true;
    case cmd::ViewNextPage:
        nextPage();
        return true;
    case cmd::ViewPreviousPage:
        previousPage();
        return true;
    case cmd::FilePrint:
        // Printing happens only after the dialog is accepted. A failed print reports a message
        // only when a message sink is set.
        if (doc && askPrinter(*mPrinter) && !print(*mPrinter) && messageSink)
            messageSink(tr("The layout could not be printed."));
        return true;
    case cmd::FilePrintPreview:
        if (doc)
            showPreview(*mPrinter);
        return true;
    case cmd::FilePrintSetup:
        // Page setup works on the printer alone, so it needs no document.
        askPageSetup(*mPrinter);
        return true;
    case cmd::FileExportPicture: {
        QString path;
        // The dialog starts from the last scale that was accepted. That scale is kept as soon as
        // the user accepts, even if the export then fails.
        double scale = mPictureScale;
        if (!doc || !askPicture(path, scale))
            return true;
        mPictureScale = scale;
        QString error;
        if (!exportPicture(path, scale, &error) && messageSink)
            messageSink(error);
        return true;
    }
    default:
        return false;
    }
}

// Every action that exists is enabled or disabled, and its status tip is cleared. Ids for which
// the lookup returns no action are skipped.
void PageCommands::updateCommands(const std::function<QAction*(int)>& action) {
    LayoutDocument* doc = mView->document();
    const bool open = doc != nullptr;
    auto enable = [&action](int id, bool on) {
        if (QAction* a = action(id)) {
            a->setEnabled(on);
            a->setStatusTip(QString());
        }
    };
    for (int id : {cmd::PaperColor, cmd::FilePrint, cmd::FilePrintPreview, cmd::FileExportPicture,
                   cmd::ViewNextPage, cmd::ViewPreviousPage})
        enable(id, open);
    // Print Setup stays enabled with no layout open, because it changes only the printer.
    enable(cmd::FilePrintSetup, true);
}

bool PageCommands::nextPage() {
    LayoutDocument* doc = mView->document();
    // When the document cannot step further (or there is none), the user hears the beep hook and
    // nothing else changes.
    if (!doc || !doc->nextPage()) {
        beep();
        return false;
    }
    // After a page change the selection is cleared and the whole view is repainted.
    mView->select(nullptr, false);
    mView->updateHint(LayoutView::HintAll);
    return true;
}

bool PageCommands::previousPage() {
    LayoutDocument* doc = mView->document();
    if (!doc || !doc->previousPage()) {
        beep();
        return false;
    }
    mView->select(nullptr, false);
    mView->updateHint(LayoutView::HintAll);
    return true;
}

// An invalid colour, such as one from a cancelled chooser, is refused. A valid colour is applied
// as a PaperColorStep through the document's history.
bool PageCommands::setPaperColor(const QColor& color) {
    LayoutDocument* doc = mView->document();
    if (!doc || !color.isValid())
        return false;
    doc->history().perform(std::make_unique<PaperColorStep>(doc, toColorRef(color)));
    mView->updateHint(LayoutView::HintAll);
    return true;
}

// Both the horizontal and the vertical resolution passed to printPage come from the printer's own
// resolution.
bool PageCommands::print(QPrinter& printer, bool previewing) {
    LayoutDocument* doc = mView->document();
    if (!doc)
        return false;
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    LayoutRenderer renderer;
    LayoutPrint::printPage(painter, *doc, renderer, printer.resolution(), printer.resolution(),
                           previewing, mLog);
    // The print succeeds only if the painter finishes cleanly on the printer.
    return painter.end();
}

bool PageCommands::exportPicture(const QString& path, double scale, QString* error) {
    // fail stores the text only when the caller asked for it, and always returns false.
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    LayoutDocument* doc = mView->document();
    // Without a document the size is a default QSize, which is empty, so the export stops at the
    // next check.
    const QSize page = doc ? QSize(doc->pageWidth(), doc->pageHeight()) : QSize();
    if (page.isEmpty())
        return fail(tr("There is no map to export: import a map first."));
    // The scale and the picture size are checked before any file is touched.
    if (!LayoutPrint::pictureScaleAllowed(page, scale))
        return fail(tr("Cannot export at scale %1: the scale must lie between %2 and %3 and "
                       "the picture within %4 pixels a side.")
                        .arg(scale)
                        .arg(LayoutPrint::kMinPictureScale)
                        .arg(LayoutPrint::kMaxPictureScale)
                        .arg(LayoutPrint::kMaxPictureSide));
    // The clash check runs before the file is opened, so a refused path is never created or
    // truncated.
    if (outputClash) {
        if (const QString clash = outputClash(path); !clash.isEmpty())
            return fail(clash);
    }
    const ViewMapping mapping = LayoutPrint::pictureMapping(page, scale);
    const QSize size = mapping.scaledPageSize();
    // The suffix is compared without regard to case, so "Map.PDF" also gives a PDF document.
    const bool pdf =
        QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0;

    // QSaveFile writes to a temporary file and replaces the target only on commit. On any failure
    // before commit, an existing file at path is left untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(tr("Cannot write %1: %2").arg(path, file.errorString()));
    bool painted = false;
    if (pdf) {
        QPdfWriter writer(&file);
        writer.setResolution(kPdfResolution);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        // The page size in inches is the pixel size divided by 96. For example, a 960 x 480
        // picture gives a 10 x 5 inch page, so each PDF device pixel is one picture pixel.
        writer.setPageSize(QPageSize(QSizeF(size) / kPdfResolution, QPageSize::Inch));
        writer.setCreator(QStringLiteral("Vekr"));
        QPainter painter;
        if (painter.begin(&writer)) {
            mView->paintLayout(painter, mapping, QRect(QPoint(0, 0), size), false);
            painted = painter.end();
        }
    } else {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        // The grey fill shows wherever the view paints nothing.
        image.fill(Qt::gray);
        QPainter painter(&image);
        mView->paintLayout(painter, mapping, QRect(QPoint(0, 0), size), false);
        // The painter is ended before saving, so all drawing is in the image when it is written.
        painter.end();
        painted = image.save(&file, "PNG");
    }
    if (!painted || !file.commit())
        return fail(tr("Cannot write %1: %2").arg(path, file.errorString()));
    if (mLog)
        mLog->infof("Exported picture %s (%d x %d pixels)",
                    QFileInfo(path).fileName().toUtf8().constData(), size.width(), size.height());
    return true;
}

// Asks for the scale first in a small dialog, then for the file. Cancelling either one returns
// false and leaves path and scale unchanged.
bool PageCommands::choosePicture(QString& path, double& scale) {
    LayoutDocument* doc = mView->document();
    const QSize page = doc ? QSize(doc->pageWidth(), doc->pageHeight()) : QSize();

    QDialog dialog(mWindow);
    dialog.setWindowTitle(tr("Export Picture"));
    auto* spin = new QDoubleSpinBox;
    spin->setRange(LayoutPrint::kMinPictureScale, LayoutPrint::kMaxPictureScale);
    spin->setDecimals(3);
    spin->setSingleStep(0.25);
    spin->setValue(scale);
    spin->setSuffix(tr(" pixels per land node"));
    auto* sizeLabel = new QLabel;
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // showSize recomputes the picture size shown in the label. It disables Ok while the scale
    // would make the picture too large.
    auto showSize = [&] {
        const QSize s = LayoutPrint::pictureSize(page, spin->value());
        const bool ok = LayoutPrint::pictureScaleAllowed(page, spin->value());
        sizeLabel->setText(
            ok ? tr("%1 x %2 pixels").arg(s.width()).arg(s.height())
               : tr("too large (at most %1 pixels a side)").arg(LayoutPrint::kMaxPictureSide));
        buttons->button(QDialogButtonBox::Ok)->setEnabled(ok);
    };
    connect(spin, &QDoubleSpinBox::valueChanged, &dialog, showSize);
    // This first call fills the label for the starting scale, before any change fires the signal.
    showSize();
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* form = new QFormLayout(&dialog);
    form->addRow(tr("Scale:"), spin);
    form->addRow(tr("Size:"), sizeLabel);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return false;

    QString filter;
    const QString chosen =
        QFileDialog::getSaveFileName(mWindow, tr("Export Picture"), QStringLiteral("map.png"),
                                     tr("PNG Pictures (*.png);;PDF Documents (*.pdf)"), &filter);
    if (chosen.isEmpty())
        return false;
    path = chosen;
    // A name typed without a suffix gets one from the chosen filter. For example, "map" with the
    // PDF filter becomes "map.pdf".
    if (QFileInfo(path).suffix().isEmpty())
        path +=
            filter.contains(QLatin1String("pdf")) ? QStringLiteral(".pdf") : QStringLiteral(".png");
    scale = spin->value();
    return true;
}
