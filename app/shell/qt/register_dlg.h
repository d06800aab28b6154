// The register dialog bar ("Register Dialog"): every register of the sensor description with
// its address, description and value, registers expanded into their bitfields, values drawn by
// how they stand to their defaults, one tab per address-space page, and the editor panel below
// (register_edit_dlg.h). It reads and writes only through the document.
//
// The list's items carry what the delegate draws: the value column's colour for a normal and a
// selected row, the change state and the icon index, in the roles below.
#pragma once

#include "shell/register_table.h"

#include <QColor>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QTabBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace zi::shell {

class CImageDoc;
class CImageView;
class CIniSettings;
class CRegisterEditDlg;

enum RegisterListColumn : int {
    kColumnAddress = 0,
    kColumnDescription = 1,
    kColumnValue = 2,
};

enum RegisterListRole : int {
    kRoleRegisterIndex = Qt::UserRole, // index in the sensor description
    kRoleBitfieldIndex,                // -1 on a register's own row
    kRoleChangeState,                  // RegisterChangeState
    kRoleIconIndex,                    // RegisterRowIcon / BitfieldRowIcon
    kRoleSelectedColour,               // the value's colour in a selected row (QColor)
};

// The value column's colour: black, red or dark red; in a selected row white, red or light red.
QColor ChangeStateColour(RegisterChangeState state, bool selectedRow);

class CRegisterDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 121;
    // Auto refresh periods are kept within these bounds (seconds).
    static constexpr int kMinRefreshSeconds = 1;
    static constexpr int kMaxRefreshSeconds = 120;

    struct Services {
        CImageDoc* document = nullptr;
        CImageView* view = nullptr;
        CIniSettings* settings = nullptr;
        // The main frame's refresh of its dialogs (timer 3).
        std::function<void()> refreshDialogs;
    };

    CRegisterDlg(const Services& services, QWidget* parent = nullptr);
    ~CRegisterDlg() override;

    // Rebuilds the list from the description and the current register values.
    void Fill();
    // On: timer 3 restarts with clamp(seconds, 1, 120) seconds; off: it stops.
    void SetAutoRefresh(bool on, int seconds);
    bool AutoRefreshRunning() const { return refreshTimer_.isActive(); }
    int AutoRefreshIntervalMs() const { return refreshTimer_.interval(); }

    // The list's events, as the widgets deliver them.
    void OnRowClicked(int row);
    void OnRowFocused(int row);
    void OnRowDoubleClicked(int row);
    void OnHeaderClicked(int section);
    void OnTabChosen(int index);
    void OnExpandAll();

    // The rows listed now; the selected one (0 after a reset).
    const std::vector<RegisterRow>& Rows() const { return rows_; }
    int SelectedRow() const { return selectedRow_; }
    int CurrentPage() const { return page_; }
    bool ExpandAll() const { return expandAll_; }
    const RegisterListFormat& Format() const { return format_; }
    QTreeWidget* List() const { return list_; }
    QTabBar* Tabs() const { return tabs_; }
    QToolButton* ExpandAllButton() const { return expandAllButton_; }
    CRegisterEditDlg* Editor() const { return editor_; }
    CImageDoc* Document() const { return services_.document; }
    CImageView* View() const { return services_.view; }

    // The editor read a register again: its own row (at `row`) and its bitfield rows show the
    // value.
    void ShowRegisterValue(int row, uint16_t reg, uint16_t value);
    // A register was written (by any page or tool): its rows show the value sent, without
    // reading the board again.
    void ShowWrittenValue(const zi_reg_t& reg, uint16_t value);

signals:
    // The address or value format changed from the list's headers.
    void NumberFormatsChanged();

private:
    // The table, the tabs and the page for the sensor of the open camera.
    void initialiseForSensor();
    void readFormats();
    // The rows of a register for a value read (remembered as shown) or only written.
    void showRegisterRows(int row, uint16_t reg, uint16_t value, bool read);
    void applyRows(const std::vector<RegisterRow>& rows, int firstRow, bool removeRest);
    void setItem(QTreeWidgetItem* item, const RegisterRow& row);
    void emptyList();

    Services services_;
    QTabBar* tabs_ = nullptr;
    QToolButton* expandAllButton_ = nullptr;
    QTreeWidget* list_ = nullptr;
    CRegisterEditDlg* editor_ = nullptr;
    std::unique_ptr<RegisterTable> table_;
    std::vector<RegisterRow> rows_;
    RegisterListFormat format_;
    bool expandAll_ = false;
    bool hasPages_ = false;
    int page_ = 1;
    int selectedRow_ = 0;
    QTimer refreshTimer_;
};

} // namespace zi::shell
