#include "sdat_parser.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "../name_compare.h"
#include "line_scanner.h"

namespace zi {

void SensorDeleter::operator()(zi_sensor_t* sensor) const {
    if (sensor == nullptr)
        return;
    if (sensor->regs != nullptr) {
        for (int i = 0; i < sensor->num_regs; ++i)
            delete[] sensor->regs[i].bitfield;
        delete[] sensor->regs;
    }
    if (sensor->addr_space != nullptr) {
        delete[] sensor->addr_space->addr_space_val;
        delete sensor->addr_space;
    }
    delete sensor;
}

SensorPtr makeEmptySensor() {
    return SensorPtr(new zi_sensor_t{});
}

namespace {

using sdat::LineScanner;
using sdat::scanPattern;

// Every text field of the records is a char[ZI_NAME_LEN] with its terminator.
constexpr size_t maxTextLength = ZI_NAME_LEN - 1;
// The format's own limits; num_bitfields is a byte and num_regs 16 bits wide.
constexpr size_t maxPages = 20;
constexpr size_t maxBitfieldsPerRegister = 15;
constexpr size_t maxRegisters = 0xFFFF;
// Frame sizes beyond this are not a sensor but a typing error, and would overflow the frame
// buffer arithmetic of the transport.
constexpr int64_t maxFrameSide = 0xFFFF;

template <size_t N> bool copyText(char (&field)[N], std::string_view text) {
    if (text.size() >= N)
        return false;
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = '\0';
    return true;
}

bool isBlankLine(std::string_view line) {
    for (char c : line) {
        if (!sdat::isBlank(c))
            return false;
    }
    return true;
}

bool isEndLine(std::string_view line) {
    return startsWithIgnoringCase(line, "[END]");
}

// Access words beginning with "RO" mark a read-only register or bitfield.
uint8_t accessToRw(std::string_view access) {
    return startsWithIgnoringCase(access, "RO") ? 0 : 1;
}

// Labels (page names, descriptions, details): fewer than three characters store nothing,
// otherwise the text between the opening quote and the next one.
std::string labelText(std::string_view label) {
    if (label.size() < 3)
        return {};
    return sdat::quotedText(label).value_or(std::string{});
}

struct PartFamily {
    std::string_view partName;
    zi_sensor_types family;
};
constexpr std::array<PartFamily, 16> partFamilies{{
    {"ZI-S101", ZI_S101},
    {"ZI-S102", ZI_S102},
    {"ZI-S104", ZI_S104},
    {"ZI-S105", ZI_S105},
    {"ZI-S101SOC", ZI_S101_SOC},
    {"ZI-S102SOC", ZI_S102_SOC},
    {"ZI-S107", ZI_S107},
    {"ZI-S108SOC", ZI_S108_SOC},
    {"ZI-S109", ZI_S109},
    {"ZI-S104SOC", ZI_S104_SOC},
    {"ZI-S108", ZI_S108},
    {"ZI-S111", ZI_S111},
    {"ZI-S103", ZI_S103},
    {"ZI-S105SOC", ZI_S105_SOC},
    {"ZI-S110", ZI_S110},
    {"ZI-S106", ZI_S106},
}};

int32_t familyOfPart(std::string_view partName) {
    for (const PartFamily& entry : partFamilies) {
        if (namesEqualIgnoringCase(entry.partName, partName))
            return entry.family;
    }
    return ZI_UNKNOWN_SENSOR;
}

// A page that a register names but no ADDR_SPACE section lists: its value and label follow
// from the keyword's beginning.
struct ImplicitPage {
    std::string_view prefix;
    int16_t val;
    std::string_view label;
};
constexpr std::array<ImplicitPage, 6> implicitPages{{
    {"IP", 1, "Image Flow Processing"},
    {"CORE", 4, "Core Registers"},
    {"SENSOR", 0, "Sensor Core"},
    {"CAMCTRL", 2, "Camera Control"},
    {"COLPIPE", 1, "Color Pipe"},
    {"ANALOG", 7, "Analog"},
}};

// Fields of one register line, as the pattern
// "%[^=]= {%x, %[^,], %x, %[^,], %x, %[^,], %[^}]" converts them.
struct RegisterLine {
    std::string name;
    uint32_t address = 0;
    std::string page;
    uint32_t mask = 0;
    std::string access;
    uint32_t defaultValue = 0;
    std::string desc;
    std::string detail;
};
constexpr int registerLineFields = 8;

int scanRegisterLine(std::string_view line, RegisterLine& out) {
    return scanPattern(line, "%[^=]= {%x, %[^,], %x, %[^,], %x, %[^,], %[^}]",
                       {&out.name, &out.address, &out.page, &out.mask, &out.access,
                        &out.defaultValue, &out.desc, &out.detail});
}

// Fields of one bitfield line, pattern " {%[^,], %x, %[^,], %[^,], %[^}]".
struct BitfieldLine {
    std::string name;
    uint32_t mask = 0;
    std::string access;
    std::string desc;
    std::string detail;
};
constexpr int bitfieldLineFields = 5;

int scanBitfieldLine(std::string_view line, BitfieldLine& out) {
    return scanPattern(line, " {%[^,], %x, %[^,], %[^,], %[^}]",
                       {&out.name, &out.mask, &out.access, &out.desc, &out.detail});
}

// Fields of one page line, pattern "%[^=]= {%d, %[^}]".
struct PageLine {
    std::string keyword;
    int64_t val = 0;
    std::string label;
};
constexpr int pageLineFields = 3;

int scanPageLine(std::string_view line, PageLine& out) {
    return scanPattern(line, "%[^=]= {%d, %[^}]", {&out.keyword, &out.val, &out.label});
}

// Key lines, pattern "%s = %s": the key must stand apart from its "=".
struct KeyLine {
    std::string key;
    std::string value;
};

bool scanKeyLine(std::string_view line, KeyLine& out) {
    return scanPattern(line, "%s = %s", {&out.key, &out.value}) == 2;
}

struct ParsedRegister {
    zi_reg_t reg{};
    std::vector<zi_bitfield_t> bitfields;
};

struct PageList {
    uint8_t selectAddress = 0;
    std::vector<zi_addrSpaceVal_t> pages;
};

class SdatParser {
public:
    explicit SdatParser(std::vector<std::string> lines) : lines_(std::move(lines)) {}

    int run(ParsedSensor& out);
    // Where and why the parse failed; line 0 when no line is to blame.
    SdatProblem problem(int code) const;

private:
    int readChipDescriptor();
    int readOptional();
    int readAddrSpace();
    int readRegisters();
    int applyChipKey(const KeyLine& line);
    int applyOptionalKey(const KeyLine& line);
    int addRegister(const RegisterLine& line, const std::vector<BitfieldLine>& bitfieldLines);
    // Page value for a register's keyword, adding the page when the list lacks it.
    std::optional<int16_t> pageValueFor(const std::string& keyword);
    // Index of the first line of the current section from pos_ that ends it; the number of
    // lines when the section runs to the end of the file.
    size_t sectionEnd() const;
    SensorPtr buildSensor() const;
    // Records the line (an index into lines_) and the reason of a failure; returns the code.
    int fail(int code, size_t lineIndex, std::string what = {});

    std::vector<std::string> lines_;
    size_t pos_ = 0;
    std::optional<size_t> errorLine_;
    std::string errorWhat_;

    zi_sensor_t header_{}; // every field but the arrays
    SdatTransportValues transport_;
    std::vector<ParsedRegister> registers_;
    std::unordered_set<std::string> registerNames_;
    std::optional<PageList> pageList_;
    int sectionsRead_ = 0;
    bool registersRead_ = false;
};

int SdatParser::fail(int code, size_t lineIndex, std::string what) {
    if (!errorLine_) {
        errorLine_ = lineIndex;
        errorWhat_ = std::move(what);
    }
    return code;
}

SdatProblem SdatParser::problem(int code) const {
    SdatProblem problem;
    problem.line = errorLine_ ? static_cast<int>(*errorLine_ + 1) : 0;
    problem.what = errorWhat_;
    if (problem.what.empty()) {
        switch (code) {
        case ZI_SDAT_REGISTER_ERROR:
            problem.what = "bad register or bitfield line";
            break;
        case ZI_SDAT_SECTION_ERROR:
            problem.what = "bad or misplaced section";
            break;
        case ZI_SDAT_KEY_ERROR:
            problem.what = "bad key or page line";
            break;
        case ZI_CAMERA_ERROR:
            problem.what = "register named twice";
            break;
        default:
            problem.what = "the description cannot be read";
            break;
        }
    }
    return problem;
}

size_t SdatParser::sectionEnd() const {
    size_t end = pos_;
    while (end < lines_.size() && !isEndLine(lines_[end]))
        ++end;
    return end;
}

int SdatParser::run(ParsedSensor& out) {
    std::optional<size_t> strayText; // text since the last section, not yet followed by one
    while (pos_ < lines_.size()) {
        const size_t headerIndex = pos_;
        const std::string& line = lines_[pos_++];
        if (line.empty() || line[0] != '[') {
            // Between sections only headers count; text that no header follows is a fault.
            if (!strayText && !isBlankLine(line))
                strayText = headerIndex;
            continue;
        }
        strayText.reset();
        LineScanner header(line);
        header.literal('[');
        const std::string name = header.until("]").value_or(std::string{});
        const bool known = namesEqualIgnoringCase(name, "CHIP_DESCRIPTOR") ||
                           namesEqualIgnoringCase(name, "OPTIONAL") ||
                           namesEqualIgnoringCase(name, "ADDR_SPACE") ||
                           namesEqualIgnoringCase(name, "REGISTERS");
        if (!known)
            return fail(ZI_SDAT_SECTION_ERROR, headerIndex, "unknown section [" + name + "]");
        // A section ends with its [END] line, never with the end of the file: a file cut short
        // would otherwise load with part of its registers.
        if (sectionEnd() == lines_.size())
            return fail(ZI_SDAT_SECTION_ERROR, headerIndex,
                        "section [" + name + "] has no [END] line before the end of the file");

        int result = ZI_SDAT_SECTION_ERROR;
        if (namesEqualIgnoringCase(name, "CHIP_DESCRIPTOR")) {
            // It resets the whole description, so anywhere but first it would lose sections.
            if (sectionsRead_ != 0)
                return fail(ZI_SDAT_SECTION_ERROR, headerIndex,
                            "[CHIP_DESCRIPTOR] must be the first section");
            result = readChipDescriptor();
        } else if (namesEqualIgnoringCase(name, "OPTIONAL")) {
            result = readOptional();
        } else if (namesEqualIgnoringCase(name, "ADDR_SPACE")) {
            result = readAddrSpace();
        } else {
            // A second register list would leave two register arrays for one cache.
            if (registersRead_)
                return fail(ZI_SDAT_SECTION_ERROR, headerIndex, "a second [REGISTERS] section");
            registersRead_ = true;
            result = readRegisters();
        }
        // The key and page readers stop on the line at fault.
        if (result != ZI_CAMERA_SUCCESS)
            return fail(result, std::min(pos_, lines_.size() - 1));
        ++sectionsRead_;
    }
    if (sectionsRead_ == 0)
        return fail(ZI_SDAT_SECTION_ERROR, lines_.empty() ? 0 : lines_.size() - 1,
                    "no section in the file");
    if (strayText)
        return fail(ZI_SDAT_SECTION_ERROR, *strayText, "text after the last section");
    // A description is there for its registers: one without them is a file cut short between
    // its sections.
    if (!registersRead_)
        return fail(ZI_SDAT_SECTION_ERROR, lines_.size() - 1, "no [REGISTERS] section");
    // A page list without pages cannot serve page selection (it looks at the first page).
    if (pageList_ && pageList_->pages.empty())
        pageList_.reset();

    out.sensor = buildSensor();
    out.transport = transport_;
    return ZI_CAMERA_SUCCESS;
}

int SdatParser::readChipDescriptor() {
    header_ = zi_sensor_t{};
    transport_ = SdatTransportValues{};
    const size_t end = sectionEnd();
    for (; pos_ < end; ++pos_) {
        KeyLine line;
        if (!scanKeyLine(lines_[pos_], line))
            return ZI_SDAT_KEY_ERROR;
        const int result = applyChipKey(line);
        if (result != ZI_CAMERA_SUCCESS)
            return result;
    }
    pos_ = end + 1;

    header_.pixelBits = static_cast<uint32_t>(transport_.bitsPerClock) * transport_.clocksPerPixel;
    header_.pixelBytes = static_cast<int32_t>((header_.pixelBits + 7) / 8);
    header_.zoomFactor = 1;
    if (header_.imageType == ZI_BAYER_10) {
        if (header_.pixelBits == 8)
            header_.imageType = ZI_BAYER_8;
        else if (header_.pixelBits == 12)
            header_.imageType = ZI_BAYER_12;
    }
    return ZI_CAMERA_SUCCESS;
}

int SdatParser::applyChipKey(const KeyLine& line) {
    const std::string_view key = line.key;
    const std::string_view value = line.value;
    auto is = [key](std::string_view name) { return namesEqualIgnoringCase(key, name); };

    if (is("SENSORNAME") || is("EXTRA_DESC_REG")) {
        auto name = sdat::quotedText(value);
        if (!name || !copyText(header_.sensorName, *name))
            return ZI_SDAT_KEY_ERROR;
        header_.sensorType = familyOfPart(*name);
        return ZI_CAMERA_SUCCESS;
    }
    if (is("WIDTH") || is("RAW_WIDTH") || is("HEIGHT") || is("RAW_HEIGHT")) {
        auto size = sdat::parseDecimal(value);
        if (!size || *size < 0 || *size > maxFrameSide)
            return ZI_SDAT_KEY_ERROR;
        if (is("WIDTH") || is("RAW_WIDTH"))
            header_.fullWidth = header_.width = static_cast<uint32_t>(*size);
        else
            header_.fullHeight = header_.height = static_cast<uint32_t>(*size);
        return ZI_CAMERA_SUCCESS;
    }
    if (is("IMAGE_TYPE") || is("RAW_IMAGE_TYPE")) {
        if (namesEqualIgnoringCase(value, "BAYER"))
            header_.imageType = ZI_BAYER_10;
        else if (namesEqualIgnoringCase(value, "YCBCR"))
            header_.imageType = ZI_YCBCR;
        else
            header_.imageType = ZI_UNKNOWN_IMAGE_TYPE; // not -1: that is no image type at all
        return ZI_CAMERA_SUCCESS;
    }
    if (is("BITS_PER_CLOCK") || is("RAW_BITS_PER_CLOCK") || is("CLOCKS_PER_PIXEL") ||
        is("RAW_CLOCKS_PER_PIXEL") || is("PIXEL_CLOCK_POLARITY")) {
        auto number = sdat::parseDecimal(value);
        if (!number)
            return ZI_SDAT_KEY_ERROR;
        const auto lowByte = static_cast<uint8_t>(static_cast<uint64_t>(*number) & 0xFF);
        if (is("BITS_PER_CLOCK") || is("RAW_BITS_PER_CLOCK"))
            transport_.bitsPerClock = lowByte;
        else if (is("PIXEL_CLOCK_POLARITY"))
            transport_.pixelClockPolarity = lowByte;
        else
            transport_.clocksPerPixel = lowByte;
        return ZI_CAMERA_SUCCESS;
    }
    if (is("SHIP_BASE_ADDRESS") || is("I2C_BASE_ADDRESS")) {
        auto address = sdat::parseHex(value);
        if (!address)
            return ZI_SDAT_KEY_ERROR;
        header_.shipAddr = static_cast<uint8_t>(*address & 0xFF);
        return ZI_CAMERA_SUCCESS;
    }
    if (is("IMAGE_WIDTH") || is("IMAGE_HEIGHT"))
        return ZI_CAMERA_SUCCESS;
    return ZI_SDAT_KEY_ERROR;
}

int SdatParser::readOptional() {
    header_.sensorVersion = 1;
    const size_t end = sectionEnd();
    for (; pos_ < end; ++pos_) {
        KeyLine line;
        if (!scanKeyLine(lines_[pos_], line))
            return ZI_SDAT_KEY_ERROR;
        const int result = applyOptionalKey(line);
        if (result != ZI_CAMERA_SUCCESS)
            return result;
    }
    pos_ = end + 1;
    return ZI_CAMERA_SUCCESS;
}

int SdatParser::applyOptionalKey(const KeyLine& line) {
    const std::string_view key = line.key;
    const std::string_view value = line.value;
    auto is = [key](std::string_view name) { return namesEqualIgnoringCase(key, name); };

    if (is("PART_NUMBER")) {
        auto part = sdat::quotedText(value);
        if (!part || !copyText(header_.partNumber, *part))
            return ZI_SDAT_KEY_ERROR;
        return ZI_CAMERA_SUCCESS;
    }
    if (is("EXTRA_DESC_REG")) {
        // The transport keeps the name in a field as wide as a register name.
        if (value.size() > maxTextLength)
            return ZI_SDAT_KEY_ERROR;
        transport_.extraDescReg = std::string(value);
        return ZI_CAMERA_SUCCESS;
    }
    if (is("SENSOR_VERSION")) {
        auto version = sdat::parseDecimal(value);
        if (!version)
            return ZI_SDAT_KEY_ERROR;
        header_.sensorVersion = static_cast<int32_t>(*version);
        return ZI_CAMERA_SUCCESS;
    }
    if (is("FULL_WIDTH") || is("FULL_HEIGHT")) {
        auto size = sdat::parseDecimal(value);
        if (!size || *size < 0 || *size > maxFrameSide)
            return ZI_SDAT_KEY_ERROR;
        if (is("FULL_WIDTH"))
            header_.fullWidth = static_cast<uint32_t>(*size);
        else
            header_.fullHeight = static_cast<uint32_t>(*size);
        return ZI_CAMERA_SUCCESS;
    }
    return ZI_SDAT_KEY_ERROR;
}

int SdatParser::readAddrSpace() {
    PageList list;
    const size_t end = sectionEnd();
    for (; pos_ < end; ++pos_) {
        PageLine line;
        if (scanPageLine(lines_[pos_], line) < pageLineFields)
            return ZI_SDAT_KEY_ERROR;
        if (list.pages.size() == maxPages)
            return ZI_SDAT_KEY_ERROR;
        zi_addrSpaceVal_t page{};
        auto keyword = sdat::firstWord(line.keyword);
        if (!keyword || !copyText(page.key, *keyword) ||
            !copyText(page.name, labelText(line.label)))
            return ZI_SDAT_KEY_ERROR;
        page.val = static_cast<int16_t>(static_cast<uint64_t>(line.val) & 0xFFFF);
        list.pages.push_back(page);
    }
    pos_ = end + 1;
    pageList_ = std::move(list);
    return ZI_CAMERA_SUCCESS;
}

int SdatParser::readRegisters() {
    const size_t end = sectionEnd();

    // Every register line is checked before any is taken, so a short line anywhere in the
    // section is reported as such rather than as whatever later fault a partial read meets.
    struct Entry {
        RegisterLine reg;
        std::vector<BitfieldLine> bitfields;
        size_t lineIndex = 0;
    };
    std::vector<Entry> entries;
    for (size_t i = pos_; i < end;) {
        Entry entry;
        entry.lineIndex = i;
        if (scanRegisterLine(lines_[i], entry.reg) < registerLineFields)
            return fail(ZI_SDAT_REGISTER_ERROR, i, "bad register line");
        ++i;
        BitfieldLine bitfield;
        while (i < end && scanBitfieldLine(lines_[i], bitfield) == bitfieldLineFields) {
            entry.bitfields.push_back(std::move(bitfield));
            bitfield = BitfieldLine{};
            ++i;
        }
        entries.push_back(std::move(entry));
    }
    if (entries.size() > maxRegisters)
        return fail(ZI_SDAT_REGISTER_ERROR, end, "more registers than a description can hold");
    pos_ = end + 1;

    if (!pageList_)
        pageList_ = PageList{};
    registers_.reserve(entries.size());
    for (const Entry& entry : entries) {
        const int result = addRegister(entry.reg, entry.bitfields);
        if (result != ZI_CAMERA_SUCCESS)
            return fail(result, entry.lineIndex,
                        result == ZI_CAMERA_ERROR
                            ? "register " + sdat::firstWord(entry.reg.name).value_or("") +
                                  " is named twice"
                            : "bad register " + sdat::firstWord(entry.reg.name).value_or("") +
                                  " or its bitfields");
    }
    // One page is no paging at all: the sensor is addressed without page selection.
    if (pageList_->pages.size() == 1)
        pageList_.reset();
    return ZI_CAMERA_SUCCESS;
}

std::optional<int16_t> SdatParser::pageValueFor(const std::string& keyword) {
    for (const zi_addrSpaceVal_t& page : pageList_->pages) {
        if (namesEqualIgnoringCase(page.key, keyword))
            return page.val;
    }
    if (pageList_->pages.size() == maxPages)
        return std::nullopt;

    zi_addrSpaceVal_t page{};
    if (!copyText(page.key, keyword))
        return std::nullopt;
    // A keyword outside the known families still gets a page of its own, labelled with the
    // keyword, so that a description of an unpaged sensor may name its page as it likes.
    int16_t val = 0;
    std::string label(keyword);
    for (const ImplicitPage& known : implicitPages) {
        if (startsWithIgnoringCase(keyword, known.prefix)) {
            val = known.val;
            label = std::string(known.label);
            break;
        }
    }
    const std::string name = std::to_string(val) + ": " + label;
    if (!copyText(page.name, name))
        return std::nullopt;
    page.val = val;
    pageList_->pages.push_back(page);
    return val;
}

int SdatParser::addRegister(const RegisterLine& line,
                            const std::vector<BitfieldLine>& bitfieldLines) {
    ParsedRegister parsed;
    zi_reg_t& reg = parsed.reg;
    auto name = sdat::firstWord(line.name);
    if (!name || !copyText(reg.unique_desc, *name) ||
        !copyText(reg.reg_desc, labelText(line.desc)) ||
        !copyText(reg.detail, labelText(line.detail)))
        return ZI_SDAT_REGISTER_ERROR;
    reg.reg_addr = static_cast<uint8_t>(line.address & 0xFF);
    reg.bitmask = static_cast<uint16_t>(line.mask & 0xFFFF);
    reg.default_val = static_cast<uint16_t>(line.defaultValue & 0xFFFF);
    reg.rw = accessToRw(line.access);

    auto pageValue = pageValueFor(line.page);
    if (!pageValue)
        return ZI_SDAT_REGISTER_ERROR;
    reg.reg_space = static_cast<uint8_t>(static_cast<uint16_t>(*pageValue) & 0xFF);

    if (namesEqualIgnoringCase(*name, "ADDR_SPACE_SEL"))
        pageList_->selectAddress = reg.reg_addr;
    // Names differing only in case are distinct registers; an exact repeat is a broken file.
    if (!registerNames_.insert(*name).second)
        return ZI_CAMERA_ERROR;

    if (bitfieldLines.size() > maxBitfieldsPerRegister)
        return ZI_SDAT_REGISTER_ERROR;
    for (const BitfieldLine& fieldLine : bitfieldLines) {
        zi_bitfield_t field{};
        auto id = sdat::firstWord(fieldLine.name);
        if (!id || !copyText(field.id, *id) || !copyText(field.desc, labelText(fieldLine.desc)) ||
            !copyText(field.detail, labelText(fieldLine.detail)))
            return ZI_SDAT_REGISTER_ERROR;
        field.bitmask = static_cast<uint16_t>(fieldLine.mask & 0xFFFF);
        field.rw = accessToRw(fieldLine.access);
        parsed.bitfields.push_back(field);
    }
    reg.num_bitfields = static_cast<uint8_t>(parsed.bitfields.size());
    registers_.push_back(std::move(parsed));
    return ZI_CAMERA_SUCCESS;
}

SensorPtr SdatParser::buildSensor() const {
    SensorPtr sensor = makeEmptySensor();
    *sensor = header_;
    sensor->regs = nullptr;
    sensor->num_regs = 0;
    sensor->addr_space = nullptr;

    if (!registers_.empty()) {
        sensor->regs = new zi_reg_t[registers_.size()]{};
        // Counted as filled one by one, so the deleter frees exactly what exists if an
        // allocation below fails.
        for (const ParsedRegister& parsed : registers_) {
            zi_reg_t& reg = sensor->regs[sensor->num_regs];
            reg = parsed.reg;
            reg.bitfield = nullptr;
            ++sensor->num_regs;
            if (!parsed.bitfields.empty()) {
                reg.bitfield = new zi_bitfield_t[parsed.bitfields.size()]{};
                std::copy(parsed.bitfields.begin(), parsed.bitfields.end(), reg.bitfield);
            }
        }
    }
    if (pageList_) {
        sensor->addr_space = new zi_addrSpace_t{};
        sensor->addr_space->reg_addr = pageList_->selectAddress;
        sensor->addr_space->addr_space_val = new zi_addrSpaceVal_t[pageList_->pages.size()]{};
        std::copy(pageList_->pages.begin(), pageList_->pages.end(),
                  sensor->addr_space->addr_space_val);
        sensor->addr_space->num_vals = static_cast<uint16_t>(pageList_->pages.size());
    }
    return sensor;
}

// Lines as a text-mode read gives them: CR LF and LF both end a line.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const size_t next = (end == std::string::npos) ? text.size() : end + 1;
        if (end == std::string::npos)
            end = text.size();
        if (end > start && text[end - 1] == '\r')
            --end;
        lines.emplace_back(text, start, end - start);
        start = next;
    }
    return lines;
}

} // namespace

int parseSdatText(const std::string& text, ParsedSensor& out, SdatProblem* problem) {
    out = ParsedSensor{};
    if (problem != nullptr)
        *problem = SdatProblem{};
    try {
        SdatParser parser(splitLines(text));
        ParsedSensor parsed;
        const int result = parser.run(parsed);
        if (result == ZI_CAMERA_SUCCESS)
            out = std::move(parsed);
        else if (problem != nullptr)
            *problem = parser.problem(result);
        return result;
    } catch (const std::exception&) { // out of memory
        if (problem != nullptr)
            *problem = SdatProblem{0, "out of memory"};
        return ZI_CAMERA_ERROR;
    }
}

int parseSdatFile(const std::string& givenPath, ParsedSensor& out, SdatProblem* problem) {
    out = ParsedSensor{};
    if (problem != nullptr)
        *problem = SdatProblem{0, "the file cannot be read"};
    std::string text;
    try {
        // Descriptions name folders with either separator.
        std::string path = givenPath;
        std::replace(path.begin(), path.end(), '\\', '/');
        std::error_code error;
        // A folder opens like a file on this system but holds no text.
        if (std::filesystem::is_directory(path, error))
            return ZI_SDAT_OPEN_ERROR;
        std::ifstream file(path, std::ios::binary);
        if (!file)
            return ZI_SDAT_OPEN_ERROR;
        text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        if (file.bad())
            return ZI_SDAT_OPEN_ERROR;
    } catch (const std::exception&) {
        return ZI_SDAT_OPEN_ERROR;
    }
    return parseSdatText(text, out, problem);
}

} // namespace zi
