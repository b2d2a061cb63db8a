/*
 * Declares a text shape that adds text, colour, font and layout flags to a BoxShape frame. Each
 * field has a plain getter and setter with no checks. The private members start with the defaults
 * a new text gets: the word "Text", 12-point Arial, a rectangle frame and centred alignment. The
 * fields are read and written in the order TextShape::serialize gives.
 */
#pragma once

#include "layout/model/boxshape.h"

#include <string>

/// A text in a frame; the frame is drawn as the BoxShape shape its border names.
class TextShape : public BoxShape {
public:
    // Stored as an int32 field in the archive.
    enum Border : int32_t {
        RectangleBorder = 0,
        RoundRectangleBorder = 1,
        EllipseBorder = 2,
        NoBorder = 3
    };
    // Flags that combine into the byte mask fontStyle holds; for example, Bold | Italic is 3.
    enum FontStyle : uint8_t { Bold = 1, Italic = 2, Underline = 4, Strikeout = 8 };

    explicit TextShape(const LayoutRect& position);

    ShapeKind kind() const override { return ShapeKind::Text; }
    void serialize(LayoutArchive& ar) override;

    int32_t border() const { return mBorder; }
    void setBorder(int32_t border) { mBorder = border; }
    const std::string& text() const { return mText; }
    void setText(const std::string& text) { mText = text; }
    uint32_t textColor() const { return mTextColor; }
    void setTextColor(uint32_t argb) { mTextColor = argb; }
    // Overrides the base shape's fixed "Arial" with the shape's own font.
    std::string fontName() const override { return mFontName; }
    void setFontName(const std::string& name) { mFontName = name; }
    uint8_t fontSize() const { return mFontSize; }
    void setFontSize(uint8_t points) { mFontSize = points; }
    uint8_t fontStyle() const { return mFontStyle; }
    void setFontStyle(uint8_t style) { mFontStyle = style; }
    uint8_t trimming() const { return mTrimming; }
    void setTrimming(uint8_t trimming) { mTrimming = trimming; }
    uint8_t formatFlags() const { return mFormatFlags; }
    void setFormatFlags(uint8_t flags) { mFormatFlags = flags; }
    /// 0 near, 1 centre, 2 far, in both directions.
    uint8_t alignment() const { return mAlignment; }
    void setAlignment(uint8_t alignment) { mAlignment = alignment; }

    bool intersects(const LayoutRect& rect) const override;
    std::unique_ptr<LayoutShape> clone() const override;

private:
    int32_t mBorder = RectangleBorder;
    std::string mText = "Text";
    // ARGB; the default is opaque black.
    uint32_t mTextColor = 0xFF000000;
    std::string mFontName = "Arial";
    uint8_t mFontSize = 12;
    uint8_t mFontStyle = 0;
    uint8_t mTrimming = 0;
    uint8_t mFormatFlags = 1;
    // 1 centres the text both horizontally and vertically.
    uint8_t mAlignment = 1;
};
