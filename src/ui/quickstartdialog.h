#pragma once

#include <QDialog>

/// Help > Quick Start: the road from a map to a plug-in in a few steps,
/// beside a picture of the window after one round.
class QuickStartDialog : public QDialog {
    Q_OBJECT

public:
    explicit QuickStartDialog(QWidget* parent = nullptr);

    /// The steps as shown, one paragraph each.
    static QStringList steps();
};
