/*
 * Lets the user choose what a saved preset contains, writing each click straight into the caller's
 * variables. Those variables must therefore outlive the dialog, and closing it with Escape keeps
 * the changes just as OK does. The register boxes hold no state of their own: a click computes a
 * new mode and showMode sets all three from it.
 */
#include "save_options_dlg.h"

#include "shell/register_dump.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QVBoxLayout>

namespace zi::shell {

CSaveOptionsDlg::CSaveOptionsDlg(uint32_t& dumpMode, bool& colorPipeStates, QWidget* parent)
    : SingleEnd<QDialog>(parent), dumpMode_(dumpMode), colorPipeStates_(colorPipeStates) {
    setWindowTitle(QStringLiteral("Save Options"));
    colorPipe_ = new QCheckBox(QStringLiteral("All ColorPipe State (non-register state)"), this);
    touched_ = new QCheckBox(QStringLiteral("Sensor Control Registers Only"), this);
    writable_ = new QCheckBox(QStringLiteral("All Writable Registers"), this);
    all_ = new QCheckBox(QStringLiteral("All  Registers (including Read-Only)"), this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(colorPipe_);
    layout->addWidget(touched_);
    layout->addWidget(writable_);
    layout->addWidget(all_);
    layout->addWidget(buttons);

    colorPipe_->setChecked(colorPipeStates_);
    showMode();
    // The clicked signal comes only from the user, so the setChecked calls in showMode do not run
    // onRegisterBox again.
    connect(colorPipe_, &QCheckBox::clicked, this, [this](bool on) { colorPipeStates_ = on; });
    connect(touched_, &QCheckBox::clicked, this,
            [this](bool on) { onRegisterBox(kDumpTouchedRegisters, on); });
    connect(writable_, &QCheckBox::clicked, this,
            [this](bool on) { onRegisterBox(kDumpWritableRegisters, on); });
    connect(all_, &QCheckBox::clicked, this,
            [this](bool on) { onRegisterBox(kDumpAllRegisters, on); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
}

void CSaveOptionsDlg::showMode() {
    // A mode with none of the three bits set leaves every register box unchecked.
    touched_->setChecked((dumpMode_ & kDumpTouchedRegisters) != 0);
    writable_->setChecked((dumpMode_ & kDumpWritableRegisters) != 0);
    all_->setChecked((dumpMode_ & kDumpAllRegisters) != 0);
}

void CSaveOptionsDlg::onRegisterBox(uint32_t mode, bool checked) {
    dumpMode_ = ChooseDumpMode(dumpMode_, mode, checked);
    // Qt has already flipped the clicked box; redrawing all three from the new mode also clears a
    // box that lost its place.
    showMode();
}

} // namespace zi::shell
