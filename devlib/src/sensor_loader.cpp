#include "sensor_loader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "name_compare.h"
#include "report/report.h"
#include "zidlib_report_sources.h"
#include "zidlib_unanswered_requests.h"

namespace zi {

namespace {

namespace fs = std::filesystem;

// Descriptions of system-on-chip sensors carry "SOC" in their file name; they are tried only
// when no other description matches.
constexpr std::string_view socMarker = "SOC";

std::string withForwardSlashes(std::string_view path) {
    std::string result(path);
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

bool hasSdatExtension(std::string_view name) {
    constexpr std::string_view extension = ".sdat";
    return name.size() > extension.size() &&
           namesEqualIgnoringCase(name.substr(name.size() - extension.size()), extension);
}

// The folder's description files, by name in byte order, so that the search does not depend
// on the order the file system happens to keep.
std::vector<std::string> listDescriptionFiles(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error)
        return names;
    for (const fs::directory_entry& entry : it) {
        std::error_code typeError;
        if (!entry.is_regular_file(typeError))
            continue;
        std::string name = entry.path().filename().string();
        if (hasSdatExtension(name))
            names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A refused description is said under a source of its own, naming the file: a program that
// opens cameras takes it as the reason its open failed, any other program sees it on stderr.
void reportRefusal(const std::string& path, const std::string& what, int code) {
    zi::report::say(kDescriptionReportSource,
                    path + ": " + what + " (result " + std::to_string(code) + ")");
}

int parseReported(const std::string& path, ParsedSensor& parsed) {
    SdatProblem problem;
    const int result = parseSdatFile(path, parsed, &problem);
    if (result != ZI_CAMERA_SUCCESS) {
        std::string what = problem.what;
        if (problem.line > 0)
            what = "line " + std::to_string(problem.line) + ": " + what;
        reportRefusal(path, what, result);
    }
    return result;
}

// What in a description's header no board can stream, or nothing when the frame is usable.
std::optional<std::string> unstreamableFrame(const ParsedSensor& parsed) {
    const zi_sensor_t& s = *parsed.sensor;
    const SdatTransportValues& t = parsed.transport;
    if (s.width == 0)
        return "WIDTH 0: a frame has at least one column";
    if (s.height == 0)
        return "HEIGHT 0: a frame has at least one row";
    if (t.bitsPerClock == 0 || t.bitsPerClock > 16)
        return "BITS_PER_CLOCK " + std::to_string(t.bitsPerClock) +
               ": a board carries 1 to 16 bits per clock";
    if (t.clocksPerPixel == 0)
        return "CLOCKS_PER_PIXEL 0: a pixel takes at least one clock";
    const uint64_t pixelBytes = (uint64_t{t.bitsPerClock} * t.clocksPerPixel + 7) / 8;
    const uint64_t frameBytes = uint64_t{s.width} * s.height * pixelBytes;
    // The frame, its trailer and the packet rounding must fit the 32-bit buffer size.
    if (frameBytes > 0xFFFFFFFFull - 0x20000)
        return std::to_string(s.width) + " x " + std::to_string(s.height) + " pixels of " +
               std::to_string(pixelBytes) + " bytes do not fit a frame buffer";
    return std::nullopt;
}

int checkStreamable(const std::string& path, const ParsedSensor& parsed) {
    if (std::optional<std::string> what = unstreamableFrame(parsed)) {
        reportRefusal(path, *what, ZI_SENSOR_FORMAT_ERROR);
        return ZI_SENSOR_FORMAT_ERROR;
    }
    return ZI_CAMERA_SUCCESS;
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// Points cam->sensor at a candidate for the length of its identification.
class CandidateInstalled {
public:
    CandidateInstalled(_zi_camera_t* cam, zi_sensor_t* candidate) : cam_(cam) {
        cam_->sensor = candidate;
    }
    ~CandidateInstalled() { cam_->sensor = nullptr; }
    CandidateInstalled(const CandidateInstalled&) = delete;
    CandidateInstalled& operator=(const CandidateInstalled&) = delete;

private:
    _zi_camera_t* cam_;
};

class SensorLoader {
public:
    SensorLoader(_zi_camera_t* cam, SensorLoadTarget& target) : cam_(cam), target_(target) {}

    int loadFile(const std::string& path);
    int searchFolder(const std::string& folder);

private:
    int searchPass(const std::string& folder, const std::vector<std::string>& names, bool socPass);
    bool identify(const ParsedSensor& candidate);
    bool registerHoldsDefault(const zi_sensor_t& sensor, int regIndex);
    void restorePage(const zi_sensor_t& sensor);
    void install(ParsedSensor& parsed, const std::string& path);

    void reportSilentBoard(const std::string& folder) const;

    _zi_camera_t* cam_;
    SensorLoadTarget& target_;
    // The identification reads of a folder search: how many went out and how many the board
    // answered.
    int identificationReads_ = 0;
    int answeredReads_ = 0;
    // An identification read waited out the driver's time-out: the board does not answer, and
    // it is the same board for every other description, so the search ends there.
    bool silent_ = false;
    // How often each request went unanswered, by its description (the descriptions differ in
    // their pages and bus addresses, so not every read fails on the same request).
    std::map<std::string, int> unansweredRequests_;
};

int SensorLoader::loadFile(const std::string& path) {
    // The path is kept in the description; one that does not fit cannot be recorded.
    if (path.size() >= sizeof(zi_sensor_t::sensorFileName))
        return ZI_SENSOR_FILE_ERROR;
    ParsedSensor parsed;
    if (parseReported(path, parsed) != ZI_CAMERA_SUCCESS)
        return ZI_SENSOR_FILE_ERROR;
    if (const int streamable = checkStreamable(path, parsed); streamable != ZI_CAMERA_SUCCESS)
        return streamable;
    // A named file is taken as it stands, without asking the board which sensor it carries.
    target_.useDescription(parsed.transport, parsed.sensor->num_regs);
    install(parsed, path);
    return ZI_CAMERA_SUCCESS;
}

int SensorLoader::searchFolder(const std::string& folder) {
    const std::vector<std::string> names = listDescriptionFiles(folder);
    int result = searchPass(folder, names, false);
    if (result == ZI_SENSOR_NOT_FOUND && !silent_)
        result = searchPass(folder, names, true);
    if (result == ZI_SENSOR_NOT_FOUND &&
        (silent_ || (identificationReads_ > 0 && answeredReads_ == 0)))
        reportSilentBoard(folder);
    return result;
}

// Without this, a board that does not answer looks like a sensor no description matches, and
// the user is sent looking for files that cannot help.
void SensorLoader::reportSilentBoard(const std::string& folder) const {
    const std::string board = target_.boardName();
    std::string text =
        board.empty() ? "The board did not answer: " : "The board " + board + " did not answer: ";
    // The request that went unanswered most often names the board's fault best.
    const auto most =
        std::max_element(unansweredRequests_.begin(), unansweredRequests_.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    if (most != unansweredRequests_.end() && !most->first.empty())
        text += "request " + most->first +
                " went unanswered while the sensor's version register was read";
    else
        text += "the sensor's version register could not be read";
    // A board that stopped the search at its first unanswered read was asked for one
    // description only.
    if (silent_)
        text += ", so no sensor description in \"" + folder + "\" can match it.";
    else
        text += ", for every sensor description in \"" + folder + "\".";
    zi::report::say(kSilentBoardReportSource, text);
}

int SensorLoader::searchPass(const std::string& folder, const std::vector<std::string>& names,
                             bool socPass) {
    for (const std::string& name : names) {
        const bool isSocFile = name.find(socMarker) != std::string::npos;
        if (isSocFile != socPass)
            continue;
        const std::string path = joinPath(folder, name);
        if (path.size() >= sizeof(zi_sensor_t::sensorFileName))
            return ZI_SDAT_OPEN_ERROR;
        ParsedSensor candidate;
        // A broken description stops the search: a later file must not silently stand in.
        const int parsed = parseReported(path, candidate);
        if (parsed != ZI_CAMERA_SUCCESS)
            return parsed;
        if (const int streamable = checkStreamable(path, candidate);
            streamable != ZI_CAMERA_SUCCESS)
            return streamable;
        if (!identify(candidate)) {
            if (silent_)
                return ZI_SENSOR_NOT_FOUND;
            continue;
        }
        const zi_sensor_t& sensor = *candidate.sensor;
        if (sensor.sensorType == ZI_UNKNOWN_SENSOR ||
            (sensor.sensorType == ZI_S102_SOC && sensor.sensorVersion == 1))
            return ZI_SENSOR_NOT_SUPPORTED;
        install(candidate, path);
        return ZI_CAMERA_SUCCESS;
    }
    return ZI_SENSOR_NOT_FOUND;
}

bool SensorLoader::identify(const ParsedSensor& candidate) {
    const zi_sensor_t& sensor = *candidate.sensor;
    target_.useDescription(candidate.transport, sensor.num_regs);
    CandidateInstalled installed(cam_, candidate.sensor.get());

    const int versionReg = findRegisterIndex(&sensor, "CHIP_VERSION_REG");
    if (versionReg < 0 || !registerHoldsDefault(sensor, versionReg))
        return false;
    if (candidate.transport.extraDescReg.empty())
        return true;
    const int extraReg = findRegisterIndex(&sensor, candidate.transport.extraDescReg);
    return extraReg >= 0 && registerHoldsDefault(sensor, extraReg);
}

bool SensorLoader::registerHoldsDefault(const zi_sensor_t& sensor, int regIndex) {
    const zi_reg_t& reg = sensor.regs[regIndex];
    uint16_t value = 0;
    const UnansweredRequestWatch unanswered;
    const uint16_t result = cam_->readSensorRegisters(cam_, reg.reg_space, reg.reg_addr, 1, &value);
    ++identificationReads_;
    if (result == ZI_CAMERA_SUCCESS) {
        ++answeredReads_;
    } else {
        ++unansweredRequests_[target_.lastUnansweredRequest()];
        // A board that refuses (no device at the description's bus address, say) may still
        // carry the sensor of another description; one that let a request's time-out run out
        // does not answer at all.
        if (unanswered.anyUnanswered()) {
            silent_ = true;
            return false; // nothing more is sent to it, not even the page restore
        }
    }
    restorePage(sensor);
    // A failed read says nothing about the sensor, whatever the value buffer holds.
    return result == ZI_CAMERA_SUCCESS && value == reg.default_val;
}

void SensorLoader::restorePage(const zi_sensor_t& sensor) {
    if (sensor.addr_space == nullptr)
        return;
    const int selectReg = findRegisterIndex(&sensor, "ADDR_SPACE_SEL");
    if (selectReg < 0)
        return;
    const zi_reg_t& reg = sensor.regs[selectReg];
    if (cam_->writeRegister(cam_, sensor.shipAddr, reg.reg_addr, reg.default_val) ==
        ZI_CAMERA_SUCCESS)
        target_.recordCachedValue(static_cast<uint16_t>(selectReg), reg.default_val);
}

void SensorLoader::install(ParsedSensor& parsed, const std::string& path) {
    zi_sensor_t& sensor = *parsed.sensor;
    std::memcpy(sensor.sensorFileName, path.c_str(), path.size() + 1);
    cam_->sensor = parsed.sensor.release();
    // The transport is not started while a camera opens; the open path sets the frame size
    // again with the clock values, so this call's result carries no news.
    cam_->updateFrameSize(cam_, cam_->sensor->width, cam_->sensor->height, 0, 0);
}

int loadSensorDataUnguarded(_zi_camera_t* cam, const char* sensorData, SensorLoadTarget& target) {
    if (cam == nullptr || cam->readSensorRegisters == nullptr || cam->writeRegister == nullptr ||
        cam->updateFrameSize == nullptr)
        return ZI_CAMERA_ERROR;
    SensorDeleter()(cam->sensor);
    cam->sensor = nullptr;
    if (sensorData == nullptr)
        return ZI_SENSOR_NOT_FOUND;

    const std::string path = withForwardSlashes(sensorData);
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status))
        return ZI_SENSOR_NOT_FOUND;

    SensorLoader loader(cam, target);
    if (fs::is_directory(status))
        return loader.searchFolder(path);
    return loader.loadFile(path);
}

} // namespace

int loadSensorData(_zi_camera_t* cam, const char* sensorData, SensorLoadTarget& target) {
    try {
        return loadSensorDataUnguarded(cam, sensorData, target);
    } catch (const std::exception&) {
        if (cam != nullptr) {
            SensorDeleter()(cam->sensor);
            cam->sensor = nullptr;
        }
        return ZI_CAMERA_ERROR;
    }
}

} // namespace zi
