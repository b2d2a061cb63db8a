/*
 * Lets the user build a gradient, hatch or picture fill from a given draw style and shows it live
 * on a sample rectangle. The constructor builds the three tabs, each of which reads its starting
 * values from the copied style and wires its widgets so that any change calls updateSample.
 * updateSample asks effect() for the style the current tab describes and hands it to StyleSample,
 * which paints a box shape with it through ShapePainter. Only the fields of the tab shown are
 * written into the result; every other field keeps the value of the style given.
 */
#include "ui/filleffectsdialog.h"

#include "layout/editing/shapeproperties.h"
#include "layout/model/boxshape.h"
#include "layout/render/shapepainter.h"
#include "ui/colorpicker.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

using ShapeProperties::FillKind;

namespace {

QColor argbColor(uint32_t v) {
    return ShapePainter::argb(v);
}

/// The colour of a picker as ARGB.
uint32_t argbOf(const ColorPicker* picker) {
    return picker->color().rgba();
}

/// A colour chosen in the picker takes the alpha of the colour it replaces,
/// so that a translucent fill stays translucent (a fully transparent one
/// becomes opaque: the user wants to see the colour chosen).
void keepAlpha(QObject* context, ColorPicker* picker) {
    // Each showColor call connects one such handler. Qt runs slots in connection order, so this
    // one restores the alpha before the updateSample slots connected later read the picker's
    // colour.
    QObject::connect(picker, &ColorPicker::colorChosen, context, [picker](const QColor& chosen) {
        static const char* kAlpha = "vekrAlpha";
        // The alpha lives as a property on the picker and is rewritten after each choice. For
        // example, a fill of alpha 128 turns a chosen opaque blue into blue at alpha 128, and the
        // next choice keeps 128 as well.
        const int alpha =
            picker->property(kAlpha).isValid() ? picker->property(kAlpha).toInt() : 255;
        QColor c = chosen;
        c.setAlpha(alpha > 0 ? alpha : 255);
        picker->setColor(c);
        picker->setProperty(kAlpha, c.alpha());
    });
}

/// Shows an ARGB colour in a picker whose choices keep its alpha.
void showColor(QObject* context, ColorPicker* picker, uint32_t argb) {
    picker->setColor(argbColor(argb));
    // The top byte of the ARGB value is the alpha that keepAlpha later gives each chosen colour; a
    // value of 0 here makes chosen colours opaque.
    picker->setProperty("vekrAlpha", int(argb >> 24));
    keepAlpha(context, picker);
}

} // namespace

// ---------------------------------------------------------------------------
// StyleSample

StyleSample::StyleSample(QWidget* parent) : QWidget(parent) {
    setMinimumSize(160, 80);
    setObjectName(QStringLiteral("effectSample"));
}

void StyleSample::setStyle(const DrawStyle& style) {
    mStyle = style;
    update();
}

void StyleSample::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    // A 100 x 50 rectangle in layout units, fitted into the widget, y up.
    BoxShape shape(LayoutRect(0, 50, 100, 0));
    // The same flag bit is set here as in effect(), so the sample draws the style as the dialog
    // will return it.
    DrawStyle s = mStyle;
    s.styleFlags |= 2;
    shape.setStyle(s);
    const double margin = 10;
    // The scale is the largest that fits 100 x 50 units inside a 10-pixel margin, and the shape is
    // centred. With the 220 x 110 size hint, scale = min(200/100, 90/50) = 1.8, x0 = (220 - 180) /
    // 2 = 20 and y0 = (110 + 90) / 2 = 100.
    const double scale = std::min((width() - 2 * margin) / 100.0, (height() - 2 * margin) / 50.0);
    const double x0 = (width() - 100 * scale) / 2;
    const double y0 = (height() + 50 * scale) / 2;
    // The negative y scale flips the axis: layout y 0 lands at pixel y0 and y 50 lands 90 pixels
    // higher in the example above.
    p.setTransform(QTransform(scale, 0, 0, -scale, x0, y0));
    ShapePainter painter;
    painter.draw(p, shape);
}

// ---------------------------------------------------------------------------
// FillEffectsDialog

FillEffectsDialog::FillEffectsDialog(const DrawStyle& style, QWidget* parent)
    : QDialog(parent), mStyle(style) {
    setWindowTitle(tr("Effect"));
    setObjectName(QStringLiteral("effectDialog"));
    // mTabs must be set before the tabs are built, because effect() reads its current index.
    mTabs = new QTabWidget(this);
    mTabs->addTab(makeGradientTab(), tr("Gradient"));
    mTabs->addTab(makePatternTab(), tr("Pattern"));
    mTabs->addTab(makePictureTab(), tr("Picture"));
    // The tab opened matches the style's fill kind; linear, radial and any other kind open the
    // Gradient tab.
    switch (style.fillKind) {
    case ShapeProperties::HatchFill:
        mTabs->setCurrentIndex(PatternTab);
        break;
    case ShapeProperties::PictureFill:
        mTabs->setCurrentIndex(PictureTab);
        break;
    default:
        mTabs->setCurrentIndex(GradientTab);
        break;
    }
    // This is connected only after the starting tab is chosen, and the sample does not exist yet;
    // updateSample returns while mSample is null.
    connect(mTabs, &QTabWidget::currentChanged, this, [this] { updateSample(); });

    mSample = new StyleSample(this);
    auto* sampleBox = new QVBoxLayout;
    sampleBox->addWidget(new QLabel(tr("Sample:")));
    sampleBox->addWidget(mSample, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mTabs);
    layout->addLayout(sampleBox, 1);
    layout->addWidget(buttons);
    // This first call fills the sample, because no change signal has fired with mSample set.
    updateSample();
}

QWidget* FillEffectsDialog::makeGradientTab() {
    auto* page = new QWidget;
    mColor1 = new ColorPicker(ColorPicker::Plain);
    mColor1->setObjectName(QStringLiteral("gradientColor1"));
    showColor(this, mColor1, mStyle.fillColor);
    mColor2 = new ColorPicker(ColorPicker::Plain);
    mColor2->setObjectName(QStringLiteral("gradientColor2"));
    showColor(this, mColor2, mStyle.fillColor2);
    mLinear = new QRadioButton(tr("&Linear"));
    mLinear->setObjectName(QStringLiteral("gradientLinear"));
    mRadial = new QRadioButton(tr("&Radial"));
    mRadial->setObjectName(QStringLiteral("gradientRadial"));
    auto* kinds = new QButtonGroup(page);
    kinds->addButton(mLinear);
    kinds->addButton(mRadial);
    (mStyle.fillKind == ShapeProperties::RadialFill ? mRadial : mLinear)->setChecked(true);
    mDirection = new QComboBox;
    mDirection->setObjectName(QStringLiteral("gradientDirection"));
    mDirection->addItems(
        {tr("Horizontal"), tr("Vertical"), tr("Backward Diagonal"), tr("Forward Diagonal")});
    // The index is clamped to the four directions offered, so a larger stored mode shows the last
    // item.
    mDirection->setCurrentIndex(std::min<int>(mStyle.fillGradientMode, 3));
    mFromCenter = new QCheckBox(tr("Color &2 at the centre"));
    mFromCenter->setObjectName(QStringLiteral("gradientFromCenter"));
    mFromCenter->setChecked(mStyle.gradientFromCenter != 0);

    // Direction applies only to linear gradients and the centre option only to radial ones. A
    // switch of kind toggles both buttons, so this runs twice.
    auto enableKinds = [this] {
        mDirection->setEnabled(mLinear->isChecked());
        mFromCenter->setEnabled(mRadial->isChecked());
    };
    enableKinds();
    for (QRadioButton* b : {mLinear, mRadial})
        connect(b, &QRadioButton::toggled, this, [this, enableKinds] {
            enableKinds();
            updateSample();
        });
    for (ColorPicker* c : {mColor1, mColor2})
        connect(c, &ColorPicker::colorChosen, this, [this] { updateSample(); });
    connect(mDirection, &QComboBox::currentIndexChanged, this, [this] { updateSample(); });
    connect(mFromCenter, &QCheckBox::toggled, this, [this] { updateSample(); });

    auto* form = new QFormLayout(page);
    form->addRow(tr("Color &1:"), mColor1);
    form->addRow(tr("Color &2:"), mColor2);
    auto* kindRow = new QHBoxLayout;
    kindRow->addWidget(mLinear);
    kindRow->addWidget(mRadial);
    kindRow->addStretch(1);
    auto* kindLabel = new QLabel(tr("Kind:"));
    kindLabel->setBuddy(mLinear);
    form->addRow(kindLabel, kindRow);
    form->addRow(tr("&Direction:"), mDirection);
    form->addRow(QString(), mFromCenter);
    return page;
}

QWidget* FillEffectsDialog::makePatternTab() {
    auto* page = new QWidget;
    mHatches = new QListWidget;
    mHatches->setObjectName(QStringLiteral("hatchList"));
    mHatches->setViewMode(QListView::IconMode);
    mHatches->setIconSize(QSize(32, 24));
    mHatches->setGridSize(QSize(38, 30));
    mHatches->setMovement(QListView::Static);
    mHatches->setResizeMode(QListView::Adjust);
    // The minimum size leaves room for 13 columns of 38-pixel grid cells and 5 rows of 30 pixels,
    // plus 8 pixels each way: 502 x 158.
    mHatches->setMinimumSize(13 * 38 + 8, 5 * 30 + 8);
    // Items are made for hatch styles 0 to 52, so a list row is also the hatch style number. Each
    // icon is the hatch tile in black on white, with a dark grey frame.
    for (int i = 0; i <= 52; ++i) {
        const QImage tile = ShapePainter::hatchImage(i, Qt::black, Qt::white);
        QPixmap pix(32, 24);
        QPainter p(&pix);
        p.fillRect(pix.rect(), QBrush(tile));
        p.setPen(Qt::darkGray);
        p.drawRect(pix.rect().adjusted(0, 0, -1, -1));
        p.end();
        auto* item = new QListWidgetItem(QIcon(pix), QString(), mHatches);
        item->setToolTip(tr("Pattern %1").arg(i));
    }
    mHatches->setCurrentRow(std::min<int>(mStyle.hatchStyle, 52));
    mForeground = new ColorPicker(ColorPicker::Plain);
    mForeground->setObjectName(QStringLiteral("hatchForeground"));
    showColor(this, mForeground, mStyle.fillColor);
    mBackground = new ColorPicker(ColorPicker::Plain);
    mBackground->setObjectName(QStringLiteral("hatchBackground"));
    // A pattern in one colour would not show: unless the shape has a hatch
    // already, its lines start on a clear background.
    const bool oneColor =
        mStyle.fillKind != ShapeProperties::HatchFill && mStyle.fillColor2 == mStyle.fillColor;
    // For example, a solid fill whose two colours are equal gets a background with alpha 0.
    // keepAlpha then turns the first background colour chosen into an opaque one.
    showColor(this, mBackground, oneColor ? 0x00FFFFFFu : mStyle.fillColor2);
    connect(mHatches, &QListWidget::currentRowChanged, this, [this] { updateSample(); });
    for (ColorPicker* c : {mForeground, mBackground})
        connect(c, &ColorPicker::colorChosen, this, [this] { updateSample(); });

    auto* form = new QFormLayout(page);
    form->addRow(mHatches);
    form->addRow(tr("&Foreground:"), mForeground);
    form->addRow(tr("&Background:"), mBackground);
    return page;
}

QWidget* FillEffectsDialog::makePictureTab() {
    auto* page = new QWidget;
    mPictureFile = new QLineEdit(QString::fromStdString(mStyle.pictureFile));
    mPictureFile->setObjectName(QStringLiteral("pictureFile"));
    auto* browse = new QPushButton(tr("&Browse..."));
    connect(browse, &QPushButton::clicked, this, [this] {
        // A cancelled file dialog returns an empty name, and the field then keeps its text. The
        // dialog starts at the current text.
        const QString file = QFileDialog::getOpenFileName(
            this, tr("Picture"), mPictureFile->text(),
            tr("Pictures (*.png *.bmp *.jpg *.jpeg *.gif *.tif *.tiff);;All Files (*)"));
        if (!file.isEmpty())
            mPictureFile->setText(file);
    });
    mPictureMode = new QComboBox;
    mPictureMode->setObjectName(QStringLiteral("pictureMode"));
    mPictureMode->addItems({tr("Tile"), tr("Tile, Flipped Horizontally"),
                            tr("Tile, Flipped Vertically"), tr("Tile, Flipped Both Ways"),
                            tr("Centred Once")});
    // Indices above 4, the last placement, are clamped to it.
    mPictureMode->setCurrentIndex(std::min<int>(mStyle.pictureMode, 4));
    mStretch = new QCheckBox(tr("&Stretch over the shape"));
    mStretch->setObjectName(QStringLiteral("pictureStretch"));
    mStretch->setChecked(mStyle.pictureStretch != 0);
    connect(mPictureFile, &QLineEdit::textChanged, this, [this] { updateSample(); });
    connect(mPictureMode, &QComboBox::currentIndexChanged, this, [this] { updateSample(); });
    connect(mStretch, &QCheckBox::toggled, this, [this] { updateSample(); });

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(mPictureFile, 1);
    fileRow->addWidget(browse);
    auto* form = new QFormLayout(page);
    auto* fileLabel = new QLabel(tr("&File:"));
    fileLabel->setBuddy(mPictureFile);
    form->addRow(fileLabel, fileRow);
    form->addRow(tr("&Placement:"), mPictureMode);
    form->addRow(QString(), mStretch);
    return page;
}

DrawStyle FillEffectsDialog::effect() const {
    DrawStyle s = mStyle;
    // The tab shown decides the fill kind. Both the Gradient and Pattern tabs write fillColor and
    // fillColor2, so only the pickers of the shown tab supply them.
    switch (mTabs->currentIndex()) {
    case PatternTab:
        s.fillKind = ShapeProperties::HatchFill;
        // std::max turns the -1 of an empty selection into 0 before the narrowing cast. The same
        // holds for the combo boxes below.
        s.hatchStyle = static_cast<uint8_t>(std::max(0, mHatches->currentRow()));
        s.fillColor = argbOf(mForeground);
        s.fillColor2 = argbOf(mBackground);
        break;
    case PictureTab:
        s.fillKind = ShapeProperties::PictureFill;
        // The file name is trimmed of surrounding spaces, while the line edit keeps them.
        s.pictureFile = mPictureFile->text().trimmed().toStdString();
        s.pictureMode = static_cast<uint8_t>(std::max(0, mPictureMode->currentIndex()));
        s.pictureStretch = mStretch->isChecked() ? 1 : 0;
        break;
    default:
        s.fillKind =
            mRadial->isChecked() ? ShapeProperties::RadialFill : ShapeProperties::LinearFill;
        s.fillColor = argbOf(mColor1);
        s.fillColor2 = argbOf(mColor2);
        s.fillGradientMode = static_cast<uint8_t>(std::max(0, mDirection->currentIndex()));
        s.gradientFromCenter = mFromCenter->isChecked() ? 1 : 0;
        break;
    }
    s.styleFlags |= 2;
    return s;
}

void FillEffectsDialog::updateSample() {
    // effect() reads widgets from all three tabs. Since mSample is made only after every tab is
    // built, this check also keeps effect() from running while some of them are still null.
    if (mSample)
        mSample->setStyle(effect());
}
