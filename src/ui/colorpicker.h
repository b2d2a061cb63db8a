#pragma once

#include <QColor>
#include <QToolButton>

class QMenu;

/// A button that drops a colour picker: a grid of colours, "More Colors..."
/// for any colour, and optionally "No Color" and "Fill Effects...". The
/// button shows the chosen colour (crossed out for no colour).
class ColorPicker : public QToolButton {
    Q_OBJECT

public:
    enum Option { Plain = 0, AllowNone = 1, WithEffects = 2 };

    explicit ColorPicker(int options, QWidget* parent = nullptr);

    /// The colour shown; invalid for no colour.
    QColor color() const { return mColor; }
    /// Shows a colour without announcing it (invalid: no colour).
    void setColor(const QColor& color);
    /// What the user does: shows the colour and announces it.
    void choose(const QColor& color);

    /// The colours of the grid, row by row.
    static const QList<QColor>& paletteColors();

signals:
    /// A colour was chosen; invalid for no colour.
    void colorChosen(const QColor& color);
    /// "Fill Effects..." was chosen.
    void effectsRequested();

private:
    void updateIcon();

    QColor mColor;
    QMenu* mMenu;
};
