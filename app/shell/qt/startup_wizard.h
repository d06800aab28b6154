// The startup wizard: whether to continue the last session, else whether to load the register
// defaults and switch the software colour processing on, and (for one sensor) whether to run in
// demonstration (bypass) mode. The view builds it after a camera is opened and acts on the
// answers (image_view.cpp, startup_dialogs.h).
#pragma once

#include "single_end.h"

#include "shell/startup_dialogs.h"

#include <QWizard>
#include <QWizardPage>

class QCheckBox;

namespace zi::shell {

// "Continue Last Session": checked, the wizard can finish here; unchecked, it goes on.
class CW_Startup : public QWizardPage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 106;
    CW_Startup(bool continueLastSession, QWidget* parent = nullptr);
    int nextId() const override;
    QCheckBox* ContinueBox() const { return continue_; }

private:
    QCheckBox* continue_ = nullptr;
};

// "Load Register Defaults" and "Enable Software Color Processing (Full Auto)".
class CW_Startup2 : public QWizardPage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2142;
    CW_Startup2(bool loadDefaults, bool fullAutomatic, bool backAllowed, bool nextAllowed,
                bool fullAutoShown, QWidget* parent = nullptr);
    int nextId() const override;
    void initializePage() override;
    QCheckBox* DefaultsBox() const { return defaults_; }
    QCheckBox* FullAutoBox() const { return fullAuto_; }

private:
    QCheckBox* defaults_ = nullptr;
    QCheckBox* fullAuto_ = nullptr;
    bool backAllowed_;
    bool nextAllowed_;
};

// "Run in Demonstration (bypass) Mode"; the preview and play boxes are made but not shown.
class CW_Startup3 : public QWizardPage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2143;
    explicit CW_Startup3(bool backAllowed, QWidget* parent = nullptr);
    int nextId() const override { return -1; }
    QCheckBox* BypassBox() const { return bypass_; }

private:
    QCheckBox* bypass_ = nullptr;
    QCheckBox* preview_ = nullptr;
    QCheckBox* play_ = nullptr;
};

class CStartupWizard : public SingleEnd<QWizard> {
    Q_OBJECT
public:
    enum PageId : int { kSessionPage = 0, kDefaultsPage = 1, kBypassPage = 2 };

    // The boxes start from the options; the bypass page is there only when asked for.
    CStartupWizard(const QString& sensorName, const StartupWizardChoices& initial,
                   QWidget* parent = nullptr);

    // The boxes as they stand.
    StartupWizardChoices Choices() const;

    CW_Startup* SessionPage() const { return session_; }
    CW_Startup2* DefaultsPage() const { return defaults_; }
    CW_Startup3* BypassPage() const { return bypass_; }

private:
    CW_Startup* session_ = nullptr;
    CW_Startup2* defaults_ = nullptr;
    CW_Startup3* bypass_ = nullptr;
};

} // namespace zi::shell
