#include "ui/list_ctrl_prg_in.h"

#include "core/rom/block_catalog.h"
#include "ui/input_row_model.h"
#include "ui/ui_texts.h"

#include <QFileInfo>

CListCtrlPrgIn::CListCtrlPrgIn(kestrom::Session& session, QWidget* parent)
    : BlockListView(parent), m_session(session),
      m_model(new kestrom::ui::InputRowModel(session, this))
{
    setModel(m_model);
    setUpColumns();
    setAcceptsFiles(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    setEmptyHint(kestrom::ui::text::InputEmptyHint.toString());
    connect(this, &BlockListView::fileDropped, this,
            [this](const QString& path) { FillList(path, false); });
}

QString CListCtrlPrgIn::sourceName() const
{
    return m_sourcePath.isEmpty() ? QString() : QFileInfo(m_sourcePath).fileName();
}

void CListCtrlPrgIn::FillList(const QString& path, bool recompute)
{
    // A file that cannot be opened is told before anything goes, so the rows and data stay.
    if (!recompute) {
        const kestrom::FileError error = kestrom::RomFileOpenError(kestrom::ui::toFsPath(path));
        if (error) {
            emit loadFailed(path, kestrom::ui::fromUtf8(kestrom::LoadError{error, false}.message()));
            return;
        }
    }
    const std::uint32_t blockKB = m_nBlockKB != 0 ? m_nBlockKB : 1;
    m_model->beginFill();
    m_session.prgBlockKB = blockKB;
    m_session.chrBlockKB = blockKB;
    bool loaded = true;
    if (recompute) {
        kestrom::RecomputeBlocks(m_session);
    } else {
        loaded = kestrom::ComputeBlocks(m_session, kestrom::ui::toFsPath(path));
        m_sourcePath = loaded ? QFileInfo(path).absoluteFilePath() : QString();
    }
    // The size texts show the setting itself, as the rows of this fill were cut with it.
    m_model->endFill(m_nBlockKB);
    m_bLoaded = true;
    if (!loaded) // it went away between the two looks, or a read failed
        emit loadFailed(path, kestrom::ui::fromUtf8(m_session.image.loadError.message()));
    emit filled(recompute ? QString() : m_sourcePath);
}
