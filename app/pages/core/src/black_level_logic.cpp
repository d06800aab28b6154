/*
 * Encodes and limits black offsets, plans the sensor window for the measurement and searches for
 * the offset that brings the mean to a target. The search is a state machine: Start arms it, then
 * each OnMeasurement returns a step that asks for a write, carries a result or is empty. It
 * measures the level at the highest and the lowest offset, estimates a start between them and
 * moves on in small steps. Before each call, NeedsReadBack tells whether the written offset has to
 * be passed along.
 */
#include "pages/black_level_logic.h"

#include "zidlib.h"

#include <algorithm>
#include <cstdlib>

namespace zi::pages {

int ClampBlackOffset(int offset) {
    return std::clamp(offset, kMinBlackOffset, kMaxBlackOffset);
}

int ClampBlackFrames(int frames) {
    return std::clamp(frames, 0, kMaxBlackFrames);
}

// Negative offsets are stored as their low byte with bit 8 as the sign: -5 becomes 251, and with
// 0x100 set 0x1FB.
uint16_t EncodeBlackOffset(int offset) {
    const int v = ClampBlackOffset(offset);
    const int encoded = v >= 0 ? v : ((v + 256) | 0x100);
    return static_cast<uint16_t>(encoded & 0x7FF);
}

// From 256 upwards a value counts as negative and only its low byte matters: 0x1FB gives 251 - 256
// = -5.
int DecodeBlackOffset(uint16_t value) {
    return value < 256 ? value : (value & 0xFF) - 256;
}

const char* CalibrationRegister(BlackChannel channel) {
    switch (channel) {
    case BlackChannel::G1:
        return "CAL_G1";
    case BlackChannel::G2:
        return "CAL_G2";
    case BlackChannel::R:
        return "CAL_R";
    case BlackChannel::B:
        return "CAL_B";
    }
    return "";
}

int BlackAverages::Of(BlackChannel channel) const {
    switch (channel) {
    case BlackChannel::G1:
        return g1;
    case BlackChannel::G2:
        return g2;
    case BlackChannel::R:
        return r;
    case BlackChannel::B:
        return b;
    }
    return 0;
}

BlackAverages BlackAveragesFromPipe(uint16_t a0, uint16_t a1, uint16_t a2, uint16_t a3) {
    return BlackAverages{.g1 = a0, .g2 = a1, .r = a2, .b = a3};
}

bool BlackLevelPageFits(int family) {
    return family == ZI_S104 || family == ZI_S107 || family == ZI_S109 || family == ZI_S108;
}

std::optional<BlackWindowPlan> PlanBlackWindow(int family, uint16_t defaultColumnSize,
                                               uint16_t defaultRowSize) {
    if (!BlackLevelPageFits(family))
        return std::nullopt;
    BlackWindowPlan plan;
    plan.extraColumns = family == ZI_S104 ? 22 : 31;
    plan.extraRows = family == ZI_S104 ? 19 : 31;
    plan.window = {
        {"COL_WINDOW_SIZE_REG", static_cast<uint16_t>(defaultColumnSize + plan.extraColumns + 1)},
        {"ROW_WINDOW_SIZE_REG", static_cast<uint16_t>(defaultRowSize + plan.extraRows - 1)},
        {"ROW_WINDOW_START_REG", 0},
        {"COL_WINDOW_START_REG", 0},
    };
    // The names of the skip bitfields depend on the family. ZI_S104 matches neither branch, so its
    // plan gets no entries here.
    if (family == ZI_S107 || family == ZI_S109) {
        plan.skipFields = {{"READ_MODE_2", "ROW_SKIP"},   {"READ_MODE_2", "COLUMN_SKIP"},
                           {"READ_MODE_1", "ROW_SKIP_4"}, {"READ_MODE_1", "COLUMN_SKIP_4"},
                           {"READ_MODE_1", "ROW_SKIP_8"}, {"READ_MODE_1", "COLUMN_SKIP_8"}};
    } else if (family == ZI_S108) {
        plan.skipFields = {{"READ_MODE_A", "ROW_SKIP"},    {"READ_MODE_A", "COLUMN_SKIP"},
                           {"READ_MODE_B", "ROW_SKIP"},    {"READ_MODE_B", "COLUMN_SKIP"},
                           {"READ_MODE_B", "ROW_SKIP_4X"}, {"READ_MODE_B", "COLUMN_SKIP_4X"}};
    }
    return plan;
}

// Everything is reset, so a seek may also be restarted while another is under way.
void BlackLevelSeek::Start(int target) {
    running_ = true;
    phase_ = Phase::WritePlus;
    target_ = target;
    offset_ = 0;
    levelAtPlus_ = 0;
    levelAtMinus_ = 0;
    settle_ = 0;
}

// True only when the next OnMeasurement will judge one of the two ends. Ask before that call,
// since the call itself changes the phase.
bool BlackLevelSeek::NeedsReadBack() const {
    return running_ && settle_ == 0 && (phase_ == Phase::JudgePlus || phase_ == Phase::JudgeMinus);
}

BlackLevelSeek::Step BlackLevelSeek::finish(Result result) {
    running_ = false;
    Step step;
    step.result = result;
    return step;
}

// The phase named here is reached only after kSettleMeasurements further measurements have been
// dropped, so that a mean taken before the write took effect is not judged.
BlackLevelSeek::Step BlackLevelSeek::write(int offset, Phase next) {
    phase_ = next;
    settle_ = kSettleMeasurements;
    Step step;
    step.writeAll = offset;
    return step;
}

BlackLevelSeek::Step BlackLevelSeek::OnMeasurement(int mean, std::optional<int> readBack) {
    if (!running_)
        return {};
    // The first mean is not used; it only triggers the write of the upper end.
    if (phase_ == Phase::WritePlus)
        return write(kMaxBlackOffset, Phase::JudgePlus);
    if (settle_ > 0) {
        --settle_;
        return {};
    }
    switch (phase_) {
    case Phase::WritePlus:
        break;
    case Phase::JudgePlus:
        // A missing read-back compares unequal too, so it ends the seek just as a wrong value
        // does.
        if (readBack != kMaxBlackOffset)
            return finish(Result::Error1);
        levelAtPlus_ = mean;
        return write(kMinBlackOffset, Phase::JudgeMinus);
    case Phase::JudgeMinus: {
        if (readBack != kMinBlackOffset)
            return finish(Result::Error2);
        levelAtMinus_ = mean;
        // The level must drop by at least 2 between the ends; otherwise the offset has no usable
        // effect and there is nothing to search.
        if (mean >= levelAtPlus_ || std::abs(mean - levelAtPlus_) <= 1)
            return finish(Result::Stable);
        if (target_ > levelAtPlus_)
            return finish(Result::TooBig);
        if (target_ < levelAtMinus_)
            return finish(Result::TooSmall);
        // The offset the levels at both ends suggest; the steps refine it.
        offset_ = levelAtPlus_ == 0 ? 0 : (127000 / levelAtPlus_) * target_ / 1000;
        // The estimate is a proportion in whole numbers: a level of 100 at the upper end and a
        // target of 40 give 1270 * 40 / 1000 = 50.
        offset_ = ClampBlackOffset(offset_);
        return write(offset_, Phase::Steps);
    }
    case Phase::Steps:
        if (std::abs(mean - target_) <= 1)
            return finish(Result::Found);
        // A mean below the target raises the offset, one above lowers it. Each step goes through
        // write and so waits for the level to settle again.
        offset_ += mean < target_ ? 2 : -2;
        if (offset_ < kMinBlackOffset || offset_ > kMaxBlackOffset) {
            offset_ = 0;
            return finish(Result::NotFound);
        }
        return write(offset_, Phase::Steps);
    }
    return {};
}

const char* SeekResultText(BlackLevelSeek::Result result) {
    switch (result) {
    case BlackLevelSeek::Result::None:
        return "";
    case BlackLevelSeek::Result::Found:
        return "Found";
    case BlackLevelSeek::Result::TooBig:
        return "Too big";
    case BlackLevelSeek::Result::TooSmall:
        return "Too small";
    case BlackLevelSeek::Result::Stable:
        return "Stable";
    case BlackLevelSeek::Result::NotFound:
        return "Not found";
    case BlackLevelSeek::Result::Error1:
        return "ERROR 1";
    case BlackLevelSeek::Result::Error2:
        return "ERROR 2";
    }
    return "";
}

} // namespace zi::pages
