#pragma once

#include "layout/editing/shapeproperties.h"

#include <QDialog>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class LayoutShape;
class LayoutDocument;
class TextShape;
class UndoStep;
class ColorPicker;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QSlider;
class QSpinBox;
class QTabWidget;

/// The "Line / Border" page: fill colour (with its Effect dialog),
/// transparency, line colour, width and dash style, and the arrowheads.
/// Each control writes its fields into the page's LinePage; fields the page
/// does not show are never written.
class LinePropertiesPage : public QWidget {
    Q_OBJECT

public:
    /// arrow: the page edits an arrow, so the arrowhead controls are enabled.
    LinePropertiesPage(const DrawStyle& style, bool arrow, QWidget* parent = nullptr);

    const ShapeProperties::LinePage& page() const { return mPage; }

    /// Checks the number fields; on a refused value returns false with the
    /// message and the field to put the focus on.
    bool validate(QString* message, QWidget** field) const;

    /// Opens the Effect dialog for the fill and takes its choice.
    void editEffect();
    /// Takes the fill fields of an Effect dialog's result.
    void takeEffect(const DrawStyle& effect);
    /// How the Effect dialog is asked (the dialog by default); nullopt when
    /// cancelled. Tests answer without a dialog.
    std::function<std::optional<DrawStyle>(const DrawStyle&)> effectPrompt;

    ColorPicker* fillPicker() const { return mFill; }
    ColorPicker* linePicker() const { return mLine; }
    QSlider* transparencySlider() const { return mSlider; }
    QLineEdit* transparencyEdit() const { return mTransparency; }
    QSpinBox* lineWidthBox() const { return mWidth; }
    QComboBox* dashStyleBox() const { return mDash; }
    QComboBox* beginStyleBox() const { return mBeginStyle; }
    QComboBox* endStyleBox() const { return mEndStyle; }
    QSpinBox* beginSizeBox() const { return mBeginSize; }
    QSpinBox* endSizeBox() const { return mEndSize; }

protected:
    /// The transparency field steps like its slider: 1 with the arrow keys,
    /// 10 with Page Up and Page Down.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showFill();

    ShapeProperties::LinePage mPage;
    ColorPicker* mFill = nullptr;
    QSlider* mSlider = nullptr;
    QLineEdit* mTransparency = nullptr;
    ColorPicker* mLine = nullptr;
    QSpinBox* mWidth = nullptr;
    QComboBox* mDash = nullptr;
    QComboBox* mCapStyle = nullptr;
    QComboBox* mBeginStyle = nullptr;
    QComboBox* mEndStyle = nullptr;
    QSpinBox* mBeginSize = nullptr;
    QSpinBox* mEndSize = nullptr;
};

/// The "Text" page: the text of a text shape and its character format
/// (font, size, style, colour, alignment, trimming).
class TextPropertiesPage : public QWidget {
    Q_OBJECT

public:
    explicit TextPropertiesPage(const TextShape& shape, QWidget* parent = nullptr);

    /// What the page holds now.
    ShapeProperties::TextValues values() const;
    bool validate(QString* message, QWidget** field) const;

    QPlainTextEdit* textEdit() const { return mText; }
    QComboBox* fontBox() const { return mFont; }
    QSpinBox* fontSizeBox() const { return mSize; }
    QCheckBox* styleBox(int bit) const;
    ColorPicker* colorPicker() const { return mColor; }
    QComboBox* alignmentBox() const { return mAlignment; }
    QComboBox* trimmingBox() const { return mTrimming; }

private:
    ShapeProperties::TextValues mInitial;
    QPlainTextEdit* mText = nullptr;
    QComboBox* mFont = nullptr;
    QSpinBox* mSize = nullptr;
    QCheckBox* mStyles[4] = {};
    ColorPicker* mColor = nullptr;
    QComboBox* mAlignment = nullptr;
    QComboBox* mTrimming = nullptr;
};

/// The "Properties" sheet of the selected shapes: the "Text" page for one
/// text shape, else the "Line / Border" page filled from the first shape.
/// OK checks the pages (a refused value keeps the sheet open with a message
/// naming the range); apply() then writes them as one undo step.
class ShapePropertiesDialog : public QDialog {
    Q_OBJECT

public:
    ShapePropertiesDialog(const std::vector<LayoutShape*>& shapes, QWidget* parent = nullptr);

    LinePropertiesPage* linePage() const { return mLinePage; }
    TextPropertiesPage* textPage() const { return mTextPage; }
    QTabWidget* tabs() const { return mTabs; }

    /// How a refused value is reported (a message box by default).
    std::function<void(const QString&)> messageSink;

    void accept() override;

    /// Writes the confirmed pages into the shapes as one undo step; null when
    /// nothing changed.
    UndoStep* apply(LayoutDocument* doc) const;
    /// Writes the "Text" page into a text shape that is not in the history
    /// yet (the text tool's new shape).
    void writeText(TextShape& shape) const;

private:
    std::vector<LayoutShape*> mShapes;
    QTabWidget* mTabs = nullptr;
    LinePropertiesPage* mLinePage = nullptr;
    TextPropertiesPage* mTextPage = nullptr;
};
