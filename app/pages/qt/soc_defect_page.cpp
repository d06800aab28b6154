/*
 * Shows the on-chip defect correction switches and moves defect lists between the sensor's buffer,
 * two files and the live picture. Two lists are kept apart: readList_ is filled from the sensor
 * and goes on to the colour pipe's marks and the output file, while writeList_ is filled by hand
 * or from the input file and goes to the sensor. OnInitDialog builds the widgets and OnSetActive
 * fills them from the registers, so the handlers rely on both having run. Handlers that touch the
 * sensor return early while the core is updating.
 */
#include "soc_defect_page.h"

#include "imaging/color_pipe.h"
#include "imaging/pipe_params.h"
#include "shell/text_helpers.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zi::pages {

namespace {

// Makes a field that only code fills: it is disabled, so it takes neither focus nor typing. The
// parent owns it.
QLineEdit* shownOnly(QWidget* parent, const QString& name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setEnabled(false);
    edit->setMaximumWidth(80);
    return edit;
}

} // namespace

CSC_S108SOC_Defect::CSC_S108SOC_Defect(QWidget* parent) : CSC_SensorControl(kTemplateId, parent) {
    // The modal entry box is the default; SetValueEntryRunner can put another callable in its
    // place.
    runEntry_ = &CValueEntryDlg::Run;
}

// The base Init comes first because the checks after it ask Core() about the context it was given.
// The page is refused without a colour pipe, and the fit rule weighs the pipe's advanced-pages
// flag and the presence of the buffer's read port register.
bool CSC_S108SOC_Defect::Init(const shell::SensorControlContext* context) {
    if (!CSC_SensorControl::Init(context))
        return false;
    const CColorPipe* pipe = Core().ColorPipe();
    if (pipe == nullptr || !SocDefectPageFits(pipe->advancedPagesEnabled.load(),
                                              Core().HasRegister("DEFECT_BUF_READ_PORT0")))
        return false;
    // Only the two fields with a fixed register are named here. The 2D, 3D and calibration bits
    // lie in the register of whichever context ReadDefectContext finds, which is looked up at each
    // use.
    Core().TrackBitfield("MODE_CONTROL", "DEFECT_CORRECTION");
    Core().TrackBitfield("DEFECT_CONTROL", "MOTION_THRESHOLD");
    return true;
}

// Creates and connects the widgets without reading any register; the values come with OnSetActive.
// The object names carry numeric suffixes and serve as lookup keys, so a rename breaks whoever
// finds a widget by name.
bool CSC_S108SOC_Defect::OnInitDialog() {
    auto* layout = new QVBoxLayout(this);
    showDefects_ = new QCheckBox(tr("Show Defects"), this);
    showDefects_->setObjectName("showDefects3272");
    correction_ = new QCheckBox(tr("Enable Defect Correction (R6:1 Bit 13)"), this);
    correction_->setObjectName("correction3275");
    layout->addWidget(showDefects_);
    layout->addWidget(correction_);

    auto* modes = new QGridLayout;
    enable2d_ = new QCheckBox(tr("Enable 2D Defect Correction"), this);
    enable2d_->setObjectName("enable2d3276");
    enable3d_ = new QCheckBox(tr("Enable 3D Defect Correction"), this);
    enable3d_->setObjectName("enable3d3277");
    calibration_ = new QCheckBox(tr("Enable Calibration"), this);
    calibration_->setObjectName("calibration3280");
    context_ = shownOnly(this, "context3279");
    motion_ = new QLineEdit(this);
    motion_->setObjectName("motion3282");
    motion_->setMaximumWidth(64);
    modes->addWidget(enable2d_, 0, 0);
    modes->addWidget(context_, 0, 1);
    modes->addWidget(enable3d_, 1, 0);
    modes->addWidget(calibration_, 2, 0);
    modes->addWidget(new QLabel(tr("Motion Threshold R78"), this), 3, 0);
    modes->addWidget(motion_, 3, 1);
    layout->addLayout(modes);

    auto* buffer = new QGridLayout;
    readBuffer_ = new QPushButton(tr("Read Defect Buffer"), this);
    readBuffer_->setObjectName("readBuffer3199");
    readCount_ = shownOnly(this, "readCount3273");
    saveFile_ = new QPushButton(tr("Save Defect File"), this);
    saveFile_->setObjectName("saveFile3203");
    x_ = new QLineEdit(this);
    x_->setObjectName("x3274");
    x_->setMaximumWidth(64);
    y_ = new QLineEdit(this);
    y_->setObjectName("y3195");
    y_->setMaximumWidth(64);
    add_ = new QPushButton(tr("Add Defect to Buffer"), this);
    add_->setObjectName("add3201");
    writeBuffer_ = new QPushButton(tr("Write Defect Buffer"), this);
    writeBuffer_->setObjectName("writeBuffer3200");
    writeCount_ = shownOnly(this, "writeCount3278");
    readFile_ = new QPushButton(tr("Read Defect File"), this);
    readFile_->setObjectName("readFile3204");
    clearBuffer_ = new QPushButton(tr("Clear Defect Buffer"), this);
    clearBuffer_->setObjectName("clearBuffer3202");
    buffer->addWidget(readBuffer_, 0, 0);
    buffer->addWidget(readCount_, 0, 1);
    buffer->addWidget(saveFile_, 0, 2);
    auto* point = new QHBoxLayout;
    point->addWidget(new QLabel(tr("X:"), this));
    point->addWidget(x_);
    point->addWidget(new QLabel(tr("Y:"), this));
    point->addWidget(y_);
    buffer->addLayout(point, 1, 0);
    buffer->addWidget(add_, 1, 2);
    buffer->addWidget(writeBuffer_, 2, 0);
    buffer->addWidget(writeCount_, 2, 1);
    buffer->addWidget(readFile_, 2, 2);
    buffer->addWidget(clearBuffer_, 3, 0);
    layout->addLayout(buffer);
    layout->addWidget(
        new QLabel(tr("(Disable Defect Correction before reading/writing buffer)"), this));
    layout->addWidget(
        new QLabel(tr("(Defect coordinates are in full resolution, bayer coords)"), this));
    note_ = new QLabel(this);
    note_->setObjectName("note");
    note_->setWordWrap(true);
    layout->addWidget(note_);
    layout->addStretch(1);

    // The boxes listen to clicked, which Qt emits for the user's action but not for setChecked, so
    // a refresh does not come back as a write. This switch sets a colour pipe parameter, not a
    // register, and so needs no pause.
    connect(showDefects_, &QCheckBox::clicked, this, [this](bool on) {
        if (!Core().IsUpdating())
            SetPipeParam(imaging::param::ShowDefects, on ? 1 : 0);
    });
    // The three context boxes share one handler and differ only in the bitfield name they pass.
    connect(enable2d_, &QCheckBox::clicked, this,
            [this](bool on) { onContextBox("ENABLE_2D", on); });
    connect(enable3d_, &QCheckBox::clicked, this,
            [this](bool on) { onContextBox("ENABLE_3D", on); });
    connect(calibration_, &QCheckBox::clicked, this,
            [this](bool on) { onContextBox("CALIBRATION_3D", on); });
    connect(correction_, &QCheckBox::clicked, this, [this](bool on) {
        SensorControlCore& core = Core();
        if (core.IsUpdating())
            return;
        {
            // The inner block ends this pause before OnSetActive runs, which takes a PauseGuard of
            // its own.
            PauseGuard pause(core);
            core.WriteBitfield("MODE_CONTROL", "DEFECT_CORRECTION", on ? 1 : 0);
        }
        OnSetActive(); // the buffer buttons follow the switch
    });
    connect(readBuffer_, &QPushButton::clicked, this, [this] { onReadBuffer(); });
    connect(saveFile_, &QPushButton::clicked, this, [this] { onSaveFile(); });
    connect(add_, &QPushButton::clicked, this, [this] { onAdd(); });
    connect(writeBuffer_, &QPushButton::clicked, this, [this] { onWriteBuffer(); });
    connect(readFile_, &QPushButton::clicked, this, [this] { onReadFile(); });
    connect(clearBuffer_, &QPushButton::clicked, this, [this] { onClearBuffer(); });
    // The entry box opens on the user's typing, not on focus: the box hands the focus back as it
    // closes and would open again.
    connect(motion_, &QLineEdit::textEdited, this, [this] { onMotionEdited(); });
    // The list to write starts empty with each newly built dialog; its count is first shown by
    // OnSetActive.
    writeList_.Clear();
    return true;
}

// Reloads every switch from the sensor. Without a window the widgets do not exist yet, hence the
// early false. A read that fails counts as 0, so the box shows unchecked and the threshold shows
// 0.
bool CSC_S108SOC_Defect::OnSetActive() {
    if (!HasWindow())
        return false;
    SensorControlCore& core = Core();
    {
        PauseGuard pause(core);
        UpdatingGuard updating(core);
        showDefects_->setChecked(PipeParam(imaging::param::ShowDefects) != 0);
        // The context is determined once and used for the caption and all three bits, so that what
        // is shown together belongs to the same context.
        const DefectContext context = ReadDefectContext(core);
        context_->setText(tr(context.caption()));
        enable2d_->setChecked(core.ReadBitfield(context.reg(), "ENABLE_2D", true).value_or(0) != 0);
        enable3d_->setChecked(core.ReadBitfield(context.reg(), "ENABLE_3D", true).value_or(0) != 0);
        calibration_->setChecked(
            core.ReadBitfield(context.reg(), "CALIBRATION_3D", true).value_or(0) != 0);
        const bool correcting =
            core.ReadBitfield("MODE_CONTROL", "DEFECT_CORRECTION", true).value_or(0) != 0;
        correction_->setChecked(correcting);
        // Buffer transfers are offered only while correction is off, matching the hint at the foot
        // of the page. The correction box calls OnSetActive after its write to bring these two
        // buttons in line.
        readBuffer_->setEnabled(!correcting);
        writeBuffer_->setEnabled(!correcting);
        // Kept as a member because onMotionEdited needs the last known value after typing has
        // already changed the field's text.
        motionThreshold_ =
            core.ReadBitfield("DEFECT_CONTROL", "MOTION_THRESHOLD", true).value_or(0);
        motion_->setText(QString::number(motionThreshold_));
        showWriteCount();
    }
    return CSC_SensorControl::OnSetActive();
}

void CSC_S108SOC_Defect::say(const QString& text) {
    note_->setText(text);
}

// Nothing updates this count by itself: each handler that changes writeList_ has to call this
// afterwards.
void CSC_S108SOC_Defect::showWriteCount() {
    writeCount_->setText(QString::number(writeList_.Count()));
}

// Looks the context up again at the click, since the one in use may have changed since the page
// was last shown. The caption is renewed with it, so it names the context whose register was just
// written.
void CSC_S108SOC_Defect::onContextBox(const char* field, bool on) {
    SensorControlCore& core = Core();
    if (core.IsUpdating())
        return;
    PauseGuard pause(core);
    const DefectContext context = ReadDefectContext(core);
    core.WriteBitfield(context.reg(), field, on ? 1 : 0);
    context_->setText(tr(context.caption()));
}

// Replaces readList_ with what the buffer holds now, whatever the notice says. The count is
// emptied first, so an old number does not stand there during the transfer.
void CSC_S108SOC_Defect::onReadBuffer() {
    SensorControlCore& core = Core();
    if (core.IsUpdating())
        return;
    readCount_->clear();
    const DefectBufferRead read = ReadDefectBuffer(core);
    readList_ = read.list;
    // The pipe gets its own list of coordinates, built afresh from readList_, so the marks replace
    // those of the previous read instead of adding to them.
    if (CColorPipe* pipe = core.ColorPipe()) {
        std::vector<imaging::DefectMark> marks;
        for (const DefectRecord& d : readList_)
            marks.push_back({d.x, d.y});
        pipe->SetDefectReadList(std::move(marks));
    }
    readCount_->setText(QString::number(readList_.size()));
    say(QString::fromStdString(read.notice));
}

// Saves the list of the last buffer read, not the list waiting to be written. The sensor is not
// accessed, so without an earlier read the list is empty. An empty error string means success.
void CSC_S108SOC_Defect::onSaveFile() {
    const std::string error = WriteDefectFile(kDefectFileOut, readList_);
    say(error.empty()
            ? tr("%1 defects written to \"%2\".").arg(readList_.size()).arg(kDefectFileOut)
            : QString::fromStdString(error));
}

// Adds one point to the list to write; the sensor sees it only with onWriteBuffer. Both fields
// must parse, so "12" with an empty Y adds nothing.
void CSC_S108SOC_Defect::onAdd() {
    if (Core().IsUpdating())
        return;
    const std::optional<int> x = shell::ParseIntStrict(x_->text().toStdString());
    const std::optional<int> y = shell::ParseIntStrict(y_->text().toStdString());
    if (!x || !y) {
        say(tr("X and Y must be numbers: nothing added."));
        return;
    }
    // Add reports a refusal as a message and success as an empty string. On refusal the two fields
    // keep their text, so the user can correct it; they are cleared only once the point is in the
    // list.
    const std::string error = writeList_.Add(*x, *y, DefectBoundsOf(Core().Sensor()));
    if (!error.empty()) {
        say(QString::fromStdString(error));
        return;
    }
    x_->clear();
    y_->clear();
    say({});
    showWriteCount();
}

// The list is emptied only after the sensor took every entry. On failure it stays whole, with its
// count unchanged, and the user can press the button again.
void CSC_S108SOC_Defect::onWriteBuffer() {
    SensorControlCore& core = Core();
    if (core.IsUpdating())
        return;
    if (!WriteDefectBuffer(core, writeList_.Entries())) {
        say(tr("The sensor did not take every defect of the list; the list is kept."));
        return;
    }
    writeList_.Clear();
    say({});
    showWriteCount();
}

// The file's list takes the place of the present one: with two points added by hand and five in
// the file, five remain. A failed read leaves the two as they were.
void CSC_S108SOC_Defect::onReadFile() {
    const DefectFileRead read = ReadDefectFile(kDefectFileIn, DefectBoundsOf(Core().Sensor()));
    if (!read.ok()) {
        say(QString::fromStdString(read.error) + tr(" The list is unchanged."));
        return;
    }
    writeList_.Replace(read.list);
    say({});
    showWriteCount();
}

// Neither list nor either shown count changes here; only the sensor side is addressed.
void CSC_S108SOC_Defect::onClearBuffer() {
    if (Core().IsUpdating())
        return;
    ClearDefectBuffer(Core());
}

// Runs at the first keystroke in the threshold field. The entry box collects the real input, and
// the keystroke itself is discarded when the field's text is set again at the end.
void CSC_S108SOC_Defect::onMotionEdited() {
    SensorControlCore& core = Core();
    if (core.IsUpdating())
        return;
    std::optional<QString> entered;
    {
        // Held while the entry box is open, so handlers that check IsUpdating do nothing in the
        // meantime. The box is given the last known threshold, not the text the keystroke left
        // behind.
        UpdatingGuard updating(core);
        entered = runEntry_ ? runEntry_(motion_, QString::number(motionThreshold_)) : std::nullopt;
    }
    say({});
    if (entered) {
        const QString text = entered->trimmed();
        // No result means the text was no number, and nothing is written. Otherwise the value has
        // already been brought into the field's range, and limited tells whether that changed it.
        if (const auto typed = MotionThresholdEntry(core, text.toStdString())) {
            PauseGuard pause(core);
            core.WriteBitfield("DEFECT_CONTROL", "MOTION_THRESHOLD",
                               static_cast<uint32_t>(typed->value));
            motionThreshold_ = static_cast<uint16_t>(typed->value);
            if (typed->limited)
                say(tr("The motion threshold runs from 0 to its field's maximum: %1 written.")
                        .arg(typed->value));
        } else {
            say(tr("\"%1\" is not a number: nothing written.").arg(text));
        }
    }
    // Reached after a write, a refusal and a cancel alike. setText does not emit textEdited, so
    // the entry box does not open again.
    UpdatingGuard updating(core);
    motion_->setText(QString::number(motionThreshold_));
}

} // namespace zi::pages
