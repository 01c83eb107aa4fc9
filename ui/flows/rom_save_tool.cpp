#include "ui/flows/rom_save_tool.h"

#include "core/text/messages.h"
#include "ui/main/workbench.h"
#include "ui/widgets/ui_texts.h"

#include <QFileInfo>

namespace kestrom::ui {

namespace {

using Folder = WorkbenchSettings::Folder;

} // namespace

void RomSaveTool::save()
{
    if (m_bench.document().rows().empty()) {
        m_bench.message(fromUtf8(kestrom::msg::ListEmpty));
        return;
    }
    if (!m_bench.confirmRowsBeforeWrite())
        return;
    const QString stem = m_bench.romStem();
    // Saved ROMs go where the last one went, which is seldom the folder the ROMs come from.
    const QString folder = m_bench.settings().startFolder({Folder::Output, Folder::Rom});
    const QString path = m_bench.askOutputPath(
        text::RomFilter, text::RomSuffix,
        stem.isEmpty()
            ? folder + u'/'
            : folder + u'/' + stem + text::SaveFileSuffixName.toString() + QStringLiteral(".nes"));
    if (path.isEmpty())
        return;
    WorkbenchMessageSink sink(m_bench);
    if (m_bench.document().write(path, sink)) {
        m_bench.settings().setFolder(Folder::Output, QFileInfo(path).absolutePath());
        m_bench.document().markSaved();
        m_bench.message(fromUtf8(kestrom::msg::SaveFileOk), QMessageBox::Information);
    } else {
        m_bench.message(fromUtf8(kestrom::msg::SaveFileFailed));
    }
}

} // namespace kestrom::ui
