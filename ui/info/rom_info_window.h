#pragma once

#include "core/facts/rom_digests.h"

#include <QString>
#include <QWidget>

#include <array>
#include <memory>

class QLabel;
class QPushButton;
class QTableWidget;
template <class T> class QFutureWatcher;

namespace kestrom {
class RomDatabase;
class RomImage;
} // namespace kestrom

namespace kestrom::ui {

// A window of its own (not modal) with everything known about the loaded ROM file: the decoded
// facts, the 16 header bytes with the meaning of the byte under the mouse, the load's warnings and
// the CRC-32/MD5/SHA-1/SHA-256 of its parts. The facts come from the load; the digests need a read
// of the whole file, made on a worker thread only while the window is shown.
class RomInfoWindow final : public QWidget {
    Q_OBJECT
  public:
    explicit RomInfoWindow(QWidget* parent = nullptr);
    ~RomInfoWindow() override;

    // Shows the file `path` as `image` holds it after its load (the window keeps a copy of the
    // facts). Digests of an earlier file that are still being computed are dropped.
    void setRom(const QString& path, const RomImage& image);
    // Shows that no ROM is loaded.
    void clearRom();
    // The database the file is looked up in once its digests are in (null: none set); the
    // 数据库 part then shows the entry and where the header differs from it.
    void setDatabase(std::shared_ptr<const RomDatabase> database);

    // Whether the digest table holds the digests of the file shown.
    bool digestsReady() const { return m_digestsReady; }

    QLabel* pathLabel() const { return m_path; }
    QTableWidget* factTable() const { return m_facts; }
    QLabel* headerByte(int index) const { return m_headerBytes[std::size_t(index)]; }
    QLabel* headerMeaning() const { return m_headerMeaning; }
    QLabel* warningsLabel() const { return m_warnings; }
    QTableWidget* digestTable() const { return m_digests; }
    // The row of the digest table that holds `algorithm` (msg::DigestNames) of `part`.
    static int digestRow(RomPart part, std::size_t algorithm);
    QLabel* digestStatus() const { return m_digestStatus; }
    QLabel* databaseMatch() const { return m_dbMatch; }
    // One row per difference: the fact's name, the file's value, the database's.
    QTableWidget* databaseTable() const { return m_dbTable; }

  signals:
    // The digests of the file shown are in the table (or their failure is told).
    void digestsFinished();

  public slots:
    // Copies every digest of the table, one "算法(部分)<TAB>值" line each.
    void copyAll();

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct DigestJob;
    void createControls();
    // Fills every part from m_loaded and m_header; an empty path: no ROM.
    void fill(const QString& path);
    void startDigests();
    void showDigests(const DigestJob& job);
    void showByteMeaning(int index);
    void copyRow(int row);
    void showDatabase();

    QString m_pathText;
    RomFileDigests m_loaded; // the load's facts and sizes; digests only after the job
    HeaderBytes m_header{};
    std::array<QString, HeaderSize> m_meanings;
    bool m_digestsReady = false;
    bool m_digestsWanted = false; // a file is shown whose digests have not been started
    std::uint64_t m_generation = 0;
    RomFileDigests m_digested; // the file's second read, once m_digestsReady
    std::shared_ptr<const RomDatabase> m_database;

    QLabel* m_path = nullptr;
    QTableWidget* m_facts = nullptr;
    std::array<QLabel*, HeaderSize> m_headerBytes{};
    QLabel* m_headerMeaning = nullptr;
    QWidget* m_headerBox = nullptr;
    QLabel* m_warnings = nullptr;
    QTableWidget* m_digests = nullptr;
    QLabel* m_digestStatus = nullptr;
    QPushButton* m_copyAll = nullptr;
    QLabel* m_dbMatch = nullptr;
    QTableWidget* m_dbTable = nullptr;
    std::unique_ptr<QFutureWatcher<std::shared_ptr<DigestJob>>> m_watcher;
};

} // namespace kestrom::ui
