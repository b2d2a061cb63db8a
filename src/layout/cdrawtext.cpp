#include "layout/cdrawtext.h"

#include "layout/layoutarchive.h"

CDrawText::CDrawText(const LayoutRect& position) : CDrawRect(position) {}

void CDrawText::serialize(LayoutArchive& ar) {
    CDrawRect::serialize(ar);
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
bool CDrawText::intersects(const LayoutRect& rect) const {
    return mPosition.intersects(rect);
}

std::unique_ptr<CDrawObj> CDrawText::clone() const {
    auto c = std::make_unique<CDrawText>(mPosition);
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
