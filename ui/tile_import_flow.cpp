#include "ui/tile_import_flow.h"

#include "core/rom/tile_copy.h"
#include "core/text/messages.h"
#include "ui/program_settings.h"
#include "ui/ui_texts.h"
#include "ui/workbench.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>

namespace kestrom::ui {

namespace {

const QString ImageFolderKey = QStringLiteral("folders/tileImage");

} // namespace

TileImportFlow::TileImportFlow(Workbench& bench, QObject* parent)
    : QObject(parent), m_bench(bench),
      m_imageFolder(programSettings().value(ImageFolderKey).toString())
{
    // A new load or a recalculation changes the bytes the preview was made from.
    connect(&bench, &Workbench::filled, this, &TileImportFlow::discard);
}

QString TileImportFlow::askImagePath() const
{
    QString folder = m_imageFolder;
    if (folder.isEmpty() && !m_bench.sourcePath().isEmpty())
        folder = QFileInfo(m_bench.sourcePath()).absolutePath();
    return m_bench.askOpenPath(text::PngFilter.toString(),
                               folder.isEmpty() ? QDir::homePath() : folder);
}

bool TileImportFlow::importFile(const QString& path, const TileImportTarget& target)
{
    m_imageFolder = QFileInfo(path).absolutePath();
    programSettings().setValue(ImageFolderKey, m_imageFolder);
    return finish(kestrom::importTileImageFile(toFsPath(path), target.source.bytes, target.tall,
                                               target.palette),
                  target, path);
}

bool TileImportFlow::importImage(const QImage& image, const TileImportTarget& target)
{
    // The picture goes through the same PNG reader as a file, so a pasted picture and the same
    // picture saved and imported give the same tiles.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !QImageWriter(&buffer, "png").write(image)) {
        m_refusedTile.reset();
        m_bench.message(fromUtf8(kestrom::msg::ReadImageFailed));
        return false;
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(png.constData());
    return finish(kestrom::importTileImage({data, std::size_t(png.size())}, target.source.bytes,
                                           target.tall, target.palette),
                  target, QString());
}

bool TileImportFlow::finish(const kestrom::TileImageRead& read, const TileImportTarget& target,
                            const QString& imagePath)
{
    m_refusedTile.reset();
    if (!read.ok()) {
        if (read.import.problem == kestrom::TileImportProblem::ForeignColour ||
            read.import.problem == kestrom::TileImportProblem::ShortTileOverflow)
            m_refusedTile = read.import.tile;
        QString text = fromUtf8(read.message);
        if (!imagePath.isEmpty() && !read.namesFile)
            text += QStringLiteral(": ") + imagePath;
        m_bench.message(text);
        return false;
    }
    m_import = read.import;
    m_previewBytes = kestrom::importedTiles(target.source.bytes, m_import);
    m_target = target.source;
    m_targetBytes = target.source.bytes.size();
    m_hasPreview = true;
    emit previewChanged();
    return true;
}

kestrom::TileSource TileImportFlow::previewSource() const
{
    kestrom::TileSource source = m_target;
    source.bytes = m_previewBytes;
    return source;
}

QString TileImportFlow::summary() const
{
    if (!m_hasPreview)
        return {};
    QString text = fromUtf8(kestrom::describeTileChanges(m_import, m_target.fileOffset));
    if (m_import.tiles < m_import.targetTiles)
        text += u'\n' + fromUtf8(kestrom::msg::tilesFewer(m_import.tiles, m_import.targetTiles));
    return text;
}

bool TileImportFlow::matches(const TileImportTarget& target) const
{
    return m_hasPreview && target.source.kind == m_target.kind &&
           target.source.regionOffset == m_target.regionOffset &&
           target.source.fileOffset == m_target.fileOffset &&
           target.source.bytes.size() == m_targetBytes;
}

QString TileImportFlow::suggestedRomPath() const
{
    const QFileInfo rom(m_bench.sourcePath());
    QString stem = rom.completeBaseName();
    // A ROM saved here before already carries the ending.
    if (!stem.endsWith(text::TileImportSuffixName))
        stem += text::TileImportSuffixName;
    return rom.dir().filePath(stem + u'.' + text::RomSuffix.toString());
}

bool TileImportFlow::saveAs()
{
    if (!m_hasPreview || m_bench.sourcePath().isEmpty())
        return false;
    const QString path = m_bench.askSavePath(text::RomFilter.toString(), text::RomSuffix.toString(),
                                             suggestedRomPath());
    if (path.isEmpty())
        return false;
    const kestrom::TileCopyResult written = kestrom::writeTilesIntoCopy(
        toFsPath(m_bench.sourcePath()), toFsPath(path), m_target.fileOffset, m_import);
    if (!written) {
        m_bench.message(fromUtf8(written.message()));
        return false;
    }
    if (written.warning)
        m_bench.message(fromUtf8(written.warning.message(kestrom::msg::FolderNotSynced)));
    // The preview's tiles are the new ROM's own once it is loaded.
    discard();
    m_bench.fillList(path, false);
    return true;
}

void TileImportFlow::discard()
{
    const bool had = m_hasPreview;
    m_hasPreview = false;
    m_previewBytes.clear();
    m_target = {};
    m_import = {};
    if (had)
        emit previewChanged();
}

} // namespace kestrom::ui
