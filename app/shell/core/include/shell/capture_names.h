// Names of numbered capture files: a 4-digit number between the file name and its extension,
// the first number no file in the folder uses yet, and whole numbered sequences skipped.
// Names may separate folders with "\" or "/"; a numbered name keeps the separator it had.
#pragma once

#include <string>

namespace zi::shell {

// With increment set and a name that is not empty: the folder, the file name without extension,
// the number as "%4.4d", "." and the extension ("shot.raw" numbered 7: "shot0007.raw"; a name
// without extension gets none). Otherwise the name comes back unchanged.
std::string MakeNumberedName(const std::string& name, int number, bool increment);

// The first number from `number` upward for which the folder of `baseName` holds no file named
// as the base name, the 4-digit number, "." and three characters (names compared ignoring case).
// The folder is created (one level) when missing. Without increment nothing is searched and the
// call succeeds. False for an empty base name or a folder that cannot be made.
bool NextFreeStillNumber(const std::string& baseName, int& number, bool increment);

// The same for a recording name ("video.avi"): numbers in use are those of any file named as
// the name, the 4-digit number, four more characters, "." and the extension (a whole sequence of
// recordings); with increment the name becomes the numbered one ("video0003.avi").
bool NextFreeSequenceName(std::string& fileName, int& number, bool increment);

// The folder part of a name: up to its last "\" or "/"; empty for a name without one.
std::string CaptureFolder(const std::string& name);

} // namespace zi::shell
