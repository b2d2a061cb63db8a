#pragma once

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>

class QAction;
class QComboBox;
class QFontComboBox;
class QMenu;
class QToolBar;
class QWidgetAction;
class ToolContext;

/// The widgets of the Format toolbar: the font name and size boxes, the
/// text, line and fill colour buttons with their colour grids, and the line
/// width, line style and arrow pickers, whose items carry their item ids.
/// Every choice applies to the whole selection as one undo step
/// (FormatCommands). A colour button applies its last colour when clicked
/// and drops its grid from the arrow beside it.
class FormatBar : public QObject {
    Q_OBJECT

public:
    explicit FormatBar(QObject* parent = nullptr);
    ~FormatBar() override;

    /// The font name (167) and font size (168) boxes as toolbar actions.
    QWidgetAction* fontNameAction() const { return mFontNameAction; }
    QWidgetAction* fontSizeAction() const { return mFontSizeAction; }
    QFontComboBox* fontNameBox() const { return mFontName; }
    QComboBox* fontSizeBox() const { return mFontSize; }

    /// Gives the colour buttons and pickers of the bar (the window's actions,
    /// by command id) their drop-downs, and makes everything act on the
    /// selection of tools.
    void attach(ToolContext* tools, const std::function<QAction*(int)>& action, QToolBar* bar);
    /// Enables the bar with a layout and shows in the boxes the font name and
    /// size the selected text shapes share (a box is blank when they differ).
    /// Once attached, the bar runs it on every change of the document's
    /// history (undo, redo, a font or property change).
    void updateCommands();

    /// A colour button's choice (31840 text, 31841 fill, 31842 line).
    bool chooseColor(int button, const QColor& color);
    /// A picker item (line width 31885.., line style 31900.., start arrow
    /// 31910.., end arrow 31920..).
    bool choosePickerItem(int itemId);
    /// The last colour chosen with a button (what a click applies).
    QColor buttonColor(int button) const { return mColors.value(button); }
    /// The drop-down of a picker button (31843 width, 31844 style, 31845
    /// start arrow, 32914 end arrow) and its items, whose actions carry the
    /// item ids.
    QMenu* pickerMenu(int picker) const { return mPickers.value(picker); }
    QList<QAction*> pickerItems(int picker) const { return mPickerItems.value(picker); }

signals:
    /// The shapes' look changed (the window re-enables Undo).
    void applied();

private:
    QMenu* colorMenu(int button);
    QMenu* makePicker(int picker, int firstId, const QList<QPair<QIcon, QString>>& items);
    QMenu* widthMenu();
    QMenu* styleMenu();
    QMenu* arrowMenu(bool start);
    void showColor(int button);
    void applyFontBoxes(bool name, bool size);

    ToolContext* mTools = nullptr;
    std::function<QAction*(int)> mAction;
    QFontComboBox* mFontName;
    QComboBox* mFontSize;
    QWidgetAction* mFontNameAction;
    QWidgetAction* mFontSizeAction;
    QHash<int, QColor> mColors;
    QHash<int, QMenu*> mPickers;
    QHash<int, QList<QAction*>> mPickerItems;
    QList<QMenu*> mMenus;
};
