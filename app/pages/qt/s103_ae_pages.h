// The on-chip auto exposure of the family-13 sensor on three pages: its control registers, the
// corners of its 5 x 5 tile grid, and each tile's weight and gain (pages/s103_auto_exposure.h).
// An edit writes when the user commits it (Enter, or leaving it after typing), limited to what
// the register holds; a refresh shows the registers and writes nothing.
#pragma once

#include "sensor_control_page.h"

#include "pages/s103_auto_exposure.h"

#include <array>
#include <span>
#include <vector>

class QBoxLayout;
class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zi::pages {

// What the register pages share: one edit per register of a table, "Default", a note line.
class CSC_S103_RegisterPage : public CSC_SensorControl {
    Q_OBJECT
public:
    bool OnSetActive() override;

    QLineEdit* edit(const char* reg) const;
    QPushButton* defaultButton() const { return default_; }
    QLabel* note() const { return note_; }

protected:
    CSC_S103_RegisterPage(int templateId, std::span<const S103RegisterEdit> table, int defaultId,
                          QWidget* parent);
    // Builds the edits into `layout`'s grid, two columns of caption and edit.
    void buildEdits(QGridLayout* grid, int columns);
    void buildFooter(QBoxLayout* layout);
    virtual void refresh();

private:
    void onCommitted(size_t index);
    void onDefault();

    std::span<const S103RegisterEdit> table_;
    int defaultId_;
    std::vector<QLineEdit*> edits_;
    QPushButton* default_ = nullptr;
    QLabel* note_ = nullptr;
};

class CSC_S103_AutoExposure : public CSC_S103_RegisterPage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2140;
    explicit CSC_S103_AutoExposure(QWidget* parent = nullptr);
    bool Init(const shell::SensorControlContext* context);

    QCheckBox* aecBox() const { return aec_; }
    QCheckBox* agcBox() const { return agc_; }
    QCheckBox* resetBox() const { return reset_; }

protected:
    bool OnInitDialog() override;
    void refresh() override;

private:
    QCheckBox* aec_ = nullptr;
    QCheckBox* agc_ = nullptr;
    QCheckBox* reset_ = nullptr;
};

class CSC_S103_AE_TileCoord : public CSC_S103_RegisterPage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2141;
    explicit CSC_S103_AE_TileCoord(QWidget* parent = nullptr);
    bool Init(const shell::SensorControlContext* context);

protected:
    bool OnInitDialog() override;
};

class CSC_S103_AE_ShowTiles : public CSC_SensorControl {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2139;
    explicit CSC_S103_AE_ShowTiles(QWidget* parent = nullptr);
    bool Init(const shell::SensorControlContext* context);
    bool OnSetActive() override;

    // Tile i of S103Tiles(); side 0 the weight, 1 the gain.
    QLineEdit* tileEdit(size_t tile, int side) const { return edits_[tile][side]; }
    QCheckBox* showTilesBox() const { return showTiles_; }
    QPushButton* defaultButton() const { return default_; }
    QLabel* note() const { return note_; }

protected:
    bool OnInitDialog() override;

private:
    void refresh();
    void onCommitted(size_t tile, int side);

    std::array<std::array<QLineEdit*, 2>, 25> edits_{};
    QCheckBox* showTiles_ = nullptr;
    QPushButton* default_ = nullptr;
    QLabel* note_ = nullptr;
};

} // namespace zi::pages
