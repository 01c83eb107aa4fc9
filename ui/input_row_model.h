#pragma once

#include "ui/checked_row_model.h"

#include <cstddef>
#include <cstdint>

namespace kestrom {
struct Session;
}

namespace kestrom::ui {

// The input list's rows: the session's catalogues, formatted only when a cell is shown. The block
// size for the size texts is the one of the last fill; the session must outlive the model.
class InputRowModel final : public CheckedRowModel {
    Q_OBJECT
  public:
    explicit InputRowModel(const Session& session, QObject* parent = nullptr);

    // A fill changes the session between these two calls; the model shows its new rows after
    // endFill, all unchecked, with size texts of `blockKB`.
    void beginFill();
    void endFill(std::uint32_t blockKB);

    BlockRow rowAt(std::size_t row) const override;
    // Clears the check boxes of rows [first, last].
    void clearChecks(std::size_t first, std::size_t last);

  private:
    const Session& m_session;
    std::uint32_t m_blockKB = 8;
};

} // namespace kestrom::ui
