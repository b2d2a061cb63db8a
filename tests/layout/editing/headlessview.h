#pragma once

// A layout view with no window for driving the drawing tools in tests: a
// 400 x 400 map shown at one pixel per layout unit, its own document (with
// its history) and selection, and a record of what the tools asked of it.

#include "layout/editing/tool.h"
#include "layout/editing/toolcontext.h"
#include "layout/editing/undosteps.h"
#include "layout/model/layoutdocument.h"
#include "layout/model/textshape.h"
#include "layout/render/viewmapping.h"

#include <QPointF>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

class HeadlessView : public ToolContext {
public:
    HeadlessView() {
        // Views drop shapes that leave the document from their selection.
        QObject::connect(&mDoc, &LayoutDocument::shapeRemoved,
                         [this](LayoutShape* s) { deselect(s); });
        mMapping.setDpi(100, 100); // one pixel per layout unit at scale 1
        mMapping.setPageSize(QSize(400, 400));
        mMapping.setViewportSize(QSize(400, 400));
        Tool::setCurrent(Tool::SelectId);
        Tool::state() = Tool::State();
    }

    LayoutDocument* document() const override { return const_cast<LayoutDocument*>(&mDoc); }
    LayoutDocument& doc() { return mDoc; }
    const ViewMapping& mapping() const override { return mMapping; }
    const std::vector<LayoutShape*>& selection() const override { return mSelection; }

    void select(LayoutShape* shape, bool add) override {
        if (!add)
            mSelection.clear();
        if (shape && !isSelected(shape) && shape->page() == mDoc.currentPage() &&
            !shape->isHidden())
            mSelection.push_back(shape);
    }
    void deselect(LayoutShape* shape) override {
        mSelection.erase(std::remove(mSelection.begin(), mSelection.end(), shape),
                         mSelection.end());
    }
    void selectInRect(const QRect& device, bool add) override {
        if (!add)
            mSelection.clear();
        const LayoutRect r = mMapping.toLayout(device);
        for (const auto& o : mDoc.objects()) {
            if (o->liesInside(r))
                select(o.get(), true);
        }
    }

    bool editText(TextShape& text) override {
        if (!textAnswer)
            return false;
        text.setText(textAnswer);
        return true;
    }
    void showMessage(const QString& text) override { messages.push_back(text.toStdString()); }
    void setToolCursor(ToolCursor cursor) override { lastCursor = cursor; }
    void editProperties() override { ++propertiesShown; }
    void doubleClickOnMap(QPoint device) override { mapDoubleClicks.push_back(device); }

    /// The device pixel whose layout point is p.
    QPoint dev(QPoint p) const {
        const QPointF d = mMapping.toDevice(QPointF(p.x() + 0.5, p.y() + 0.5));
        return QPoint(int(std::floor(d.x())), int(std::floor(d.y())));
    }

    // Mouse and keys through the current tool, as the view passes them on.
    void press(QPoint layout, bool shift = false) {
        Tool::current()->press(*this, {dev(layout), shift, true});
    }
    void moveTo(QPoint layout, bool button = true) {
        Tool::current()->move(*this, {dev(layout), false, button});
    }
    void release(QPoint layout) { Tool::current()->release(*this, {dev(layout), false, false}); }
    void doubleClick(QPoint layout) {
        Tool::current()->doubleClick(*this, {dev(layout), false, true});
    }
    void drag(QPoint from, QPoint to, int steps = 4) {
        press(from);
        for (int i = 1; i <= steps; ++i)
            moveTo(from + (to - from) * i / steps);
        release(to);
    }
    void click(QPoint at) {
        press(at);
        release(at);
    }
    bool key(int qtKey) { return Tool::current()->keyPress(*this, qtKey); }

    const char* textAnswer = "Text";
    std::vector<std::string> messages;
    ToolCursor lastCursor = ToolCursor::Arrow;
    int propertiesShown = 0;
    std::vector<QPoint> mapDoubleClicks; ///< view pixels

private:
    LayoutDocument mDoc;
    ViewMapping mMapping;
    std::vector<LayoutShape*> mSelection;
};
