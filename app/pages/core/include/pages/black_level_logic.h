// The black-level page without widgets: the sensor's 9-bit calibration offsets, the black window
// each family is switched into for measuring, and the search for the offset that brings the dark
// level to a target.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zi::pages {

inline constexpr int kMinBlackOffset = -127;
inline constexpr int kMaxBlackOffset = 127;
inline constexpr int kMaxBlackFrames = 256;

// The offsets the page offers, and the frames per measurement the countdown can hold.
int ClampBlackOffset(int offset);
int ClampBlackFrames(int frames);
// A 9-bit two's-complement offset as the CAL_ registers hold it (clamped to the page's range
// first), and back.
uint16_t EncodeBlackOffset(int offset);
int DecodeBlackOffset(uint16_t value);

// The four channels, in the order the linked writes go to their registers.
enum class BlackChannel { G1, G2, R, B };
inline constexpr std::array<BlackChannel, 4> kBlackChannels = {BlackChannel::G1, BlackChannel::G2,
                                                               BlackChannel::R, BlackChannel::B};
const char* CalibrationRegister(BlackChannel channel);

// The averages in channel terms. The pipe's measurement gives lower-row even, upper-row odd,
// lower-row odd and upper-row even samples: the green of red rows, the green of blue rows, red
// and blue.
struct BlackAverages {
    int g1 = 0;
    int g2 = 0;
    int r = 0;
    int b = 0;
    int Of(BlackChannel channel) const;
    int Mean() const { return (g1 + g2 + r + b) / 4; }
};
BlackAverages BlackAveragesFromPipe(uint16_t a0, uint16_t a1, uint16_t a2, uint16_t a3);

struct RegisterBitfield {
    const char* reg;
    const char* bitfield;
};

// Whether the black level page serves a sensor family.
bool BlackLevelPageFits(int family);

// How a family is switched into its black window: the window registers with the values written
// (in order), the skip bitfields cleared (in order), the read-mode registers whose skip bitfields
// must stay clear, and the rows and columns added to the default window.
struct BlackWindowWrite {
    const char* reg;
    uint16_t value;
};
struct BlackWindowPlan {
    int extraColumns = 0;
    int extraRows = 0;
    std::vector<BlackWindowWrite> window;
    std::vector<RegisterBitfield> skipFields;
};
// From the description's default column and row window sizes; nothing for a family the page
// does not serve.
std::optional<BlackWindowPlan> PlanBlackWindow(int family, uint16_t defaultColumnSize,
                                               uint16_t defaultRowSize);
// The registers whose values the page saves on entering and puts back on leaving, in the order
// they are put back.
inline constexpr std::array<const char*, 4> kWindowRegisters = {
    "COL_WINDOW_SIZE_REG", "ROW_WINDOW_SIZE_REG", "ROW_WINDOW_START_REG", "COL_WINDOW_START_REG"};

// The search for the offset that brings the mean dark level to the target. It is fed one
// measurement at a time and judges a measurement only once enough frames were measured after
// its last write, so a missed or late measurement delays it but never stalls it.
class BlackLevelSeek {
public:
    enum class Result { None, Found, TooBig, TooSmall, Stable, NotFound, Error1, Error2 };
    // Measurements left out after a write: frames already on their way when it was made.
    static constexpr int kSettleMeasurements = 2;

    struct Step {
        std::optional<int> writeAll; // the offset to write to all four channels
        bool readBack = false;       // the next call needs CAL_G1's value read back
        Result result = Result::None;
    };

    void Start(int target);
    bool Running() const { return running_; }
    int Offset() const { return offset_; }
    int LevelAtPlus() const { return levelAtPlus_; }
    int LevelAtMinus() const { return levelAtMinus_; }
    // Whether the next measurement is judged and needs CAL_G1 read back.
    bool NeedsReadBack() const;
    // One measurement's mean level; `readBack` is CAL_G1's decoded offset when NeedsReadBack().
    Step OnMeasurement(int mean, std::optional<int> readBack);

private:
    enum class Phase { WritePlus, JudgePlus, JudgeMinus, Steps };
    Step finish(Result result);
    Step write(int offset, Phase next);

    bool running_ = false;
    Phase phase_ = Phase::WritePlus;
    int target_ = 0;
    int offset_ = 0;
    int levelAtPlus_ = 0;
    int levelAtMinus_ = 0;
    int settle_ = 0;
};

const char* SeekResultText(BlackLevelSeek::Result result);

} // namespace zi::pages
