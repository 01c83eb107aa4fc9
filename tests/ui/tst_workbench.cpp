// Drives the window's workbench without a window: loads, saves, the header choice, the marks on
// output rows that no longer match the loaded ROM, and where the save questions start.
#include "core/hash/digests.h"
#include "core/rom/block_catalog.h"
#include "core/text/messages.h"
#include "ui/input_row_model.h"
#include "ui/output_row_model.h"
#include "ui/ui_texts.h"
#include "ui/workbench.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <memory>

using namespace kestrom::ui;
using namespace Qt::StringLiterals;

namespace {

constexpr int BlockBytes = 8 * 1024;

// 8 KiB blocks whose bytes follow from their letters: equal letters, equal blocks.
QByteArray blocks(QByteArrayView letters)
{
    QByteArray bytes;
    for (char letter : letters) {
        QByteArray block(BlockBytes, '\0');
        for (int i = 0; i < BlockBytes; ++i)
            block[i] = static_cast<char>((letter * 37 + i * 13 + (i >> 8)) & 0xFF);
        bytes += block;
    }
    return bytes;
}

QByteArray inesRom(QByteArrayView prg, QByteArrayView chr)
{
    QByteArray header(16, '\0');
    header.replace(0, 4, QByteArray("NES\x1a", 4));
    header[4] = static_cast<char>(prg.size() / 2);
    header[5] = static_cast<char>(chr.size());
    return header + blocks(prg) + blocks(chr);
}

} // namespace

class TestWorkbench : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void staleRowsAfterAnotherRom_data();
    void staleRowsAfterAnotherRom();
    void headerChoiceIsUnsavedWork();
    void paddingTravelsWithTheHeaderChoice();
    void saveStartsInTheLastOutputFolder();
    void chipExportNamesTheFolder();

  private:
    QString writeFile(const QString& name, const QByteArray& bytes);
    void makeBench();
    void addAllRows();

    QTemporaryDir m_settingsDir;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Workbench> m_bench;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    QStringList m_messages;
    QList<QMessageBox::Icon> m_icons;
    QStringList m_questions;
    QStringList m_suggested;
    QString m_savePath;
    bool m_answer = false;
};

void TestWorkbench::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
}

void TestWorkbench::init()
{
    QSettings(u"Kestrom"_s, u"kestrom"_s).clear();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_messages.clear();
    m_icons.clear();
    m_questions.clear();
    m_suggested.clear();
    m_savePath.clear();
    m_answer = false;
    makeBench();
}

void TestWorkbench::cleanup()
{
    m_tester.reset();
    m_bench.reset();
    m_dir.reset();
}

void TestWorkbench::makeBench()
{
    m_tester.reset();
    m_bench = std::make_unique<Workbench>();
    m_bench->setShowMessage([this](const QString& text, QMessageBox::Icon icon) {
        m_messages << text;
        m_icons << icon;
    });
    m_bench->setAskYesNo([this](const QString& text) {
        m_questions << text;
        return m_answer;
    });
    m_bench->setAskSavePath([this](const QString&, const QString&, const QString& suggested) {
        m_suggested << suggested;
        return m_savePath;
    });
    m_tester = std::make_unique<QAbstractItemModelTester>(
        &m_bench->outputModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
}

QString TestWorkbench::writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = m_dir->filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

void TestWorkbench::addAllRows()
{
    const InputRowModel& in = m_bench->inputModel();
    std::vector<kestrom::BlockRow> rows;
    for (int row = 0; row < in.rowCount(); ++row)
        rows.push_back(in.rowAt(std::size_t(row)));
    m_bench->outputModel().addRows(0, std::move(rows), u"add"_s);
}

void TestWorkbench::staleRowsAfterAnotherRom_data()
{
    QTest::addColumn<QByteArray>("reload");
    QTest::addColumn<QStringList>("marks"); // per output row (H P0 P1 P2 P3 C0): reason or empty

    const QString crc = fromUtf8(kestrom::msg::rowProblemReason(0));
    const QString beyond = fromUtf8(kestrom::msg::rowProblemReason(1));
    QTest::newRow("the same ROM again") << inesRom("ABCD", "E") << QStringList(6);
    QTest::newRow("other bytes, same sizes")
        << inesRom("AXCD", "Y") << QStringList{{}, {}, crc, {}, {}, crc};
    QTest::newRow("smaller: rows past its data are beyond, not mismatches")
        << inesRom("AB", "") << QStringList{{}, {}, {}, beyond, beyond, beyond};
}

void TestWorkbench::staleRowsAfterAnotherRom()
{
    QFETCH(QByteArray, reload);
    QFETCH(QStringList, marks);

    m_bench->fillList(writeFile(u"first.nes"_s, inesRom("ABCD", "E")), false);
    addAllRows();
    QCOMPARE(m_bench->outputModel().rowCount(), 6);
    QVERIFY(m_bench->staleRows().empty());

    QSignalSpy totals(m_bench.get(), &Workbench::totalsChanged);
    m_bench->fillList(writeFile(u"second.nes"_s, reload), false);
    QVERIFY(!totals.isEmpty());
    const OutputRowModel& out = m_bench->outputModel();
    QStringList shown;
    for (int row = 0; row < out.rowCount(); ++row) {
        const QModelIndex cell = out.index(row, ColumnCrc);
        shown << cell.data(Qt::ToolTipRole).toString();
        // Marked rows stand out in colour; the others keep the plain background.
        QCOMPARE(cell.data(Qt::BackgroundRole).isValid(), !shown.back().isEmpty());
    }
    QCOMPARE(shown, marks);
    const auto stale = std::count_if(marks.begin(), marks.end(),
                                     [](const QString& mark) { return !mark.isEmpty(); });
    QCOMPARE(qsizetype(m_bench->staleRows().size()), stale);

    // The pre-save question names each row with the same reason as its mark.
    m_savePath = m_dir->filePath(u"out.nes"_s);
    m_bench->saveRom();
    QCOMPARE(m_questions.size(), stale != 0 ? 1 : 0);
    for (int row = 0; row < marks.size(); ++row) {
        if (!marks[row].isEmpty())
            QVERIFY2(m_questions.front().contains(u"第%1行：%2"_s.arg(row + 1).arg(marks[row])),
                     qPrintable(m_questions.front()));
    }

    // Loading the first ROM again clears every mark.
    m_bench->fillList(m_dir->filePath(u"first.nes"_s), false);
    QVERIFY(m_bench->staleRows().empty());
    QVERIFY(!out.index(3, ColumnCrc).data(Qt::ToolTipRole).isValid());
}

void TestWorkbench::headerChoiceIsUnsavedWork()
{
    m_bench->fillList(writeFile(u"game.nes"_s, inesRom("AB", "C")), false);
    addAllRows();
    m_savePath = m_dir->filePath(u"game.txt"_s);
    m_bench->saveList();
    QVERIFY(!m_bench->hasUnsavedRows());

    QSignalSpy unsaved(m_bench.get(), &Workbench::unsavedChanged);
    QSignalSpy changed(m_bench.get(), &Workbench::headerChoiceChanged);
    kestrom::HeaderChoice nes2{kestrom::HeaderMode::Nes2, {}};
    m_bench->setHeaderChoice(nes2);
    QVERIFY(m_bench->hasUnsavedRows());
    QVERIFY(!unsaved.isEmpty() && unsaved.last().at(0).toBool());
    QCOMPARE(changed.size(), 1);
    // The same choice again is no change.
    m_bench->setHeaderChoice(nes2);
    QCOMPARE(changed.size(), 1);

    // It is part of the work: undone like an edit, and saved with the list.
    m_bench->undoStack().undo();
    QVERIFY(m_bench->headerChoice() == kestrom::HeaderChoice{});
    QVERIFY(!m_bench->hasUnsavedRows());
    m_bench->undoStack().redo();
    m_bench->saveList();
    QVERIFY(!m_bench->hasUnsavedRows());
    QFile list(m_savePath);
    QVERIFY(list.open(QIODevice::ReadOnly));
    QVERIFY(list.readAll().contains("#! header nes2\n"));
}

void TestWorkbench::paddingTravelsWithTheHeaderChoice()
{
    m_bench->fillList(writeFile(u"game.nes"_s, inesRom("ABCDEF", "G")), false);
    addAllRows();
    kestrom::HeaderChoice cart;
    cart.padding.prg = {kestrom::PadTarget::Mode::Pow2, 0};
    cart.padding.keepLastBank = true;
    m_bench->setHeaderChoice(cart);
    QVERIFY(m_bench->hasUnsavedRows());
    QCOMPARE(m_bench->totals().prgBytes, 64u * 1024);
    QCOMPARE(m_bench->totals().fileBytes, 16u + 64 * 1024 + 8 * 1024);

    m_savePath = m_dir->filePath(u"cart.nes"_s);
    m_bench->saveRom();
    QFile saved(m_savePath);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    QCOMPARE(bytes.size(), 16 + 64 * 1024 + 8 * 1024);
    QCOMPARE(bytes[4], char(4));
    QCOMPARE(bytes.mid(16, 48 * 1024), blocks("ABCDEF"));
    QCOMPARE(bytes.mid(16 + 48 * 1024, 16 * 1024), blocks("EF"));
    QCOMPARE(bytes.mid(16 + 64 * 1024), blocks("G"));

    // Undone with the header choice it belongs to.
    m_bench->undoStack().undo();
    QCOMPARE(m_bench->totals().prgBytes, 48u * 1024);
}

void TestWorkbench::saveStartsInTheLastOutputFolder()
{
    m_bench->fillList(writeFile(u"roms/a.nes"_s, inesRom("AB", "C")), false);
    addAllRows();
    QVERIFY(QDir().mkpath(m_dir->filePath(u"out"_s)));
    m_savePath = m_dir->filePath(u"out/mine.nes"_s);
    m_bench->saveRom();
    QCOMPARE(m_messages, QStringList{fromUtf8(kestrom::msg::SaveFileOk)});

    // Another ROM from the ROM folder: the next save still starts where the last one went.
    m_bench->fillList(writeFile(u"roms/b.nes"_s, inesRom("AB", "C")), false);
    m_savePath.clear();
    m_bench->saveRom();
    makeBench(); // and so does the next run
    m_bench->fillList(m_dir->filePath(u"roms/b.nes"_s), false);
    addAllRows();
    m_bench->saveRom();
    QCOMPARE(m_suggested,
             (QStringList{m_dir->filePath(u"roms/a_new.nes"_s), m_dir->filePath(u"out/b_new.nes"_s),
                          m_dir->filePath(u"out/b_new.nes"_s)}));
}

void TestWorkbench::chipExportNamesTheFolder()
{
    m_bench->fillList(writeFile(u"game.nes"_s, inesRom("AB", "C")), false);
    addAllRows();
    const QString folder = m_dir->filePath(u"chips"_s);
    m_bench->setAskChipExport([&](const ChipExportSettings&) {
        return std::optional<ChipExportSettings>({folder, 16, kestrom::ChipFill::Ff});
    });
    m_bench->exportChips();
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_icons, QList<QMessageBox::Icon>{QMessageBox::Information});
    QVERIFY2(m_messages.front().contains(folder), qPrintable(m_messages.front()));
    QVERIFY(QFile::exists(folder + u"/game.prg.bin"_s));
}

QTEST_MAIN(TestWorkbench)
#include "tst_workbench.moc"
