#include "ui/patch_tool.h"

#include "core/hash/crc32.h"
#include "core/hash/digests.h"
#include "core/patch/rom_patch.h"
#include "core/text/messages.h"
#include "ui/ui_texts.h"
#include "ui/workbench.h"

#include <QDir>
#include <QFileInfo>

namespace kestrom::ui {

namespace {

using Folder = WorkbenchSettings::Folder;

} // namespace

void PatchTool::apply()
{
    const int shown = m_bench.sources().shown();
    if (shown < 0) {
        m_bench.message(text::PatchNeedsRom.toString());
        return;
    }
    const QStringList patches = m_bench.questions().askOpenPaths(
        text::PatchFilter.toString(), m_bench.settings().startFolder({Folder::Patch, Folder::Rom}));
    if (patches.isEmpty())
        return;
    m_bench.settings().setFolder(Folder::Patch, QFileInfo(patches.front()).absolutePath());
    // The source the patches apply to, even if another is shown before they are saved.
    const std::string id = m_bench.sourceIdAt(shown);
    const QString romPath = m_bench.sourcePath();

    // The ROM file as it is on disk, patched in memory; nothing is written until every patch
    // applied.
    kestrom::ByteVector rom;
    if (const kestrom::FileError error = kestrom::readWholeFile(toFsPath(romPath), rom)) {
        m_bench.message(fromUtf8(error.message(kestrom::msg::ReadRomFailed)));
        return;
    }
    QStringList notes;
    kestrom::ByteVector patch;
    for (const QString& path : patches) {
        const std::string name = QFileInfo(path).fileName().toStdString();
        if (const kestrom::FileError error = kestrom::readWholeFile(toFsPath(path), patch)) {
            m_bench.message(fromUtf8(error.message(kestrom::msg::ReadPatchFailed)));
            return;
        }
        kestrom::RomPatchResult result = kestrom::applyPatchToRom(rom, patch);
        if (result.error) {
            m_bench.message(fromUtf8(name + ": " + result.error.message()));
            return;
        }
        for (const std::string& note : kestrom::msg::patchApplyNotes(result, name, {}))
            notes << fromUtf8(note);
        rom = std::move(result.bytes);
    }

    QString folder = m_bench.settings().folder(Folder::Output);
    if (folder.isEmpty())
        folder = QFileInfo(romPath).absolutePath();
    const QString out = m_bench.questions().askSavePath(
        text::RomFilter.toString(), text::RomSuffix.toString(),
        folder + u'/' + QFileInfo(romPath).completeBaseName() + text::PatchedSuffixName.toString() +
            QStringLiteral(".nes"));
    if (out.isEmpty())
        return;
    WorkbenchMessageSink sink(m_bench);
    if (!kestrom::writeWholeFile(toFsPath(out), rom, sink))
        return;
    m_bench.settings().setFolder(Folder::Output, QFileInfo(out).absolutePath());
    notes << text::PatchedRomWritten.toString()
                 .arg(QDir::toNativeSeparators(out))
                 .arg(rom.size())
                 .arg(fromUtf8(kestrom::crc32Hex(kestrom::Crc32(rom.data(), rom.size()))));
    m_bench.message(notes.join(u'\n'), QMessageBox::Information);
    // The patched ROM is a new version of its source: rows of unchanged blocks stay valid.
    m_bench.openNewVersion(id, out);
}

void PatchTool::create()
{
    if (m_bench.sourcePath().isEmpty()) {
        m_bench.message(text::PatchNeedsRom.toString());
        return;
    }
    if (m_bench.document().rows().empty()) {
        m_bench.message(fromUtf8(kestrom::msg::ListEmpty));
        return;
    }
    if (!m_bench.confirmRowsBeforeWrite())
        return;
    // The target is what 保存文件 would write, rendered in memory: its refusals and size messages
    // are the writer's own.
    kestrom::ByteVector target;
    WorkbenchMessageSink sink(m_bench);
    if (!m_bench.document().render(target, sink))
        return;
    kestrom::ByteVector source;
    if (const kestrom::FileError error =
            kestrom::readWholeFile(toFsPath(m_bench.sourcePath()), source)) {
        m_bench.message(fromUtf8(error.message(kestrom::msg::ReadRomFailed)));
        return;
    }

    QString folder = m_bench.settings().folder(Folder::Patch);
    if (folder.isEmpty())
        folder = QFileInfo(m_bench.sourcePath()).absolutePath();
    const QString path = m_bench.questions().askSavePath(
        text::PatchSaveFilter.toString(), text::PatchSuffix.toString(),
        folder + u'/' + m_bench.romStem() + u'.' + text::PatchSuffix.toString());
    if (path.isEmpty())
        return;
    m_bench.settings().setFolder(Folder::Patch, QFileInfo(path).absolutePath());
    const kestrom::PatchFormat format = kestrom::patchFormatForPath(toFsPath(path));
    if (source == target)
        m_bench.message(fromUtf8(kestrom::msg::patchInputsEqual(false)), QMessageBox::Information);
    const kestrom::PatchMade made = kestrom::createPatch(format, source, target);
    if (made.error) {
        m_bench.message(fromUtf8(made.error.message()));
        return;
    }
    if (!kestrom::writeWholeFile(toFsPath(path), made.bytes, sink))
        return;
    m_bench.message(text::PatchWritten.toString()
                        .arg(QDir::toNativeSeparators(path))
                        .arg(fromUtf8(kestrom::patchFormatKey(format)).toUpper())
                        .arg(made.bytes.size()),
                    QMessageBox::Information);
}

} // namespace kestrom::ui
