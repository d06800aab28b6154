/*
 * Turns button presses beside a list of section names into runs and edits of a preset file. The
 * editing handlers take the selected or asked name, let the preset functions judge it and change
 * the file, and touch the list only after that succeeded, so the list follows without being read
 * again. The file's path is taken from the shared preset context at each use, so later checks,
 * renames and deletions work on the file chosen in Browse. Save and New meet in saveInto, which
 * writes with the mode and the parameter flag that Options sets.
 */
#include "presets_dlg.h"

#include "image_view.h"
#include "save_options_dlg.h"

#include "shell/image_doc.h"
#include "shell/preset_file.h"
#include "shell/preset_interpreter.h"
#include "shell/register_dump.h"
#include "shell/register_lookup.h"
#include "shell/text_helpers.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>

namespace zi::shell {

// OK accepts whatever was entered, an empty line included, and nothing is trimmed; judging the
// name is left to the caller. The length limit also cuts pasted text.
CPresetNameDlg::CPresetNameDlg(QWidget* parent) : SingleEnd<QDialog>(parent) {
    setWindowTitle(QStringLiteral("Input Name"));
    name_ = new QLineEdit(this);
    name_->setMaxLength(kMaxNameLength);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(name_);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QString CPresetNameDlg::Name() const {
    return name_->text();
}

CPresetsDlg::CPresetsDlg(const Services& services, QWidget* parent)
    : CToolDialog(parent), services_(services) {
    setWindowTitle(QStringLiteral("Presets"));
    setObjectName(QStringLiteral("Presets"));
    askName = [this](const QString& title) -> std::optional<std::string> {
        CPresetNameDlg dialog(this);
        dialog.setWindowTitle(title);
        // Cancel gives nullopt, which keeps it apart from an empty name confirmed with OK.
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.Name().toStdString();
    };
    // Only the file name of the current path is used, so the picker starts in apps_data under the
    // working directory even when the current file lies elsewhere: other/a.ini starts it at
    // apps_data/a.ini.
    chooseFile = [this](const std::string& current) -> std::optional<std::string> {
        // The preset files live in apps_data beside the program.
        const QString start = QDir::current().filePath(
            QStringLiteral("apps_data/") + QString::fromStdString(GetPathFileName(current)));
        const QString chosen =
            QFileDialog::getOpenFileName(this, QStringLiteral("Open"), start,
                                         QStringLiteral("Ini files (*.ini);;All Files (*)"));
        if (chosen.isEmpty())
            return std::nullopt;
        return chosen.toStdString();
    };
    runSaveOptions = [](CSaveOptionsDlg& dialog) { dialog.exec(); };

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("presetList"));
    path_ = new QLabel(this);
    path_->setWordWrap(true);
    // Without auto-default, Return in the dialog does not press a button such as Load or Delete by
    // itself.
    auto makeButton = [this](const char* text) {
        auto* made = new QPushButton(QString::fromLatin1(text), this);
        made->setAutoDefault(false);
        return made;
    };
    load_ = makeButton("Load");
    save_ = makeButton("Save");
    new_ = makeButton("New");
    delete_ = makeButton("Delete");
    rename_ = makeButton("Rename");
    browse_ = makeButton("Browse..");
    options_ = makeButton("Options..");
    view_ = makeButton("View");
    view_->hide(); // made, but it has nothing to do

    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {load_, save_, new_, delete_, rename_, browse_, options_, view_})
        buttons->addWidget(b);
    buttons->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addWidget(list_, 1);
    row->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(path_);

    connect(load_, &QPushButton::clicked, this, [this] { OnLoad(); });
    // The first click of a double click has already selected the item, so OnLoad finds it through
    // selected().
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { OnLoad(); });
    connect(save_, &QPushButton::clicked, this, [this] { OnSave(); });
    connect(new_, &QPushButton::clicked, this, [this] { OnNew(); });
    connect(delete_, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(rename_, &QPushButton::clicked, this, [this] { OnRename(); });
    connect(browse_, &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(options_, &QPushButton::clicked, this, [this] { OnOptions(); });

    // Comes last because it writes to the list and the path label, which must exist by then.
    fill(false);
}

// Empty when there is no preset context; the callers pass that on as the file name.
std::string CPresetsDlg::file() const {
    return services_.presets != nullptr ? services_.presets->presetFile : std::string();
}

// Rebuilds the list from the file. Clearing also drops the selection, so the user has to pick a
// name again before Load, Save, Rename or Delete.
void CPresetsDlg::fill(bool allSections) {
    list_->clear();
    const std::string presetFile = file();
    const std::vector<std::string> names =
        allSections ? PresetSectionNames(presetFile) : ListedPresetSections(presetFile);
    for (const std::string& name : names)
        list_->addItem(QString::fromStdString(name));
    path_->setText(QString::fromStdString(presetFile));
}

// Qt keeps the current row apart from the selection, and a list can have a current row that is not
// highlighted. Such a row counts as no selection and gives an empty name, so no action falls on a
// preset the user did not pick.
std::string CPresetsDlg::selected() const {
    const QListWidgetItem* item = list_->currentItem();
    return item != nullptr && item->isSelected() ? item->text().toStdString() : std::string();
}

// Selects the first name that matches without regard to case; when none does, the selection stays
// as it is.
void CPresetsDlg::selectName(const std::string& name) {
    for (int i = 0; i < list_->count(); ++i) {
        if (NamesEqualIgnoringCase(list_->item(i)->text().toStdString(), name)) {
            list_->setCurrentRow(i);
            return;
        }
    }
}

void CPresetsDlg::tell(const std::string& text) {
    if (services_.document != nullptr)
        services_.document->Notify(text);
}

void CPresetsDlg::OnLoad() {
    const std::string name = selected();
    if (name.empty()) {
        tell(PresetEditMessage(PresetAction::Load, PresetEdit::NoSelection));
        return;
    }
    if (services_.view == nullptr || !services_.runPreset)
        return;
    {
        // The braces limit the hold to the run itself: it ends before the dialogs are refreshed.
        // The result of runPreset is not needed here, as the main frame reports what could not
        // run.
        const StreamHold hold = StreamHold::Take(*services_.view, HoldMode::Pause);
        services_.runPreset(name);
    }
    if (services_.refreshDialogs)
        services_.refreshDialogs();
}

// True means that the section was written, even if some registers are missing from it; those are
// named in a notice. A missing dump or view gives false without a word.
bool CPresetsDlg::saveInto(const std::string& section) {
    if (services_.dump == nullptr || services_.view == nullptr)
        return false;
    // Declared outside the block so that the notices below come after the hold has ended and the
    // stream does not wait for them.
    PresetWriteResult result;
    {
        const StreamHold hold = StreamHold::Take(*services_.view, HoldMode::Pause);
        result = WritePresetSnapshot(*services_.dump, section, services_.dump->GetMode(),
                                     saveParameters_);
    }
    if (!result.written) {
        tell(FormatString("The preset \"%s\" was not saved: %s", section.c_str(),
                          result.error.c_str()));
        return false;
    }
    if (!result.unreadRegisters.empty()) {
        std::string names;
        // The separator goes in front of every name but the first: A and B become "A, B".
        for (const std::string& reg : result.unreadRegisters)
            names += (names.empty() ? "" : ", ") + reg;
        tell(FormatString("These registers could not be read and are not in the preset \"%s\": %s",
                          section.c_str(), names.c_str()));
    }
    return true;
}

void CPresetsDlg::OnSave() {
    // The register tools show what is saved.
    if (services_.document != nullptr)
        services_.document->ReadAllRegisters();
    // The name is checked only after the registers were read, so the register tools are brought up
    // to date even when the save is then refused.
    const std::string name = selected();
    const PresetEdit check = CheckPresetSaveTarget(name);
    if (check != PresetEdit::Done) {
        tell(PresetEditMessage(PresetAction::Save, check));
        return;
    }
    // The result can be ignored: saveInto tells of a failed write itself, and the name is in the
    // list already.
    saveInto(name);
}

void CPresetsDlg::OnNew() {
    if (!askName)
        return;
    const std::optional<std::string> name = askName(QStringLiteral("Input Name"));
    if (!name)
        return;
    // Checked before the registers are read, so a refused name costs no register traffic.
    const PresetEdit check = CheckNewPresetName(file(), *name);
    if (check != PresetEdit::Done) {
        tell(PresetEditMessage(PresetAction::New, check, file()));
        return;
    }
    if (services_.document != nullptr)
        services_.document->ReadAllRegisters();
    if (!saveInto(*name))
        return;
    // Listed only once the section is written. The new item is the last, so with five items row 4
    // becomes current, and a following Save goes to the new preset.
    list_->addItem(QString::fromStdString(*name));
    list_->setCurrentRow(list_->count() - 1);
}

void CPresetsDlg::OnRename() {
    const std::string oldName = selected();
    // A number other than 0 marks a reserved section, which keeps its name. This is settled before
    // the user is asked for a new one.
    if (oldName.empty() || GetReservedSectionNumber(oldName) != 0) {
        tell(PresetEditMessage(PresetAction::Rename, oldName.empty() ? PresetEdit::NoSelection
                                                                     : PresetEdit::ReservedSource));
        return;
    }
    if (!askName)
        return;
    const std::optional<std::string> newName = askName(QStringLiteral("Input Name"));
    if (!newName)
        return;
    CImageDoc* document = services_.document;
    // The callback decides whether an existing section may be replaced. Without a document nobody
    // can be asked, so it answers no.
    const PresetEdit result =
        RenamePreset(file(), oldName, *newName, [document](const std::string& name) {
            return document != nullptr &&
                   document->AskQuestion(FormatString("The preset \"%s\" exists already. Replace "
                                                      "its lines by those of the renamed "
                                                      "preset?",
                                                      name.c_str()));
        });
    if (result != PresetEdit::Done) {
        // A replacement the user declined needs no word more.
        if (result != PresetEdit::NameExists || !PresetSectionExists(file(), *newName))
            tell(PresetEditMessage(PresetAction::Rename, result, file()));
        return;
    }
    // takeItem hands the item over to the caller, hence the delete. The old item must go before
    // the search below: when only the case changes, as from day to Day, it would count as the new
    // name and the new spelling would not be added.
    delete list_->takeItem(list_->currentRow());
    bool listed = false;
    for (int i = 0; i < list_->count(); ++i)
        listed = listed || NamesEqualIgnoringCase(list_->item(i)->text().toStdString(), *newName);
    // A rename that replaced a listed preset finds that name here already; adding it again would
    // show it twice.
    if (!listed)
        list_->addItem(QString::fromStdString(*newName));
    selectName(*newName);
}

// The name goes on as it is, even when empty, and the result of DeletePreset decides. The item
// leaves the list only when the section is gone from the file.
void CPresetsDlg::OnDelete() {
    const std::string name = selected();
    const PresetEdit result = DeletePreset(file(), name);
    if (result != PresetEdit::Done) {
        tell(PresetEditMessage(PresetAction::Delete, result, file()));
        return;
    }
    delete list_->takeItem(list_->currentRow());
}

void CPresetsDlg::OnBrowse() {
    if (services_.presets == nullptr || !chooseFile)
        return;
    const std::optional<std::string> chosen = chooseFile(file());
    if (!chosen)
        return;
    // With an error code the test returns false instead of throwing when the path cannot be
    // examined. A folder is refused as well.
    std::error_code error;
    if (!std::filesystem::is_regular_file(*chosen, error)) {
        tell(FormatString("The preset file \"%s\" does not exist.", chosen->c_str()));
        return;
    }
    // Set before fill, which reads the path back through file(). All sections are listed now, not
    // just those shown at the start.
    services_.presets->presetFile = *chosen;
    fill(true);
}

void CPresetsDlg::OnOptions() {
    if (services_.dump == nullptr)
        return;
    // The dialog is given local copies, and they are stored after it returns, however it was
    // closed. The mode lives in the dump and the parameter flag in this dialog; saveInto uses both
    // at the next save.
    uint32_t mode = services_.dump->GetMode();
    bool states = saveParameters_;
    CSaveOptionsDlg dialog(mode, states, this);
    if (runSaveOptions)
        runSaveOptions(dialog);
    services_.dump->SetMode(mode);
    saveParameters_ = states;
}

} // namespace zi::shell
