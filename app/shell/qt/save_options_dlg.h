// "Save Options": what a preset saved from the presets dialog holds. The three register boxes are
// a choice of one (or none); the colour-pipe box adds the pipe's parameters as STATE lines. The
// dialog edits the caller's two variables in place.
#pragma once

#include "single_end.h"

#include <QDialog>

#include <cstdint>

class QCheckBox;

namespace zi::shell {

class CSaveOptionsDlg : public SingleEnd<QDialog> {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 227;

    CSaveOptionsDlg(uint32_t& dumpMode, bool& colorPipeStates, QWidget* parent = nullptr);

    QCheckBox* TouchedBox() const { return touched_; }
    QCheckBox* WritableBox() const { return writable_; }
    QCheckBox* AllBox() const { return all_; }
    QCheckBox* ColorPipeBox() const { return colorPipe_; }

private:
    void showMode();
    void onRegisterBox(uint32_t mode, bool checked);

    uint32_t& dumpMode_;
    bool& colorPipeStates_;
    QCheckBox* touched_ = nullptr;
    QCheckBox* writable_ = nullptr;
    QCheckBox* all_ = nullptr;
    QCheckBox* colorPipe_ = nullptr;
};

} // namespace zi::shell
