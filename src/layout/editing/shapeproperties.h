#pragma once

#include "layout/model/drawstyle.h"

#include <QString>

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class LayoutDocument;
class LayoutShape;
class TextShape;
class UndoStep;

/// What the "Properties" sheet does to shapes, without its widgets: the
/// arrowhead pickers' index <-> cap code mapping, the fields a page changed,
/// and writing those fields into one or several shapes as one undo step.
namespace ShapeProperties {

/// The cap codes in the order the begin and end style pickers offer them:
/// none, arrow, open head, notched head, diamond, round.
inline constexpr int kCapCodes[] = {16, 20, 241, 242, 19, 18};
inline constexpr int kCapCount = 6;
/// The cap code of picker index; any other index gives 16 (none).
int capCodeOfIndex(int index);
/// The picker index of a cap code; any other code gives 0 (none).
int capIndexOfCode(int code);

/// The range of the transparency, line width and arrowhead size fields.
inline constexpr int kMinField = 0;
inline constexpr int kMaxField = 100;
/// The message that refuses a field's value: asks for a number in lo..hi.
QString rangeMessage(int lo, int hi);
/// The text as a whole number in lo..hi (surrounding blanks allowed).
std::optional<int> parseInRange(const QString& text, int lo, int hi);

/// One field of a shape's style as the pages write it. The outline and fill
/// bits of styleFlags are fields of their own, so that hiding one shape's
/// outline never touches another shape's fill.
enum class StyleField {
    OutlineFlag,
    FillFlag,
    DashStyle,
    DashCap,
    FillKind,
    PenFillKind,
    ExtraStyle,
    Transparency,
    FillColor,
    FillColor2,
    LineColor,
    LineColor2,
    LineWidth,
    FillGradientMode,
    PenGradientMode,
    HatchStyle,
    BeginArrowSize,
    EndArrowSize,
    BeginCap,
    EndCap,
    PictureFile,
    PictureMode,
    GradientFromCenter,
    PictureStretch,
    Count
};
inline constexpr int kStyleFieldCount = static_cast<int>(StyleField::Count);
using StyleFields = std::bitset<kStyleFieldCount>;

bool sameField(StyleField field, const DrawStyle& a, const DrawStyle& b);
void copyField(StyleField field, const DrawStyle& from, DrawStyle& to);

/// Some fields of a style with their new values: what a page writes.
struct StyleDelta {
    DrawStyle values;
    StyleFields fields;

    bool empty() const { return fields.none(); }
    bool has(StyleField f) const { return fields.test(static_cast<size_t>(f)); }
    /// The fields of after that differ from before, and those in touched.
    static StyleDelta between(const DrawStyle& before, const DrawStyle& after,
                              StyleFields touched = {});
    /// Writes the delta's fields into style; the others stay.
    void applyTo(DrawStyle& style) const;
};

/// The fill kinds the Effect dialog chooses among.
enum FillKind : uint8_t {
    SolidFill = 0,
    HatchFill = 1,
    PictureFill = 2,
    RadialFill = 3,
    LinearFill = 4
};

/// The "Line / Border" page over a style: it starts from the (first) shape's
/// style, each choice of the user changes the fields it owns and marks them
/// touched, and delta() gives what confirming the page writes. Fields no
/// control owns are never written.
class LinePage {
public:
    explicit LinePage(const DrawStyle& style, bool arrow = false);

    const DrawStyle& initial() const { return mInitial; }
    const DrawStyle& current() const { return mCurrent; }
    /// Whether the page edits an arrow: the arrowhead controls are enabled.
    bool arrowControlsEnabled() const { return mArrow; }

    /// The fill picker's colour (RGB of fillColor), none when not filled.
    std::optional<uint32_t> fillColor() const;
    std::optional<uint32_t> lineColor() const;
    int beginCapIndex() const { return capIndexOfCode(mCurrent.beginCap); }
    int endCapIndex() const { return capIndexOfCode(mCurrent.endCap); }

    /// A colour from the fill picker (RGB; stored fully opaque) fills the
    /// interior evenly; none leaves it unfilled.
    void chooseFillColor(std::optional<uint32_t> rgb);
    /// The fields of a gradient, hatch or picture fill from the Effect
    /// dialog: the fill kind and what that kind uses. Fills the interior.
    void chooseEffect(const DrawStyle& effect);
    /// A colour from the line picker (RGB; stored fully opaque) draws the
    /// outline; none hides it.
    void chooseLineColor(std::optional<uint32_t> rgb);
    void setTransparency(int percent);
    void setLineWidth(int width);
    void setDashStyle(int dashStyle);
    void setBeginCapIndex(int index);
    void setEndCapIndex(int index);
    void setBeginArrowSize(int size);
    void setEndArrowSize(int size);

    StyleFields touched() const { return mTouched; }
    StyleDelta delta() const { return StyleDelta::between(mInitial, mCurrent, mTouched); }

    /// The fields each fill kind of the Effect dialog writes.
    static StyleFields effectFields(uint8_t fillKind);

private:
    void touch(StyleField f) { mTouched.set(static_cast<size_t>(f)); }

    DrawStyle mInitial;
    DrawStyle mCurrent;
    StyleFields mTouched;
    bool mArrow;
};

/// What the "Text" pages show of a text shape.
struct TextValues {
    std::string text;
    uint32_t textColor = 0xFF000000;
    std::string fontName;
    uint8_t fontSize = 12;
    uint8_t fontStyle = 0;
    uint8_t alignment = 1;
    uint8_t trimming = 0;

    static TextValues of(const TextShape& shape);
    void applyTo(TextShape& shape) const;

    friend bool operator==(const TextValues&, const TextValues&) = default;
};

/// Whether the shape is an arrow (its arrowhead controls are enabled).
bool isArrow(const LayoutShape& shape);

/// Writes the delta into every shape as one undo step: a PropertiesStep for
/// one shape, a MultiPropertiesStep for several. Returns the step; null (and
/// no step) when nothing changed.
UndoStep* applyStyle(LayoutDocument* doc, const std::vector<LayoutShape*>& shapes,
                     const StyleDelta& delta);
/// Writes the text pages into the text shape as one undo step (PropertiesStep);
/// null when nothing changed.
UndoStep* applyText(LayoutDocument* doc, TextShape& shape, const TextValues& values);

} // namespace ShapeProperties
