// The video page's rules for the recording's file: its format follows the extension of a name
// the user gives, and choosing a format gives the name that format's extension. The fields are
// what the page shows; the record is the display's capture settings, which the recording uses.
#pragma once

#include "shell/still_capture.h"

#include <optional>
#include <string>
#include <string_view>

namespace zi::pages {

// The items of the format list, as "VidCap Format" stores them.
enum class VideoFileFormat : int { Avi = 0, Raw = 1 };

// "AVI" or "RAW" after the name's last dot, ignoring case; nullopt for anything else.
std::optional<VideoFileFormat> SelectFormatFromName(std::string_view name);
// The name with its extension replaced by ".avi" or ".raw"; an empty name stays empty.
std::string NameForFormat(std::string_view name, VideoFileFormat format);

struct VideoPageFields {
    std::string fileName;
    VideoFileFormat format = VideoFileFormat::Avi;
    bool autoAdvance = true;
};

// What the page shows for the record: its name, its format (a raw sequence, otherwise AVI) and
// its auto-advance flag.
VideoPageFields VideoFieldsFromRecord(const shell::CaptureSettings& record);
// A name entered (the edit left, or a file chosen): an empty name is not taken, and the field
// shows the stored one again; otherwise the format follows a known extension and the name,
// format and auto-advance flag go into the record.
void ApplyVideoFileName(VideoPageFields& fields, shell::CaptureSettings& record);
// A format chosen from the list: the name gets its extension (an empty name stays empty and
// the stored one is kept) and the record both.
void ApplyVideoFormat(VideoPageFields& fields, VideoFileFormat format,
                      shell::CaptureSettings& record);

} // namespace zi::pages
