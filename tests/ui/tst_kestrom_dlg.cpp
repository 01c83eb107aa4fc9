// Drives the real main dialog offscreen: drops, the block-size box, every command, the file
// dialog and message seams, list files and the About box.
#include "core/block_catalog.h"
#include "core/messages.h"
#include "ui/about_dlg.h"
#include "ui/block_list_view.h"
#include "ui/kestrom_dlg.h"
#include "ui/list_ctrl_prg_in.h"
#include "ui/row_models.h"
#include "ui/ui_texts.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <vector>

using namespace kestrom::ui;
using namespace Qt::StringLiterals;

namespace {

constexpr int BlockBytes = 8 * 1024;

// One 8 KiB block whose bytes follow from its letter, so equal letters give equal blocks.
QByteArray block(char letter)
{
    QByteArray bytes(BlockBytes, '\0');
    for (int i = 0; i < BlockBytes; ++i)
        bytes[i] = static_cast<char>((letter * 37 + i * 13 + (i >> 8)) & 0xFF);
    return bytes;
}

QByteArray blocks(QByteArrayView letters)
{
    QByteArray bytes;
    for (char letter : letters)
        bytes += block(letter);
    return bytes;
}

// An iNES header declaring the PRG and CHR sizes of `prg` and `chr` (8 KiB letters each).
QByteArray inesHeader(QByteArrayView prg, QByteArrayView chr)
{
    QByteArray header(16, '\0');
    header.replace(0, 4, QByteArray("NES\x1a", 4));
    header[4] = static_cast<char>(prg.size() / 2);
    header[5] = static_cast<char>(chr.size());
    header[6] = 0x11; // mapper 1, vertical mirroring: must survive a save
    return header;
}

QByteArray inesRom(QByteArrayView prg, QByteArrayView chr)
{
    return inesHeader(prg, chr) + blocks(prg) + blocks(chr);
}

QString crcText(const QByteArray& bytes)
{
    return QStringLiteral("%1")
        .arg(kestrom::Crc32(bytes.constData(), std::size_t(bytes.size())), 8, 16, QLatin1Char('0'))
        .toUpper();
}

QString msgText(std::string_view text)
{
    return fromUtf8(text);
}

// "index|size|kind" of every row of a model.
QStringList rowSummary(const QAbstractItemModel& model)
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        rows << model.index(row, ColumnIndex).data().toString() + u'|' +
                    model.index(row, ColumnSize).data().toString() + u'|' +
                    model.index(row, ColumnKind).data().toString();
    }
    return rows;
}

bool isChecked(const QAbstractItemModel& model, int row)
{
    return model.index(row, ColumnCheck).data(Qt::CheckStateRole).toInt() == Qt::Checked;
}

void setChecked(QAbstractItemModel& model, std::initializer_list<int> rows)
{
    for (int row : rows)
        QVERIFY(model.setData(model.index(row, ColumnCheck), Qt::Checked, Qt::CheckStateRole));
}

// Sends a drag and, when it is accepted, the drop of `paths` to `target`; true when accepted.
bool dropFiles(QWidget* target, const QStringList& paths)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    mime.setUrls(urls);
    const QPoint pos(10, 10);
    QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(pos), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    drop.ignore();
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

QPoint cellCenter(const QTableView* view, int row, int column)
{
    return view->visualRect(view->model()->index(row, column)).center();
}

// A point below the last row, where a click hits no row.
QPoint emptyArea(const QTableView* view)
{
    return {view->viewport()->width() / 2, view->viewport()->height() - 3};
}

} // namespace

class TestKestromDlg : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void dropLoadsTheFirstFile();
    void dropsElsewhereAreRefused_data();
    void dropsElsewhereAreRefused();
    void rowsOfAFill_data();
    void rowsOfAFill();
    void commandLinePath_data();
    void commandLinePath();
    void blockSizeBox_data();
    void blockSizeBox();
    void pastedBlockSize_data();
    void pastedBlockSize();
    void blockSizeTakesEffectAtTheNextFill();
    void recalculateBeforeAnyLoadDoesNothing();
    void addChecked();
    void addAllAndDeleteChecked();
    void addAllIsOneInsertion();
    void checkBoxByMouse();
    void doubleClicksActOnTheSelectionMark();
    void saveFile_data();
    void saveFile();
    void saveFileCancelledOrFailing();
    void emptyListMessage_data();
    void emptyListMessage();
    void saveListThenLoadItBack();
    void loadBadListChangesNothing();
    void moveUpAndDown();
    void enterClosesUnlessAButtonHasTheFocus();
    void aboutBox();
    void realMessageBox();
    void realSaveDialog();
    void executableNameAndTranslations();

private:
    QString writeFile(const QString& name, const QByteArray& bytes);
    QString loadRom(const QByteArray& bytes, const QString& name = QStringLiteral("rom.nes"));
    void makeDialog(const QString& romPath = {});

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CKestromDlg> m_dlg;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> m_testers;
    QStringList m_messages;
    QString m_savePath; // the seam's answer; empty = cancel
    QString m_openPath;
    QStringList m_asks; // "filter|suffix" of each save question
};

void TestKestromDlg::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_messages.clear();
    m_asks.clear();
    m_savePath.clear();
    m_openPath.clear();
    makeDialog();
}

void TestKestromDlg::cleanup()
{
    m_testers.clear();
    m_dlg.reset();
    m_dir.reset();
}

void TestKestromDlg::makeDialog(const QString& romPath)
{
    m_testers.clear();
    m_dlg = std::make_unique<CKestromDlg>(romPath);
    m_dlg->setShowMessage([this](const QString& text) { m_messages << text; });
    m_dlg->setAskSavePath([this](const QString& filter, const QString& suffix) {
        m_asks << filter + u'|' + suffix;
        return m_savePath;
    });
    m_dlg->setAskOpenPath([this](const QString&) { return m_openPath; });
    using Mode = QAbstractItemModelTester::FailureReportingMode;
    m_testers.push_back(
        std::make_unique<QAbstractItemModelTester>(&m_dlg->m_listIn->rowModel(), Mode::QtTest));
    m_testers.push_back(
        std::make_unique<QAbstractItemModelTester>(&m_dlg->outputModel(), Mode::QtTest));
}

QString TestKestromDlg::writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = m_dir->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

QString TestKestromDlg::loadRom(const QByteArray& bytes, const QString& name)
{
    const QString path = writeFile(name, bytes);
    if (!dropFiles(m_dlg->m_listIn->viewport(), {path}))
        return {};
    return path;
}

void TestKestromDlg::dropLoadsTheFirstFile()
{
    const QString ines = writeFile(QStringLiteral("一个 ROM.nes"), inesRom("AB", "C"));
    const QString raw = writeFile(QStringLiteral("raw.bin"), blocks("DDDDDD"));
    QVERIFY(dropFiles(m_dlg->m_listIn->viewport(), {ines, raw, raw}));

    const auto& in = m_dlg->m_listIn->rowModel();
    QCOMPARE(rowSummary(in), (QStringList{u"00|??|H"_s, u"00|08|P"_s, u"01|08|P"_s, u"00|08|C"_s}));
    QCOMPARE(in.index(0, ColumnCrc).data().toString(), u"NES.HEAD"_s);
    QCOMPARE(in.index(1, ColumnCrc).data().toString(), crcText(block('A')));
    QCOMPARE(in.index(2, ColumnCrc).data().toString(), crcText(block('B')));
    QCOMPARE(in.index(3, ColumnCrc).data().toString(), crcText(block('C')));
    QCOMPARE(in.index(1, ColumnCheck).data().toString(), QString());
    QVERIFY(m_dlg->m_listIn->m_bLoaded);
    QCOMPARE(m_dlg->m_listIn->sourceName(), u"一个 ROM.nes"_s);
    QVERIFY(m_messages.isEmpty());
}

void TestKestromDlg::dropsElsewhereAreRefused_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("output list") << u"IDC_LIST_OUT"_s;
    QTest::newRow("button") << u"IDC_ADD_ALL"_s;
    QTest::newRow("block-size box") << u"IDC_BLOCK_SIZE"_s;
    QTest::newRow("background") << QString();
}

void TestKestromDlg::dropsElsewhereAreRefused()
{
    QFETCH(QString, target);
    QWidget* widget = m_dlg.get();
    if (!target.isEmpty())
        widget = m_dlg->findChild<QWidget*>(target);
    QVERIFY(widget);
    if (auto* view = qobject_cast<QAbstractItemView*>(widget))
        widget = view->viewport();
    const QString rom = writeFile(QStringLiteral("rom.nes"), inesRom("AB", "C"));

    QVERIFY(!dropFiles(widget, {rom}));
    QCOMPARE(m_dlg->m_listIn->rowModel().rowCount(), 0);
    QVERIFY(!m_dlg->m_listIn->m_bLoaded);
}

void TestKestromDlg::rowsOfAFill_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("blockSize");
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("iNES at 8") << inesRom("AB", "C") << u"8"_s
                               << QStringList{u"00|??|H"_s, u"00|08|P"_s, u"01|08|P"_s,
                                              u"00|08|C"_s};
    QTest::newRow("raw, a repeated block")
        << blocks("AAB") << u"8"_s << QStringList{u"00|08|P"_s, u"01|08(00)|P"_s, u"02|08|P"_s};
    QTest::newRow("iNES at 16") << inesRom("ABAB", "CC") << u"16"_s
                                << QStringList{u"00|??|H"_s, u"00|16|P"_s, u"01|16(00)|P"_s,
                                               u"00|16|C"_s};
    QTest::newRow("empty box reads 8")
        << blocks("AB") << QString() << QStringList{u"00|08|P"_s, u"01|08|P"_s};
    QTest::newRow("17 blocks: hex index")
        << blocks("ABCDEFGHIJKLMNOPA") << u"8"_s
        << QStringList{u"00|08|P"_s, u"01|08|P"_s,    u"02|08|P"_s, u"03|08|P"_s, u"04|08|P"_s,
                       u"05|08|P"_s, u"06|08|P"_s,    u"07|08|P"_s, u"08|08|P"_s, u"09|08|P"_s,
                       u"0A|08|P"_s, u"0B|08|P"_s,    u"0C|08|P"_s, u"0D|08|P"_s, u"0E|08|P"_s,
                       u"0F|08|P"_s, u"10|08(00)|P"_s};
    QTest::newRow("missing file") << QByteArray() << u"8"_s << QStringList{};
}

void TestKestromDlg::rowsOfAFill()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, blockSize);
    QFETCH(QStringList, rows);

    m_dlg->m_editBlock->clear();
    QTest::keyClicks(m_dlg->m_editBlock, blockSize);
    if (file.isEmpty())
        m_dlg->m_listIn->FillList(m_dir->filePath(u"none.nes"_s), false);
    else
        QVERIFY(!loadRom(file).isEmpty());

    QCOMPARE(rowSummary(m_dlg->m_listIn->rowModel()), rows);
    QVERIFY(m_dlg->m_listIn->m_bLoaded);
    QVERIFY(m_messages.isEmpty());
}

void TestKestromDlg::commandLinePath_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("rows");
    QTest::newRow("ROM") << true << 4;
    QTest::newRow("missing") << false << 0;
}

void TestKestromDlg::commandLinePath()
{
    QFETCH(bool, exists);
    QFETCH(int, rows);
    const QString path =
        exists ? writeFile(u"start.nes"_s, inesRom("AB", "C")) : m_dir->filePath(u"missing.nes"_s);

    makeDialog(path);
    QCOMPARE(m_dlg->m_listIn->rowModel().rowCount(), rows);
    QCOMPARE(m_dlg->m_editBlock->text(), u"8"_s);
    QVERIFY(m_dlg->m_listIn->m_bLoaded);
    QVERIFY(m_messages.isEmpty());
}

void TestKestromDlg::blockSizeBox_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("blockKB");

    QTest::newRow("16") << u"16"_s << u"16"_s << 16;
    QTest::newRow("nothing") << QString() << QString() << 8;
    QTest::newRow("0") << u"0"_s << u"0"_s << 8;
    QTest::newRow("leading zeros") << u"0032"_s << u"0032"_s << 32;
    QTest::newRow("fifth digit") << u"12345"_s << u"1234"_s << 1234;
    QTest::newRow("letters") << u"a1b2"_s << u"12"_s << 12;
    QTest::newRow("minus") << u"-5"_s << u"5"_s << 5;
    QTest::newRow("largest") << u"9999"_s << u"9999"_s << 9999;
}

void TestKestromDlg::blockSizeBox()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, blockKB);

    QCOMPARE(m_dlg->m_editBlock->text(), u"8"_s);
    QCOMPARE(m_dlg->m_listIn->m_nBlockKB, 8u);
    m_dlg->m_editBlock->clear();
    QTest::keyClicks(m_dlg->m_editBlock, typed);
    QCOMPARE(m_dlg->m_editBlock->text(), shown);
    QCOMPARE(m_dlg->m_listIn->m_nBlockKB, std::uint32_t(blockKB));
}

void TestKestromDlg::pastedBlockSize_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("blockKB");

    QTest::newRow("digits") << u"32"_s << u"32"_s << 32;
    QTest::newRow("negative") << u"-5"_s << QString() << 8;
    QTest::newRow("five digits, cut to four") << u"12345"_s << u"1234"_s << 1234;
    QTest::newRow("full-width digits") << u"１６"_s << QString() << 8;
    QTest::newRow("blanks") << u" 16"_s << QString() << 8;
}

void TestKestromDlg::pastedBlockSize()
{
    QFETCH(QString, pasted);
    QFETCH(QString, shown);
    QFETCH(int, blockKB);

    m_dlg->m_editBlock->clear();
    m_dlg->m_editBlock->insert(pasted);
    QCOMPARE(m_dlg->m_editBlock->text(), shown);
    QCOMPARE(m_dlg->m_listIn->m_nBlockKB, std::uint32_t(blockKB));
}

void TestKestromDlg::blockSizeTakesEffectAtTheNextFill()
{
    QVERIFY(!loadRom(inesRom("ABAB", "CC")).isEmpty());
    const QStringList at8{u"00|??|H"_s,     u"00|08|P"_s, u"01|08|P"_s,    u"02|08(00)|P"_s,
                          u"03|08(01)|P"_s, u"00|08|C"_s, u"01|08(00)|C"_s};
    QCOMPARE(rowSummary(m_dlg->m_listIn->rowModel()), at8);
    QTest::mouseClick(m_dlg->m_btnAddAll, Qt::LeftButton);

    m_dlg->m_editBlock->clear();
    QTest::keyClicks(m_dlg->m_editBlock, u"16"_s);
    QCOMPARE(rowSummary(m_dlg->m_listIn->rowModel()), at8);

    // Recalculation reads nothing again: the file is gone, the rows are recut from memory.
    QVERIFY(QFile::remove(m_dir->filePath(u"rom.nes"_s)));
    QTest::mouseClick(m_dlg->m_btnRecalc, Qt::LeftButton);
    QCOMPARE(rowSummary(m_dlg->m_listIn->rowModel()),
             (QStringList{u"00|??|H"_s, u"00|16|P"_s, u"01|16(00)|P"_s, u"00|16|C"_s}));
    QCOMPARE(m_dlg->m_listIn->rowModel().index(1, ColumnCrc).data().toString(),
             crcText(blocks("AB")));
    QCOMPARE(rowSummary(m_dlg->outputModel()), at8);
}

void TestKestromDlg::recalculateBeforeAnyLoadDoesNothing()
{
    QSignalSpy resets(&m_dlg->m_listIn->rowModel(), &QAbstractItemModel::modelReset);
    QTest::mouseClick(m_dlg->m_btnRecalc, Qt::LeftButton);
    QCOMPARE(resets.count(), 0);
    QVERIFY(!m_dlg->m_listIn->m_bLoaded);
}

void TestKestromDlg::addChecked()
{
    QVERIFY(!loadRom(blocks("ABCDE")).isEmpty());
    auto& in = m_dlg->m_listIn->rowModel();
    auto& out = m_dlg->outputModel();

    QTest::mouseClick(m_dlg->m_btnAddSelected, Qt::LeftButton);
    QCOMPARE(out.rowCount(), 0);

    setChecked(in, {3, 1});
    QTest::mouseClick(m_dlg->m_btnAddSelected, Qt::LeftButton);
    QCOMPARE(rowSummary(out), (QStringList{u"01|08|P"_s, u"03|08|P"_s}));
    QCOMPARE(out.index(1, ColumnCrc).data().toString(), crcText(block('D')));
    for (int row = 0; row < in.rowCount(); ++row)
        QVERIFY(!isChecked(in, row));
    QVERIFY(!isChecked(out, 0) && !isChecked(out, 1));
}

void TestKestromDlg::addAllAndDeleteChecked()
{
    QVERIFY(!loadRom(inesRom("AB", "CD")).isEmpty());
    auto& in = m_dlg->m_listIn->rowModel();
    auto& out = m_dlg->outputModel();
    const QStringList once = rowSummary(in);
    QCOMPARE(once.size(), 5);

    setChecked(in, {2});
    QTest::mouseClick(m_dlg->m_btnAddAll, Qt::LeftButton);
    QVERIFY(!isChecked(in, 2));
    QTest::mouseClick(m_dlg->m_btnAddAll, Qt::LeftButton);
    QCOMPARE(rowSummary(out), once + once);

    // Three adjacent checked rows and one apart all go; the others keep their order.
    setChecked(out, {1, 2, 3, 7});
    QTest::mouseClick(m_dlg->m_btnDelSelected, Qt::LeftButton);
    QCOMPARE(rowSummary(out), (QStringList{once[0], once[4], once[0], once[1], once[3], once[4]}));
    for (int row = 0; row < out.rowCount(); ++row)
        QVERIFY(!isChecked(out, row));

    QTest::mouseClick(m_dlg->m_btnDelAll, Qt::LeftButton);
    QCOMPARE(out.rowCount(), 0);
    QCOMPARE(in.rowCount(), 5);
}

void TestKestromDlg::addAllIsOneInsertion()
{
    m_dlg->m_editBlock->setText(u"1"_s);
    QVERIFY(!loadRom(blocks("ABCDEFGH")).isEmpty());
    QCOMPARE(m_dlg->m_listIn->rowModel().rowCount(), 64);

    QSignalSpy inserted(&m_dlg->outputModel(), &QAbstractItemModel::rowsInserted);
    QTest::mouseClick(m_dlg->m_btnAddAll, Qt::LeftButton);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(m_dlg->outputModel().rowCount(), 64);
    QCOMPARE(m_dlg->outputModel().index(63, ColumnIndex).data().toString(), u"3F"_s);
    QCOMPARE(m_dlg->outputModel().index(9, ColumnSize).data().toString(), u"01"_s);
}

void TestKestromDlg::checkBoxByMouse()
{
    QVERIFY(!loadRom(blocks("ABC")).isEmpty());
    m_dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
    CListCtrlPrgIn* view = m_dlg->m_listIn;

    QStyleOptionViewItem option;
    option.initFrom(view->viewport());
    option.rect = view->visualRect(view->model()->index(1, ColumnCheck));
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    const QRect box =
        view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box.center());
    QVERIFY(isChecked(view->rowModel(), 1));

    // Space flips the check box of the row with the focus.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cellCenter(view, 2, ColumnCrc));
    QTest::keyClick(view, Qt::Key_Space);
    QVERIFY(isChecked(view->rowModel(), 2));
    QTest::keyClick(view, Qt::Key_Space);
    QVERIFY(!isChecked(view->rowModel(), 2));

    QTest::mouseClick(m_dlg->m_btnAddSelected, Qt::LeftButton);
    QCOMPARE(rowSummary(m_dlg->outputModel()), QStringList{u"01|08|P"_s});
}

void TestKestromDlg::doubleClicksActOnTheSelectionMark()
{
    QVERIFY(!loadRom(blocks("ABCD")).isEmpty());
    m_dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
    CListCtrlPrgIn* in = m_dlg->m_listIn;
    BlockListView* outView = m_dlg->m_listOut;
    auto& out = m_dlg->outputModel();

    // No row holds the mark yet: a double-click below the rows does nothing.
    QTest::mouseDClick(in->viewport(), Qt::LeftButton, {}, emptyArea(in));
    QCOMPARE(out.rowCount(), 0);

    // Three double-clicks on a row's text give three copies; its check box is left alone.
    setChecked(in->rowModel(), {2});
    for (int i = 0; i < 3; ++i)
        QTest::mouseDClick(in->viewport(), Qt::LeftButton, {}, cellCenter(in, 2, ColumnCrc));
    QCOMPARE(rowSummary(out), (QStringList{u"02|08|P"_s, u"02|08|P"_s, u"02|08|P"_s}));
    QVERIFY(isChecked(in->rowModel(), 2));

    // Below the rows, the double-click acts on the row that still holds the mark.
    QTest::mouseClick(in->viewport(), Qt::LeftButton, {}, cellCenter(in, 1, ColumnIndex));
    QTest::mouseDClick(in->viewport(), Qt::LeftButton, {}, emptyArea(in));
    QCOMPARE(rowSummary(out).last(), u"01|08|P"_s);
    QCOMPARE(out.rowCount(), 4);

    // The output list deletes its marked row, also when double-clicked below its rows.
    QTest::mouseClick(outView->viewport(), Qt::LeftButton, {}, cellCenter(outView, 3, ColumnKind));
    QTest::mouseDClick(outView->viewport(), Qt::LeftButton, {}, emptyArea(outView));
    QCOMPARE(rowSummary(out), (QStringList{u"02|08|P"_s, u"02|08|P"_s, u"02|08|P"_s}));
    QTest::mouseDClick(outView->viewport(), Qt::LeftButton, {},
                       cellCenter(outView, 0, ColumnIndex));
    QCOMPARE(out.rowCount(), 2);
}

void TestKestromDlg::saveFile_data()
{
    QTest::addColumn<QList<int>>("inputRows"); // input rows to copy, in this order
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QStringList>("messages");

    const QByteArray header = inesHeader("AB", "C");
    const QString ok = msgText(kestrom::msg::SaveFileOk);
    QTest::newRow("all rows") << QList<int>{0, 1, 2, 3} << inesRom("AB", "C") << QStringList{ok};
    QTest::newRow("header anywhere, CHR rows last")
        << QList<int>{3, 2, 0, 1} << header + blocks("BAC") << QStringList{ok};
    QByteArray oneBank = inesHeader("", "");
    oneBank += blocks("A");
    QTest::newRow("half a PRG bank")
        << QList<int>{0, 1} << oneBank << QStringList{msgText(kestrom::msg::PrgNotMultiple), ok};
    QTest::newRow("no header") << QList<int>{2, 2, 3} << blocks("BBC") << QStringList{ok};
}

void TestKestromDlg::saveFile()
{
    QFETCH(QList<int>, inputRows);
    QFETCH(QByteArray, expected);
    QFETCH(QStringList, messages);

    QVERIFY(!loadRom(inesRom("AB", "C")).isEmpty());
    for (int row : inputRows) {
        m_dlg->m_listIn->setCurrentIndex(m_dlg->m_listIn->model()->index(row, ColumnIndex));
        m_dlg->OnDblClickListIn();
    }
    // The target exists and is longer than the new file: it is replaced, not patched.
    m_savePath = writeFile(u"新 ROM.nes"_s, QByteArray(100000, 'x'));

    QTest::mouseClick(m_dlg->m_btnSaveFile, Qt::LeftButton);
    QCOMPARE(m_asks, QStringList{u"NES ROM文件(*.nes)|nes"_s});
    QCOMPARE(m_messages, messages);
    QFile saved(m_savePath);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), expected);
}

void TestKestromDlg::saveFileCancelledOrFailing()
{
    QVERIFY(!loadRom(inesRom("AB", "C")).isEmpty());
    QTest::mouseClick(m_dlg->m_btnAddAll, Qt::LeftButton);

    m_savePath.clear();
    QTest::mouseClick(m_dlg->m_btnSaveFile, Qt::LeftButton);
    QCOMPARE(m_asks.size(), 1);
    QVERIFY(m_messages.isEmpty());

    m_savePath = m_dir->filePath(u"no such folder/out.nes"_s);
    QTest::mouseClick(m_dlg->m_btnSaveFile, Qt::LeftButton);
    QCOMPARE(m_messages.size(), 2);
    QVERIFY(m_messages[0].startsWith(msgText(kestrom::msg::CreateFileFailed) + u": "_s + m_savePath));
    QCOMPARE(m_messages[1], msgText(kestrom::msg::SaveFileFailed));
    QVERIFY(!QFile::exists(m_savePath));
}

void TestKestromDlg::emptyListMessage_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("save file") << u"IDC_SAVE_FILE"_s;
    QTest::newRow("save list") << u"IDC_SAVE_LIST"_s;
}

void TestKestromDlg::emptyListMessage()
{
    QFETCH(QString, button);
    QVERIFY(!loadRom(inesRom("AB", "C")).isEmpty());
    m_savePath = m_dir->filePath(u"out"_s);

    QTest::mouseClick(m_dlg->findChild<QPushButton*>(button), Qt::LeftButton);
    QCOMPARE(m_messages, QStringList{msgText(kestrom::msg::ListEmpty)});
    QVERIFY(m_asks.isEmpty());
    QVERIFY(!QFile::exists(m_savePath));
}

void TestKestromDlg::saveListThenLoadItBack()
{
    QVERIFY(!loadRom(inesRom("AB", "C"), u"源.nes"_s).isEmpty());
    auto& in = m_dlg->m_listIn->rowModel();
    setChecked(in, {0, 2, 3});
    QTest::mouseClick(m_dlg->m_btnAddSelected, Qt::LeftButton);
    m_savePath = m_dir->filePath(u"rows.txt"_s);

    QTest::mouseClick(m_dlg->m_btnSaveList, Qt::LeftButton);
    QCOMPARE(m_asks, QStringList{u"分析数据文件(*.txt)|txt"_s});
    QCOMPARE(m_messages, QStringList{msgText(kestrom::msg::SaveListOk)});
    QFile saved(m_savePath);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = saved.readAll().split('\n');
    // A version 2 list: the version line, a comment naming the source, the directives, the rows.
    QCOMPARE(lines[0], QByteArray("#! kestrom-list 2"));
    QVERIFY(QString::fromUtf8(lines[1]).contains(u"源.nes"_s));
    lines.erase(lines.begin(), std::find_if(lines.begin(), lines.end(),
                                            [](const QByteArray& line) { return !line.startsWith('#'); }));
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QByteArray("00\tNES.HEAD\t??\tH"));
    QCOMPARE(lines[1], "01\t" + crcText(block('B')).toLatin1() + "\t08\tP");
    QCOMPARE(lines[2], "00\t" + crcText(block('C')).toLatin1() + "\t08\tC");
    QCOMPARE(lines[3], QByteArray());

    const QStringList rows = rowSummary(m_dlg->outputModel());
    QTest::mouseClick(m_dlg->m_btnDelAll, Qt::LeftButton);
    m_openPath = m_savePath;
    m_dlg->m_actLoadList->trigger();
    QCOMPARE(rowSummary(m_dlg->outputModel()), rows);
    QCOMPARE(m_dlg->outputModel().index(1, ColumnCrc).data().toString(), crcText(block('B')));

    // Loading replaces the rows rather than adding to them; cancelling changes nothing.
    m_dlg->m_actLoadList->trigger();
    QCOMPARE(rowSummary(m_dlg->outputModel()), rows);
    m_openPath.clear();
    m_dlg->m_actLoadList->trigger();
    QCOMPARE(rowSummary(m_dlg->outputModel()), rows);
    QCOMPARE(m_messages.size(), 1);
}

void TestKestromDlg::loadBadListChangesNothing()
{
    QVERIFY(!loadRom(blocks("AB")).isEmpty());
    QTest::mouseClick(m_dlg->m_btnAddAll, Qt::LeftButton);
    const QStringList rows = rowSummary(m_dlg->outputModel());

    m_openPath = writeFile(u"bad.txt"_s, "# list\n00\t00000000\t08\tP\n01\t0000\t08\tP\n");
    m_dlg->m_actLoadList->trigger();
    QCOMPARE(m_messages, QStringList{u"列表文件第3行格式错误"_s});
    QCOMPARE(rowSummary(m_dlg->outputModel()), rows);

    m_messages.clear();
    m_openPath = m_dir->filePath(u"missing.txt"_s);
    m_dlg->m_actLoadList->trigger();
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(rowSummary(m_dlg->outputModel()), rows);
}

void TestKestromDlg::moveUpAndDown()
{
    QVERIFY(!loadRom(blocks("ABCDE")).isEmpty());
    QTest::mouseClick(m_dlg->m_btnAddAll, Qt::LeftButton);
    auto& out = m_dlg->outputModel();
    BlockListView* view = m_dlg->m_listOut;
    const auto order = [&] {
        QString text;
        for (int row = 0; row < out.rowCount(); ++row)
            text += out.index(row, ColumnIndex).data().toString().back();
        return text;
    };
    const auto select = [&](std::initializer_list<int> rows) {
        view->clearSelection();
        for (int row : rows)
            view->selectionModel()->select(out.index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    setChecked(out, {2});

    select({0, 2});
    m_dlg->m_actMoveUp->trigger();
    QCOMPARE(order(), u"02134"_s);
    QVERIFY(isChecked(out, 1));    // the check box travels with its row
    m_dlg->m_actMoveUp->trigger(); // the selection followed its rows, which are at the top now
    QCOMPARE(order(), u"02134"_s);

    select({3, 4});
    m_dlg->m_actMoveDown->trigger();
    QCOMPARE(order(), u"02134"_s);
    select({1, 3});
    m_dlg->m_actMoveDown->trigger();
    QCOMPARE(order(), u"01243"_s);
}

void TestKestromDlg::enterClosesUnlessAButtonHasTheFocus()
{
    QVERIFY(!loadRom(blocks("AB")).isEmpty());
    m_dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));

    m_dlg->m_btnAddAll->setFocus();
    QTest::keyClick(m_dlg->m_btnAddAll, Qt::Key_Return);
    QCOMPARE(m_dlg->outputModel().rowCount(), 2);
    QVERIFY(m_dlg->isVisible());

    m_dlg->m_editBlock->setFocus();
    QTest::keyClick(m_dlg->m_editBlock, Qt::Key_Return);
    QVERIFY(!m_dlg->isVisible());
    QCOMPARE(m_dlg->result(), int(QDialog::Accepted));
}

void TestKestromDlg::aboutBox()
{
    m_dlg->show();
    QVERIFY(QTest::qWaitForWindowActive(m_dlg.get()));
    QObject guard; // ends the timers' lambdas with this test

    // F1 opens the About box modally; its OK button closes it.
    QStringList texts;
    bool closed = false;
    QTimer::singleShot(0, &guard, [&] {
        auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
        if (!about)
            return;
        texts << about->windowTitle();
        for (auto* label : about->findChildren<QLabel*>())
            if (!label->text().isEmpty())
                texts << label->text();
        QVERIFY(!about->findChild<QLabel*>(u"icon"_s)->pixmap().isNull());
        auto* ok = about->findChild<QPushButton*>(u"IDOK"_s);
        texts << ok->text();
        QTest::mouseClick(ok, Qt::LeftButton);
        closed = !about->isVisible();
    });
    QTest::keyClick(m_dlg.get(), Qt::Key_F1);
    QVERIFY(closed);
    QCOMPARE(texts, (QStringList{u"关于 Kestrom"_s, u"Kestrom，1.0 版"_s,
                                 text::AboutRights.toString(), u"确定"_s}));
    QVERIFY(m_dlg->isVisible());

    // The background's context menu offers the same entry.
    QString entry;
    QTimer::singleShot(0, &guard, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            if (!menu->actions().isEmpty())
                entry = menu->actions().front()->text();
            menu->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4),
                            m_dlg->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(m_dlg.get(), &event);
    QCOMPARE(entry, u"关于 Kestrom(&A)..."_s);
}

void TestKestromDlg::realMessageBox()
{
    // A dialog without the test's seams shows the real message box.
    CKestromDlg dialog;
    QObject guard;
    QStringList seen;
    QTimer::singleShot(0, &guard, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen << box->windowTitle() << box->text() << QString::number(box->buttons().size())
             << QString::number(box->icon() == QMessageBox::Warning);
        QTest::mouseClick(box->buttons().front(), Qt::LeftButton);
    });
    QTest::mouseClick(dialog.m_btnSaveFile, Qt::LeftButton);
    QCOMPARE(seen, (QStringList{QCoreApplication::applicationName(),
                                msgText(kestrom::msg::ListEmpty), u"1"_s, u"1"_s}));
}

void TestKestromDlg::realSaveDialog()
{
    CKestromDlg dialog(writeFile(u"rom.nes"_s, inesRom("AB", "C")));
    dialog.setShowMessage([this](const QString& text) { m_messages << text; });
    dialog.OnAddAll();
    const QString existing = writeFile(u"existing.nes"_s, "keep me");
    const QString fresh = m_dir->filePath(u"fresh"_s);

    // Picking an existing file asks first; answering no keeps the file and the dialog open.
    QObject guard;
    QStringList seen;
    QTimer::singleShot(0, &guard, [&] {
        auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!files)
            return;
        seen << files->nameFilters().join(u';') << files->defaultSuffix()
             << QString::number(files->acceptMode() == QFileDialog::AcceptSave)
             << QString::number(files->testOption(QFileDialog::DontUseNativeDialog));
        QTimer::singleShot(0, &guard, [&] {
            if (auto* ask = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                seen << u"confirm"_s;
                ask->button(QMessageBox::No)->click();
            }
        });
        QDialog* asDialog = files; // accept() is public there
        files->selectFile(existing);
        asDialog->accept();
        seen << QString::number(files->isVisible());
        files->selectFile(fresh);
        asDialog->accept();
    });
    QTest::mouseClick(dialog.m_btnSaveFile, Qt::LeftButton);

    QCOMPARE(seen, (QStringList{u"NES ROM文件(*.nes)"_s, u"nes"_s, u"1"_s, u"1"_s, u"confirm"_s,
                                u"1"_s}));
    QFile kept(existing);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep me"));
    // The default suffix completes the name.
    QFile saved(fresh + u".nes"_s);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), inesRom("AB", "C"));
    QCOMPARE(m_messages, QStringList{msgText(kestrom::msg::SaveFileOk)});
}

void TestKestromDlg::executableNameAndTranslations()
{
    // A renamed copy of the program names itself by its new name and speaks Chinese.
    const QString renamed = m_dir->filePath(u"切割器"_s);
    QVERIFY(QFile::copy(QStringLiteral(KESTROM_EXE), renamed));
    QProcess version;
    version.start(renamed, {u"--version"_s});
    QVERIFY(version.waitForFinished(10000));
    QCOMPARE(QString::fromUtf8(version.readAllStandardOutput()).trimmed(), u"切割器 1.0"_s);

    QProcess help;
    help.start(renamed, {u"--help"_s});
    QVERIFY(help.waitForFinished(10000));
    QVERIFY(QString::fromUtf8(help.readAllStandardOutput()).startsWith(u"用法："_s));
}

QTEST_MAIN(TestKestromDlg)
#include "tst_kestrom_dlg.moc"
