// Which real board answers to which board number ("ZIusb-N").
//
// A board is known by where it is plugged in and what it says it is: its bus, the ports from
// the root hub down and its serial number. Boards are numbered in bus and address order as
// they are first seen, and a board keeps its number for as long as the process runs, also
// while it is unplugged: a camera that reopens "ZIusb-N" after a replug gets its own board
// back or none, never another board that took its place.
#pragma once

#include "usbdrv/board_device.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zi::usbdrv {

struct BoardIdentity {
    uint8_t bus = 0;
    std::vector<uint8_t> portPath;
    std::string serial; // empty when the board has none
    bool operator==(const BoardIdentity&) const = default;
    // "bus 1, port 1.4, serial 'A123'", for messages.
    std::string describe() const;
};

class BoardNumbering {
public:
    // Numbers the boards present now (in bus and address order): boards seen before keep
    // their numbers; each new one takes the lowest number never given. When all 32 are given,
    // a new board takes the lowest number of a board that is not present.
    void update(const std::vector<BoardIdentity>& present);
    // The board that number stands for; null when no board ever had it.
    const BoardIdentity* identity(int number) const;

private:
    std::array<std::optional<BoardIdentity>, kMaxBoards> numbers_;
};

} // namespace zi::usbdrv
