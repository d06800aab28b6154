// The deferred register-write list: writes collected by the control layer, the image classes
// and the pages, applied in order as one change.
#pragma once

#include <zidlib.h>

#include <cstdint>

#define ZI_REGLIST_MAX 400

struct zi_regList_t {
    char regName[ZI_REGLIST_MAX][ZI_NAME_LEN];
    char bitfieldName[ZI_REGLIST_MAX][ZI_NAME_LEN]; // empty for a whole-register write
    uint32_t addrSpace[ZI_REGLIST_MAX];             // not used by the flush: pages come from
                                                    // the register description
    uint16_t value[ZI_REGLIST_MAX];                 // a bitfield value is not yet shifted
    uint16_t count;
};

enum class RegListAddStatus {
    Added,
    NoList,      // null list
    ListFull,    // the list already holds ZI_REGLIST_MAX entries
    NameTooLong, // a name does not fit its field with its terminator (or the register name is
                 // empty)
};

// Appends one entry; a refused entry leaves the list as it was.
RegListAddStatus RegListAdd(zi_regList_t* list, const char* regName, const char* bitfieldName,
                            uint16_t value, uint32_t page);

// Writes every entry in order through SetBitfieldByName and empties the list. Returns the number
// of entries that were written; an entry that failed (missing register or bitfield, failed read
// or write) is not counted, so a result below the list's count reports the failures. The
// remaining entries are still written after a failure.
uint16_t RegListFlush(_zi_camera_t* cam, zi_regList_t* list);
