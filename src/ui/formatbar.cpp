/*
 * Runs the formatting controls of the window: a font name box and a size box, offered as widget
 * actions, and drop-down menus for the text, line and fill colour buttons and the line width, dash
 * style and arrow pickers. attach receives the tool context and a lookup from command id to the
 * window's QAction, then hangs the menus on those actions. Each menu choice ends in a
 * FormatCommands call on the tool context followed by the applied() signal. The last colour of
 * each colour button is remembered and painted into its icon. updateCommands enables the controls
 * by whether a document is open and sets the font boxes from the text shapes in the selection. The
 * menus have no parent and are kept in mMenus, which the destructor deletes.
 */
#include "ui/formatbar.h"

#include "layout/editing/formatcommands.h"
#include "layout/editing/shapeproperties.h"
#include "layout/editing/toolcontext.h"
#include "layout/model/layoutdocument.h"
#include "layout/model/textshape.h"
#include "layout/render/shapepainter.h"
#include "ui/colorpicker.h"
#include "ui/commandids.h"

#include <QAction>
#include <QColorDialog>
#include <QComboBox>
#include <QFontComboBox>
#include <QGridLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSignalBlocker>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

using FormatCommands::ColorButton;
using FormatCommands::Picker;

namespace {

constexpr int kGridColumns = 8;

// The window's actions of the colour buttons and pickers, and the icons the
// colour buttons draw their colour on.
struct ColorButtonAction {
    ColorButton button;
    int command;
    const char* icon;
};
constexpr ColorButtonAction kColorButtons[] = {
    {ColorButton::Text, cmd::TextColor, "textcolor"},
    {ColorButton::Line, cmd::LineColor, "linecolor"},
    {ColorButton::Fill, cmd::FillColor, "fillcolor"},
};

struct PickerAction {
    Picker picker;
    int command;
};
constexpr PickerAction kPickers[] = {
    {Picker::LineWidth, cmd::LineWidth},
    {Picker::LineStyle, cmd::LineStyle},
    {Picker::StartArrow, cmd::StartArrow},
    {Picker::EndArrow, cmd::EndArrow},
};

// An unknown button falls back to the first entry, the text colour.
const ColorButtonAction& actionOf(ColorButton button) {
    for (const ColorButtonAction& b : kColorButtons) {
        if (b.button == button)
            return b;
    }
    return kColorButtons[0];
}

size_t indexOf(ColorButton button) {
    return static_cast<size_t>(button);
}

size_t indexOf(Picker picker) {
    return static_cast<size_t>(picker);
}

// The dash names follow penStyleOf's indices 0 to 4, and the arrow names follow the picker's item
// indices.
const char* const kDashNames[] = {"Solid", "Dash", "Dot", "Dash Dot", "Dash Dot Dot"};
const char* const kArrowNames[] = {"None",          "Arrow",   "Open Arrow",
                                   "Notched Arrow", "Diamond", "Round"};

constexpr QSize kSample(48, 16);

QPixmap blankSample() {
    QPixmap pm(kSample);
    pm.fill(Qt::transparent);
    return pm;
}

QIcon lineSample(int width, Qt::PenStyle style) {
    QPixmap pm = blankSample();
    QPainter p(&pm);
    // Width 0 is drawn 1 pixel wide so the sample stays visible. The line runs across the 48 x 16
    // pixmap at y 8, 4 pixels in from each end.
    QPen pen(Qt::black, std::max(1, width), style, Qt::FlatCap);
    p.setPen(pen);
    p.drawLine(QPointF(4, 8), QPointF(kSample.width() - 4, 8));
    return QIcon(pm);
}

QIcon arrowSample(int capCode, bool start) {
    QPixmap pm = blankSample();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF left(6, 8), right(kSample.width() - 6, 8);
    // The start arrow points left from the left end, and the end arrow points right from the right
    // end. arrowHead reports through filled whether the head is solid, which picks the brush.
    const QPointF tip = start ? left : right;
    const QPointF direction = start ? QPointF(-1, 0) : QPointF(1, 0);
    bool filled = false;
    const QPainterPath head = ShapePainter::arrowHead(capCode, tip, direction, 8.0, &filled);
    p.setPen(QPen(Qt::black, 1.5));
    p.drawLine(left, right);
    p.setBrush(filled ? QBrush(Qt::black) : QBrush());
    p.drawPath(head);
    return QIcon(pm);
}

// Dash styles 1 to 4 map to Qt's dash patterns; 0 and any other value draw solid.
Qt::PenStyle penStyleOf(int dashStyle) {
    switch (dashStyle) {
    case 1:
        return Qt::DashLine;
    case 2:
        return Qt::DotLine;
    case 3:
        return Qt::DashDotLine;
    case 4:
        return Qt::DashDotDotLine;
    default:
        return Qt::SolidLine;
    }
}

uint32_t colorRefOf(const QColor& c) {
    // Red goes in the low byte, green in the next and blue in the third, and alpha is dropped. For
    // example, QColor(255, 128, 0) gives 0x0080FF.
    return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
}

} // namespace

FormatBar::FormatBar(QObject* parent) : QObject(parent) {
    mFontName = new QFontComboBox;
    mFontName->setObjectName(QStringLiteral("fontName"));
    mFontName->setCurrentFont(QFont(QStringLiteral("Arial")));
    mFontName->setMaximumWidth(160);
    mFontNameAction = new QWidgetAction(this);
    mFontNameAction->setDefaultWidget(mFontName);
    mFontNameAction->setData(cmd::FontName);

    mFontSize = new QComboBox;
    mFontSize->setObjectName(QStringLiteral("fontSize"));
    mFontSize->setEditable(true);
    mFontSize->setInsertPolicy(QComboBox::NoInsert);
    // The validator allows whole numbers from 1 to 255, the same range applyFontBoxes accepts.
    mFontSize->setValidator(new QIntValidator(1, 255, mFontSize));
    for (int size : {8, 9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 36, 48, 72})
        mFontSize->addItem(QString::number(size));
    mFontSize->setCurrentText(QStringLiteral("12"));
    mFontSize->setMinimumContentsLength(3);
    mFontSizeAction = new QWidgetAction(this);
    mFontSizeAction->setDefaultWidget(mFontSize);
    mFontSizeAction->setData(cmd::FontSize);

    // Each box applies only its own value, so picking a size leaves the selection's font names as
    // they are.
    connect(mFontName, &QComboBox::activated, this, [this] { applyFontBoxes(true, false); });
    connect(mFontSize, &QComboBox::activated, this, [this] { applyFontBoxes(false, true); });

    mColors[indexOf(ColorButton::Text)] = QColor(Qt::black);
    mColors[indexOf(ColorButton::Line)] = QColor(Qt::red);
    mColors[indexOf(ColorButton::Fill)] = QColor(Qt::yellow);
}

FormatBar::~FormatBar() {
    qDeleteAll(mMenus);
}

void FormatBar::attach(ToolContext* tools, const std::function<QAction*(int)>& action,
                       QToolBar* bar) {
    // mAction must be set before the colour menus are built, because colorMenu looks up each
    // button's action through it.
    mTools = tools;
    mAction = action;
    // A missing action leaves its menu unattached but still built. Colour buttons get a split
    // button, where the main part applies the last colour, while pickers open their menu on any
    // click.
    auto dropDown = [&](int id, QMenu* menu, QToolButton::ToolButtonPopupMode mode) {
        QAction* a = action(id);
        if (!a)
            return;
        a->setMenu(menu);
        if (auto* button = qobject_cast<QToolButton*>(bar ? bar->widgetForAction(a) : nullptr))
            button->setPopupMode(mode);
    };
    for (const ColorButtonAction& b : kColorButtons) {
        dropDown(b.command, colorMenu(b.button), QToolButton::MenuButtonPopup);
        showColor(b.button);
    }
    // These store their menus in mPickers, which the next loop reads through pickerMenu. Without
    // them pickerMenu would hand null menus to the actions.
    widthMenu();
    styleMenu();
    arrowMenu(true);
    arrowMenu(false);
    for (const PickerAction& p : kPickers)
        dropDown(p.command, pickerMenu(p.picker), QToolButton::InstantPopup);
}

QMenu* FormatBar::colorMenu(ColorButton button) {
    auto* menu = new QMenu;
    mMenus << menu;
    auto* grid = new QWidget;
    auto* layout = new QGridLayout(grid);
    layout->setSpacing(2);
    layout->setContentsMargins(4, 4, 4, 4);
    int i = 0;
    // The same colours as the property sheet's pickers.
    for (const QColor& color : ColorPicker::paletteColors()) {
        auto* swatch = new QToolButton;
        swatch->setAutoRaise(true);
        swatch->setFixedSize(18, 18);
        QPixmap pm(12, 12);
        pm.fill(color);
        swatch->setIcon(QIcon(pm));
        swatch->setToolTip(color.name());
        connect(swatch, &QToolButton::clicked, this, [this, menu, button, color] {
            menu->close();
            chooseColor(button, color);
        });
        // Swatches fill rows of kGridColumns. For example, the tenth colour, i = 9, sits in row 1,
        // column 1.
        layout->addWidget(swatch, i / kGridColumns, i % kGridColumns);
        ++i;
    }
    auto* gridAction = new QWidgetAction(menu);
    gridAction->setDefaultWidget(grid);
    menu->addAction(gridAction);
    menu->addSeparator();
    menu->addAction(tr("More Colors..."), this, [this, button] {
        const QColor c = QColorDialog::getColor(buttonColor(button), nullptr, tr("Colors"));
        if (c.isValid())
            chooseColor(button, c);
    });
    // A click on the button itself applies the last colour.
    if (QAction* a = mAction(actionOf(button).command))
        connect(a, &QAction::triggered, this, [this, button] {
            FormatCommands::applyColor(*mTools, button, colorRefOf(buttonColor(button)));
            emit applied();
        });
    return menu;
}

QMenu* FormatBar::makePicker(Picker picker, const QList<QPair<QIcon, QString>>& items) {
    // The samples are wider than a menu's icons, so the items are buttons
    // on a panel; each button's action carries its item index.
    auto* menu = new QMenu;
    mMenus << menu;
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);
    layout->setSpacing(0);
    layout->setContentsMargins(2, 2, 2, 2);
    QList<QAction*> actions;
    for (int i = 0; i < items.size(); ++i) {
        // The item index stored and passed on is the picker item index that applyPickerItem
        // receives. The actions are children of the menu and go with it.
        auto* item = new QAction(items[i].first, items[i].second, menu);
        item->setData(i);
        connect(item, &QAction::triggered, this, [this, menu, picker, i] {
            menu->close();
            choosePickerItem(picker, i);
        });
        auto* button = new QToolButton;
        button->setDefaultAction(item);
        button->setIconSize(kSample);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        layout->addWidget(button);
        actions << item;
    }
    auto* holder = new QWidgetAction(menu);
    holder->setDefaultWidget(panel);
    menu->addAction(holder);
    // The menu and its actions are stored by picker, for pickerMenu and pickerItems.
    mPickers[indexOf(picker)] = menu;
    mPickerItems[indexOf(picker)] = actions;
    return menu;
}

QMenu* FormatBar::widthMenu() {
    QList<QPair<QIcon, QString>> items;
    // Item i shows a line i pixels wide (at least 1) and is labelled with the number i.
    for (int i = 0; i < FormatCommands::kLineWidthItems; ++i)
        items.append({lineSample(i, Qt::SolidLine), QString::number(i)});
    return makePicker(Picker::LineWidth, items);
}

QMenu* FormatBar::styleMenu() {
    // The five dash styles the outline draws; the picker's other items are
    // accepted by the command but not offered.
    QList<QPair<QIcon, QString>> items;
    for (int i = 0; i < 5; ++i)
        items.append({lineSample(2, penStyleOf(i)), tr(kDashNames[i])});
    return makePicker(Picker::LineStyle, items);
}

QMenu* FormatBar::arrowMenu(bool start) {
    QList<QPair<QIcon, QString>> items;
    for (int i = 0; i < FormatCommands::kArrowItems; ++i)
        items.append({arrowSample(ShapeProperties::capCodeOfIndex(i), start), tr(kArrowNames[i])});
    return makePicker(start ? Picker::StartArrow : Picker::EndArrow, items);
}

void FormatBar::showColor(ColorButton button) {
    const ColorButtonAction& b = actionOf(button);
    // This does nothing until attach has supplied the action lookup, and nothing for a command the
    // window has no action for.
    QAction* a = mAction ? mAction(b.command) : nullptr;
    if (!a)
        return;
    QPixmap pm = QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(b.icon))).pixmap(16, 16);
    QPainter p(&pm);
    // Over the button's 16 x 16 icon, the bottom 4 pixel rows, y 12 to 15, are painted with the
    // remembered colour.
    p.fillRect(QRect(0, 12, 16, 4), buttonColor(button));
    p.end();
    a->setIcon(QIcon(pm));
}

QColor FormatBar::buttonColor(ColorButton button) const {
    return mColors[indexOf(button)];
}

QMenu* FormatBar::pickerMenu(Picker picker) const {
    return mPickers[indexOf(picker)];
}

QList<QAction*> FormatBar::pickerItems(Picker picker) const {
    return mPickerItems[indexOf(picker)];
}

bool FormatBar::chooseColor(ColorButton button, const QColor& color) {
    // An invalid colour changes nothing and returns false.
    if (!color.isValid())
        return false;
    // The colour is remembered and shown even when there is no tool context or the command fails.
    // applied() is emitted in every case, and the return value tells whether the command ran.
    mColors[indexOf(button)] = color;
    showColor(button);
    const bool done = mTools && FormatCommands::applyColor(*mTools, button, colorRefOf(color));
    emit applied();
    return done;
}

bool FormatBar::choosePickerItem(Picker picker, int index) {
    // This returns false without applying when attach has not run, but it still emits applied().
    const bool done = mTools && FormatCommands::applyPickerItem(*mTools, picker, index);
    emit applied();
    return done;
}

void FormatBar::applyFontBoxes(bool name, bool size) {
    if (!mTools)
        return;
    std::optional<std::string> fontName;
    std::optional<int> fontSize;
    if (name)
        fontName = mFontName->currentFont().family().toStdString();
    if (size) {
        bool ok = false;
        const int points = mFontSize->currentText().toInt(&ok);
        // Text that is not a number, or lies outside 1 to 255 (for example, empty, 0 or 300),
        // stops the call before anything is applied and before applied() is emitted.
        if (!ok || points < 1 || points > 255)
            return;
        fontSize = points;
    }
    FormatCommands::applyFont(*mTools, fontName, fontSize);
    emit applied();
}

void FormatBar::updateCommands() {
    const bool open = mTools && mTools->document();
    auto enable = [this, open](int command) {
        // Every colour and picker action is enabled only while a document is open, and its status
        // tip is cleared.
        if (QAction* a = mAction ? mAction(command) : nullptr) {
            a->setEnabled(open);
            a->setStatusTip(QString());
        }
    };
    for (const ColorButtonAction& b : kColorButtons)
        enable(b.command);
    for (const PickerAction& p : kPickers)
        enable(p.command);
    mFontName->setEnabled(open);
    mFontSize->setEnabled(open);
    // Without a document the font boxes are left disabled and keep their text.
    if (!open)
        return;
    // The boxes show the font the selected text shapes share; a box whose
    // value differs among them is left blank. Without a text shape in the
    // selection they keep what they showed.
    const TextShape* first = nullptr;
    bool mixedName = false;
    bool mixedSize = false;
    // Shapes other than text shapes are skipped. For example, text shapes in Arial 12, Arial 14
    // and Times 12 mark both the name and the size as mixed.
    for (LayoutShape* o : mTools->selection()) {
        const auto* text = dynamic_cast<const TextShape*>(o);
        if (!text)
            continue;
        if (!first) {
            first = text;
            continue;
        }
        mixedName = mixedName || text->fontName() != first->fontName();
        mixedSize = mixedSize || text->fontSize() != first->fontSize();
    }
    if (!first)
        return;
    // Both boxes' signals stay blocked until the function returns, so setting them here sends
    // nothing from either box.
    const QSignalBlocker blockName(mFontName);
    const QSignalBlocker blockSize(mFontSize);
    if (mixedName) {
        // Index -1 together with empty edit text leaves the box blank, showing that the shapes
        // differ.
        mFontName->setCurrentIndex(-1);
        mFontName->setEditText(QString());
    } else {
        mFontName->setCurrentFont(QFont(QString::fromStdString(first->fontName())));
    }
    if (mixedSize) {
        mFontSize->setCurrentIndex(-1);
        mFontSize->setEditText(QString());
    } else {
        mFontSize->setCurrentText(QString::number(first->fontSize()));
    }
}
