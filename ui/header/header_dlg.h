#pragma once

#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>

#include "core/nes/header_plan.h"
#include "core/rows/header_choice.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QWidget;

namespace kestrom::ui {

// The output header's format and fields: starts from the loaded ROM's header (and, for NES 2.0
// from iNES, the RAM sizes iNES implies), records only the fields the user changes, and shows the
// 16 bytes 保存文件 would write with the problems found. It does not compute them: `preview` (the
// writer's own planning) does.
class HeaderDialog final : public QDialog {
    Q_OBJECT
  public:
    using Preview = std::function<OutputHeader(const HeaderChoice& choice)>;

    explicit HeaderDialog(Preview preview, QWidget* parent = nullptr);

    // The loaded ROM's fields (every field set), whether it is a raw file, and its raw PRG size
    // (KiB, 0: the whole file is PRG).
    void setLoaded(const HeaderEdits& loadedFields, bool rawInput, std::uint32_t rawPrgKB);
    void setChoice(const HeaderChoice& choice);
    HeaderChoice choice() const { return m_choice; }
    std::uint32_t rawPrgKB() const;

    // The hex bytes shown, or the text that says no header is written.
    QString previewText() const;
    QString problemsText() const;
    bool canAccept() const;

    QComboBox* formatBox() const { return m_format; }
    QSpinBox* mapperBox() const { return m_mapper; }

  public slots:
    // Shows what a save would write now (the output list may have changed).
    void refresh();

  private:
    void addFieldRows(QWidget* fieldsPage);
    void addPaddingRows(QWidget* page);
    // Puts the padding choice into its widgets.
    void showPadding();
    // Reads the padding widgets into the choice and shows the new preview.
    void paddingChanged();
    void usePreset(HeaderMode mode);
    // Puts the effective value of every field (loaded, overlaid by the edits) into its widget.
    void showFields();
    // A widget's value changed by the user: record it as an edit unless it equals the loaded one.
    void fieldChanged(HeaderField field, std::uint32_t value);
    std::uint32_t effective(HeaderField field) const;
    // A field's value before the user's edit: the loaded one, or what the loaded iNES header
    // implies for a NES 2.0 header.
    std::uint32_t starting(HeaderField field) const;
    void setWidgetValue(HeaderField field, std::uint32_t value);
    void updateEnabled();

    Preview m_preview;
    HeaderChoice m_choice;
    HeaderEdits m_loaded;
    HeaderEdits m_implied;
    bool m_rawInput = false;

    QComboBox* m_format = nullptr;
    QSpinBox* m_mapper = nullptr;
    QComboBox* m_board = nullptr;
    std::array<QWidget*, HeaderFieldCount> m_fields{};
    QSpinBox* m_rawPrg = nullptr;
    // PRG then CHR: 不填充 / 2的幂 / 指定大小, and the size in KiB.
    std::array<QComboBox*, 2> m_padMode{};
    std::array<QSpinBox*, 2> m_padKB{};
    QComboBox* m_padFill = nullptr;
    QCheckBox* m_keepLastBank = nullptr;
    QLabel* m_hex = nullptr;
    QLabel* m_problems = nullptr;
    QPushButton* m_ok = nullptr;
};

} // namespace kestrom::ui
