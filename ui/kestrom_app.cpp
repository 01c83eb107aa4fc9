/*
 * Sets up the Qt application object: the executable's file name becomes the application name, Qt's
 * own Chinese translations are installed when they can be loaded, and the program icon is set. run
 * then shows the main dialog modally.
 */
#include "ui/kestrom_app.h"

#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>

#include "ui/kestrom_dlg.h"
#include "ui/program_icon.h"

CKestromApp::CKestromApp(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QFileInfo(QFile::decodeName(argv[0])).fileName());
    setApplicationVersion(QStringLiteral("1.0"));
    setDesktopFileName(QStringLiteral("kestrom"));

    // The system locale may be C, so the Chinese locale is named explicitly.
    if (m_qtTranslator.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qt"),
                            QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(&m_qtTranslator);

    setWindowIcon(kestrom::ui::programIcon());
}

int CKestromApp::run()
{
    const QStringList args = arguments();
    // The first argument after the program name is passed on as the ROM path; with none, the
    // dialog starts empty.
    CKestromDlg dialog(args.size() > 1 ? args.at(1) : QString());
    dialog.exec();
    return 0;
}
