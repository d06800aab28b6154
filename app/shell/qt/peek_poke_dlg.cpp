/*
 * Turns three text fields into one register access on the board. Get and Set both pass through
 * readFields, which parses the texts in the current number format and shows them again as they
 * were understood. The access then runs inside the document's window gate on the camera's own
 * register function, and the outcome ends up in the value field or in a notice. The number format
 * is kept between presses and changes only together with the texts, so what the fields show stays
 * readable in it.
 */
#include "peek_poke_dlg.h"

#include "shell/image_doc.h"
#include "shell/warnings.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zi::shell {

CPeekPokeDlg::CPeekPokeDlg(CImageDoc& document, QWidget* parent)
    : CToolDialog(parent), document_(document) {
    setWindowTitle(QStringLiteral("Peek & Poke"));
    setObjectName(QStringLiteral("PeekPoke"));
    beep = [] { QApplication::beep(); };

    ship_ = new QLineEdit(this);
    reg_ = new QLineEdit(this);
    value_ = new QLineEdit(this);
    ship_->setPlaceholderText(QStringLiteral("0: the sensor"));
    get_ = new QPushButton(QStringLiteral("Get"), this);
    set_ = new QPushButton(QStringLiteral("Set"), this);
    hexDec_ = new QPushButton(QStringLiteral("Hex/Dec"), this);
    // Qt makes the push buttons of a dialog auto-default, so Return in a field would press one of
    // them. With that off, finishing an address with Return starts no register access.
    for (QPushButton* button : {get_, set_, hexDec_})
        button->setAutoDefault(false);

    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("Ship Address"), ship_);
    fields->addRow(QStringLiteral("Register Address"), reg_);
    fields->addRow(QStringLiteral("Register Value"), value_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(get_);
    buttons->addWidget(set_);
    buttons->addWidget(hexDec_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    connect(get_, &QPushButton::clicked, this, [this] { OnGet(); });
    connect(set_, &QPushButton::clicked, this, [this] { OnSet(); });
    connect(hexDec_, &QPushButton::clicked, this, [this] { OnHexDec(); });
}

PeekPokeTexts CPeekPokeDlg::texts() const {
    return {ship_->text().toStdString(), reg_->text().toStdString(), value_->text().toStdString()};
}

void CPeekPokeDlg::showTexts(const PeekPokeTexts& texts) {
    ship_->setText(QString::fromStdString(texts.ship));
    reg_->setText(QString::fromStdString(texts.reg));
    value_->setText(QString::fromStdString(texts.value));
}

// The caller's nothingDone sentence is appended to the parser's problem, so one notice says both
// what is wrong and that the bus was not touched.
std::optional<PeekPokeAccess> CPeekPokeDlg::readFields(bool withValue, const char* nothingDone) {
    const _zi_camera_t* camera = document_.GetCamera();
    // Ship address 0 stands for the sensor, as the field's placeholder says, so the parser is
    // given the sensor's real bus address. Without a camera or a sensor it gets 0.
    const uint8_t sensorShip = camera && camera->sensor ? camera->sensor->shipAddr : 0;
    const PeekPokeFields fields = ReadPeekPokeFields(format_, texts(), withValue, sensorShip);
    if (!fields.access) {
        document_.Notify(fields.problem + " " + nothingDone);
        return std::nullopt;
    }
    // Shown before the access runs, so the fields hold the understood addresses even when the read
    // or write then fails.
    showTexts(fields.shown);
    return fields.access;
}

void CPeekPokeDlg::OnGet() {
    _zi_camera_t* camera = document_.GetCamera();
    if (camera == nullptr || camera->readRegister == nullptr) {
        if (beep)
            beep();
        return;
    }
    const auto access = readFields(false, "Nothing was read.");
    if (!access)
        return;
    // Filled through the pointer handed to readRegister, and used only when the result is 0.
    uint16_t value = 0;
    // Through the window's gate: a board that does not answer keeps the window waiting once.
    const uint16_t result = sensorctl::GatedRead(
        &document_.WindowGate(), sensorctl::BusRegisterName(access->ship, access->reg), false,
        [&] { return camera->readRegister(camera, access->ship, access->reg, &value); });
    // Tested ahead of the general failure below, which would otherwise raise a notice for each Get
    // on a skipped board.
    if (result != 0 && document_.BoardSkipped()) {
        // Nothing was read from a board that is skipped; its notice said why.
        value_->setText(QStringLiteral("-"));
        return;
    }
    if (result != 0) {
        // The value field keeps what it showed: a failed read has no value to show.
        document_.Notify(FormatString("Register 0x%02X of the device at bus address 0x%02X could "
                                      "not be read (result %u).",
                                      access->reg, access->ship, result));
        return;
    }
    value_->setText(QString::fromStdString(FormatRegisterValue(format_, value)));
}

// The warning comes before the camera check, so it is told even when the press ends in a beep.
// Nothing it returns is looked at: the write goes on after it.
void CPeekPokeDlg::OnSet() {
    document_.Tell(kWarningSuppressible, kMsgRegisterPoking);
    _zi_camera_t* camera = document_.GetCamera();
    if (camera == nullptr || camera->writeRegister == nullptr) {
        if (beep)
            beep();
        return;
    }
    const auto access = readFields(true, "Nothing was written.");
    if (!access)
        return;
    const uint16_t result = sensorctl::GatedWrite(
        &document_.WindowGate(), sensorctl::BusRegisterName(access->ship, access->reg),
        [&] { return camera->writeRegister(camera, access->ship, access->reg, access->value); });
    // A board that is skipped was told of once, naming it.
    if (result != 0 && !document_.BoardSkipped()) {
        document_.Notify(FormatString("0x%04X could not be written to register 0x%02X of the "
                                      "device at bus address 0x%02X (result %u).",
                                      access->value, access->reg, access->ship, result));
    }
}

// Converts all the texts first and switches format_ only when that worked; a refused text leaves
// both the fields and the format as they were. The digits 10 mean sixteen in hexadecimal but ten
// in decimal, so switching the format alone would give the same text another meaning.
void CPeekPokeDlg::OnHexDec() {
    std::string problem;
    const auto switched = SwitchPeekPokeFormat(format_, texts(), problem);
    if (!switched) {
        document_.Notify(problem + " The number format was not switched.");
        return;
    }
    format_ = OtherNumberFormat(format_);
    showTexts(*switched);
}

} // namespace zi::shell
