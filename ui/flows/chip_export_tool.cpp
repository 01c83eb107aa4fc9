#include "ui/flows/chip_export_tool.h"

#include "core/rom/session.h"
#include "core/rows/chip_export.h"
#include "ui/main/workbench.h"
#include "ui/widgets/ui_texts.h"

#include <QDir>
#include <QFileInfo>

namespace kestrom::ui {

namespace {

using Folder = WorkbenchSettings::Folder;

} // namespace

void ChipExportTool::exportChips()
{
    const auto settings = m_bench.questions().askChipExport(m_chipSettings);
    if (!settings)
        return;
    m_chipSettings = *settings;
    const QString name = m_bench.sourceName().isEmpty()
                             ? QStringLiteral("rom")
                             : QFileInfo(m_bench.sourceName()).completeBaseName();
    const auto confirm = [this](std::span<const std::filesystem::path> existing) {
        QString list;
        for (const auto& path : existing)
            list += QLatin1Char('\n') + QString::fromStdString(path.filename().string());
        return m_bench.askYesNo(text::OverwriteFiles.toString() + list);
    };
    // Output rows come from whichever open source they name; areas are the shown source's.
    const kestrom::ChipExportResult result = kestrom::exportChips(
        settings->source == kestrom::ChipSource::Rows ? m_bench.document().rowSources()
                                                      : RowSources(m_bench.session().image),
        settings->source, m_bench.document().rows(),
        {toFsPath(settings->folder), name.toStdString(), settings->chipKB, settings->fill},
        confirm);
    if (result.status == kestrom::ChipExportResult::Status::Failed) {
        m_bench.message(fromUtf8(result.message));
    } else if (result.status == kestrom::ChipExportResult::Status::Written) {
        if (!result.message.empty()) // written, but the folder could not be synced
            m_bench.message(fromUtf8(result.message));
        m_bench.message(
            text::ChipsWritten.toString()
                .arg(result.files.size())
                .arg(QDir::toNativeSeparators(QFileInfo(settings->folder).absoluteFilePath())),
            QMessageBox::Information);
    }
}

} // namespace kestrom::ui
