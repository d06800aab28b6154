// "Presets": the sections of the sensor's preset file, to run (Load), save the present registers
// and colour-pipe state into (Save, New), rename and delete, another preset file to choose
// (Browse..), and what a save holds (Options..). "Input Name" asks a preset's name.
#pragma once

#include "single_end.h"
#include "tool_dialog.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace zi::shell {

class CImageDoc;
class CImageView;
class CRegisterDump;
class CSaveOptionsDlg;
struct PresetContext;

// "Input Name": one line of at most 50 characters, empty at start.
class CPresetNameDlg : public SingleEnd<QDialog> {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 4102;
    static constexpr int kMaxNameLength = 50;

    explicit CPresetNameDlg(QWidget* parent = nullptr);
    QString Name() const;
    QLineEdit* NameEdit() const { return name_; }

private:
    QLineEdit* name_ = nullptr;
};

class CPresetsDlg : public CToolDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 124;

    struct Services {
        CImageDoc* document = nullptr;
        CImageView* view = nullptr;
        PresetContext* presets = nullptr; // the sensor's preset file
        CRegisterDump* dump = nullptr;    // what a save writes
        // Runs a section of the preset file (the main frame reports what could not run); true
        // when it ran.
        std::function<bool(const std::string& section)> runPreset;
        std::function<void()> refreshDialogs;
    };

    explicit CPresetsDlg(const Services& services, QWidget* parent = nullptr);

    void OnLoad();
    void OnSave();
    void OnNew();
    void OnRename();
    void OnDelete();
    void OnBrowse();
    void OnOptions();

    // What the user is asked: a preset name (nullopt: cancelled), a preset file (nullopt:
    // cancelled), the save options (modal). Tests replace them.
    std::function<std::optional<std::string>(const QString& title)> askName;
    std::function<std::optional<std::string>(const std::string& currentFile)> chooseFile;
    std::function<void(CSaveOptionsDlg& dialog)> runSaveOptions;

    bool SaveParameters() const { return saveParameters_; }
    QListWidget* SectionList() const { return list_; }
    QLabel* PathLabel() const { return path_; }
    QPushButton* LoadButton() const { return load_; }
    QPushButton* SaveButton() const { return save_; }
    QPushButton* NewButton() const { return new_; }
    QPushButton* DeleteButton() const { return delete_; }
    QPushButton* RenameButton() const { return rename_; }
    QPushButton* BrowseButton() const { return browse_; }
    QPushButton* OptionsButton() const { return options_; }

private:
    // Fills the list with the listed sections (or, after Browse, with every section).
    void fill(bool allSections);
    std::string selected() const;
    std::string file() const;
    void selectName(const std::string& name);
    // Saves into the section; false when nothing was written.
    bool saveInto(const std::string& section);
    void tell(const std::string& text);

    Services services_;
    bool saveParameters_ = true;
    QListWidget* list_ = nullptr;
    QLabel* path_ = nullptr;
    QPushButton* load_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* new_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* rename_ = nullptr;
    QPushButton* browse_ = nullptr;
    QPushButton* options_ = nullptr;
    QPushButton* view_ = nullptr;
};

} // namespace zi::shell
