#pragma once

#include <QColor>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class LayoutView;
class LogSink;
class QAction;
class QPrinter;
class QWidget;

/// The commands about the page and its output: "Paper Color...", the next
/// and previous page (a beep at either end), Print, Print Preview, Print
/// Setup and "Export Picture...". Printing puts the current page's shapes
/// over the paper colour, one hundred layout units to the printed inch;
/// an exported picture is the view as the user sees it (map, caption, grid,
/// shapes and whatever the view draws over them) at a chosen scale, painted
/// by the view itself.
class PageCommands : public QObject {
    Q_OBJECT

public:
    PageCommands(LayoutView* view, QWidget* window);
    ~PageCommands() override;

    /// Where the print log line goes (none until set).
    void setLogSink(LogSink* log) { mLog = log; }

    /// Runs one of the commands above; false for any other id.
    bool runCommand(int id);
    /// Enables the commands: the page and output commands with a layout,
    /// Print Setup always, the page steps while there is a page to go to.
    void updateCommands(const std::function<QAction*(int)>& action);

    /// One page on or back; at either end a beep instead and false.
    bool nextPage();
    bool previousPage();
    /// The colour of the map area behind the preview; repaints the view and
    /// marks the layout modified.
    bool setPaperColor(const QColor& color);
    /// Prints the layout's current page on printer; false without a layout
    /// or when the printer cannot be painted on. previewing leaves out the
    /// print log line.
    bool print(QPrinter& printer, bool previewing = false);
    /// Writes the view as a picture to path, a PDF document when the name
    /// ends in ".pdf" and a PNG picture otherwise, at scale pixels per layout
    /// unit. The file is written under a temporary name and renamed into
    /// place. False with error set when there is no map, the scale is out of
    /// range, outputClash names a clash or the file cannot be written.
    bool exportPicture(const QString& path, double scale, QString* error);

    /// The window's printer, as Print Setup leaves it.
    QPrinter& printer() { return *mPrinter; }

    // What the commands ask the user. Dialogs by default; tests answer
    // without a window.
    /// The colour chooser; nullopt when cancelled.
    std::function<std::optional<QColor>(const QColor& current)> askColor;
    /// The print dialog; false when cancelled.
    std::function<bool(QPrinter&)> askPrinter;
    /// The print preview window over the printer.
    std::function<void(QPrinter&)> showPreview;
    /// The page setup dialog; false when cancelled.
    std::function<bool(QPrinter&)> askPageSetup;
    /// The picture's file and scale; false when cancelled.
    std::function<bool(QString& path, double& scale)> askPicture;
    /// The warning beep at the ends of the page range.
    std::function<void()> beep;
    /// Messages for the user.
    std::function<void(const QString&)> messageSink;
    /// Why a picture written to path would overwrite a file the layout is
    /// made from; empty when it would not. exportPicture refuses such a path
    /// with this text. No check until set.
    std::function<QString(const QString& path)> outputClash;

private:
    bool choosePicture(QString& path, double& scale);

    LayoutView* mView;
    QWidget* mWindow;
    LogSink* mLog = nullptr;
    std::unique_ptr<QPrinter> mPrinter;
    double mPictureScale = 1.0;
};
