// "Debug::Defect Correction" of the system-on-chip sensors with an on-chip defect buffer: the
// correction switches of the defect context in use, reading the buffer into the colour pipe's
// defect read list (which "Show Defects" marks on the live picture), the defect files, the list
// to write and the buffer transfers (pages/soc_defects.h).
#pragma once

#include "sensor_control_page.h"
#include "value_entry_dlg.h"

#include "pages/soc_defects.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zi::pages {

// The page object owns the two defect lists; its widgets come into being in OnInitDialog and
// belong to Qt's parent tree. Until then the widget accessors return null.
class CSC_S108SOC_Defect : public CSC_SensorControl {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2135;

    explicit CSC_S108SOC_Defect(QWidget* parent = nullptr);

    // Call before the page is shown: it hands the context to the core that all the handlers use.
    // False means the page must not be offered.
    bool Init(const shell::SensorControlContext* context);
    // The runner gets the field and the current value as text, and returns the entered text or
    // nothing for a cancel. An empty runner is allowed and acts as a cancel.
    void SetValueEntryRunner(ValueEntryRunner runner) { runEntry_ = std::move(runner); }
    bool OnSetActive() override;

    // The returned references follow the live lists, so their contents change with the next read,
    // add or write.
    const DefectWriteList& WriteList() const { return writeList_; }
    const std::vector<DefectRecord>& ReadList() const { return readList_; }

    QCheckBox* showDefectsBox() const { return showDefects_; }
    QCheckBox* enable2dBox() const { return enable2d_; }
    QCheckBox* enable3dBox() const { return enable3d_; }
    QCheckBox* calibrationBox() const { return calibration_; }
    QCheckBox* correctionBox() const { return correction_; }
    QLineEdit* contextEdit() const { return context_; }
    QLineEdit* motionEdit() const { return motion_; }
    QPushButton* readBufferButton() const { return readBuffer_; }
    QLineEdit* readCountEdit() const { return readCount_; }
    QPushButton* saveFileButton() const { return saveFile_; }
    QLineEdit* xEdit() const { return x_; }
    QLineEdit* yEdit() const { return y_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* writeBufferButton() const { return writeBuffer_; }
    QLineEdit* writeCountEdit() const { return writeCount_; }
    QPushButton* readFileButton() const { return readFile_; }
    QPushButton* clearBufferButton() const { return clearBuffer_; }
    QLabel* note() const { return note_; }

protected:
    bool OnInitDialog() override;

private:
    // The field is a bitfield name within the register of the defect context in use.
    void onContextBox(const char* field, bool on);
    void onReadBuffer();
    void onSaveFile();
    void onAdd();
    void onWriteBuffer();
    void onReadFile();
    void onClearBuffer();
    void onMotionEdited();
    void showWriteCount();
    // Replaces the note's text; an empty string clears the last message.
    void say(const QString& text);

    // Points waiting to go to the sensor; emptied after a complete write.
    DefectWriteList writeList_;
    // Result of the last buffer read, the source for the file and the marks.
    std::vector<DefectRecord> readList_;
    // Last threshold read or entered, used to restore the field's text.
    uint16_t motionThreshold_ = 0;
    ValueEntryRunner runEntry_;

    QCheckBox* showDefects_ = nullptr;
    QCheckBox* enable2d_ = nullptr;
    QCheckBox* enable3d_ = nullptr;
    QCheckBox* calibration_ = nullptr;
    QCheckBox* correction_ = nullptr;
    QLineEdit* context_ = nullptr;
    QLineEdit* motion_ = nullptr;
    QPushButton* readBuffer_ = nullptr;
    QLineEdit* readCount_ = nullptr;
    QPushButton* saveFile_ = nullptr;
    QLineEdit* x_ = nullptr;
    QLineEdit* y_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* writeBuffer_ = nullptr;
    QLineEdit* writeCount_ = nullptr;
    QPushButton* readFile_ = nullptr;
    QPushButton* clearBuffer_ = nullptr;
    QLabel* note_ = nullptr;
};

} // namespace zi::pages
