/*
 * Keeps a table of board identities whose position is the board number. A lookup sees what earlier
 * update() calls stored, so update() has to run first. Slots are overwritten but never emptied,
 * which is how an unplugged board keeps its number.
 */
#include "board_numbering.h"

#include <algorithm>

namespace zi::usbdrv {

std::string BoardIdentity::describe() const {
    std::string text = "bus " + std::to_string(bus) + ", port ";
    for (std::size_t i = 0; i < portPath.size(); ++i) {
        text += (i == 0 ? "" : ".") + std::to_string(portPath[i]);
    }
    if (portPath.empty()) {
        text += "?";
    }
    if (!serial.empty()) {
        text += ", serial '" + serial + "'";
    }
    return text;
}

void BoardNumbering::update(const std::vector<BoardIdentity>& present) {
    auto numbered = [this](const BoardIdentity& board) {
        return std::any_of(numbers_.begin(), numbers_.end(),
                           [&](const std::optional<BoardIdentity>& n) { return n == board; });
    };
    auto isPresent = [&present](const BoardIdentity& board) {
        return std::find(present.begin(), present.end(), board) != present.end();
    };
    for (const BoardIdentity& board : present) {
        // The whole identity is compared, so a board moved to another port counts as new. Equal
        // entries in one list share a number.
        if (numbered(board)) {
            continue;
        }
        auto slot = std::find_if(numbers_.begin(), numbers_.end(),
                                 [](const std::optional<BoardIdentity>& n) { return !n; });
        if (slot == numbers_.end()) {
            // Reached only when every slot is filled, so dereferencing n is valid here.
            slot =
                std::find_if(numbers_.begin(), numbers_.end(),
                             [&](const std::optional<BoardIdentity>& n) { return !isPresent(*n); });
        }
        if (slot == numbers_.end()) {
            return; // more boards than numbers: the rest stay unnumbered
        }
        *slot = board;
    }
}

const BoardIdentity* BoardNumbering::identity(int number) const {
    if (number < 0 || number >= kMaxBoards || !numbers_[static_cast<std::size_t>(number)]) {
        return nullptr;
    }
    // Points into the table: a later update() may put another board in this slot.
    return &*numbers_[static_cast<std::size_t>(number)];
}

} // namespace zi::usbdrv
