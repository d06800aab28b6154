// The on-chip event log of system-on-chip sensors: started on request, read out entry by entry
// and written as one text line per entry when stopped.
#pragma once

#include <zidlib.h>

#include <cstdint>
#include <cstdio>

enum class SocLogStatus {
    Ok,
    NoCamera,
    FileError,   // the file could not be opened or written
    DeviceError, // a register access of the log failed; the lines read so far are kept
    NoEnd,       // the log gave no END_LOG within the entry limit
    UnknownCommand,
};

// Entries read at most before a dump gives up on finding END_LOG.
constexpr uint32_t kSocLogMaxEntries = 65536;

// 1 starts the log; 2 stops it and writes it to "boardlog.txt" in the working directory.
SocLogStatus SocEventLogCommand(_zi_camera_t* cam, uint8_t command);
SocLogStatus DumpSocEventLog(_zi_camera_t* cam, const char* fileName);

const char* SocLogPageName(uint32_t code);
const char* SocLogTagName(uint32_t code);
const char* SocLogOpName(uint32_t code);
// Writes one line; returns 1 when the entry ends the log, else 0. A NEW_FRAME entry first
// increments the frame counter.
int FormatSocLogEntry(std::FILE* file, uint16_t firstWord, uint16_t data, int32_t* frameCounter);
