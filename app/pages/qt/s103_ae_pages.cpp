/*
 * Shows and edits a sensor's auto-exposure registers on three pages. Two of them share a base that
 * makes one edit per table entry, and the third lays out a grid of tiles with a weight and a gain
 * in each. On activation refresh fills the controls from the registers under the core's updating
 * flag, which the handlers test so that a refresh writes nothing. A committed edit is parsed,
 * limited and written, then replaced by the value read back. The controls must be built before a
 * refresh or a commit, since neither tests its pointers.
 */
#include "s103_ae_pages.h"

#include "edit_commit.h"

#include "imaging/color_pipe.h"
#include "imaging/pipe_params.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace zi::pages {

namespace {

// A register that could not be read shows as "-", which keeps a failed read apart from a true 0.
QString shown(std::optional<uint16_t> value) {
    return value ? QString::number(*value) : QString("-");
}

} // namespace

// ---------------------------------------------------------------- register pages

CSC_S103_RegisterPage::CSC_S103_RegisterPage(int templateId,
                                             std::span<const S103RegisterEdit> table, int defaultId,
                                             QWidget* parent)
    : CSC_SensorControl(templateId, parent), table_(table), defaultId_(defaultId) {}

// Compares the register names as text, not as pointers. The second bound matters before buildEdits
// has run, when edits_ is still empty: the result is then nullptr, as for a name outside the
// table.
QLineEdit* CSC_S103_RegisterPage::edit(const char* reg) const {
    for (size_t i = 0; i < table_.size() && i < edits_.size(); ++i)
        if (std::string_view(table_[i].reg) == reg)
            return edits_[i];
    return nullptr;
}

// Fills edits_ parallel to table_, so index i means the same register in both. Call it once per
// page, because a second call would append more edits and break that match.
void CSC_S103_RegisterPage::buildEdits(QGridLayout* grid, int columns) {
    for (size_t i = 0; i < table_.size(); ++i) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString("edit%1").arg(table_[i].editId));
        // Room for the widest value a 16-bit register shows.
        e->setFixedWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);
        e->setReadOnly(table_[i].readOnly);
        edits_.push_back(e);
        // A caption and its edit take two grid columns. With 2 columns, entry 3 lands in row 1,
        // column 1, so its caption goes to grid column 2 and its edit to grid column 3.
        const int row = static_cast<int>(i) / columns;
        const int column = static_cast<int>(i) % columns;
        grid->addWidget(new QLabel(tr(table_[i].caption), this), row, 2 * column);
        grid->addWidget(e, row, 2 * column + 1);
        // Read-only edits get no commit handler, so onCommitted is not reached for registers the
        // table marks as such.
        if (!table_[i].readOnly)
            OnEditCommitted(e, this, [this, i] { onCommitted(i); });
    }
}

// Each OnInitDialog of a register page has to call this, because onCommitted and onDefault use
// note_ without a null test. The closing stretch keeps the controls at the top.
void CSC_S103_RegisterPage::buildFooter(QBoxLayout* layout) {
    default_ = new QPushButton(tr("Default"), this);
    default_->setObjectName(QString("default%1").arg(defaultId_));
    note_ = new QLabel(this);
    note_->setObjectName("note");
    layout->addWidget(default_, 0, Qt::AlignLeft);
    layout->addWidget(note_);
    layout->addStretch(1);
    connect(default_, &QPushButton::clicked, this, [this] { onDefault(); });
}

bool CSC_S103_RegisterPage::OnSetActive() {
    if (!HasWindow())
        return false;
    // refresh is virtual, so a derived page's override also runs here and can load controls the
    // table does not cover.
    refresh();
    return CSC_SensorControl::OnSetActive();
}

void CSC_S103_RegisterPage::refresh() {
    SensorControlCore& core = Core();
    PauseGuard pause(core);
    UpdatingGuard updating(core);
    for (size_t i = 0; i < table_.size(); ++i) {
        // What the sensor's own control moves is read from the sensor, the rest from the cache.
        edits_[i]->setText(shown(core.ReadRegister(table_[i].reg, !table_[i].readOnly)));
        edits_[i]->setModified(false);
    }
}

// Writes an accepted number, or leaves the register alone and says so in the note. Either way the
// edit then shows the register's value again, so the field does not keep text the register does
// not hold.
void CSC_S103_RegisterPage::onCommitted(size_t index) {
    SensorControlCore& core = Core();
    if (core.IsUpdating())
        return;
    const S103RegisterEdit& entry = table_[index];
    const QString text = edits_[index]->text().trimmed();
    note_->clear();
    if (const auto typed = S103RegisterEntry(core, entry.reg, text.toStdString())) {
        PauseGuard pause(core);
        core.WriteRegister(entry.reg, static_cast<uint16_t>(typed->value));
        if (typed->limited)
            note_->setText(tr("%1 lies beyond what %2 holds: %3 written.")
                               .arg(text, entry.reg)
                               .arg(typed->value));
    } else {
        // Both arguments go into one arg call, so a "%2" typed by the user stays as typed instead
        // of being filled with the register name.
        note_->setText(tr("\"%1\" is not a number: nothing written to %2.").arg(text, entry.reg));
    }
    UpdatingGuard updating(core);
    // Taken from the cache, as for the other writable registers in refresh. Clearing the modified
    // flag marks the text as the register's own, not as typing still to be committed.
    edits_[index]->setText(shown(core.ReadRegister(entry.reg, true)));
    edits_[index]->setModified(false);
}

// The refresh runs even when some writes failed, so the page shows the mixture of defaults and old
// values that resulted.
void CSC_S103_RegisterPage::onDefault() {
    SensorControlCore& core = Core();
    if (core.IsUpdating())
        return;
    note_->clear();
    if (!WriteS103Defaults(core, table_))
        note_->setText(tr("Some registers could not be set to their defaults."));
    refresh();
}

// ---------------------------------------------------------------- auto exposure

CSC_S103_AutoExposure::CSC_S103_AutoExposure(QWidget* parent)
    : CSC_S103_RegisterPage(kTemplateId, kS103AeRegisters, 3359, parent) {}

bool CSC_S103_AutoExposure::Init(const shell::SensorControlContext* context) {
    return CSC_SensorControl::Init(context) && S103PagesFit(Core().SensorFamily());
}

bool CSC_S103_AutoExposure::OnInitDialog() {
    auto* layout = new QVBoxLayout(this);
    aec_ = new QCheckBox(tr("Enable Automatic Exposure Control (R175:0)"), this);
    aec_->setObjectName("aec3318");
    agc_ = new QCheckBox(tr("Enable Automatic Gain Control        (R175:1)"), this);
    agc_->setObjectName("agc3319");
    reset_ = new QCheckBox(tr("Auto Block Soft Reset                     (R12:1)"), this);
    reset_->setObjectName("reset3315");
    layout->addWidget(aec_);
    layout->addWidget(agc_);
    layout->addWidget(reset_);
    auto* grid = new QGridLayout;
    buildEdits(grid, 2);
    auto* gainMax = new QLineEdit(this);
    gainMax->setObjectName("edit3327");
    gainMax->setReadOnly(true);
    gainMax->setFixedWidth(gainMax->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);
    const int row = grid->rowCount();
    grid->addWidget(new QLabel(tr("Gain Max"), this), row, 0);
    grid->addWidget(gainMax, row, 1);
    layout->addLayout(grid);
    buildFooter(layout);

    // Shared by the three check boxes. The connections below copy it, so it stays usable after
    // OnInitDialog returns.
    const auto writeBox = [this](const char* reg, const char* field, bool on) {
        SensorControlCore& core = Core();
        if (core.IsUpdating())
            return;
        PauseGuard pause(core);
        core.WriteBitfield(reg, field, on ? 1 : 0);
    };
    connect(aec_, &QCheckBox::clicked, this,
            [writeBox](bool on) { writeBox("AUTO_BLOCK_CONTROL", "AEC_ENABLE", on); });
    connect(agc_, &QCheckBox::clicked, this,
            [writeBox](bool on) { writeBox("AUTO_BLOCK_CONTROL", "AGCH_ENABLE", on); });
    // Unchecking writes 0 too: a reset the chip does not clear itself must be releasable.
    connect(reset_, &QCheckBox::clicked, this,
            [writeBox](bool on) { writeBox("RESET_REG", "AUTO_BLOCK_RESET", on); });
    return true;
}

// The base fills the table's edits and releases its guards when it returns, so the check boxes
// need a pause and an updating flag of their own.
void CSC_S103_AutoExposure::refresh() {
    CSC_S103_RegisterPage::refresh();
    SensorControlCore& core = Core();
    PauseGuard pause(core);
    UpdatingGuard updating(core);
    aec_->setChecked(core.ReadBitfield("AUTO_BLOCK_CONTROL", "AEC_ENABLE", true).value_or(0) != 0);
    agc_->setChecked(core.ReadBitfield("AUTO_BLOCK_CONTROL", "AGCH_ENABLE", true).value_or(0) != 0);
    // Read from the sensor and not from the cache, because the chip may clear this bit itself. The
    // two switches above change by writing and can come from the cache. A failed read shows as
    // unchecked.
    reset_->setChecked(core.ReadBitfield("RESET_REG", "AUTO_BLOCK_RESET", false).value_or(0) != 0);
}

// ---------------------------------------------------------------- tile coordinates

CSC_S103_AE_TileCoord::CSC_S103_AE_TileCoord(QWidget* parent)
    : CSC_S103_RegisterPage(kTemplateId, kS103TileCoordRegisters, 3358, parent) {}

bool CSC_S103_AE_TileCoord::Init(const shell::SensorControlContext* context) {
    return CSC_SensorControl::Init(context) && S103PagesFit(Core().SensorFamily());
}

// Six caption and edit pairs go in a row. The base's refresh is enough here, as the page has no
// register controls outside the table.
bool CSC_S103_AE_TileCoord::OnInitDialog() {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Enter the tile grid coordinates:"), this));
    auto* grid = new QGridLayout;
    buildEdits(grid, 6);
    layout->addLayout(grid);
    buildFooter(layout);
    return true;
}

// ---------------------------------------------------------------- tiles

CSC_S103_AE_ShowTiles::CSC_S103_AE_ShowTiles(QWidget* parent)
    : CSC_SensorControl(kTemplateId, parent) {}

bool CSC_S103_AE_ShowTiles::Init(const shell::SensorControlContext* context) {
    return CSC_SensorControl::Init(context) && S103PagesFit(Core().SensorFamily());
}

// Grid row 0 and column 0 hold the X and Y labels, so tiles are shifted by one: the tile at row 2,
// column 3 goes to grid cell (3, 4), beside Y2 and under X3.
bool CSC_S103_AE_ShowTiles::OnInitDialog() {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Sampled Weight (1-15)  |  Tiled Gain (1-15)"), this));
    auto* grid = new QGridLayout;
    for (int x = 0; x < 5; ++x)
        grid->addWidget(new QLabel(QString("X%1").arg(x), this), 0, 1 + x, Qt::AlignHCenter);
    for (int y = 0; y < 5; ++y)
        grid->addWidget(new QLabel(QString("Y%1").arg(y), this), 1 + y, 0);
    const auto& tiles = S103Tiles();
    // The tile index t also selects the entry in edits_, which has room for 25, so S103Tiles must
    // not return more tiles than that.
    for (size_t t = 0; t < tiles.size(); ++t) {
        auto* cell = new QHBoxLayout;
        cell->setSpacing(2);
        for (int side = 0; side < 2; ++side) {
            auto* e = new QLineEdit(this);
            e->setObjectName(
                QString("edit%1").arg(side == 0 ? tiles[t].weightEditId : tiles[t].gainEditId));
            e->setMaximumWidth(32);
            edits_[t][side] = e;
            cell->addWidget(e);
            OnEditCommitted(e, this, [this, t, side] { onCommitted(t, side); });
        }
        grid->addLayout(cell, 1 + tiles[t].row, 1 + tiles[t].column);
    }
    layout->addLayout(grid);
    showTiles_ = new QCheckBox(tr("Show Tiles"), this);
    showTiles_->setObjectName("showTiles3307");
    default_ = new QPushButton(tr("Default"), this);
    default_->setObjectName("default3357");
    note_ = new QLabel(this);
    note_->setObjectName("note");
    auto* row = new QHBoxLayout;
    row->addWidget(showTiles_);
    row->addWidget(default_);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addWidget(note_);
    layout->addStretch(1);

    // Sets a parameter of the colour pipe and touches no sensor register, so the register pause is
    // not taken.
    connect(showTiles_, &QCheckBox::clicked, this, [this](bool on) {
        if (!Core().IsUpdating())
            SetPipeParam(imaging::param::ShowSensorWindows, on ? 1 : 0);
    });
    connect(default_, &QPushButton::clicked, this, [this] {
        if (Core().IsUpdating())
            return;
        note_->clear();
        if (!WriteS103TileDefaults(Core()))
            note_->setText(tr("Some tiles could not be set to their defaults."));
        refresh();
    });
    return true;
}

bool CSC_S103_AE_ShowTiles::OnSetActive() {
    if (!HasWindow())
        return false;
    refresh();
    return CSC_SensorControl::OnSetActive();
}

void CSC_S103_AE_ShowTiles::refresh() {
    SensorControlCore& core = Core();
    PauseGuard pause(core);
    UpdatingGuard updating(core);
    // Without a colour pipe PipeParam gives 0, and the box shows unchecked.
    showTiles_->setChecked(PipeParam(imaging::param::ShowSensorWindows) != 0);
    const auto& tiles = S103Tiles();
    for (size_t t = 0; t < tiles.size(); ++t) {
        const std::string reg = S103TileRegister(tiles[t]);
        // Weight and gain are fields of the same register. The weight is read from the sensor and
        // the gain then comes from the cache, so keep the weight first.
        edits_[t][0]->setText(shown(core.ReadBitfield(reg.c_str(), kS103WeightField, false)));
        edits_[t][1]->setText(shown(core.ReadBitfield(reg.c_str(), kS103GainField, true)));
        edits_[t][0]->setModified(false);
        edits_[t][1]->setModified(false);
    }
}

// Side 0 writes the weight field and side 1 the gain field of tile t's register. A bitfield write
// is used so that the tile's other value is not part of the request.
void CSC_S103_AE_ShowTiles::onCommitted(size_t t, int side) {
    SensorControlCore& core = Core();
    if (core.IsUpdating())
        return;
    const std::string reg = S103TileRegister(S103Tiles()[t]);
    const char* field = side == 0 ? kS103WeightField : kS103GainField;
    QLineEdit* e = edits_[t][side];
    const QString text = e->text().trimmed();
    note_->clear();
    // An empty result means the text is no number, and nothing is written. A number outside the
    // limits is accepted at the limit: with the heading's range of 1 to 15, typing 20 writes 15
    // and the note says so.
    if (const auto typed =
            LimitedDecimalEntry(text.toStdString(), kS103TileMinimum, kS103TileMaximum)) {
        PauseGuard pause(core);
        core.WriteBitfield(reg.c_str(), field, static_cast<uint32_t>(typed->value));
        if (typed->limited)
            note_->setText(tr("Tile values run from %1 to %2: %3 written.")
                               .arg(kS103TileMinimum)
                               .arg(kS103TileMaximum)
                               .arg(typed->value));
    } else {
        note_->setText(tr("\"%1\" is not a number: nothing written.").arg(text));
    }
    UpdatingGuard updating(core);
    // Runs after refused input too, putting the tile's cached value back in place of the rejected
    // text.
    e->setText(shown(core.ReadBitfield(reg.c_str(), field, true)));
    e->setModified(false);
}

} // namespace zi::pages
