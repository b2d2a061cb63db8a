#pragma once

#include "layout/editing/formatcommands.h"

#include <QColor>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <array>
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
/// width, line style and arrow pickers, whose items carry their index.
/// Every choice applies to the whole selection as one undo step
/// (FormatCommands). A colour button applies its last colour when clicked
/// and drops its grid from the arrow beside it.
class FormatBar : public QObject {
    Q_OBJECT

public:
    explicit FormatBar(QObject* parent = nullptr);
    ~FormatBar() override;

    /// The font name and font size boxes as toolbar actions.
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
    /// The window runs it on every change of the document's history too
    /// (undo, redo, a font or property change): those change the selected
    /// texts' font without touching the selection. The boxes are set with
    /// their signals blocked and apply only on activation, so this cannot
    /// loop.
    void updateCommands();

    /// A colour button's choice.
    bool chooseColor(FormatCommands::ColorButton button, const QColor& color);
    /// Item index of a picker.
    bool choosePickerItem(FormatCommands::Picker picker, int index);
    /// The last colour chosen with a button (what a click applies).
    QColor buttonColor(FormatCommands::ColorButton button) const;
    /// The drop-down of a picker button and its items, whose actions carry
    /// their index.
    QMenu* pickerMenu(FormatCommands::Picker picker) const;
    QList<QAction*> pickerItems(FormatCommands::Picker picker) const;

signals:
    /// The shapes' look changed (the window re-enables Undo).
    void applied();

private:
    QMenu* colorMenu(FormatCommands::ColorButton button);
    QMenu* makePicker(FormatCommands::Picker picker, const QList<QPair<QIcon, QString>>& items);
    QMenu* widthMenu();
    QMenu* styleMenu();
    QMenu* arrowMenu(bool start);
    void showColor(FormatCommands::ColorButton button);
    void applyFontBoxes(bool name, bool size);

    ToolContext* mTools = nullptr;
    std::function<QAction*(int)> mAction;
    QFontComboBox* mFontName;
    QComboBox* mFontSize;
    QWidgetAction* mFontNameAction;
    QWidgetAction* mFontSizeAction;
    std::array<QColor, 3> mColors;    ///< by colour button
    std::array<QMenu*, 4> mPickers{}; ///< by picker
    std::array<QList<QAction*>, 4> mPickerItems;
    QList<QMenu*> mMenus;
};
