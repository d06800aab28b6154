/*
 * Builds the startup questions as wizard pages and gathers their answers. The pages choose the
 * route themselves through nextId: the session page ends the wizard or leads to the defaults page,
 * which ends it or leads to the bypass page. Nothing is applied here; the caller reads Choices,
 * which looks at the boxes directly.
 */
#include "startup_wizard.h"

#include <QCheckBox>
#include <QVBoxLayout>

namespace zi::shell {
namespace {

const QString kTitle = QStringLiteral("Startup Wizard");

} // namespace

CW_Startup::CW_Startup(bool continueLastSession, QWidget* parent) : QWizardPage(parent) {
    setTitle(kTitle);
    continue_ = new QCheckBox(QStringLiteral("Continue Last Session"), this);
    continue_->setChecked(continueLastSession);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(continue_);
    layout->addStretch(1);
    // Finish while checked, Next while not: a click re-evaluates at once.
    setFinalPage(true);
    // Connected after the box got its first state, so that state does not reach the lambda and is
    // applied separately below.
    connect(continue_, &QCheckBox::toggled, this, [this](bool on) {
        setFinalPage(on);
        emit completeChanged();
    });
    setFinalPage(continueLastSession);
}

int CW_Startup::nextId() const {
    // -1 tells QWizard that no page follows. Checked gives -1; unchecked gives kDefaultsPage, 1.
    return continue_->isChecked() ? -1 : CStartupWizard::kDefaultsPage;
}

CW_Startup2::CW_Startup2(bool loadDefaults, bool fullAutomatic, bool backAllowed, bool nextAllowed,
                         bool fullAutoShown, QWidget* parent)
    : QWizardPage(parent), backAllowed_(backAllowed), nextAllowed_(nextAllowed) {
    setTitle(kTitle);
    defaults_ = new QCheckBox(QStringLiteral("Load Register Defaults"), this);
    defaults_->setChecked(loadDefaults);
    fullAuto_ = new QCheckBox(QStringLiteral("Enable Software Color Processing (Full Auto)"), this);
    fullAuto_->setChecked(fullAutomatic);
    // A hidden box keeps the value of fullAutomatic, and Choices still reports it.
    fullAuto_->setVisible(fullAutoShown);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(defaults_);
    layout->addWidget(fullAuto_);
    layout->addStretch(1);
    // Finish is offered here even when the bypass page follows.
    setFinalPage(true);
}

int CW_Startup2::nextId() const {
    return nextAllowed_ ? CStartupWizard::kBypassPage : -1;
}

void CW_Startup2::initializePage() {
    // wizard() is null while the page belongs to no wizard.
    if (QWizard* owner = wizard())
        owner->button(QWizard::BackButton)->setEnabled(backAllowed_);
}

CW_Startup3::CW_Startup3(bool backAllowed, QWidget* parent) : QWizardPage(parent) {
    setTitle(kTitle);
    bypass_ = new QCheckBox(QStringLiteral("Run in Demonstration (bypass) Mode"), this);
    bypass_->setChecked(true);
    preview_ = new QCheckBox(QStringLiteral("Enable Preview Mode (Viewfinder)"), this);
    preview_->setChecked(true);
    // Hidden explicitly, so showing the page does not bring the box up; Choices does not read it.
    preview_->hide();
    play_ = new QCheckBox(QStringLiteral("Play"), this);
    play_->setChecked(true);
    play_->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(bypass_);
    layout->addWidget(preview_);
    layout->addWidget(play_);
    layout->addStretch(1);
    setFinalPage(true);
    if (!backAllowed)
        setCommitPage(true); // no way back from here
}

CStartupWizard::CStartupWizard(const QString& sensorName, const StartupWizardChoices& initial,
                               QWidget* parent)
    : SingleEnd<QWizard>(parent) {
    setWindowTitle(QStringLiteral("Startup Wizard for %1").arg(sensorName));
    setObjectName(QStringLiteral("StartupWizard"));
    setWizardStyle(QWizard::ClassicStyle);
    // Finish shows on every page, greyed where the wizard cannot end yet.
    setOption(QWizard::HaveFinishButtonOnEarlyPages, true);
    session_ = new CW_Startup(initial.continueLastSession, this);
    // bypassPageShown is passed as nextAllowed and also decides below whether the page is added.
    // The two must agree: with true, nextId gives 2 and page 2 exists; with false it gives -1 and
    // the wizard ends at the defaults page.
    defaults_ = new CW_Startup2(initial.loadDefaults, initial.fullAutomatic, true,
                                initial.bypassPageShown, true, this);
    setPage(kSessionPage, session_);
    setPage(kDefaultsPage, defaults_);
    if (initial.bypassPageShown) {
        bypass_ = new CW_Startup3(true, this);
        // The page's constructor checks this box, so the caller's option has to be set over it.
        bypass_->BypassBox()->setChecked(initial.bypassMode);
        setPage(kBypassPage, bypass_);
    }
    setStartId(kSessionPage);
}

StartupWizardChoices CStartupWizard::Choices() const {
    StartupWizardChoices choices;
    // Pages the user never visited still answer with their initial values, so loadDefaults can be
    // true alongside continueLastSession.
    choices.continueLastSession = session_->ContinueBox()->isChecked();
    choices.loadDefaults = defaults_->DefaultsBox()->isChecked();
    choices.fullAutomatic = defaults_->FullAutoBox()->isChecked();
    choices.bypassPageShown = bypass_ != nullptr;
    // Without the bypass page the mode is reported as false, whatever the initial choices said.
    choices.bypassMode = bypass_ != nullptr && bypass_->BypassBox()->isChecked();
    return choices;
}

} // namespace zi::shell
