#include "ui/flows/user_questions.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>

namespace kestrom::ui {

namespace {

// Qt's own dialog, so it behaves alike everywhere; the default suffix needs an instance.
QStringList askPaths(QWidget* parent, const QString& filter, const QString& folder,
                     QFileDialog::FileMode mode)
{
    QFileDialog dialog(parent, QString(), folder, filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(mode);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

} // namespace

QString DialogQuestions::askSavePath(const QString& filter, const QString& defaultSuffix,
                                     const QString& suggested)
{
    QFileDialog dialog(parent(), QString(), QString(), filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    if (!suggested.isEmpty()) {
        const QFileInfo info(suggested);
        dialog.setDirectory(info.absolutePath());
        if (!info.fileName().isEmpty())
            dialog.selectFile(info.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front();
}

QString DialogQuestions::askOpenPath(const QString& filter, const QString& folder)
{
    const QStringList paths = askPaths(parent(), filter, folder, QFileDialog::ExistingFile);
    return paths.isEmpty() ? QString() : paths.front();
}

QStringList DialogQuestions::askOpenPaths(const QString& filter, const QString& folder)
{
    return askPaths(parent(), filter, folder, QFileDialog::ExistingFiles);
}

void DialogQuestions::message(const QString& text, QMessageBox::Icon icon)
{
    QMessageBox box(icon, QCoreApplication::applicationName(), text, QMessageBox::Ok, parent());
    box.exec();
}

bool DialogQuestions::askYesNo(const QString& text)
{
    return QMessageBox::question(parent(), QCoreApplication::applicationName(), text,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

std::optional<ChipExportSettings> DialogQuestions::askChipExport(const ChipExportSettings& previous)
{
    ChipExportDialog dialog(previous, parent());
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.settings();
}

QWidget* DialogQuestions::setWindow(QWidget* window)
{
    QWidget* before = m_window;
    m_window = window;
    return before;
}

} // namespace kestrom::ui
