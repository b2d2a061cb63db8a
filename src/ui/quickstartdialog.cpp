/*
 * Builds the Help > Quick Start dialog. steps() supplies the translated rich-text paragraphs, and
 * the constructor joins them with blank lines into one word-wrapped label. An optional picture
 * from the resources sits beside the label, with a Close button below both.
 */
#include "ui/quickstartdialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

// The paragraphs are rich text, so menu paths write ">" as the entity "&gt;". Each string passes
// through tr for translation.
QStringList QuickStartDialog::steps() {
    return {
        tr("<b>1. Import a map.</b> File &gt; Import Map... (or drop the file on the window) "
           "reads an elevation raster such as a GeoTIFF and lays it over whole cells. The "
           "Import Settings choose the number of cells and the height range."),
        tr("<b>2. Draw shapes.</b> Pick a tool on the Network toolbar (Rectangle, Ellipse, "
           "Polygon, ...) and drag over the map. Ctrl+wheel zooms about the mouse, Ctrl+= and "
           "Ctrl+- zoom in steps, Ctrl+0 fits the map; the middle button or Space+drag pans."),
        tr("<b>3. Attach a rule.</b> With a shape selected, double-click a rule in the rule pane "
           "on the left: the shape now places that rule's textures and objects."),
        tr("<b>4. Check with Rule Preview.</b> View &gt; Rule Preview paints where each rule "
           "would place things, and follows every change."),
        tr("<b>5. Export.</b> File &gt; Export Map... writes the plug-in (.esp) and tells what it "
           "holds; Open Folder shows the file. Save the layout with Ctrl+S to come back to it."),
    };
}

QuickStartDialog::QuickStartDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Quick Start"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    // The picture is optional. When the resource cannot be loaded the pixmap is null, and the text
    // fills the row alone.
    const QPixmap picture(QStringLiteral(":/help/quickstart.png"));
    if (!picture.isNull()) {
        auto* image = new QLabel(this);
        image->setObjectName(QStringLiteral("quickStartPicture"));
        image->setPixmap(picture);
        image->setAlignment(Qt::AlignTop);
        row->addWidget(image);
    }
    // The object names let the picture and the steps label be found by name.
    auto* text = new QLabel(steps().join(QStringLiteral("<br><br>")), this);
    text->setObjectName(QStringLiteral("quickStartSteps"));
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    text->setMinimumWidth(380);
    text->setAlignment(Qt::AlignTop);
    // A stretch factor of 1 gives any extra width to the text rather than to the picture.
    row->addWidget(text, 1);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button emits rejected, which closes the dialog.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
