/*
 * Collects named register values in a fixed-size list and later writes them to the sensor in the
 * order they were added.
 */
#include <sensorctl/reg_list.h>
#include <sensorctl/register_access.h>

#include <cstring>

namespace {

// True when the name fits a field together with its terminator.
bool fitsField(const char* name) {
    return std::strlen(name) < ZI_NAME_LEN;
}

} // namespace

RegListAddStatus RegListAdd(zi_regList_t* list, const char* regName, const char* bitfieldName,
                            uint16_t value, uint32_t page) {
    if (list == nullptr)
        return RegListAddStatus::NoList;
    if (list->count >= ZI_REGLIST_MAX)
        return RegListAddStatus::ListFull;
    // A null bitfield name becomes an empty one, which SetBitfieldByName takes as the whole
    // register. An empty or null register name is refused with the same status as one that is too
    // long.
    if (bitfieldName == nullptr)
        bitfieldName = "";
    if (regName == nullptr || *regName == '\0' || !fitsField(regName) || !fitsField(bitfieldName))
        return RegListAddStatus::NameTooLong;

    const uint16_t index = list->count;
    std::strcpy(list->regName[index], regName);
    std::strcpy(list->bitfieldName[index], bitfieldName);
    list->value[index] = value;
    list->addrSpace[index] = page;
    list->count = static_cast<uint16_t>(index + 1);
    return RegListAddStatus::Added;
}

// A failed write does not stop the rest; it is just left out of the returned count. The list is
// emptied either way, so failed entries are not kept for another try.
uint16_t RegListFlush(_zi_camera_t* cam, zi_regList_t* list) {
    if (list == nullptr)
        return 0;
    // A corrupted count must not walk past the arrays.
    const uint16_t count = list->count > ZI_REGLIST_MAX ? ZI_REGLIST_MAX : list->count;
    uint16_t written = 0;
    for (uint16_t i = 0; i < count; ++i) {
        if (SetBitfieldByName(cam, list->regName[i], list->bitfieldName[i], list->value[i]) ==
            BitfieldWriteStatus::Ok)
            ++written;
    }
    list->count = 0;
    return written;
}
