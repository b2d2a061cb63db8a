/*
 * Default answers for the window's questions, each shown as a modal Qt dialog that blocks until
 * closed. A cancel shows up as an empty string, false, or Answer::Cancel, so callers test for it
 * the same way every time.
 */
#include "ui/userprompts.h"

#include "ui/dialogs.h"

#include <QFileDialog>
#include <QPushButton>

QString UserPrompts::openFileName(QWidget* parent, const QString& caption, const QString& filter) {
    // The ReadOnly option keeps the dialog from letting the user rename or delete files.
    return QFileDialog::getOpenFileName(parent, caption, QString(), filter, nullptr,
                                        QFileDialog::ReadOnly);
}

QString UserPrompts::saveFileName(QWidget* parent, const QString& caption, const QString& filter,
                                  const QString& proposed, const QString& suffix) {
    QFileDialog dialog(parent, caption, proposed, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(suffix);
    dialog.setFileMode(QFileDialog::AnyFile);
    // A cancel, or an accept with no file selected, gives an empty string.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

bool UserPrompts::importSettings(QWidget* parent, const QString& mapPath, ImportSettings& values) {
    // The dialog starts from the caller's values, which change only when the user accepts.
    ImportDialog dialog(values, mapPath, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    values = dialog.values();
    return true;
}

bool UserPrompts::exportSettings(QWidget* parent, ExportSettings& values) {
    ExportDialog dialog(values, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    values = dialog.values();
    return true;
}

UserPrompts::Answer UserPrompts::askSave(QWidget* parent, const QString& name) {
    const auto button = QMessageBox::question(
        parent, QStringLiteral("Vekr"), QObject::tr("Save changes to %1?").arg(name),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    // Any button other than Yes or No, such as closing the box with Escape, counts as Cancel.
    return button == QMessageBox::Yes  ? Answer::Yes
           : button == QMessageBox::No ? Answer::No
                                       : Answer::Cancel;
}

void UserPrompts::message(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, QStringLiteral("Vekr"), text, QMessageBox::Ok, parent);
    box.exec();
}

bool UserPrompts::exportDone(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Information, QObject::tr("Export Map"), text, QMessageBox::Ok,
                    parent);
    QPushButton* folder = box.addButton(QObject::tr("Open Folder"), QMessageBox::ActionRole);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    // True only when "Open Folder" was clicked; OK or closing the box gives false.
    return box.clickedButton() == folder;
}
