// "Bug Report": the user's description and how to reproduce the fault above the system report,
// composed into one text that can be copied to the clipboard and mailed.
#pragma once

#include "single_end.h"

#include "shell/system_report.h"

#include <QDialog>

#include <memory>
#include <mutex>
#include <string>

class QPlainTextEdit;
class QPushButton;

namespace zi::shell {

// The report's sources on this machine: the files below "/", the primary screen (or none) and
// the libusb version.
SystemInfoSources CurrentSystemInfo();

class CBugReportDlg : public SingleEnd<QDialog> {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 4101;

    // The report is built at once; with a camera lock the register test of the report runs
    // under it (the caller has stopped streaming).
    CBugReportDlg(_zi_camera_t* camera, const CColorPipe* colorPipe,
                  const std::string& applicationName, const SystemInfoSources& sources,
                  std::mutex* cameraLock, QWidget* parent = nullptr);
    ~CBugReportDlg() override;

    // The composed text shown now.
    QString ComposedText() const;
    void CopyToClipboard();

    QPlainTextEdit* DescriptionEdit() const { return description_; }
    QPlainTextEdit* ReproductionEdit() const { return reproduction_; }
    QPlainTextEdit* ReportView() const { return report_; }
    QPushButton* CopyButton() const { return copy_; }
    const CSystemReport& Report() const { return *systemReport_; }

private:
    void compose();

    std::unique_ptr<CSystemReport> systemReport_;
    QPlainTextEdit* description_ = nullptr;
    QPlainTextEdit* reproduction_ = nullptr;
    QPlainTextEdit* report_ = nullptr;
    QPushButton* copy_ = nullptr;
};

} // namespace zi::shell
