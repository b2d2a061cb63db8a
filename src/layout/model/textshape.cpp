/*
 * Reads and writes a text shape's fields after its BoxShape fields, and makes clones that carry
 * both the box fields and all the text fields. The order of the archive calls is the file layout.
 */
#include "layout/model/textshape.h"

#include "layout/model/layoutarchive.h"

TextShape::TextShape(const LayoutRect& position) : BoxShape(position) {}

void TextShape::serialize(LayoutArchive& ar) {
    BoxShape::serialize(ar);
    ar.int32Field(mBorder);
    ar.stringField(mText);
    ar.argbField(mTextColor);
    ar.stringField(mFontName);
    ar.byteField(mFontSize);
    ar.byteField(mFontStyle);
    ar.byteField(mTrimming);
    ar.byteField(mFormatFlags);
    ar.byteField(mAlignment);
}

// A text is picked anywhere in its frame rectangle.
bool TextShape::intersects(const LayoutRect& rect) const {
    // The border kind is not consulted: even NoBorder is picked by the whole rectangle.
    return mPosition.intersects(rect);
}

std::unique_ptr<LayoutShape> TextShape::clone() const {
    auto c = std::make_unique<TextShape>(mPosition);
    copyForClone(*c);
    copyRectFields(*c);
    c->mBorder = mBorder;
    c->mText = mText;
    c->mTextColor = mTextColor;
    c->mFontName = mFontName;
    c->mFontSize = mFontSize;
    c->mFontStyle = mFontStyle;
    c->mTrimming = mTrimming;
    c->mFormatFlags = mFormatFlags;
    c->mAlignment = mAlignment;
    return c;
}
