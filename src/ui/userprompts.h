#pragma once

#include "app/editor/importsettings.h"

#include <QMessageBox>
#include <QString>

class QWidget;

/// Everything the main window asks the user: file names, the settings
/// dialogs, the save prompt and messages. The window holds one; tests put in
/// one that answers without showing anything.
class UserPrompts {
public:
    enum class Answer { Yes, No, Cancel };

    virtual ~UserPrompts() = default;

    /// An existing file to open; empty when the user cancels.
    virtual QString openFileName(QWidget* parent, const QString& caption, const QString& filter);
    /// A file to write, with the default suffix added and an overwrite
    /// prompt; empty when the user cancels.
    virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& filter,
                                 const QString& proposed, const QString& suffix);
    /// Runs "Import Settings" over values for the elevation file mapPath (the
    /// dialog tells about it); false when cancelled.
    virtual bool importSettings(QWidget* parent, const QString& mapPath, ImportSettings& values);
    /// Runs "Export Map" over values; false when cancelled.
    virtual bool exportSettings(QWidget* parent, ExportSettings& values);
    /// "Save changes to NAME?"
    virtual Answer askSave(QWidget* parent, const QString& name);
    virtual void message(QWidget* parent, QMessageBox::Icon icon, const QString& text);
    /// The end of an export: what it wrote, with OK and "Open Folder"; true
    /// when the user asks for the folder.
    virtual bool exportDone(QWidget* parent, const QString& text);
};
