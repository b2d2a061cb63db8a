#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

/// What the window shows while no layout is open: the first steps (import
/// a map, open a layout, open the sample layout), the recent layouts and a
/// word on dropping a file. Every entry is a button, reachable with Tab and
/// pressed with Space or Enter.
class StartPage : public QWidget {
    Q_OBJECT

public:
    explicit StartPage(QWidget* parent = nullptr);

    /// The recent layouts listed, newest first.
    void setRecentFiles(const QStringList& files);
    /// Whether a sample layout is there to open.
    void setSampleAvailable(bool available);
    /// The first button: where the keyboard starts.
    QPushButton* importButton() const { return mImport; }
    QPushButton* openButton() const { return mOpen; }
    QPushButton* sampleButton() const { return mSample; }
    /// The buttons of the recent layouts, in the list's order.
    QList<QPushButton*> recentButtons() const { return mRecentButtons; }

signals:
    void importRequested();
    void openRequested();
    void sampleRequested();
    void recentRequested(const QString& path);

private:
    QPushButton* mImport = nullptr;
    QPushButton* mOpen = nullptr;
    QPushButton* mSample = nullptr;
    QLabel* mRecentTitle = nullptr;
    QVBoxLayout* mRecentList = nullptr;
    QList<QPushButton*> mRecentButtons;
};
