#include "ui/list_ctrl_prg_in.h"

#include "core/block_catalog.h"
#include "ui/row_models.h"
#include "ui/ui_texts.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace {

// The first dropped URL when it names a local file; only that file is loaded.
QString firstDroppedFile(const QMimeData* mime)
{
    if (mime == nullptr || !mime->hasUrls())
        return {};
    const QList<QUrl> urls = mime->urls();
    if (urls.isEmpty() || !urls.front().isLocalFile())
        return {};
    return urls.front().toLocalFile();
}

} // namespace

CListCtrlPrgIn::CListCtrlPrgIn(kestrom::Session& session, QWidget* parent)
    : BlockListView(parent), m_session(session),
      m_model(new kestrom::ui::InputRowModel(session, this))
{
    setModel(m_model);
    setUpColumns();
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setDropIndicatorShown(false);
}

void CListCtrlPrgIn::FillList(const QString& path, bool recompute)
{
    const std::uint32_t blockKB = m_nBlockKB != 0 ? m_nBlockKB : 1;
    m_model->beginFill();
    m_session.prgBlockKB = blockKB;
    m_session.chrBlockKB = blockKB;
    if (recompute) {
        kestrom::RecomputeBlocks(m_session);
    } else {
        const bool loaded = kestrom::ComputeBlocks(m_session, kestrom::ui::toFsPath(path));
        m_sourceName = loaded ? QFileInfo(path).fileName() : QString();
        m_sourcePath = loaded ? QFileInfo(path).absoluteFilePath() : QString();
    }
    // The size texts show the setting itself, as the rows of this fill were cut with it.
    m_model->endFill(m_nBlockKB);
    m_bLoaded = true;
    emit filled(recompute ? QString() : m_sourcePath);
}

void CListCtrlPrgIn::dragEnterEvent(QDragEnterEvent* event)
{
    dragMoveEvent(event);
}

void CListCtrlPrgIn::dragMoveEvent(QDragMoveEvent* event)
{
    if (firstDroppedFile(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void CListCtrlPrgIn::dropEvent(QDropEvent* event)
{
    const QString path = firstDroppedFile(event->mimeData());
    if (path.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    FillList(path, false);
}
