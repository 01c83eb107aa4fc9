// The window's lists at their largest, 65,536 rows (64 MiB of raw data in 1 KiB blocks), side by
// side with the core's cataloguing of the same data: filling the input list (recalculate and load)
// against RecomputeBlocks / ComputeBlocks, and add all / delete all against RecomputeBlocks.
// Each list operation includes the event processing that lets the shown window catch up. Times
// are wall-clock times, as the core catalogues on more than one thread.

#include "core/block_catalog.h"
#include "core/block_row.h"
#include "ui/kestrom_dlg.h"
#include "ui/list_ctrl_prg_in.h"
#include "ui/row_models.h"
#include "ui/ui_texts.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr qsizetype RawBytes = 64 * 1024 * 1024;
constexpr std::int64_t Rows = 65536;

// Deterministic pseudo-random bytes (splitmix64), so no two 1 KiB blocks are equal.
QByteArray randomBytes(qsizetype size, std::uint64_t seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    std::uint64_t state = seed;
    for (qsizetype i = 0; i < size; i += 8) {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        for (qsizetype b = 0; b < 8 && i + b < size; ++b)
            bytes[i + b] = static_cast<char>(z >> (8 * b));
    }
    return bytes;
}

struct Fixture {
    QTemporaryDir dir;
    QString romPath;
    std::unique_ptr<CKestromDlg> dialog;
    std::unique_ptr<kestrom::Session> session; // the core on its own, same data
};

Fixture& fixture()
{
    static Fixture* f = [] {
        auto* f = new Fixture;
        f->romPath = f->dir.filePath(QStringLiteral("raw64m.bin"));
        QFile file(f->romPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(randomBytes(RawBytes, 1)) != RawBytes) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(f->romPath));
            std::exit(1);
        }
        file.close();

        f->dialog = std::make_unique<CKestromDlg>();
        f->dialog->m_editBlock->setText(QStringLiteral("1"));
        f->dialog->m_listIn->FillList(f->romPath, false);
        f->dialog->show();
        QApplication::processEvents();

        f->session = std::make_unique<kestrom::Session>();
        f->session->prgBlockKB = f->session->chrBlockKB = 1;
        kestrom::ComputeBlocks(*f->session, kestrom::ui::toFsPath(f->romPath));
        if (kestrom::InputRowCount(*f->session) != std::size_t(Rows) ||
            f->dialog->m_listIn->rowModel().rowCount() != Rows) {
            std::fprintf(stderr, "unexpected row count\n");
            std::exit(1);
        }
        return f;
    }();
    return *f;
}

void setRows(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * Rows);
    state.SetBytesProcessed(state.iterations() * RawBytes);
}

void BM_Core_RecomputeBlocks(benchmark::State& state)
{
    auto& session = *fixture().session;
    for (auto _ : state)
        benchmark::DoNotOptimize(kestrom::RecomputeBlocks(session));
    setRows(state);
}

void BM_Ui_FillList_Recompute(benchmark::State& state)
{
    auto* list = fixture().dialog->m_listIn;
    for (auto _ : state) {
        list->FillList(QString(), true);
        QApplication::processEvents();
    }
    setRows(state);
}

void BM_Core_ComputeBlocks(benchmark::State& state)
{
    auto& f = fixture();
    const auto path = kestrom::ui::toFsPath(f.romPath);
    for (auto _ : state)
        benchmark::DoNotOptimize(kestrom::ComputeBlocks(*f.session, path));
    setRows(state);
}

void BM_Ui_FillList_Load(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        f.dialog->m_listIn->FillList(f.romPath, false);
        QApplication::processEvents();
    }
    setRows(state);
}

void BM_Ui_AddAll(benchmark::State& state)
{
    auto& dialog = *fixture().dialog;
    for (auto _ : state) {
        dialog.OnAddAll();
        QApplication::processEvents();
        state.PauseTiming();
        dialog.OnDelAll();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    setRows(state);
}

void BM_Ui_DeleteAll(benchmark::State& state)
{
    auto& dialog = *fixture().dialog;
    for (auto _ : state) {
        state.PauseTiming();
        dialog.OnAddAll();
        QApplication::processEvents();
        state.ResumeTiming();
        dialog.OnDelAll();
        QApplication::processEvents();
    }
    setRows(state);
}

} // namespace

BENCHMARK(BM_Core_RecomputeBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ui_FillList_Recompute)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Core_ComputeBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ui_FillList_Load)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ui_AddAll)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ui_DeleteAll)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    // The lists are measured in a real, shown window; without a display it is drawn offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
