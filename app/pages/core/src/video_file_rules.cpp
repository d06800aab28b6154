/*
 * Keeps the video page's name, format and auto-advance fields in step with the capture settings.
 * VideoFieldsFromRecord loads them; ApplyVideoFileName lets a typed extension choose the format,
 * and ApplyVideoFormat lets a chosen format set the ending of the name.
 */
#include "pages/video_file_rules.h"

#include "shell/register_lookup.h"
#include "shell/text_helpers.h"
#include "shell/video_recorder.h"

namespace zi::pages {

std::optional<VideoFileFormat> SelectFormatFromName(std::string_view name) {
    const std::string extension = shell::GetPathExtension(name);
    if (shell::NamesEqualIgnoringCase(extension, "AVI"))
        return VideoFileFormat::Avi;
    if (shell::NamesEqualIgnoringCase(extension, "RAW"))
        return VideoFileFormat::Raw;
    return std::nullopt;
}

std::string NameForFormat(std::string_view name, VideoFileFormat format) {
    if (name.empty())
        return {};
    return shell::MakeCapturePath(name) + (format == VideoFileFormat::Raw ? ".raw" : ".avi");
}

VideoPageFields VideoFieldsFromRecord(const shell::CaptureSettings& record) {
    VideoPageFields fields;
    fields.fileName = record.videoBaseName;
    fields.format = record.videoFormat == shell::kVideoFormatRawSequence ? VideoFileFormat::Raw
                                                                         : VideoFileFormat::Avi;
    fields.autoAdvance = record.videoIncrement;
    return fields;
}

void ApplyVideoFileName(VideoPageFields& fields, shell::CaptureSettings& record) {
    // A cleared name is restored from the record, and nothing else is stored on this path.
    if (fields.fileName.empty()) {
        fields.fileName = record.videoBaseName;
        return;
    }
    if (const std::optional<VideoFileFormat> format = SelectFormatFromName(fields.fileName))
        fields.format = *format;
    record.videoBaseName = fields.fileName;
    // The number is stored as it is, so VideoFileFormat::Raw must equal kVideoFormatRawSequence
    // for VideoFieldsFromRecord to read it back as raw.
    record.videoFormat = static_cast<uint32_t>(fields.format);
    record.videoIncrement = fields.autoAdvance;
}

void ApplyVideoFormat(VideoPageFields& fields, VideoFileFormat format,
                      shell::CaptureSettings& record) {
    fields.format = format;
    fields.fileName = NameForFormat(fields.fileName, format);
    // With no name there is nothing to extend: the record keeps its old name while the format
    // still changes.
    if (!fields.fileName.empty())
        record.videoBaseName = fields.fileName;
    record.videoFormat = static_cast<uint32_t>(format);
}

} // namespace zi::pages
