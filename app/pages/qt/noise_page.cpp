/*
 * Shows two switches and a set of limit pairs and sends the user's changes to the sensor's
 * bitfields. Init puts those bitfields on the core's tracking list, OnInitDialog builds and
 * connects the controls, and OnSetActive loads the current values into them. The sliders hold the
 * page's values: the edits mirror them, and a typed number passes through onEdited into its slider
 * before writePair sends the pair. The core's updating flag is shared by these paths and keeps a
 * slider moved by code from writing to the sensor.
 */
#include "noise_page.h"

#include "typed_field.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QVBoxLayout>

namespace zi::pages {

namespace {

struct PairCaptions {
    const char* group;
    const char* first;
    const char* second;
};
// Indexed with the same p as kNoisePairs in OnInitDialog, so both tables must keep the same order
// and length. The doubled "&&" is Qt's escape for one visible ampersand in a group title.
constexpr PairCaptions kCaptions[] = {
    {" Gain Limits for AE (R54)", "Lower", "Upper"},
    {" Digital Gain Limits for AE (R103) ", "Lower", "Upper"},
    {" Low Light Sharpness && Saturation Reduction (R51)", "100% to 75% at gain", "75% to 50%"},
};

} // namespace

CSC_NoisePage::CSC_NoisePage(QWidget* parent) : CSC_SensorControl(kTemplateId, parent) {
    runEntry_ = &CValueEntryDlg::Run;
}

// The base Init must succeed before the sensor family is asked for. False means the page does not
// suit this sensor, and nothing is tracked then.
bool CSC_NoisePage::Init(const shell::SensorControlContext* context) {
    if (!CSC_SensorControl::Init(context) || !NoisePageFits(Core().SensorFamily()))
        return false;
    SensorControlCore& core = Core();
    core.TrackBitfield(kNoiseReductionSwitch.reg, kNoiseReductionSwitch.bitfield);
    const auto trackPair = [&core](const NoisePair& pair) {
        core.TrackBitfield(pair.reg, pair.first.bitfield);
        core.TrackBitfield(pair.reg, pair.second.bitfield);
    };
    trackPair(kNoisePairs[0]);
    trackPair(kNoisePairs[2]);
    core.TrackBitfield(kAutoSaturationSwitch.reg, kAutoSaturationSwitch.bitfield);
    trackPair(kNoisePairs[1]);
    return true;
}

bool CSC_NoisePage::OnInitDialog() {
    auto* layout = new QVBoxLayout(this);
    noiseReduction_ = new QCheckBox(tr("Noise Reduction (R6:12)"), this);
    noiseReduction_->setObjectName("noiseReduction3008");
    autoSaturation_ = new QCheckBox(tr("Auto Saturation Control (R37:14)"), this);
    autoSaturation_->setObjectName("autoSaturation3007");
    layout->addWidget(noiseReduction_);
    layout->addWidget(autoSaturation_);
    for (size_t p = 0; p < kNoisePairs.size(); ++p) {
        const NoisePair& pair = kNoisePairs[p];
        auto* group = new QGroupBox(tr(kCaptions[p].group), this);
        auto* grid = new QGridLayout(group);
        const NoisePairField* fields[2] = {&pair.first, &pair.second};
        const char* captions[2] = {kCaptions[p].first, kCaptions[p].second};
        for (int side = 0; side < 2; ++side) {
            auto* s = new QSlider(Qt::Horizontal, group);
            s->setObjectName(QString("slider%1").arg(fields[side]->sliderId));
            s->setRange(0, pair.maximum);
            s->setTickInterval(pair.tickStep);
            s->setTickPosition(QSlider::TicksBelow);
            auto* e = new QLineEdit(group);
            e->setObjectName(QString("edit%1").arg(fields[side]->editId));
            e->setMaximumWidth(48);
            sliders_[p][side] = s;
            edits_[p][side] = e;
            grid->addWidget(new QLabel(tr(captions[side]), group), side, 0);
            grid->addWidget(s, side, 1);
            grid->addWidget(e, side, 2);
            // valueChanged also fires when code calls setValue, so the updating flag has to be
            // tested here. Without it, loading the page would write values back to the sensor.
            connect(s, &QSlider::valueChanged, this, [this, p] {
                if (Core().IsUpdating())
                    return;
                writePair(p);
                showEdits(p);
            });
            // textEdited is emitted for the user's typing and not for setText, so showEdits can
            // refill the field without opening the entry box again.
            connect(e, &QLineEdit::textEdited, this, [this, p, side] { onEdited(p, side); });
        }
        layout->addWidget(group);
    }
    note_ = new QLabel(this);
    note_->setObjectName("note");
    layout->addWidget(note_);
    layout->addStretch(1);

    // clicked does not fire on setChecked, so loading the page does not reach this write.
    connect(noiseReduction_, &QCheckBox::clicked, this, [this](bool on) {
        SensorControlCore& core = Core();
        if (core.IsUpdating())
            return;
        PauseGuard pause(core);
        core.WriteBitfield(kNoiseReductionSwitch.reg, kNoiseReductionSwitch.bitfield, on ? 1 : 0);
    });
    connect(autoSaturation_, &QCheckBox::clicked, this, [this](bool on) {
        SensorControlCore& core = Core();
        if (core.IsUpdating())
            return;
        PauseGuard pause(core);
        core.WriteBitfield(kAutoSaturationSwitch.reg, kAutoSaturationSwitch.bitfield, on ? 1 : 0);
    });
    return true;
}

bool CSC_NoisePage::OnSetActive() {
    if (!HasWindow())
        return false;
    SensorControlCore& core = Core();
    {
        PauseGuard pause(core);
        // Needed because the setValue calls below emit valueChanged. Unguarded, loading the first
        // slider would write the pair together with the second slider's old position.
        UpdatingGuard updating(core);
        noiseReduction_->setChecked(
            core.ReadBitfield(kNoiseReductionSwitch.reg, kNoiseReductionSwitch.bitfield, true)
                .value_or(0) != 0);
        autoSaturation_->setChecked(
            core.ReadBitfield(kAutoSaturationSwitch.reg, kAutoSaturationSwitch.bitfield, true)
                .value_or(0) != 0);
        for (size_t p = 0; p < kNoisePairs.size(); ++p) {
            const NoisePair& pair = kNoisePairs[p];
            // A failed read leaves the slider where it was, unlike the check boxes above, which
            // fall back to unchecked. showEdits is called explicitly afterwards because the slider
            // handler returns early under the updating flag.
            if (const auto v = core.ReadBitfield(pair.reg, pair.first.bitfield, true))
                sliders_[p][0]->setValue(*v);
            if (const auto v = core.ReadBitfield(pair.reg, pair.second.bitfield, true))
                sliders_[p][1]->setValue(*v);
            showEdits(p);
        }
    }
    return CSC_SensorControl::OnSetActive();
}

// Sends both sides from the slider positions, so moving one slider also writes the other side's
// displayed value. The sliders must therefore be loaded before the first write.
void CSC_NoisePage::writePair(size_t p) {
    WriteNoisePair(Core(), kNoisePairs[p], sliders_[p][0]->value(), sliders_[p][1]->value());
}

void CSC_NoisePage::showEdits(size_t p) {
    UpdatingGuard updating(Core());
    for (int side = 0; side < 2; ++side)
        edits_[p][side]->setText(QString::number(sliders_[p][side]->value()));
}

// Opened by the first keystroke in an edit. The entry box starts from that keystroke's text and
// the slider's value, and the result is stored, or refused with a note.
void CSC_NoisePage::onEdited(size_t p, int side) {
    SensorControlCore& core = Core();
    if (core.IsUpdating())
        return;
    std::optional<QString> entered;
    {
        // The flag is held while the entry box is open, so the page's handlers ignore changes
        // during that time. It is released before the result is stored.
        UpdatingGuard updating(core);
        entered = runEntry_
                      ? runEntry_(edits_[p][side], QString::number(sliders_[p][side]->value()))
                      : std::nullopt;
    }
    note_->clear();
    QLineEdit* edit = edits_[p][side];
    TakeEntered(edit,
                {.read =
                     [p](std::string_view text) {
                         return LimitedDecimalEntry(text, 0, kNoisePairs[p].maximum);
                     },
                 .store =
                     [&](const LimitedEntry& typed) {
                         {
                             // The slider moves under the flag so that its own handler does not
                             // write. The explicit writePair then sends the pair once, even when
                             // the number equals the slider's position and valueChanged would not
                             // fire.
                             UpdatingGuard updating(core);
                             sliders_[p][side]->setValue(typed.value);
                         }
                         writePair(p);
                         if (typed.limited)
                             note_->setText(tr("%1 is limited to 0 to %2: %3 written.")
                                                .arg(*entered)
                                                .arg(kNoisePairs[p].maximum)
                                                .arg(typed.value));
                     },
                 .storedText = [&] { return QString::number(sliders_[p][side]->value()); },
                 .updating = {},
                 .refusedNote =
                     [&] {
                         note_->setText(
                             tr("\"%1\" is not a number: nothing written.").arg(*entered));
                     }},
                entered);
    // Whatever the outcome, the edits go back to the slider values, so cancelled or refused text
    // does not stay on the page.
    showEdits(p);
}

} // namespace zi::pages
