#include "ui/colorpicker.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QMenu>
#include <QPainter>
#include <QWidgetAction>

namespace {

QIcon swatch(const QColor& color, QSize size) {
    QPixmap pix(size);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    const QRect r(0, 0, size.width() - 1, size.height() - 1);
    if (color.isValid()) {
        p.fillRect(r, color);
        p.setPen(Qt::darkGray);
        p.drawRect(r);
    } else {
        p.fillRect(r, Qt::white);
        p.setPen(Qt::darkGray);
        p.drawRect(r);
        p.setPen(QPen(Qt::red, 1.5));
        p.setRenderHint(QPainter::Antialiasing);
        p.drawLine(r.bottomLeft(), r.topRight());
    }
    return QIcon(pix);
}

} // namespace

ColorPicker::ColorPicker(int options, QWidget* parent) : QToolButton(parent) {
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIconSize(QSize(36, 14));
    mMenu = new QMenu(this);

    if (options & AllowNone) {
        QAction* none = mMenu->addAction(swatch(QColor(), QSize(16, 16)), tr("No Color"));
        none->setObjectName(QStringLiteral("noColor"));
        connect(none, &QAction::triggered, this, [this] { choose(QColor()); });
        mMenu->addSeparator();
    }

    auto* grid = new QWidget(mMenu);
    auto* layout = new QGridLayout(grid);
    layout->setSpacing(2);
    layout->setContentsMargins(4, 4, 4, 4);
    const QList<QColor>& colors = paletteColors();
    for (int i = 0; i < colors.size(); ++i) {
        auto* b = new QToolButton(grid);
        b->setAutoRaise(true);
        b->setIcon(swatch(colors[i], QSize(14, 14)));
        b->setToolTip(colors[i].name().toUpper());
        const QColor c = colors[i];
        connect(b, &QToolButton::clicked, this, [this, c] {
            mMenu->close();
            choose(c);
        });
        layout->addWidget(b, i / 8, i % 8);
    }
    auto* gridAction = new QWidgetAction(mMenu);
    gridAction->setDefaultWidget(grid);
    mMenu->addAction(gridAction);
    mMenu->addSeparator();

    QAction* more = mMenu->addAction(tr("More Colors..."));
    connect(more, &QAction::triggered, this, [this] {
        const QColor c = QColorDialog::getColor(mColor.isValid() ? mColor : Qt::white, this);
        if (c.isValid())
            choose(c);
    });
    if (options & WithEffects) {
        QAction* effects = mMenu->addAction(tr("Fill Effects..."));
        connect(effects, &QAction::triggered, this, &ColorPicker::effectsRequested);
    }
    setMenu(mMenu);
    updateIcon();
}

const QList<QColor>& ColorPicker::paletteColors() {
    static const QList<QColor> colors = [] {
        QList<QColor> c;
        for (const char* name :
             {"#000000", "#993300", "#333300", "#003300", "#003366", "#000080", "#333399",
              "#333333", "#800000", "#FF6600", "#808000", "#008000", "#008080", "#0000FF",
              "#666699", "#808080", "#FF0000", "#FF9900", "#99CC00", "#339966", "#33CCCC",
              "#3366FF", "#800080", "#999999", "#FF00FF", "#FFCC00", "#FFFF00", "#00FF00",
              "#00FFFF", "#00CCFF", "#993366", "#C0C0C0", "#FF99CC", "#FFCC99", "#FFFF99",
              "#CCFFCC", "#CCFFFF", "#99CCFF", "#CC99FF", "#FFFFFF"})
            c << QColor(QString::fromLatin1(name));
        return c;
    }();
    return colors;
}

void ColorPicker::setColor(const QColor& color) {
    mColor = color;
    updateIcon();
}

void ColorPicker::choose(const QColor& color) {
    setColor(color);
    emit colorChosen(color);
}

void ColorPicker::updateIcon() {
    setIcon(swatch(mColor, iconSize()));
    setText(mColor.isValid() ? QString() : tr("No Color"));
    setToolTip(mColor.isValid() ? mColor.name().toUpper() : tr("No Color"));
}
