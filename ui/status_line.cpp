#include "ui/status_line.h"

#include "core/text/messages.h"
#include "core/rows/row_check.h"
#include "ui/ui_texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

namespace kestrom::ui {

namespace {

QLabel* plainLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

StatusLine::StatusLine(QWidget* parent) : QWidget(parent)
{
    const QIcon warning = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    const int iconSize = fontMetrics().height();

    m_file = new QToolButton(this);
    m_file->setObjectName(QStringLiteral("romStatus"));
    m_file->setAutoRaise(true);
    m_file->setFocusPolicy(Qt::NoFocus);
    m_file->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // A long file name is cut rather than widening the window.
    m_file->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_file->setStyleSheet(QStringLiteral("QToolButton { text-align: left; }"));

    m_totals = plainLabel(this);
    m_totals->setObjectName(QStringLiteral("statusTotals"));
    m_totalsIcon = new QLabel(this);
    m_totalsIcon->setPixmap(warning.pixmap(iconSize, iconSize));
    m_totalsWarning = plainLabel(this);
    m_totalsWarning->setObjectName(QStringLiteral("statusTotalsWarning"));
    m_totalsWarning->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->addWidget(m_file, 2);
    layout->addWidget(m_totals);
    layout->addWidget(m_totalsIcon);
    layout->addWidget(m_totalsWarning, 1);

    setTotals(RowTotals{});
}

QString StatusLine::sizeText(std::uint64_t bytes)
{
    if (bytes != 0 && bytes % MiB == 0)
        return QStringLiteral("%1 MiB").arg(bytes / MiB);
    if (bytes != 0 && bytes % KiB == 0)
        return QStringLiteral("%1 KiB").arg(bytes / KiB);
    return text::Bytes.toString().arg(bytes);
}

void StatusLine::setTotals(const RowTotals& totals, const QString& headerChoice,
                           const QStringList& rowWarnings)
{
    QString line = text::StatusRows.toString().arg(totals.rows) +
                   QStringLiteral("  PRG %1  CHR %2  ")
                       .arg(sizeText(totals.prgBytes), sizeText(totals.chrBytes)) +
                   text::StatusFileSize.toString().arg(sizeText(totals.fileBytes));
    if (!headerChoice.isEmpty())
        line += QStringLiteral("  ") + headerChoice;
    m_totals->setText(line);
    QStringList reasons = rowWarnings;
    for (const std::string& problem : totals.headerProblems)
        reasons << fromUtf8(problem);
    const bool warn = !reasons.isEmpty();
    m_totalsIcon->setVisible(warn);
    m_totalsWarning->setVisible(warn);
    m_totalsWarning->setText(warn ? reasons.front() : QString());
    m_totalsWarning->setToolTip(reasons.join(u'\n'));
    m_totalsIcon->setToolTip(reasons.join(u'\n'));
}

QString StatusLine::fileText() const
{
    return m_file->text();
}

QString StatusLine::totalsText() const
{
    return m_totals->text();
}

QString StatusLine::totalsWarning() const
{
    return m_totalsWarning->toolTip();
}

} // namespace kestrom::ui
