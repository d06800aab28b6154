// "Peek & Poke": reads or writes one register of any device on the board's register bus by
// ship (bus) address and register address, straight through the camera's bus operations, past
// the document: no register-change hook, warnings of the document, watchers or log.
#pragma once

#include "tool_dialog.h"

#include "shell/peek_poke.h"
#include "shell/text_helpers.h"

#include <functional>

class QLineEdit;
class QPushButton;

namespace zi::shell {

class CImageDoc;

class CPeekPokeDlg : public CToolDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 200;

    explicit CPeekPokeDlg(CImageDoc& document, QWidget* parent = nullptr);

    void OnGet();
    void OnSet();
    void OnHexDec();

    int NumberFormat() const { return format_; }
    QLineEdit* ShipEdit() const { return ship_; }
    QLineEdit* RegisterEdit() const { return reg_; }
    QLineEdit* ValueEdit() const { return value_; }
    QPushButton* GetButton() const { return get_; }
    QPushButton* SetButton() const { return set_; }
    QPushButton* HexDecButton() const { return hexDec_; }

    // The short beep of a Get or Set without a camera (QApplication::beep; tests replace it).
    std::function<void()> beep;

private:
    PeekPokeTexts texts() const;
    void showTexts(const PeekPokeTexts& texts);
    // Reads the fields; a refused field is said in a notice and gives nullopt.
    std::optional<PeekPokeAccess> readFields(bool withValue, const char* nothingDone);

    CImageDoc& document_;
    int format_ = kNumberFormatDecimal;
    QLineEdit* ship_ = nullptr;
    QLineEdit* reg_ = nullptr;
    QLineEdit* value_ = nullptr;
    QPushButton* get_ = nullptr;
    QPushButton* set_ = nullptr;
    QPushButton* hexDec_ = nullptr;
};

} // namespace zi::shell
