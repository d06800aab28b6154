// The colour of the simulated sensors. A raw sensor's red and blue channels respond to a
// neutral grey with the inverse of its family's default relative gains (red and blue gain over
// green), so those gains balance it: a grey patch reads grey under them. The chart hangs on a
// wall whose colour is the family's white-balance target (red over green, blue over green):
// the automatic white balance, which steers the multi-coloured and noisy parts of the picture
// (mostly the wall) to that target, then leaves the chart's greys grey. Sensors with an on-chip
// colour pipe (YCbCr output) balance their own output and see a grey wall.
#pragma once

namespace zi::sim {

struct ColourRatios {
    double red = 1.0;  // over green
    double blue = 1.0; // over green
};

// The response of the red and blue channels to grey, relative to green.
ColourRatios channelResponseOfFamily(int family);
// The wall's colour behind the chart, relative to a neutral grey of the same green.
ColourRatios wallColourOfFamily(int family);

} // namespace zi::sim
