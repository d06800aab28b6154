// After a random user's run: the frame the program's stream expects against the frame the
// simulated sensor sends. Whatever the user did (registers written, poked or refused, presets,
// pages, a board whose writes hang), the program's picture of the sensor must not have gone
// ahead of the sensor or stayed behind it. The stream is played as the user's Play would, and
// given time to ask the sensor about frames that do not fit.
#pragma once

#include <string>

namespace zi::shell {
class CImageApp;
}
namespace zi::sim {
class BoardSet;
}

namespace randomuser {

struct StreamSizeCheck {
    std::string fault; // empty when the frames agree, or when nothing could be checked
    std::string note;  // what was compared, or why nothing was
};

// Window thread, with no modal window open. A board that is gone, whose sensor sends nothing,
// or whose register reads hang (the program cannot ask it) is not checked.
StreamSizeCheck CheckStreamSize(zi::shell::CImageApp& app, const zi::sim::BoardSet& boards);

} // namespace randomuser
