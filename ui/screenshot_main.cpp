// Shows the window with the ROM named by argv[1] loaded and a few rows copied, and saves a picture
// of it to argv[2] as the display server draws it.
#include "ui/kestrom_app.h"
#include "ui/kestrom_dlg.h"
#include "ui/list_ctrl_prg_in.h"
#include "ui/row_models.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

int main(int argc, char** argv)
{
    CKestromApp app(argc, argv);
    const QStringList args = CKestromApp::arguments();
    if (args.size() < 3)
        return 2;
    CKestromDlg dialog(args.at(1));

    auto& in = dialog.m_listIn->rowModel();
    for (int row : {0, 1, 2, 5})
        if (row < in.rowCount())
            in.setData(in.index(row, kestrom::ui::ColumnCheck), Qt::Checked, Qt::CheckStateRole);
    dialog.OnAddSelected();
    for (int row : {3, 4})
        if (row < in.rowCount())
            in.setData(in.index(row, kestrom::ui::ColumnCheck), Qt::Checked, Qt::CheckStateRole);
    dialog.m_listIn->selectRow(3);

    int result = 1;
    QTimer::singleShot(800, &dialog, [&] {
        const QRect frame = dialog.frameGeometry();
        const QPixmap shot =
            dialog.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        result = shot.save(args.at(2), "PNG") ? 0 : 1;
        dialog.done(0);
    });
    dialog.exec();
    return result;
}
