#pragma once

#include "ui/flows/chip_export_dlg.h"

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace kestrom::ui {

// Every question a flow asks the user and every message it tells: the window answers with real
// dialogs over itself, tests with a double that records and answers.
class UserQuestions {
  public:
    virtual ~UserQuestions() = default;
    // Where to save, starting at `suggested` (folder and name); empty means cancelled.
    virtual QString askSavePath(const QString& filter, const QString& defaultSuffix,
                                const QString& suggested) = 0;
    // Which file to open, starting in `folder`; empty means cancelled.
    virtual QString askOpenPath(const QString& filter, const QString& folder) = 0;
    // One or more files to open, in the order they are to be used; empty means cancelled.
    virtual QStringList askOpenPaths(const QString& filter, const QString& folder) = 0;
    virtual void message(const QString& text, QMessageBox::Icon icon) = 0;
    // A yes/no question whose default answer is 否; true for 是.
    virtual bool askYesNo(const QString& text) = 0;
    // The chip export's settings, starting from `previous`; empty when cancelled.
    virtual std::optional<ChipExportSettings> askChipExport(const ChipExportSettings& previous) = 0;
    // Makes the dialogs open over `window` (null: the window they were made for) and returns
    // the window they opened over until now; answers that show no dialog ignore it.
    virtual QWidget* setWindow(QWidget* /*window*/) { return nullptr; }
};

// While alive, `questions` open their dialogs over `window`: a tool window's questions show on
// its screen, over it.
class AskingFrom {
  public:
    AskingFrom(UserQuestions& questions, QWidget* window)
        : m_questions(questions), m_before(window ? questions.setWindow(window) : nullptr),
          m_set(window != nullptr)
    {
    }
    ~AskingFrom()
    {
        if (m_set)
            m_questions.setWindow(m_before);
    }
    AskingFrom(const AskingFrom&) = delete;
    AskingFrom& operator=(const AskingFrom&) = delete;

  private:
    UserQuestions& m_questions;
    QWidget* m_before;
    bool m_set;
};

// Questions answered by replaceable functions; a question without one goes to `fallback`, or,
// without that, answers "cancel" or 否 (messages go nowhere).
class FunctionQuestions final : public UserQuestions {
  public:
    std::function<QString(const QString&, const QString&, const QString&)> savePath;
    std::function<QString(const QString&, const QString&)> openPath;
    std::function<QStringList(const QString&, const QString&)> openPaths;
    std::function<void(const QString&, QMessageBox::Icon)> show;
    std::function<bool(const QString&)> yesNo;
    std::function<std::optional<ChipExportSettings>(const ChipExportSettings&)> chipExport;
    UserQuestions* fallback = nullptr;

    QString askSavePath(const QString& filter, const QString& defaultSuffix,
                        const QString& suggested) override
    {
        if (savePath)
            return savePath(filter, defaultSuffix, suggested);
        return fallback ? fallback->askSavePath(filter, defaultSuffix, suggested) : QString();
    }
    QString askOpenPath(const QString& filter, const QString& folder) override
    {
        if (openPath)
            return openPath(filter, folder);
        return fallback ? fallback->askOpenPath(filter, folder) : QString();
    }
    QStringList askOpenPaths(const QString& filter, const QString& folder) override
    {
        if (openPaths)
            return openPaths(filter, folder);
        return fallback ? fallback->askOpenPaths(filter, folder) : QStringList();
    }
    void message(const QString& text, QMessageBox::Icon icon) override
    {
        if (show)
            show(text, icon);
        else if (fallback)
            fallback->message(text, icon);
    }
    bool askYesNo(const QString& text) override
    {
        if (yesNo)
            return yesNo(text);
        return fallback && fallback->askYesNo(text);
    }
    std::optional<ChipExportSettings> askChipExport(const ChipExportSettings& previous) override
    {
        if (chipExport)
            return chipExport(previous);
        return fallback ? fallback->askChipExport(previous) : std::nullopt;
    }
    QWidget* setWindow(QWidget* window) override
    {
        return fallback ? fallback->setWindow(window) : nullptr;
    }
};

// The window's answers: Qt's own file dialogs and message boxes, each parented to `parent` so it
// opens on that window's screen, over it.
class DialogQuestions final : public UserQuestions {
  public:
    explicit DialogQuestions(QWidget* parent) : m_parent(parent) {}

    QString askSavePath(const QString& filter, const QString& defaultSuffix,
                        const QString& suggested) override;
    QString askOpenPath(const QString& filter, const QString& folder) override;
    QStringList askOpenPaths(const QString& filter, const QString& folder) override;
    void message(const QString& text, QMessageBox::Icon icon) override;
    bool askYesNo(const QString& text) override;
    std::optional<ChipExportSettings> askChipExport(const ChipExportSettings& previous) override;
    QWidget* setWindow(QWidget* window) override;

  private:
    QPointer<QWidget> m_parent;
    QPointer<QWidget> m_window; // while set, dialogs open over it instead
    QWidget* parent() const { return m_window ? m_window.data() : m_parent.data(); }
};

} // namespace kestrom::ui
