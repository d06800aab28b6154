// The output size page: the sensor's window as a preset size centred on the default window,
// its row and column skip as a preview size, and the colour pipe's bit depth.
#pragma once

#include "sensor_control_page.h"

#include "pages/output_size_logic.h"

#include <map>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;

namespace zi::pages {

class CSC_SizePage : public CSC_SensorControl {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2115;

    explicit CSC_SizePage(QWidget* parent = nullptr);

    // False for a family the page does not serve or a description without the four window
    // registers.
    bool Init(const shell::SensorControlContext* context);
    static bool IsSupportedSensor(int family) { return SizePageFits(family); }
    uint32_t GetDefaultWindow(int which) const { return defaults_.GetDefaultWindow(which); }

    bool OnSetActive() override;
    void OnRefresh() override;

    int SizeRadioId() const { return sizeRadioId_; }
    int PositionRadioId() const { return positionRadioId_; }
    QRadioButton* sizeRadio(int id) const;
    QRadioButton* positionRadio(int id) const;
    QLineEdit* widthEdit() const { return width_; }
    QLineEdit* heightEdit() const { return height_; }
    QLineEdit* columnStartEdit() const { return columnStart_; }
    QLineEdit* rowStartEdit() const { return rowStart_; }
    QComboBox* skipCombo() const { return skip_; }
    QComboBox* depthCombo() const { return depth_; }

protected:
    bool OnInitDialog() override;

private:
    void onSizeClicked(int id);
    void onSkipChanged();
    void onDepthChanged();
    void selectDepth();
    bool readModeB();

    int family_ = -1;
    DefaultWindow defaults_;
    ArraySize array_;
    unsigned describedBits_ = 8;
    int sizeRadioId_ = kSizeDefault;
    int positionRadioId_ = kPositionCentre;

    std::map<int, QRadioButton*> sizeRadios_;
    std::map<int, QRadioButton*> positionRadios_;
    QLineEdit* width_ = nullptr;
    QLineEdit* height_ = nullptr;
    QLineEdit* columnStart_ = nullptr;
    QLineEdit* rowStart_ = nullptr;
    QGroupBox* skipGroup_ = nullptr;
    QComboBox* skip_ = nullptr;
    QComboBox* depth_ = nullptr;
};

} // namespace zi::pages
