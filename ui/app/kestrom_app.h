#pragma once

#include <QApplication>
#include <QTranslator>

#include <optional>

class QCommandLineParser;

// The application object: Qt's Chinese texts for standard buttons and dialogs, the program icon,
// the executable's base name as the name that captions every message box, and the main dialog.
class CKestromApp final : public QApplication {
    Q_OBJECT
  public:
    CKestromApp(int& argc, char** argv);

    // Answers --help and --version on the terminal, without a display; nothing when neither is
    // asked for. Call before constructing the application object.
    static std::optional<int> answerInfoOptions(int& argc, char** argv);

    // Runs the main dialog with the ROMs named by the arguments, if any; returns when it closes.
    int run();

  private:
    static void nameAndTranslate(QCoreApplication& app, char** argv, QTranslator& translator);
    static void describeArguments(QCommandLineParser& parser);

    QTranslator m_qtTranslator;
};
