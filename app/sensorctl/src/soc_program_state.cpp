#include "soc_program_state.h"

#include <mutex>
#include <vector>

namespace sensorctl::soc {

namespace {

// One entry per camera with a program in force. The camera's sensor record and register table
// are kept beside its address, and an entry counts only while all three are the camera's: an
// entry left by a camera closed with its program in force is not taken for a camera opened
// later in its place with records of its own.
struct Entry {
    const _zi_camera_t* cam = nullptr;
    const zi_sensor_t* sensor = nullptr;
    const zi_reg_t* regs = nullptr;
    Contexts contexts;
};

struct Registry {
    std::mutex lock;
    std::vector<Entry> entries;
};

Registry& registry() {
    static Registry* const instance = new Registry; // outlives every static that may use it
    return *instance;
}

bool sameCamera(const Entry& e, const _zi_camera_t* cam) {
    return e.cam == cam && cam->sensor != nullptr && e.sensor == cam->sensor &&
           e.regs == cam->sensor->regs;
}

} // namespace

std::optional<Contexts> ProgramInForce(const _zi_camera_t* cam) {
    if (cam == nullptr)
        return std::nullopt;
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    for (const Entry& e : r.entries) {
        if (sameCamera(e, cam))
            return e.contexts;
    }
    return std::nullopt;
}

void NoteProgramInForce(const _zi_camera_t* cam, const Contexts& contexts) {
    if (cam == nullptr || cam->sensor == nullptr)
        return;
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    std::erase_if(r.entries, [cam](const Entry& e) { return e.cam == cam; });
    r.entries.push_back({cam, cam->sensor, cam->sensor->regs, contexts});
}

void NoteProgramEnded(const _zi_camera_t* cam) {
    if (cam == nullptr)
        return;
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    std::erase_if(r.entries, [cam](const Entry& e) { return e.cam == cam; });
}

} // namespace sensorctl::soc
