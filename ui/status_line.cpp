#include "ui/status_line.h"

#include "core/rows/row_check.h"
#include "ui/ui_texts.h"

#include <QEvent>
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
    // A long line is cut rather than widening the window.
    m_file->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_file->setStyleSheet(QStringLiteral("QToolButton { text-align: left; }"));
    m_file->installEventFilter(this);

    m_totals = plainLabel(this);
    m_totals->setObjectName(QStringLiteral("statusTotals"));
    m_totalsIcon = new QLabel(this);
    m_totalsIcon->setPixmap(warning.pixmap(iconSize, iconSize));
    m_totalsWarning = plainLabel(this);
    m_totalsWarning->setObjectName(QStringLiteral("statusTotalsWarning"));
    m_totalsWarning->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_totalsWarning->installEventFilter(this);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->addWidget(m_file, 2);
    layout->addWidget(m_totals);
    layout->addWidget(m_totalsIcon);
    layout->addWidget(m_totalsWarning, 1);

    setTotals(RowTotals{});
}

void StatusLine::setFile(const QString& text, const QStringList& warnings)
{
    m_fileText = text;
    m_file->setIcon(warnings.isEmpty() ? QIcon()
                                       : style()->standardIcon(QStyle::SP_MessageBoxWarning));
    m_file->setToolTip(warnings.isEmpty() ? text : text + u'\n' + warnings.join(u'\n'));
    elide();
}

void StatusLine::setTotals(const RowTotals& totals, const QString& headerChoice,
                           const QStringList& rowWarnings)
{
    QString line = text::StatusRows.toString().arg(totals.rows) +
                   QStringLiteral("  PRG %1  CHR %2  ")
                       .arg(sizeString(totals.prgBytes), sizeString(totals.chrBytes)) +
                   text::StatusFileSize.toString().arg(sizeString(totals.fileBytes));
    if (!headerChoice.isEmpty())
        line += QStringLiteral("  ") + headerChoice;
    m_totals->setText(line);
    QStringList reasons = rowWarnings;
    for (const std::string& problem : totals.headerProblems)
        reasons << fromUtf8(problem);
    const bool warn = !reasons.isEmpty();
    m_warningText = reasons.join(u'\n');
    m_totalsIcon->setVisible(warn);
    m_totalsWarning->setVisible(warn);
    m_totalsWarning->setToolTip(m_warningText);
    m_totalsIcon->setToolTip(m_warningText);
    elide();
}

QString StatusLine::totalsText() const
{
    return m_totals->text();
}

bool StatusLine::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && (watched == m_file || watched == m_totalsWarning))
        elide();
    return QWidget::eventFilter(watched, event);
}

void StatusLine::elide()
{
    // The button's room for text is its width less what its size hint adds around the text.
    const QFontMetrics metrics = m_file->fontMetrics();
    const QString shown = m_file->text();
    const int around = m_file->sizeHint().width() - metrics.horizontalAdvance(shown);
    QString fitted = metrics.elidedText(m_fileText, Qt::ElideMiddle, m_file->width() - around);
    // A '&' in a file name is a letter here, not a shortcut mark.
    fitted.replace(u'&', QStringLiteral("&&"));
    if (fitted != shown)
        m_file->setText(fitted);

    const QString reason = m_warningText.section(u'\n', 0, 0);
    m_totalsWarning->setText(m_totalsWarning->fontMetrics().elidedText(
        reason, Qt::ElideMiddle, m_totalsWarning->contentsRect().width()));
}

} // namespace kestrom::ui
