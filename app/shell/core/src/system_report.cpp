/*
 * Builds a plain-text report on the application, the camera, the machine and its USB controllers,
 * and wraps such a report in a bug mail. Build runs the sections in a fixed order, and they share
 * text_, to which Append adds formatted text. Facts about the machine come from sources_ and from
 * files under its root, read by small helpers that return nothing when a file or key is missing,
 * so the matching line is left out. Camera facts come from the camera structure and its register
 * functions, whose calls pass through the current thread's read gate. The register test is the one
 * step that writes to the sensor, and it puts the old value back.
 */
#include "shell/system_report.h"

#include "sensorctl/read_gate.h"

#include "shell/build_info.h"
#include "shell/text_helpers.h"

#include "imaging/color_pipe.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <vector>

namespace zi::shell {
namespace {

// The USB vendor id of the evaluation boards.
constexpr const char* kBoardVendorId = "0634";
// The sensor whose register 0x20 in address space 1 is tested, and the bit the test sets.
constexpr const char* kTestedSensor = "ZI-S101SOC";
constexpr uint16_t kTestedSpace = 1;
constexpr uint8_t kTestedRegister = 0x20;
// Bit 15, the top bit of a 16-bit register.
constexpr uint16_t kTestedBit = 0x8000;
// The colour-pipe parameters the report lists.
constexpr int kFirstReportedParam = 2;
constexpr int kLastReportedParam = 175;

// Copies a fixed-size character array. strnlen bounds the scan, so a field filled to its last byte
// without a terminator is still read only within its own size.
std::string fieldText(const char* field, size_t size) {
    return std::string(field, strnlen(field, size));
}

std::string trim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// A missing or empty file gives nullopt, while a file whose first line is blank gives an empty
// string. Callers use the difference to leave a line out. The trim also removes a carriage return
// that getline leaves behind.
std::optional<std::string> firstLineOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    return trim(line);
}

// "key<separator>value" lines up to the first empty line (the first processor of cpuinfo);
// the first of a repeated key counts.
std::map<std::string, std::string> readKeyValues(const std::filesystem::path& file,
                                                 char separator) {
    std::map<std::string, std::string> values;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // Blank lines before the first pair are skipped; the first one after a pair ends the
        // reading. A file that cannot be opened gives an empty map, so each lookup simply finds
        // nothing.
        if (trim(line).empty()) {
            if (!values.empty())
                break;
            continue;
        }
        // Only the first separator splits the line; later ones stay in the value. A line without
        // one is ignored.
        const size_t split = line.find(separator);
        if (split == std::string::npos)
            continue;
        // emplace leaves an existing key alone, which is what makes the first of a repeated key
        // count.
        values.emplace(trim(std::string_view(line).substr(0, split)),
                       trim(std::string_view(line).substr(split + 1)));
    }
    return values;
}

// Removes one pair of quotes, and only when both ends carry the same mark. The size check keeps a
// lone quote character from being taken as both ends. Escapes inside are left as they are.
std::string unquote(const std::string& value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// Kilobytes of a meminfo value ("16303412 kB").
std::optional<long long> kilobytes(const std::map<std::string, std::string>& values,
                                   const std::string& key) {
    const auto it = values.find(key);
    if (it == values.end())
        return std::nullopt;
    // Cuts at the first space, so "16303412 kB" leaves "16303412". Without a space, find returns
    // npos and substr keeps the whole value.
    const std::string digits = it->second.substr(0, it->second.find(' '));
    char* end = nullptr;
    const long long value = std::strtoll(digits.c_str(), &end, 10);
    // strtoll returns 0 for text without digits, so the empty check and the end pointer are needed
    // to tell a real zero from a value that is no number.
    if (digits.empty() || end == nullptr || *end != '\0' || value < 0)
        return std::nullopt;
    return value;
}

// usb1, usb2, ..., usb10 in number order.
bool controllerOrder(const std::string& a, const std::string& b) {
    // Skips the three letters of "usb", so each name must have at least that length;
    // hostControllerSection admits only longer ones. Comparing numbers puts usb2 before usb10,
    // which a text sort would reverse.
    const auto number = [](const std::string& name) { return std::atoi(name.c_str() + 3); };
    return number(a) < number(b);
}

} // namespace

// Fills in what the process can ask for itself; the display and the libusb version are not set
// here. If uname fails, the kernel release is not set from it, and an empty release drops the
// kernel line from the report.
SystemInfoSources SystemInfoSources::FromSystem() {
    SystemInfoSources sources;
    utsname names{};
    if (uname(&names) == 0) {
        sources.kernelRelease = names.release;
        sources.machine = names.machine;
    }
    // The variable only has to exist: an empty value or "0" also counts as simulated.
    sources.simulatedBoards = std::getenv("ZIUSB_SIM") != nullptr;
    return sources;
}

// Either pointer may be null; the sections then print a placeholder or leave themselves out. The
// pointers are stored and followed only when the sections run, so what they point to must still
// exist at that time.
CSystemReport::CSystemReport(_zi_camera_t* camera, const CColorPipe* colorPipe,
                             std::string applicationName)
    : camera_(camera), colorPipe_(colorPipe), applicationName_(std::move(applicationName)) {}

// Formats twice: the first pass measures, the second writes at the end of text_. The arguments
// must not point into text_, because the resize may move its storage before they are read.
void CSystemReport::Append(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // A va_list can be walked only once, so the measuring pass works on a copy.
    va_list measure;
    va_copy(measure, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length > 0) {
        const size_t start = text_.size();
        // vsnprintf also writes a terminating zero, so one extra byte is made room for and cut off
        // again afterwards.
        text_.resize(start + static_cast<size_t>(length) + 1);
        std::vsnprintf(text_.data() + start, static_cast<size_t>(length) + 1, format, arguments);
        text_.resize(start + static_cast<size_t>(length));
    }
    va_end(arguments);
}

// relative_path drops the leading slash. Joining an absolute path with the / operator would
// discard the root, so "/proc/cpuinfo" has to become "proc/cpuinfo" to land under another root.
std::filesystem::path CSystemReport::below(std::string_view absolute) const {
    return sources_.root / std::filesystem::path(absolute).relative_path();
}

// The order of the calls is the order of the text, since each section only appends. Nothing is
// cleared here, so a second call adds another report after the first.
void CSystemReport::Build() {
    applicationSection();
    cameraSection();
    operatingSystemSection();
    processorSection();
    hostControllerSection();
    cameraDriverSection();
    registerSection();
    colorPipeSection();
}

void CSystemReport::applicationSection() {
    Append("Application version info:\n");
    Append("\tApplication name = %s\n", applicationName_.c_str());
    Append("\tApplication version = %s\n", GetBuildVersionText().c_str());
    Append("\tApplication type = %s\n", GetBuildTypeText().c_str());
    Append("\tApplication date = %s\n", GetBuildDateCode().c_str());
    // The upper half, without its top four bits, is the major part and the lower half the minor,
    // both in hex without padding: 0x00020103 prints as 2.103.
    if (camera_ != nullptr)
        Append("\tFirmware version = %X.%X\n", (camera_->firmwareVersion >> 16) & 0xFFF,
               camera_->firmwareVersion & 0xFFFF);
    else
        Append("\tFirmware version = ????\n");
}

void CSystemReport::cameraSection() {
    Append("Camera info:\n");
    if (camera_ == nullptr) {
        Append("\tERROR: <camera==NULL>\n");
        return;
    }
    Append("\tproductID = 0x%X Version = 0x%X\n", camera_->productID, camera_->productVersion);
    Append("\tproductName = %s\n",
           fieldText(camera_->productName, sizeof camera_->productName).c_str());
    Append("\ttransportName = %s\n",
           fieldText(camera_->transportName, sizeof camera_->transportName).c_str());
    Append("\tnum_chips = %d\n", camera_->num_chips);
    const zi_sensor_t* sensor = camera_->sensor;
    if (sensor == nullptr) {
        Append("\tERROR: sensor==NULL\n");
        return;
    }
    Append("\tsensor->sensorName = %s\n",
           fieldText(sensor->sensorName, sizeof sensor->sensorName).c_str());
    Append("\tsensor->sensorFileName = %s\n",
           fieldText(sensor->sensorFileName, sizeof sensor->sensorFileName).c_str());
    // The test writes to the sensor, so it runs only when it was asked for and the name matches
    // exactly. The checks above also give registerTest the non-null camera and sensor it relies
    // on.
    if (registerTest_ && fieldText(sensor->sensorName, sizeof sensor->sensorName) == kTestedSensor)
        registerTest();
    Append("\n");
}

void CSystemReport::registerTest() {
    if (camera_->readSensorRegisters == nullptr || camera_->writeSensorRegisters == nullptr)
        return;
    // Stays empty when no mutex was given. Otherwise it is held until the method returns, so other
    // holders of that mutex cannot come between the read, the test write, the read-back and the
    // restore.
    std::unique_lock<std::mutex> lock;
    if (cameraLock_ != nullptr)
        lock = std::unique_lock(*cameraLock_);
    // The test's requests go through the thread's gate: a board that does not answer keeps the
    // report waiting once.
    sensorctl::ReadGate* gate = sensorctl::CurrentReadGate();
    const std::string tested =
        sensorctl::BusRegisterName(camera_->sensor->shipAddr, kTestedRegister);
    const auto read = [&](uint16_t& value) {
        return sensorctl::GatedRead(gate, tested, false, [&] {
            return camera_->readSensorRegisters(camera_, kTestedSpace, kTestedRegister, 1, &value);
        });
    };
    const auto write = [&](const uint16_t& value) {
        return sensorctl::GatedWrite(gate, tested, [&] {
            return camera_->writeSensorRegisters(camera_, kTestedSpace, kTestedRegister, 1, &value);
        });
    };
    uint16_t first = 0;
    uint16_t result = read(first);
    if (result != 0) {
        // Writing back a value that was never read would change the sensor.
        Append("\t%s reg 0x%02X bit 15 not tested: the read failed (%d)\n", kTestedSensor,
               kTestedRegister, result);
        return;
    }
    // Only the tested bit changes: a first value of 0x0012 is written as 0x8012.
    const uint16_t withBit = first | kTestedBit;
    result = write(withBit);
    uint16_t second = 0;
    // The read-back makes sense only after a successful write. If the write failed, its code is
    // carried on, so one check below covers both failures.
    const uint16_t secondResult = result == 0 ? read(second) : result;
    // The old value goes back before any outcome is reported, and also after a failed test write
    // or read-back, since a request that reported failure may still have changed the register.
    write(first);
    if (secondResult != 0) {
        Append("\t%s reg 0x%02X bit 15 not tested: the test value could not be written and read "
               "back (%d)\n",
               kTestedSensor, kTestedRegister, secondResult);
        return;
    }
    // The verdict depends on the bit in the value read back, not on the write's result. These
    // texts spell out the sensor and register themselves, so a change to the constants must be
    // made here too.
    if ((second & kTestedBit) != 0)
        Append("\tZI-S101SOC with working reg 0x20 bit 15 detected\n");
    else
        Append("\tZI-S101SOC with BAD reg 0x20 bit 15 detected\n");
}

void CSystemReport::operatingSystemSection() {
    Append("Operating system info:\n");
    if (sources_.display)
        Append("\tDisplay resolution = %dx%d at %dbpp\n", sources_.display->width,
               sources_.display->height, sources_.display->depth);
    else
        Append("\tDisplay resolution = no display\n");
    const auto release = readKeyValues(below("/etc/os-release"), '=');
    if (const auto it = release.find("PRETTY_NAME"); it != release.end())
        Append("\t%s\n", unquote(it->second).c_str());
    if (!sources_.kernelRelease.empty())
        Append("\tKernel %s %s\n", sources_.kernelRelease.c_str(), sources_.machine.c_str());
    Append("\n");
}

void CSystemReport::processorSection() {
    Append("Processor info:\n");
    const auto cpu = readKeyValues(below("/proc/cpuinfo"), ':');
    // Which keys cpuinfo has depends on the processor architecture, so each line is optional. The
    // clock rate loses its fraction: "2394.454" prints as 2394.
    if (const auto it = cpu.find("cpu MHz"); it != cpu.end())
        Append("\t%d MHz\n", static_cast<int>(std::strtod(it->second.c_str(), nullptr)));
    if (const auto it = cpu.find("vendor_id"); it != cpu.end())
        Append("\t%s\n", it->second.c_str());
    if (const auto it = cpu.find("model name"); it != cpu.end())
        Append("\t%s\n", it->second.c_str());
    const auto memory = readKeyValues(below("/proc/meminfo"), ':');
    const std::optional<long long> total = kilobytes(memory, "MemTotal");
    const std::optional<long long> available = kilobytes(memory, "MemAvailable");
    // The total must be above zero because it is the divisor, and available may not exceed it, or
    // the percentage would be negative.
    if (total && available && *total > 0 && *available <= *total) {
        // Multiplying before the integer division keeps the percentage: 16000000 kB total with
        // 4000000 available gives 75, where dividing first would give 0.
        Append("\t%lld percent of memory is in use.\n", (*total - *available) * 100 / *total);
        Append("\tMemory %lld Mb (total)\n", *total / 1024);
        Append("\tMemory %lld Mb (available)\n", *available / 1024);
    }
}

void CSystemReport::hostControllerSection() {
    Append("USB host controllers:\n");
    const std::filesystem::path devices = below("/sys/bus/usb/devices");
    std::vector<std::string> controllers;
    std::error_code error;
    // With the error argument, a directory that cannot be opened gives an empty loop rather than
    // an exception, so the section is then just its heading.
    for (const auto& entry : std::filesystem::directory_iterator(devices, error)) {
        const std::string name = entry.path().filename().string();
        // Root hubs are named "usb" and a number. Other entries, such as "1-1" for a device on a
        // port, are passed over.
        if (name.size() > 3 && name.compare(0, 3, "usb") == 0)
            controllers.push_back(name);
    }
    std::sort(controllers.begin(), controllers.end(), controllerOrder);
    for (const std::string& name : controllers) {
        const std::filesystem::path hub = devices / name;
        Append("\tController: %s\n", name.c_str());
        if (const auto speed = firstLineOf(hub / "speed"))
            Append("\t\tSpeed: %s Mbit/s\n", speed->c_str());
        if (const auto product = firstLineOf(hub / "product"))
            Append("\t\tProduct: %s\n", product->c_str());
        // The root hub sits under the controller's own device, whose driver link names it.
        const std::filesystem::path real = std::filesystem::canonical(hub, error);
        // A failure here or at the link below costs only the Driver line. Both calls reset the
        // error code on success, so one hub's failure does not carry over to the next.
        if (!error) {
            const std::filesystem::path driver =
                std::filesystem::read_symlink(real.parent_path() / "driver", error);
            if (!error)
                Append("\t\tDriver: %s\n", driver.filename().string().c_str());
        }
    }
}

void CSystemReport::cameraDriverSection() {
    Append("Camera driver info:\n");
    if (!sources_.libusbVersion.empty())
        Append("\tlibusb %s\n", sources_.libusbVersion.c_str());
    if (camera_ == nullptr) {
        Append("\tNo Device found\n\n");
        return;
    }
    // A simulated board has no entry in sysfs, so the search below is skipped.
    if (sources_.simulatedBoards) {
        Append("\tFound Device: simulated board\n\n");
        return;
    }
    // Matches the form sysfs uses for idProduct, four lower-case hex digits with leading zeros:
    // 0x101 becomes "0101".
    const std::string product = FormatString("%04x", camera_->productID & 0xFFFF);
    const std::filesystem::path devices = below("/sys/bus/usb/devices");
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(devices, error)) {
        // Entries without these files, such as USB interfaces, give nullopt, which never equals a
        // filled optional. The match is by ids alone, so each connected board of the same product
        // is listed, not just the open one.
        if (firstLineOf(entry.path() / "idVendor") == std::optional<std::string>(kBoardVendorId) &&
            firstLineOf(entry.path() / "idProduct") == std::optional<std::string>(product)) {
            std::string line = FormatString("%s (%s:%s)", entry.path().filename().string().c_str(),
                                            kBoardVendorId, product.c_str());
            if (const auto name = firstLineOf(entry.path() / "product"))
                line += " " + *name;
            found.push_back(line);
        }
    }
    // Directory order is unspecified; sorting keeps the list the same from one report to the next.
    std::sort(found.begin(), found.end());
    if (found.empty()) {
        Append("\tNo Device found\n\n");
        return;
    }
    for (const std::string& line : found)
        Append("\tFound Device: %s\n", line.c_str());
    Append("\n");
}

void CSystemReport::registerSection() {
    if (camera_ == nullptr || camera_->sensor == nullptr)
        return;
    const zi_sensor_t* sensor = camera_->sensor;
    Append("Register state:\n");
    // Sensors with an address space table get the space number printed before the address; for the
    // others the address alone identifies the register.
    const bool paged = sensor->addr_space != nullptr;
    sensorctl::ReadGate* gate = sensorctl::CurrentReadGate();
    for (uint16_t i = 0; i < sensor->num_regs && sensor->regs != nullptr; ++i) {
        const zi_reg_t& reg = sensor->regs[i];
        const std::string name = fieldText(reg.unique_desc, sizeof reg.unique_desc);
        uint16_t value = 0;
        const uint16_t result =
            camera_->readSensorRegisters != nullptr
                ? sensorctl::GatedRead(gate, sensorctl::RegisterName(reg), false,
                                       [&] {
                                           return camera_->readSensorRegisters(
                                               camera_, reg.reg_space, reg.reg_addr, 1, &value);
                                       })
                : static_cast<uint16_t>(ZI_CAMERA_ERROR);
        // This check must come before the plain error line: once the gate skips reads, each
        // remaining register would print its own error. Without a gate, every register is tried.
        if (result != 0 && gate != nullptr && gate->skipping()) {
            // The rest would be skipped too: said once.
            Append("	The board did not answer: the registers from %s on were not read.\n",
                   name.c_str());
            break;
        }
        // A single failed read is listed with the value 0 and its error code, and the loop goes on
        // with the next register.
        if (result != 0)
            Append("\tREG=0x%02X, 0 //ERROR(%d) %s\n", reg.reg_addr, result, name.c_str());
        else if (paged)
            Append("\tREG=%d, 0x%02X, 0x%04X //%s\n", reg.reg_space, reg.reg_addr, value,
                   name.c_str());
        else
            Append("\tREG=0x%02X, 0x%04X //%s\n", reg.reg_addr, value, name.c_str());
    }
    Append("\n");
}

void CSystemReport::colorPipeSection() {
    if (camera_ == nullptr || colorPipe_ == nullptr)
        return;
    Append("ColorPipe state:\n");
    // Both ends are included, so the section has 174 STATE lines.
    for (int id = kFirstReportedParam; id <= kLastReportedParam; ++id)
        Append("\tSTATE=%s, %d\n", CColorPipe::StateNameFromId(id).c_str(),
               colorPipe_->GetParam(id));
}

// An empty description or reproduction drops its heading too, while the address line and the
// report are always there.
std::string ComposeBugReport(std::string_view mailAddress, std::string_view description,
                             std::string_view reproduction, std::string_view report) {
    std::string text = "Email bug info to: ";
    text += mailAddress;
    text += "\n\n";
    if (!description.empty()) {
        text += "Bug Description:\n";
        text += description;
        text += "\n\n";
    }
    if (!reproduction.empty()) {
        text += "Bug Reproduction Info:\n";
        text += reproduction;
        text += "\n\n";
    }
    text += report;
    return text;
}

} // namespace zi::shell
