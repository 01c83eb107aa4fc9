#pragma once

// The main dialog's widgets and actions, found by object name as a user's tools would see them.
#include "ui/main/kestrom_dlg.h"
#include "ui/main/list_ctrl_prg_in.h"
#include "ui/main/status_line.h"
#include "ui/main/workbench.h"
#include "ui/widgets/block_list_view.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QtGlobal>

template <class T> T* dialogPart(const CKestromDlg& dialog, const char* name)
{
    T* part = dialog.findChild<T*>(QLatin1StringView(name));
    if (part == nullptr)
        qFatal("the main dialog has no %s", name);
    return part;
}

inline CListCtrlPrgIn* listIn(const CKestromDlg& dialog)
{
    return dialogPart<CListCtrlPrgIn>(dialog, "IDC_LIST_IN");
}
inline kestrom::ui::BlockListView* listOut(const CKestromDlg& dialog)
{
    return dialogPart<kestrom::ui::BlockListView>(dialog, "IDC_LIST_OUT");
}
inline QLineEdit* editBlock(const CKestromDlg& dialog)
{
    return dialogPart<QLineEdit>(dialog, "IDC_BLOCK_SIZE");
}
inline QLineEdit* findEdit(const CKestromDlg& dialog)
{
    return dialogPart<QLineEdit>(dialog, "findEdit");
}
inline QPushButton* dialogButton(const CKestromDlg& dialog, const char* name)
{
    return dialogPart<QPushButton>(dialog, name);
}
inline QAction* dialogAction(const CKestromDlg& dialog, const char* name)
{
    return dialogPart<QAction>(dialog, name);
}
inline QMenu* recentMenu(const CKestromDlg& dialog)
{
    return dialogPart<QMenu>(dialog, "recentMenu");
}
inline kestrom::ui::StatusLine& statusLine(const CKestromDlg& dialog)
{
    return *dialogPart<kestrom::ui::StatusLine>(dialog, "statusLine");
}
inline QToolButton* romStatus(const CKestromDlg& dialog)
{
    return dialogPart<QToolButton>(dialog, "romStatus");
}
