#pragma once

// A layout view with no window for driving the drawing tools in tests: a
// 400 x 400 map shown at one pixel per layout unit, its own selection and
// undo registry, and a record of what the tools asked of it.

#include "layout/cdrawdoc.h"
#include "layout/cdrawtext.h"
#include "layout/cdrawtool.h"
#include "layout/cundomanager.h"
#include "layout/toolview.h"
#include "layout/viewmapping.h"

#include <QPointF>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

class HeadlessView : public ToolView {
public:
    explicit HeadlessView(CUndoManager* undo) : ToolView(undo) {
        // Views drop shapes that leave the document from their selection.
        QObject::connect(&mDoc, &CDrawDoc::shapeRemoved, [this](CDrawObj* s) { deselect(s); });
        mMapping.setDpi(100, 100); // one pixel per layout unit at scale 1
        mMapping.setPageSize(QSize(400, 400));
        mMapping.setViewportSize(QSize(400, 400));
        undo->registerDocument(&mDoc);
        CDrawTool::setCurrent(CDrawTool::SelectId);
        CDrawTool::state() = CDrawTool::State();
    }

    CDrawDoc* document() const override { return const_cast<CDrawDoc*>(&mDoc); }
    CDrawDoc& doc() { return mDoc; }
    const ViewMapping& mapping() const override { return mMapping; }
    const std::vector<CDrawObj*>& selection() const override { return mSelection; }

    void select(CDrawObj* shape, bool add) override {
        if (!add)
            mSelection.clear();
        if (shape && !isSelected(shape) && shape->page() == mDoc.currentPage() &&
            !shape->isHidden())
            mSelection.push_back(shape);
    }
    void deselect(CDrawObj* shape) override {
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

    bool editText(CDrawText& text) override {
        if (!textAnswer)
            return false;
        text.setText(textAnswer);
        return true;
    }
    void showMessage(const QString& text) override { messages.push_back(text.toStdString()); }
    void setToolCursor(ToolCursor cursor) override { lastCursor = cursor; }

    /// The device pixel whose layout point is p.
    QPoint dev(QPoint p) const {
        const QPointF d = mMapping.toDevice(QPointF(p.x() + 0.5, p.y() + 0.5));
        return QPoint(int(std::floor(d.x())), int(std::floor(d.y())));
    }

    // Mouse and keys through the current tool, as the view passes them on.
    void press(QPoint layout, bool shift = false) {
        finishKeyRun();
        CDrawTool::current()->press(*this, {dev(layout), shift, true});
    }
    void moveTo(QPoint layout, bool button = true) {
        CDrawTool::current()->move(*this, {dev(layout), false, button});
    }
    void release(QPoint layout) {
        CDrawTool::current()->release(*this, {dev(layout), false, false});
    }
    void doubleClick(QPoint layout) {
        CDrawTool::current()->doubleClick(*this, {dev(layout), false, true});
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
    bool key(int qtKey) { return CDrawTool::current()->keyPress(*this, qtKey); }
    /// Before a press, an unfinished arrow-key run is finished.
    void finishKeyRun() {
        if (CMAction* a = pendingAction(); a && a->kind() == CMAction::MoveSingleKind)
            finishPending();
    }

    const char* textAnswer = "Text";
    std::vector<std::string> messages;
    ToolCursor lastCursor = ToolCursor::Arrow;

private:
    CDrawDoc mDoc;
    ViewMapping mMapping;
    std::vector<CDrawObj*> mSelection;
};
