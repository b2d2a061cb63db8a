/*
 * Holds the widget-free logic behind the shape Properties sheet: mapping arrowhead picker indexes
 * to cap codes, checking typed field values, and comparing, copying and committing single style
 * fields. A LinePage keeps the style it started from and a working copy. Each user choice edits
 * the copy and sets matching bits in a touched set. StyleDelta::between later joins those bits
 * with every field that really differs. applyStyle and applyText build their undo step before
 * writing into the shapes and then hand it to the document's history, so the step sees the values
 * from before the change.
 */
#include "layout/editing/shapeproperties.h"

#include "layout/editing/undosteps.h"
#include "layout/model/boxshape.h"
#include "layout/model/layoutdocument.h"
#include "layout/model/textshape.h"

#include <QCoreApplication>

#include <algorithm>
#include <memory>
#include <type_traits>

namespace ShapeProperties {

namespace {

// Clamps instead of casting straight, so 300 becomes 255 and -5 becomes 0 rather than wrapping
// (300 would wrap to 44).
uint8_t toByte(int value) {
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

uint32_t opaque(uint32_t rgb) {
    // Forces the top byte to 0xFF and keeps the low 24 bits, so 0x12345678 becomes 0xFF345678.
    return 0xFF000000u | (rgb & 0x00FFFFFFu);
}

} // namespace

int capCodeOfIndex(int index) {
    // Index 3 gives 242; index 6 or -1 falls back to 16, the code at index 0.
    return index >= 0 && index < kCapCount ? kCapCodes[index] : 16;
}

int capIndexOfCode(int code) {
    for (int i = 0; i < kCapCount; ++i) {
        if (kCapCodes[i] == code)
            return i;
    }
    // The codes in the table are distinct, so the first match is the only one; an unknown code
    // maps to the picker's first entry.
    return 0;
}

QString rangeMessage(int lo, int hi) {
    return QCoreApplication::translate("ShapeProperties",
                                       "Please enter an integer between %1 and %2.")
        .arg(lo)
        .arg(hi);
}

std::optional<int> parseInRange(const QString& text, int lo, int hi) {
    bool ok = false;
    // Trimming lets " 42 " parse; an empty string or a non-integer such as "4.5" leaves ok false.
    const int value = text.trimmed().toInt(&ok);
    // Both bounds are inclusive: with 0..100, "100" passes and "101" gives nullopt.
    if (!ok || value < lo || value > hi)
        return std::nullopt;
    return value;
}

// ---------------------------------------------------------------------------
// Style fields

namespace {

/// Calls f with a reference to the field in style (the flag fields are
/// handled by the callers).
template <typename Style, typename F> void withField(StyleField field, Style& s, F&& f) {
    // Each case passes the member itself by reference, so f is instantiated with that member's own
    // type. The flag fields and Count never call f.
    switch (field) {
    case StyleField::DashStyle:
        return f(s.dashStyle);
    case StyleField::DashCap:
        return f(s.dashCap);
    case StyleField::FillKind:
        return f(s.fillKind);
    case StyleField::PenFillKind:
        return f(s.penFillKind);
    case StyleField::ExtraStyle:
        return f(s.extraStyle);
    case StyleField::Transparency:
        return f(s.transparency);
    case StyleField::FillColor:
        return f(s.fillColor);
    case StyleField::FillColor2:
        return f(s.fillColor2);
    case StyleField::LineColor:
        return f(s.lineColor);
    case StyleField::LineColor2:
        return f(s.lineColor2);
    case StyleField::LineWidth:
        return f(s.lineWidth);
    case StyleField::FillGradientMode:
        return f(s.fillGradientMode);
    case StyleField::PenGradientMode:
        return f(s.penGradientMode);
    case StyleField::HatchStyle:
        return f(s.hatchStyle);
    case StyleField::BeginArrowSize:
        return f(s.beginArrowSize);
    case StyleField::EndArrowSize:
        return f(s.endArrowSize);
    case StyleField::BeginCap:
        return f(s.beginCap);
    case StyleField::EndCap:
        return f(s.endCap);
    case StyleField::PictureFile:
        return f(s.pictureFile);
    case StyleField::PictureMode:
        return f(s.pictureMode);
    case StyleField::GradientFromCenter:
        return f(s.gradientFromCenter);
    case StyleField::PictureStretch:
        return f(s.pictureStretch);
    case StyleField::OutlineFlag:
    case StyleField::FillFlag:
    case StyleField::Count:
        return;
    }
}

// A result of 0 means the field is not one of the two flag bits, and the callers then fall through
// to withField.
uint8_t flagBit(StyleField field) {
    return field == StyleField::OutlineFlag ? 1 : field == StyleField::FillFlag ? 2 : 0;
}

} // namespace

bool sameField(StyleField field, const DrawStyle& a, const DrawStyle& b) {
    // Only this field's bit is masked in, so a difference in the other flag bit does not count.
    if (const uint8_t bit = flagBit(field))
        return (a.styleFlags & bit) == (b.styleFlags & bit);
    bool same = true;
    // Both visits pick the same member because they use the same field. The is_same_v guard
    // discards comparisons between the mismatched type pairs that the generic lambdas are also
    // instantiated for. For Count, same stays true.
    withField(field, a, [&](const auto& fa) {
        withField(field, b, [&](const auto& fb) {
            if constexpr (std::is_same_v<decltype(fa), decltype(fb)>)
                same = fa == fb;
        });
    });
    return same;
}

void copyField(StyleField field, const DrawStyle& from, DrawStyle& to) {
    if (const uint8_t bit = flagBit(field)) {
        // Clears the bit in to and ORs in from's bit, leaving the other flag: with to 3, from 1
        // and bit 2, the result is (3 & ~2) | (1 & 2) = 1.
        to.styleFlags = static_cast<uint8_t>((to.styleFlags & ~bit) | (from.styleFlags & bit));
        return;
    }
    withField(field, to, [&](auto& t) {
        withField(field, from, [&](const auto& f) {
            // decay strips the const and reference differences between the writable t and the
            // read-only f, so matching members compare as the same type.
            if constexpr (std::is_same_v<std::decay_t<decltype(t)>, std::decay_t<decltype(f)>>)
                t = f;
        });
    });
}

StyleDelta StyleDelta::between(const DrawStyle& before, const DrawStyle& after,
                               StyleFields touched) {
    StyleDelta d;
    // The whole after style is kept, but applyTo writes only the members whose bit is set in
    // fields.
    d.values = after;
    d.fields = touched;
    // Touched fields stay set even when the user put back the original value, so that value is
    // still written into every selected shape, including shapes where it differs.
    for (int i = 0; i < kStyleFieldCount; ++i) {
        if (!sameField(static_cast<StyleField>(i), before, after))
            d.fields.set(static_cast<size_t>(i));
    }
    return d;
}

void StyleDelta::applyTo(DrawStyle& style) const {
    for (int i = 0; i < kStyleFieldCount; ++i) {
        if (fields.test(static_cast<size_t>(i)))
            copyField(static_cast<StyleField>(i), values, style);
    }
}

// ---------------------------------------------------------------------------
// The "Line / Border" page

LinePage::LinePage(const DrawStyle& style, bool arrow)
    : mInitial(style), mCurrent(style), mArrow(arrow) {}

std::optional<uint32_t> LinePage::fillColor() const {
    // Bit 2 of styleFlags is the fill flag; the alpha byte is masked off to give the picker plain
    // RGB.
    if (!(mCurrent.styleFlags & 2))
        return std::nullopt;
    return mCurrent.fillColor & 0x00FFFFFFu;
}

std::optional<uint32_t> LinePage::lineColor() const {
    if (!(mCurrent.styleFlags & 1))
        return std::nullopt;
    return mCurrent.lineColor & 0x00FFFFFFu;
}

void LinePage::chooseFillColor(std::optional<uint32_t> rgb) {
    // The flag is touched even when clearing, so "none" is written to the other shapes too.
    touch(StyleField::FillFlag);
    if (!rgb) {
        // Clearing leaves fillKind and fillColor as they are and untouched, so a later fill choice
        // finds them unchanged.
        mCurrent.styleFlags &= ~2;
        return;
    }
    mCurrent.styleFlags |= 2;
    // Setting the kind to solid replaces any earlier hatch, picture or gradient fill.
    mCurrent.fillKind = SolidFill;
    mCurrent.fillColor = opaque(*rgb);
    touch(StyleField::FillKind);
    touch(StyleField::FillColor);
}

// RadialFill, for example, gives FillFlag, FillKind, FillColor, FillColor2 and GradientFromCenter.
// SolidFill or any unknown kind adds only FillColor to the flag and kind.
StyleFields LinePage::effectFields(uint8_t fillKind) {
    StyleFields f;
    auto set = [&f](StyleField field) { f.set(static_cast<size_t>(field)); };
    set(StyleField::FillFlag);
    set(StyleField::FillKind);
    switch (fillKind) {
    case HatchFill:
        set(StyleField::HatchStyle);
        set(StyleField::FillColor);
        set(StyleField::FillColor2);
        break;
    case PictureFill:
        set(StyleField::PictureFile);
        set(StyleField::PictureMode);
        set(StyleField::PictureStretch);
        break;
    case RadialFill:
        set(StyleField::FillColor);
        set(StyleField::FillColor2);
        set(StyleField::GradientFromCenter);
        break;
    case LinearFill:
        set(StyleField::FillColor);
        set(StyleField::FillColor2);
        set(StyleField::FillGradientMode);
        break;
    default:
        set(StyleField::FillColor);
        break;
    }
    return f;
}

void LinePage::chooseEffect(const DrawStyle& effect) {
    DrawStyle filled = effect;
    // Only bit 2 of styleFlags is copied for FillFlag, so the effect always fills the interior and
    // its outline bit is ignored.
    filled.styleFlags |= 2;
    const StyleFields fields = effectFields(effect.fillKind);
    for (int i = 0; i < kStyleFieldCount; ++i) {
        if (fields.test(static_cast<size_t>(i)))
            copyField(static_cast<StyleField>(i), filled, mCurrent);
    }
    // Marks exactly the fields just copied, so delta() writes them even when they equal the
    // initial values.
    mTouched |= fields;
}

void LinePage::chooseLineColor(std::optional<uint32_t> rgb) {
    // Touched even when hiding, as in chooseFillColor, so every shape gets its outline hidden.
    touch(StyleField::OutlineFlag);
    if (!rgb) {
        mCurrent.styleFlags &= ~1;
        return;
    }
    mCurrent.styleFlags |= 1;
    mCurrent.lineColor = opaque(*rgb);
    touch(StyleField::LineColor);
}

void LinePage::setTransparency(int percent) {
    mCurrent.transparency = toByte(percent);
    touch(StyleField::Transparency);
}

void LinePage::setLineWidth(int width) {
    mCurrent.lineWidth = toByte(width);
    touch(StyleField::LineWidth);
}

void LinePage::setDashStyle(int dashStyle) {
    mCurrent.dashStyle = toByte(dashStyle);
    touch(StyleField::DashStyle);
}

void LinePage::setBeginCapIndex(int index) {
    // The picker index is turned into a cap code first; an index outside the table stores 16.
    mCurrent.beginCap = toByte(capCodeOfIndex(index));
    touch(StyleField::BeginCap);
}

void LinePage::setEndCapIndex(int index) {
    mCurrent.endCap = toByte(capCodeOfIndex(index));
    touch(StyleField::EndCap);
}

void LinePage::setBeginArrowSize(int size) {
    mCurrent.beginArrowSize = toByte(size);
    touch(StyleField::BeginArrowSize);
}

void LinePage::setEndArrowSize(int size) {
    mCurrent.endArrowSize = toByte(size);
    touch(StyleField::EndArrowSize);
}

// ---------------------------------------------------------------------------
// The text pages

TextValues TextValues::of(const TextShape& shape) {
    TextValues v;
    v.text = shape.text();
    v.textColor = shape.textColor();
    v.fontName = shape.fontName();
    v.fontSize = shape.fontSize();
    v.fontStyle = shape.fontStyle();
    v.alignment = shape.alignment();
    v.trimming = shape.trimming();
    return v;
}

void TextValues::applyTo(TextShape& shape) const {
    // All seven values are written whether they changed or not; the undo step created in applyText
    // tells whether anything differs.
    shape.setText(text);
    shape.setTextColor(textColor);
    shape.setFontName(fontName);
    shape.setFontSize(fontSize);
    shape.setFontStyle(fontStyle);
    shape.setAlignment(alignment);
    shape.setTrimming(trimming);
}

// ---------------------------------------------------------------------------
// Applying

bool isArrow(const LayoutShape& shape) {
    auto rect = dynamic_cast<const BoxShape*>(&shape);
    // A TextShape is excluded even when it casts to BoxShape, so only a plain box whose shape() is
    // Arrow counts.
    return rect && !dynamic_cast<const TextShape*>(&shape) && rect->shape() == BoxShape::Arrow;
}

UndoStep* applyStyle(LayoutDocument* doc, const std::vector<LayoutShape*>& shapes,
                     const StyleDelta& delta) {
    // Returns before any step is built, so nothing reaches the history.
    if (!doc || shapes.empty() || delta.empty())
        return nullptr;
    std::unique_ptr<StyleStep> action;
    // The step is built before the delta is written so that it records each shape's style from
    // before the change.
    if (shapes.size() == 1)
        action = std::make_unique<PropertiesStep>(doc, shapes.front());
    else
        action = std::make_unique<MultiPropertiesStep>(doc, shapes);
    // Every shape gets the same fields, and fields outside the delta keep each shape's own value.
    for (LayoutShape* s : shapes)
        delta.applyTo(s->style());
    // The step records the looks it sees now; unchanged looks make no step.
    return doc->history().perform(std::move(action));
}

UndoStep* applyText(LayoutDocument* doc, TextShape& shape, const TextValues& values) {
    if (!doc)
        return nullptr;
    // Built before applyTo for the same reason as in applyStyle: it must see the text as it was.
    auto action = std::make_unique<PropertiesStep>(doc, &shape);
    values.applyTo(shape);
    return doc->history().perform(std::move(action));
}

} // namespace ShapeProperties
