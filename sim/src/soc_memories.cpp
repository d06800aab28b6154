// The on-chip memories of the system-on-chip sensors: the defect buffer and the event log.
#include "sim/output_model.h"

#include <algorithm>

namespace zi::sim {

namespace {

// Each half of a 48-bit buffer word: first coordinate bits 0-10, second 11-21, kind 22-23.
constexpr unsigned kHalfBits = 24;
constexpr uint16_t kEmptyCoordinate = 0x7FF;

uint64_t halfOf(const DefectEntry& e) {
    return static_cast<uint64_t>(e.first & kEmptyCoordinate) |
           static_cast<uint64_t>(e.second & kEmptyCoordinate) << 11 |
           static_cast<uint64_t>(e.kind & 3u) << 22;
}

DefectEntry entryOf(uint64_t half) {
    return {static_cast<uint16_t>(half & kEmptyCoordinate),
            static_cast<uint16_t>((half >> 11) & kEmptyCoordinate),
            static_cast<uint16_t>((half >> 22) & 3)};
}

const DefectEntry kEmptyEntry = {kEmptyCoordinate, kEmptyCoordinate, 0};

// Event-log entry words.
constexpr uint16_t kTagFrameUnchanged = 2;
constexpr uint16_t kTagNewFrame = 3;
constexpr uint16_t kOperationWrite = 1;
// The camera control carries out the host's two-wire writes on the sensor's pages.
constexpr uint16_t kPageCameraControl = 2;

constexpr uint8_t kLogStopRegister = 0x50;
constexpr uint8_t kLogStartRegister = 0x40;
constexpr uint8_t kLogFirstEntryRegister = 0x60;
constexpr uint8_t kLogNextEntryRegister = 0x62;

} // namespace

// ---------------------------------------------------------------- defect buffer

const std::array<uint16_t, 30>& socFlickerTable() {
    // Sums of a 50 Hz and a 60 Hz flicker detector, made up but fixed: DATA1 rises and DATA2
    // falls along the table, so every entry differs.
    static const std::array<uint16_t, 30> table = [] {
        std::array<uint16_t, 30> t{};
        for (size_t i = 0; i < t.size(); ++i) {
            const auto data1 = static_cast<uint16_t>(17 + 7 * i);
            const auto data2 = static_cast<uint16_t>(240 - 5 * i);
            t[i] = static_cast<uint16_t>(data2 << 8 | data1);
        }
        return t;
    }();
    return table;
}

void SocDefectBuffer::load(std::vector<DefectEntry> entries) {
    if (entries.size() > kCapacity) {
        entries.resize(kCapacity);
    }
    entries_ = std::move(entries);
    readPosition_ = 0;
}

void SocDefectBuffer::clear() {
    entries_.clear();
    readPosition_ = 0;
}

bool SocDefectBuffer::withhold() {
    if (withheld_ <= 0) {
        return false;
    }
    --withheld_;
    return true;
}

bool SocDefectBuffer::serveRead(uint64_t& word) {
    const DefectEntry& a = readPosition_ < entries_.size() ? entries_[readPosition_] : kEmptyEntry;
    const DefectEntry& b =
        readPosition_ + 1 < entries_.size() ? entries_[readPosition_ + 1] : kEmptyEntry;
    word = halfOf(a) | halfOf(b) << kHalfBits;
    // The pair leaves the buffer's read port whether or not the host hears about it.
    readPosition_ = std::min(readPosition_ + 2, entries_.size());
    return !withhold();
}

bool SocDefectBuffer::serveWrite(uint64_t word) {
    if (withhold() || entries_.size() >= kCapacity) {
        return false;
    }
    for (unsigned half = 0; half < 2 && entries_.size() < kCapacity; ++half) {
        const DefectEntry e = entryOf(word >> (kHalfBits * half));
        if (e.first != kEmptyCoordinate && e.second != kEmptyCoordinate) {
            entries_.push_back(e);
        }
    }
    return true;
}

// ---------------------------------------------------------------- event log

void SocEventLog::load(std::vector<Entry> entries) {
    entries_ = std::move(entries);
    recording_ = false;
    readIndex_ = 0;
    dataNext_ = false;
}

SocEventLog::Entry SocEventLog::at(size_t index) const {
    return index < entries_.size() ? entries_[index] : Entry{}; // END_LOG
}

bool SocEventLog::read(uint8_t reg, uint16_t& value) {
    if (reg != kLogFirstEntryRegister && reg != kLogNextEntryRegister) {
        value = 0;
        return true;
    }
    if (dataNext_) {
        value = at(readIndex_).data;
        dataNext_ = false;
        return true;
    }
    if (reg == kLogFirstEntryRegister) {
        readIndex_ = 0;
    } else if (readIndex_ < entries_.size()) {
        ++readIndex_;
    }
    value = at(readIndex_).word;
    dataNext_ = true;
    return true;
}

bool SocEventLog::write(uint8_t reg, uint16_t value) {
    if (reg == kLogStopRegister) {
        recording_ = false;
    } else if (reg == kLogStartRegister && value != 0) {
        entries_.clear();
        recording_ = true;
        newFrame_ = false;
    }
    readIndex_ = 0;
    dataNext_ = false;
    return true;
}

void SocEventLog::registerWritten(uint16_t page, uint8_t address, uint16_t value) {
    if (!recording_) {
        return;
    }
    if (entries_.size() >= kCapacity) {
        recording_ = false;
        return;
    }
    const uint16_t tag = newFrame_ ? kTagNewFrame : kTagFrameUnchanged;
    newFrame_ = false;
    const uint16_t word = static_cast<uint16_t>(
        tag << 14 | kOperationWrite << 12 | kPageCameraControl << 10 | (page & 3u) << 8 | address);
    entries_.push_back({word, value});
}

} // namespace zi::sim
