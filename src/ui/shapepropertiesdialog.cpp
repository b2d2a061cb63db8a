/*
 * Builds the property sheet for the shapes selected in a layout: one text page when the only shape
 * is a text shape, otherwise a line/border page for all of them. The line page's controls feed a
 * ShapeProperties page model (mPage) through signal connections made only after every control
 * holds its starting value, so setting up the controls writes nothing back. The text page instead
 * keeps a snapshot of the shape and reads its controls only in values(). The dialog's accept()
 * validates the page it shows before closing, and apply() turns that page's result into an undo
 * step for the document.
 */
#include "ui/shapepropertiesdialog.h"

#include "layout/model/boxshape.h"
#include "layout/model/textshape.h"
#include "layout/render/shapepainter.h"
#include "ui/colorpicker.h"
#include "ui/filleffectsdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace ShapeProperties;

namespace {

// Size of every dash and cap sample pixmap and the icon size of the pickers that show them: 56 by
// 16 pixels.
constexpr QSize kSampleSize(56, 16);

// Turns the model's 24-bit RGB into an opaque QColor, e.g. 0x336699 becomes 0xFF336699; no value
// gives an invalid QColor.
QColor rgbColor(std::optional<uint32_t> rgb) {
    return rgb ? QColor::fromRgb(*rgb | 0xFF000000u) : QColor();
}

// Inverse of rgbColor: an invalid colour gives no value, otherwise the alpha byte is dropped, e.g.
// 0xFF336699 gives 0x336699, so a round trip returns the same RGB.
std::optional<uint32_t> rgbOf(const QColor& c) {
    if (!c.isValid())
        return std::nullopt;
    return c.rgb() & 0x00FFFFFFu;
}

/// A line with the dash style, as the dash picker shows it.
QIcon dashIcon(int dashStyle) {
    // Indexed by the dash picker's row; the constructor passes only rows 0 to 4, one per name it
    // adds.
    static const Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                          Qt::DashDotDotLine};
    QPixmap pix(kSampleSize);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setPen(QPen(Qt::black, 2, styles[dashStyle], Qt::FlatCap));
    // A horizontal line through the middle of the sample, 2 pixels in from each side: y 8, x from
    // 2 to 54.
    p.drawLine(2, kSampleSize.height() / 2, kSampleSize.width() - 2, kSampleSize.height() / 2);
    return QIcon(pix);
}

/// An arrow with the cap at its start (or end), drawn by the shape painter.
QIcon capIcon(int capCode, bool atBegin) {
    QPixmap pix(kSampleSize);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    const int y = kSampleSize.height() / 2;
    // A zero-height arrow from x 8 to x 48 at y 8, leaving room at both ends for the cap drawing.
    BoxShape arrow(LayoutRect(8, y, kSampleSize.width() - 8, y));
    arrow.setShape(BoxShape::Arrow);
    DrawStyle s;
    s.lineColor = 0xFF000000;
    s.lineWidth = 2;
    s.dashStyle = 0;
    // Only the end named by atBegin takes the chosen cap; the other end takes the fixed code 16.
    s.beginCap = static_cast<uint8_t>(atBegin ? capCode : 16);
    s.endCap = static_cast<uint8_t>(atBegin ? 16 : capCode);
    s.beginArrowSize = 3;
    s.endArrowSize = 3;
    arrow.setStyle(s);
    // Layout units are pixels here, y up.
    p.setTransform(QTransform(1, 0, 0, -1, 0, kSampleSize.height()));
    ShapePainter().draw(p, arrow);
    return QIcon(pix);
}

QComboBox* capBox(bool atBegin, int index) {
    auto* box = new QComboBox;
    box->setIconSize(kSampleSize);
    // QT_TRANSLATE_NOOP only marks these for extraction; the lookup happens in the loop, in the
    // CLineProperty context.
    const char* names[kCapCount] = {QT_TRANSLATE_NOOP("CLineProperty", "None"),
                                    QT_TRANSLATE_NOOP("CLineProperty", "Arrow"),
                                    QT_TRANSLATE_NOOP("CLineProperty", "Open Arrow"),
                                    QT_TRANSLATE_NOOP("CLineProperty", "Notched Arrow"),
                                    QT_TRANSLATE_NOOP("CLineProperty", "Diamond"),
                                    QT_TRANSLATE_NOOP("CLineProperty", "Round")};
    // Row i shows the cap that capCodeOfIndex(i) gives, so row indices, not cap codes, are what
    // the page model and index use.
    for (int i = 0; i < kCapCount; ++i)
        box->addItem(capIcon(capCodeOfIndex(i), atBegin),
                     QCoreApplication::translate("CLineProperty", names[i]));
    box->setCurrentIndex(index);
    return box;
}

QSpinBox* numberBox(int value, int lo, int hi) {
    auto* box = new QSpinBox;
    box->setRange(lo, hi);
    // Clamps into the range: 300 with range 1 to 255 shows 255. Since the line page connects
    // valueChanged only later, a clamped start does not write the page.
    box->setValue(std::clamp(value, lo, hi));
    return box;
}

/// A label whose mnemonic moves the focus to field.
QLabel* labelFor(const QString& text, QWidget* field) {
    auto* label = new QLabel(text);
    // The buddy makes the label's & mnemonic move the focus to the field.
    label->setBuddy(field);
    return label;
}

/// A spin box whose text is not a number in its range (the user emptied it).
bool refused(const QSpinBox* box, QString* message, QWidget** field) {
    // Null, or text the box accepts, is not a refusal; otherwise message and field are filled, the
    // field cast to non-const so the caller can focus it.
    if (!box || box->hasAcceptableInput())
        return false;
    *message = rangeMessage(box->minimum(), box->maximum());
    *field = const_cast<QSpinBox*>(box);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// LinePropertiesPage

LinePropertiesPage::LinePropertiesPage(const DrawStyle& style, bool arrow, QWidget* parent)
    : QWidget(parent), mPage(style, arrow) {
    // mPage, built from the style and the arrow flag, is the model every control below starts from
    // and writes to.
    setObjectName(QStringLiteral("linePage"));

    // Fill.
    mFill = new ColorPicker(ColorPicker::AllowNone | ColorPicker::WithEffects);
    mFill->setObjectName(QStringLiteral("fillColor"));
    mSlider = new QSlider(Qt::Horizontal);
    mSlider->setObjectName(QStringLiteral("transparencySlider"));
    // Same bounds as the typed value; PageUp and PageDown (here and from the text field through
    // eventFilter) move by 10.
    mSlider->setRange(kMinField, kMaxField);
    mSlider->setSingleStep(1);
    mSlider->setPageStep(10);
    mSlider->setValue(style.transparency);
    mTransparency = new QLineEdit(QString::number(style.transparency));
    mTransparency->setObjectName(QStringLiteral("transparency"));
    mTransparency->setMaximumWidth(48);
    // Routes arrow and page keys in the text field to the slider (see eventFilter).
    mTransparency->installEventFilter(this);
    // Shows the fill before the picker's signal is connected, so showing it changes nothing in the
    // page.
    showFill();

    // Line.
    mLine = new ColorPicker(ColorPicker::AllowNone);
    mLine->setObjectName(QStringLiteral("lineColor"));
    mLine->setColor(rgbColor(mPage.lineColor()));
    mWidth = numberBox(style.lineWidth, kMinField, kMaxField);
    mWidth->setObjectName(QStringLiteral("lineWidth"));
    mDash = new QComboBox;
    mDash->setObjectName(QStringLiteral("dashStyle"));
    mDash->setIconSize(kSampleSize);
    const QStringList dashes = {tr("Solid"), tr("Dash"), tr("Dot"), tr("Dash Dot"),
                                tr("Dash Dot Dot")};
    for (int i = 0; i < dashes.size(); ++i)
        mDash->addItem(dashIcon(i), dashes[i]);
    // A dash style past the five rows leaves the picker blank (-1); the handler below ignores -1,
    // so the page keeps the value.
    if (style.dashStyle < dashes.size())
        mDash->setCurrentIndex(style.dashStyle);
    else
        mDash->setCurrentIndex(-1); // a value the picker does not offer stays as it is
    // Shown, but the outline keeps the dash cap it has.
    mCapStyle = new QComboBox;
    mCapStyle->addItems({tr("Flat End"), tr("Round End"), tr("Triangle End")});
    // Cap 0 shows Flat, 3 shows Triangle, any other value shows Round: e.g. 2 shows row 1.
    mCapStyle->setCurrentIndex(style.dashCap == 0 ? 0 : style.dashCap == 3 ? 2 : 1);
    // Disabled and never connected, so the page's dash cap cannot change here.
    mCapStyle->setEnabled(false);

    // Arrowheads.
    mBeginStyle = capBox(true, mPage.beginCapIndex());
    mBeginStyle->setObjectName(QStringLiteral("beginStyle"));
    mEndStyle = capBox(false, mPage.endCapIndex());
    mEndStyle->setObjectName(QStringLiteral("endStyle"));
    mBeginSize = numberBox(style.beginArrowSize, kMinField, kMaxField);
    mBeginSize->setObjectName(QStringLiteral("beginSize"));
    mEndSize = numberBox(style.endArrowSize, kMinField, kMaxField);
    mEndSize->setObjectName(QStringLiteral("endSize"));
    // Arrowhead controls are usable only when the dialog found an arrow among the shapes.
    for (QWidget* w : std::initializer_list<QWidget*>{mBeginStyle, mEndStyle, mBeginSize, mEndSize})
        w->setEnabled(arrow);

    // The controls write the page only from here on.
    connect(mFill, &ColorPicker::colorChosen, this, [this](const QColor& c) {
        // The page may change the fill's kind along with its colour, so the picker's text is
        // refreshed from the page.
        mPage.chooseFillColor(rgbOf(c));
        showFill();
    });
    connect(mFill, &ColorPicker::effectsRequested, this, &LinePropertiesPage::editEffect);
    // Slider moves update the text field and the page; the text field's textEdited is not emitted
    // by setText, so this does not loop.
    connect(mSlider, &QSlider::valueChanged, this, [this](int v) {
        mTransparency->setText(QString::number(v));
        mPage.setTransparency(v);
    });
    connect(mTransparency, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Text out of range or not a number changes nothing here; validate refuses it when OK is
        // pressed. The blocker keeps the slider's handler from rewriting the text being typed,
        // e.g. turning "07" into "7".
        if (const auto v = parseInRange(text, kMinField, kMaxField)) {
            const QSignalBlocker block(mSlider);
            mSlider->setValue(*v);
            mPage.setTransparency(*v);
        }
    });
    connect(mLine, &ColorPicker::colorChosen, this,
            [this](const QColor& c) { mPage.chooseLineColor(rgbOf(c)); });
    connect(mWidth, &QSpinBox::valueChanged, this, [this](int v) { mPage.setLineWidth(v); });
    connect(mDash, &QComboBox::currentIndexChanged, this, [this](int i) {
        // -1 means no row is chosen (a blank picker); the page keeps its value.
        if (i >= 0)
            mPage.setDashStyle(i);
    });
    connect(mBeginStyle, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0)
            mPage.setBeginCapIndex(i);
    });
    connect(mEndStyle, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0)
            mPage.setEndCapIndex(i);
    });
    connect(mBeginSize, &QSpinBox::valueChanged, this,
            [this](int v) { mPage.setBeginArrowSize(v); });
    connect(mEndSize, &QSpinBox::valueChanged, this, [this](int v) { mPage.setEndArrowSize(v); });

    auto* fillBox = new QGroupBox(tr("Fill"));
    auto* fillForm = new QFormLayout(fillBox);
    fillForm->addRow(tr("&Color:"), mFill);
    auto* transparencyRow = new QHBoxLayout;
    transparencyRow->addWidget(mSlider, 1);
    transparencyRow->addWidget(mTransparency);
    transparencyRow->addWidget(new QLabel(QStringLiteral("%")));
    // The mnemonic label focuses the slider, not the text field beside it.
    fillForm->addRow(labelFor(tr("&Transparency:"), mSlider), transparencyRow);

    auto* lineBox = new QGroupBox(tr("Line"));
    auto* lineGrid = new QGridLayout(lineBox);
    lineGrid->addWidget(labelFor(tr("C&olor:"), mLine), 0, 0);
    lineGrid->addWidget(mLine, 0, 1);
    lineGrid->addWidget(labelFor(tr("&Size:"), mWidth), 0, 2);
    lineGrid->addWidget(mWidth, 0, 3);
    lineGrid->addWidget(labelFor(tr("&Dash Style:"), mDash), 1, 0);
    lineGrid->addWidget(mDash, 1, 1);
    lineGrid->addWidget(labelFor(tr("Cap Style:"), mCapStyle), 1, 2);
    lineGrid->addWidget(mCapStyle, 1, 3);

    auto* arrowBox = new QGroupBox(tr("Arrows"));
    auto* arrowGrid = new QGridLayout(arrowBox);
    arrowGrid->addWidget(labelFor(tr("&Begin Style:"), mBeginStyle), 0, 0);
    arrowGrid->addWidget(mBeginStyle, 0, 1);
    arrowGrid->addWidget(labelFor(tr("&End Style:"), mEndStyle), 0, 2);
    arrowGrid->addWidget(mEndStyle, 0, 3);
    arrowGrid->addWidget(labelFor(tr("Begin Si&ze:"), mBeginSize), 1, 0);
    arrowGrid->addWidget(mBeginSize, 1, 1);
    arrowGrid->addWidget(labelFor(tr("End S&ize:"), mEndSize), 1, 2);
    arrowGrid->addWidget(mEndSize, 1, 3);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fillBox);
    layout->addWidget(lineBox);
    layout->addWidget(arrowBox);
    layout->addStretch(1);
}

// Shows the page's fill colour, and for a fill that is not a plain colour also names its kind.
void LinePropertiesPage::showFill() {
    mFill->setColor(rgbColor(mPage.fillColor()));
    // A gradient, hatch or picture fill is named beside its first colour.
    static const char* kinds[] = {"", QT_TR_NOOP("Pattern"), QT_TR_NOOP("Picture"),
                                  QT_TR_NOOP("Radial Gradient"), QT_TR_NOOP("Gradient")};
    const uint8_t kind = mPage.current().fillKind;
    // Only kinds 1 to 4 with a fill colour get a name; kind 0, an out-of-range kind or no fill
    // colour leave the text as setColor set it.
    if (mPage.fillColor() && kind > 0 && kind <= 4)
        mFill->setText(tr(kinds[kind]));
}

// In the transparency field Up and Down step the slider by 1 and PageUp and PageDown by 10;
// triggerAction emits valueChanged, so the field and the page follow. Those keys are consumed, all
// others go on as usual.
bool LinePropertiesPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mTransparency && event->type() == QEvent::KeyPress) {
        QAbstractSlider::SliderAction step = QAbstractSlider::SliderNoAction;
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Up:
            step = QAbstractSlider::SliderSingleStepAdd;
            break;
        case Qt::Key_Down:
            step = QAbstractSlider::SliderSingleStepSub;
            break;
        case Qt::Key_PageUp:
            step = QAbstractSlider::SliderPageStepAdd;
            break;
        case Qt::Key_PageDown:
            step = QAbstractSlider::SliderPageStepSub;
            break;
        default:
            break;
        }
        if (step != QAbstractSlider::SliderNoAction) {
            mSlider->triggerAction(step);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The first bad field wins, checked in order transparency, line width, begin size, end size; it
// fills message and field and returns false.
bool LinePropertiesPage::validate(QString* message, QWidget** field) const {
    if (!parseInRange(mTransparency->text(), kMinField, kMaxField)) {
        *message = rangeMessage(kMinField, kMaxField);
        *field = mTransparency;
        return false;
    }
    for (const QSpinBox* box : {mWidth, mBeginSize, mEndSize}) {
        if (refused(box, message, field))
            return false;
    }
    return true;
}

void LinePropertiesPage::editEffect() {
    std::optional<DrawStyle> chosen;
    // A set effectPrompt is asked instead of the fill effects dialog; no result, or a cancelled
    // dialog, leaves the page unchanged.
    if (effectPrompt) {
        chosen = effectPrompt(mPage.current());
    } else {
        FillEffectsDialog dialog(mPage.current(), this);
        if (dialog.exec() == QDialog::Accepted)
            chosen = dialog.effect();
    }
    if (chosen)
        takeEffect(*chosen);
}

void LinePropertiesPage::takeEffect(const DrawStyle& effect) {
    // The page takes the whole effect, then the picker shows the new fill.
    mPage.chooseEffect(effect);
    showFill();
}

// ---------------------------------------------------------------------------
// TextPropertiesPage

TextPropertiesPage::TextPropertiesPage(const TextShape& shape, QWidget* parent)
    : QWidget(parent), mInitial(TextValues::of(shape)) {
    // mInitial is a snapshot of the shape; the controls are read only in values(), so editing them
    // changes nothing until the caller applies the result.
    setObjectName(QStringLiteral("textPage"));
    mText = new QPlainTextEdit(QString::fromStdString(mInitial.text));
    mText->setObjectName(QStringLiteral("text"));
    // The text is selected so typing replaces it.
    mText->selectAll();

    mFont = new QComboBox;
    mFont->setObjectName(QStringLiteral("fontName"));
    mFont->setEditable(true);
    mFont->addItems(QFontDatabase::families());
    // The combo is editable, so a font the system does not list still shows as the current text.
    mFont->setCurrentText(QString::fromStdString(mInitial.fontName));
    // 1 to 255 keeps the size within the uint8_t values() casts it to.
    mSize = numberBox(mInitial.fontSize, 1, 255);
    mSize->setObjectName(QStringLiteral("fontSize"));

    const QString styleNames[4] = {tr("&Bold"), tr("&Italic"), tr("&Underline"), tr("S&trikeout")};
    auto* styleRow = new QHBoxLayout;
    for (int i = 0; i < 4; ++i) {
        mStyles[i] = new QCheckBox(styleNames[i]);
        // Check box i shows style bit 1 << i: bold 1, italic 2, underline 4, strikeout 8.
        mStyles[i]->setChecked(mInitial.fontStyle & (1 << i));
        styleRow->addWidget(mStyles[i]);
    }
    styleRow->addStretch(1);
    mStyles[0]->setObjectName(QStringLiteral("bold"));
    mStyles[1]->setObjectName(QStringLiteral("italic"));
    mStyles[2]->setObjectName(QStringLiteral("underline"));
    mStyles[3]->setObjectName(QStringLiteral("strikeout"));

    mColor = new ColorPicker(ColorPicker::Plain);
    mColor->setObjectName(QStringLiteral("textColor"));
    mColor->setColor(ShapePainter::argb(mInitial.textColor));

    mAlignment = new QComboBox;
    mAlignment->setObjectName(QStringLiteral("alignment"));
    mAlignment->addItems({tr("Left / Top"), tr("Centre"), tr("Right / Bottom")});
    // An alignment past the three rows leaves the picker blank; values() then keeps the shape's
    // own value. Trimming works the same with six rows.
    mAlignment->setCurrentIndex(mInitial.alignment < 3 ? mInitial.alignment : -1);

    mTrimming = new QComboBox;
    mTrimming->setObjectName(QStringLiteral("trimming"));
    mTrimming->addItems({tr("None"), tr("Character"), tr("Word"), tr("Ellipsis after a Character"),
                         tr("Ellipsis after a Word"), tr("Ellipsis in a Path")});
    mTrimming->setCurrentIndex(mInitial.trimming < 6 ? mInitial.trimming : -1);

    auto* form = new QFormLayout;
    auto* fontRow = new QHBoxLayout;
    fontRow->addWidget(mFont, 1);
    fontRow->addWidget(labelFor(tr("&Size:"), mSize));
    fontRow->addWidget(mSize);
    form->addRow(labelFor(tr("&Font:"), mFont), fontRow);
    form->addRow(tr("Style:"), styleRow);
    form->addRow(tr("&Color:"), mColor);
    form->addRow(tr("&Alignment:"), mAlignment);
    form->addRow(tr("T&rimming:"), mTrimming);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mText, 1);
    layout->addLayout(form);
    mText->setFocus();
}

QCheckBox* TextPropertiesPage::styleBox(int bit) const {
    // Returns the box of a single style bit, e.g. 4 gives underline; 3 or 16 give null.
    for (int i = 0; i < 4; ++i) {
        if (bit == (1 << i))
            return mStyles[i];
    }
    return nullptr;
}

TextValues TextPropertiesPage::values() const {
    // Starts from the snapshot, so anything the page does not show is carried over unchanged.
    TextValues v = mInitial;
    v.text = mText->toPlainText().toStdString();
    v.fontName = mFont->currentText().trimmed().toStdString();
    v.fontSize = static_cast<uint8_t>(mSize->value());
    // The upper four bits carry over: initial 0x25 with only italic checked gives 0x20 | 0x02 =
    // 0x22.
    uint8_t style = mInitial.fontStyle & 0xF0; // bits the page does not show stay
    for (int i = 0; i < 4; ++i) {
        if (mStyles[i]->isChecked())
            style |= static_cast<uint8_t>(1 << i);
    }
    v.fontStyle = style;
    // The picker shows RGB; a colour left alone keeps its alpha.
    const QColor c = mColor->color();
    // Compared by RGB only: initial 0x80FF0000 with the picker still red stays 0x80FF0000;
    // choosing blue gives opaque 0xFF0000FF.
    if (c.isValid() && (c.rgb() & 0x00FFFFFFu) != (mInitial.textColor & 0x00FFFFFFu))
        v.textColor = 0xFF000000u | (c.rgb() & 0x00FFFFFFu);
    if (mAlignment->currentIndex() >= 0)
        v.alignment = static_cast<uint8_t>(mAlignment->currentIndex());
    if (mTrimming->currentIndex() >= 0)
        v.trimming = static_cast<uint8_t>(mTrimming->currentIndex());
    return v;
}

bool TextPropertiesPage::validate(QString* message, QWidget** field) const {
    // The size is checked before the font name; a name of only spaces counts as empty.
    if (refused(mSize, message, field))
        return false;
    if (mFont->currentText().trimmed().isEmpty()) {
        *message = tr("Please enter a font name.");
        *field = mFont;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// ShapePropertiesDialog

ShapePropertiesDialog::ShapePropertiesDialog(const std::vector<LayoutShape*>& shapes,
                                             QWidget* parent)
    : QDialog(parent), mShapes(shapes) {
    setWindowTitle(tr("Properties"));
    setObjectName(QStringLiteral("propertySheet"));
    mTabs = new QTabWidget(this);
    // A text page only for exactly one shape that is a TextShape; otherwise the line page starts
    // from the first shape's style. No shapes gives no page.
    auto* text = shapes.size() == 1 ? dynamic_cast<TextShape*>(shapes.front()) : nullptr;
    if (text) {
        mTextPage = new TextPropertiesPage(*text);
        mTabs->addTab(mTextPage, tr("Text"));
    } else if (!shapes.empty()) {
        bool arrow = false;
        // The arrowhead controls are enabled when any one shape is an arrow.
        for (const LayoutShape* s : shapes)
            arrow = arrow || isArrow(*s);
        mLinePage = new LinePropertiesPage(shapes.front()->style(), arrow);
        mTabs->addTab(mLinePage, tr("Line / Border"));
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &ShapePropertiesDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mTabs);
    layout->addWidget(buttons);
    // The text is what the sheet is opened for: typing goes straight into
    // it. (The page's own choice of focus is lost when the tabs take it in.)
    if (mTextPage)
        mTextPage->textEdit()->setFocus();
}

void ShapePropertiesDialog::accept() {
    QString message;
    QWidget* field = nullptr;
    // The line page is validated when present, else the text page; with no page the dialog closes.
    const bool ok = mLinePage ? mLinePage->validate(&message, &field)
                              : !mTextPage || mTextPage->validate(&message, &field);
    // On a refusal the message goes to messageSink or a warning box, the bad field gets focus with
    // its text selected, and the dialog stays open.
    if (!ok) {
        if (messageSink)
            messageSink(message);
        else
            QMessageBox::warning(this, windowTitle(), message);
        if (field) {
            field->setFocus();
            if (auto* edit = qobject_cast<QLineEdit*>(field))
                edit->selectAll();
            else if (auto* spin = qobject_cast<QSpinBox*>(field))
                spin->selectAll();
        }
        return;
    }
    QDialog::accept();
}

UndoStep* ShapePropertiesDialog::apply(LayoutDocument* doc) const {
    // mTextPage exists only when the one shape passed the dynamic_cast to TextShape in the
    // constructor, which this static_cast relies on. The line page hands applyStyle the page's
    // delta for all shapes; with no page there is no step.
    if (mTextPage)
        return applyText(doc, *static_cast<TextShape*>(mShapes.front()), mTextPage->values());
    if (mLinePage)
        return applyStyle(doc, mShapes, mLinePage->page().delta());
    return nullptr;
}

void ShapePropertiesDialog::writeText(TextShape& shape) const {
    // Writes the text page's values straight into the shape, with no undo step; without a text
    // page it does nothing.
    if (mTextPage)
        mTextPage->values().applyTo(shape);
}
