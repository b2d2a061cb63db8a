#pragma once

#include "layout/model/drawstyle.h"

#include <QDialog>
#include <QWidget>

class ColorPicker;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QTabWidget;

/// A rectangle drawn with a style by the layout's shape painter: the live
/// sample of the Effect dialog.
class StyleSample : public QWidget {
public:
    explicit StyleSample(QWidget* parent = nullptr);
    void setStyle(const DrawStyle& style);
    const DrawStyle& drawStyle() const { return mStyle; }
    QSize sizeHint() const override { return {220, 110}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    DrawStyle mStyle;
};

/// The "Effect" dialog of the fill colour picker: a gradient ("Gradient"
/// tab: two colours, linear by direction or radial), a hatch ("Pattern":
/// hatch style and its two colours) or a picture ("Picture": file,
/// placement, stretch), with a sample of the fill. The tab shown on OK
/// decides the fill kind.
class FillEffectsDialog : public QDialog {
    Q_OBJECT

public:
    enum Tab { GradientTab = 0, PatternTab = 1, PictureTab = 2 };

    explicit FillEffectsDialog(const DrawStyle& style, QWidget* parent = nullptr);

    /// The style with the chosen fill kind and its fields; everything else
    /// as given.
    DrawStyle effect() const;

    QTabWidget* tabs() const { return mTabs; }
    StyleSample* sample() const { return mSample; }

private:
    QWidget* makeGradientTab();
    QWidget* makePatternTab();
    QWidget* makePictureTab();
    void updateSample();

    DrawStyle mStyle;
    QTabWidget* mTabs = nullptr;
    ColorPicker* mColor1 = nullptr;
    ColorPicker* mColor2 = nullptr;
    QRadioButton* mLinear = nullptr;
    QRadioButton* mRadial = nullptr;
    QComboBox* mDirection = nullptr;
    QCheckBox* mFromCenter = nullptr;
    QListWidget* mHatches = nullptr;
    ColorPicker* mForeground = nullptr;
    ColorPicker* mBackground = nullptr;
    QLineEdit* mPictureFile = nullptr;
    QComboBox* mPictureMode = nullptr;
    QCheckBox* mStretch = nullptr;
    StyleSample* mSample = nullptr;
};
