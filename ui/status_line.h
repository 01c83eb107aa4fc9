#pragma once

#include <QWidget>

#include <cstdint>

class QLabel;
class QToolButton;

namespace kestrom {
struct RowTotals;
}

namespace kestrom::ui {

// The line under the lists. Left: a flat button for the loaded file (name, facts, sizes, a warning
// sign), filled by the dialog. Right: the output list's running totals and a warning sign with the
// reason when a size breaks the header's rules or rows would not write what they show.
class StatusLine final : public QWidget {
    Q_OBJECT
public:
    explicit StatusLine(QWidget* parent = nullptr);

    // The left part, for the loaded file's facts; a click on it is the dialog's to handle.
    QToolButton* fileButton() const { return m_file; }
    // `headerChoice` names a header choice other than the default, empty for none; `rowWarnings`
    // are told by the warning sign before the header's problems.
    void setTotals(const kestrom::RowTotals& totals, const QString& headerChoice = {},
                   const QStringList& rowWarnings = {});

    QString fileText() const;
    QString totalsText() const;
    // The reasons behind the totals' warning sign, one per line; empty when there is none.
    QString totalsWarning() const;

    // "32 KiB", "1 MiB" or "1000 字节": whole KiB and MiB where they fit.
    static QString sizeText(std::uint64_t bytes);

private:
    QToolButton* m_file;
    QLabel* m_totals;
    QLabel* m_totalsIcon;
    QLabel* m_totalsWarning;
};

} // namespace kestrom::ui
