#pragma once

#include <QApplication>
#include <QTranslator>

// The application object: Qt's Chinese texts for standard buttons and dialogs, the program icon,
// the executable's base name as the name that captions every message box, and the main dialog.
class CKestromApp final : public QApplication {
    Q_OBJECT
public:
    CKestromApp(int& argc, char** argv);

    // Runs the main dialog with the ROM named by the first argument, if any; returns when it closes.
    int run();

private:
    QTranslator m_qtTranslator;
};
