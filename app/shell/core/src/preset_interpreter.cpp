#include "shell/preset_interpreter.h"

#include "sensorctl/read_gate.h"

#include "shell/preset_file.h"
#include "shell/register_lookup.h"
#include "shell/text_helpers.h"

#include "ini/ini_file.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace zi::shell {

namespace {

constexpr std::array<const char*, kPresetReservedLast + 1> kReservedNames = {
    "",
    "Reset",
    "Default Registers",
    "Color Processing ON",
    "Color Processing OFF",
    "Viewfinder ON",
    "Viewfinder OFF",
    "Video Capture ON",
    "Video Capture OFF",
    "Bypass Mode ON",
    "Bypass Mode OFF",
    "Last Session",
};

constexpr std::array<const char*, 6> kKeywords = {"", "LOAD", "REG", "BITFIELD", "STATE", "DELAY"};

// Lines shorter than this are passed over, as they always were: no keyword line is that short.
constexpr size_t kShortestLine = 7;
// Without address-space pages every sensor register lives in this space.
constexpr unsigned kUnpagedSpace = 4;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> splitArguments(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) {
            parts.push_back(trim(text.substr(start)));
            return parts;
        }
        parts.push_back(trim(text.substr(start, comma - start)));
        start = comma + 1;
    }
}

// Decimal with an optional sign, or hexadecimal after "0x" or "0X". Anything else in the text
// makes it no number: a stray character must not turn into a register address.
std::optional<long long> parseNumber(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    return ParseNumberText(text);
}

// The register at an address of a page. A sensor without pages has one register per address,
// whatever page its description names (the device library ignores the page there too), so
// its registers are found by address alone and go through the document's checks.
zi_reg_t* findRegisterAt(const _zi_camera_t* camera, unsigned address, unsigned space) {
    if (camera == nullptr || camera->sensor == nullptr || camera->sensor->regs == nullptr)
        return nullptr;
    const zi_sensor_t& sensor = *camera->sensor;
    const bool paged = sensor.addr_space != nullptr;
    for (unsigned i = 0; i < sensor.num_regs; ++i) {
        zi_reg_t& reg = sensor.regs[i];
        if (reg.reg_addr == address && (!paged || reg.reg_space == space))
            return &reg;
    }
    return nullptr;
}

} // namespace

std::string GetReservedSectionName(int number) {
    if (number < 0 || number > kPresetReservedLast)
        return {};
    return kReservedNames[static_cast<size_t>(number)];
}

int GetReservedSectionNumber(std::string_view name) {
    for (int i = 1; i <= kPresetReservedLast; ++i) {
        if (NamesEqualIgnoringCase(name, kReservedNames[static_cast<size_t>(i)]))
            return i;
    }
    return 0;
}

int GetPresetKeyword(std::string_view word) {
    for (size_t i = 1; i < kKeywords.size(); ++i) {
        if (NamesEqualIgnoringCase(word, kKeywords[i]))
            return static_cast<int>(i);
    }
    return kKeywordNone;
}

std::string GetPresetKeywordText(int keyword) {
    if (keyword <= 0 || keyword >= static_cast<int>(kKeywords.size()))
        return {};
    return kKeywords[static_cast<size_t>(keyword)];
}

std::string DescribePresetProblem(const PresetProblem& problem) {
    // A preset line may be megabytes long or binary: it is quoted, not copied.
    constexpr size_t kPathLength = 260;
    const std::string where = QuoteForMessage(problem.file, kPathLength) + " [" +
                              QuoteForMessage(problem.section) + "]";
    if (problem.line == 0)
        return where + ": " + QuoteForMessage(problem.reason);
    return where + " line " + std::to_string(problem.line) + ": " + QuoteForMessage(problem.text) +
           ": " + QuoteForMessage(problem.reason);
}

namespace {

// A file's sections as one top-level run reads them: every file once, however often its
// sections are loaded.
struct LoadedPresetFile {
    bool exists = false;
    std::string identity; // the file's canonical path: one file however a LOAD line names it
    std::vector<IniFile::Section> sections;
    std::unordered_map<std::string, size_t> firstSection; // lower-case name -> index

    // The lines of the first section of that name; nullptr when there is none.
    const std::vector<std::string>* lines(std::string_view name) const {
        const auto found = firstSection.find(lowerName(name));
        return found == firstSection.end() ? nullptr : &sections[found->second].lines;
    }

    static std::string lowerName(std::string_view name) {
        std::string lower(trim(name));
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return lower;
    }
};

// The problems of one top-level run, listed once each and at most kMaxPresetProblems entries
// in all, however often a section is loaded.
class PresetProblemList {
public:
    // A problem met again on the same line for the same reason (its section loaded once more)
    // is the same problem.
    void add(PresetProblem problem) {
        std::string key = problem.file + '\n' + problem.section + '\n' +
                          std::to_string(problem.line) + '\n' + problem.reason;
        if (seen_.insert(std::move(key)).second)
            list(std::move(problem));
    }

    // The LOAD lines of one section that load the same running section close one cycle: the
    // first is listed, the others are counted into it.
    void addCycle(PresetProblem problem, std::string cycleKey) {
        auto [cycle, first] = cycles_.try_emplace(std::move(cycleKey));
        cycle->second.lines.insert(problem.line);
        if (first)
            cycle->second.listed = list(std::move(problem));
    }

    // The report of a run that was stopped; always listed.
    void stop(PresetProblem problem) { stop_ = std::move(problem); }

    // The list a run reports: the problems, the stop report, and one entry that stands for the
    // problems left out (line 0, reason only).
    std::vector<PresetProblem> finish(const std::string& file, const std::string& section,
                                      size_t& leftOut) {
        for (const auto& [key, cycle] : cycles_) {
            if (cycle.listed && cycle.lines.size() > 1) {
                PresetProblem& problem = listed_[*cycle.listed];
                const size_t more = cycle.lines.size() - 1;
                problem.reason += "; " + std::to_string(more) +
                                  (more > 1 ? " more lines of this section close"
                                            : " more line of this section closes") +
                                  " the same cycle";
            }
        }
        if (stop_)
            listed_.push_back(std::move(*stop_));
        leftOut = leftOut_;
        if (leftOut_ > 0) {
            std::string reason = std::to_string(leftOut_) + " more problem" +
                                 (leftOut_ > 1 ? "s were" : " was") + " not listed";
            listed_.push_back(PresetProblem{file, section, 0, {}, std::move(reason)});
        }
        return std::move(listed_);
    }

private:
    // Room for the stop report and the stand-in for the ones left out.
    static constexpr size_t kListed = kMaxPresetProblems - 2;

    std::optional<size_t> list(PresetProblem problem) {
        if (listed_.size() >= kListed) {
            ++leftOut_;
            return std::nullopt;
        }
        listed_.push_back(std::move(problem));
        return listed_.size() - 1;
    }

    struct Cycle {
        std::optional<size_t> listed;
        std::set<int> lines;
    };
    std::vector<PresetProblem> listed_;
    std::unordered_set<std::string> seen_;
    std::map<std::string, Cycle> cycles_;
    std::optional<PresetProblem> stop_;
    size_t leftOut_ = 0;
};

} // namespace

// One top-level run: the files it has read, the chain of sections being run (each LOAD adds
// one), the lines run so far and the problems met. The top-level run also marks the context as
// running for its whole length.
class PresetRun {
public:
    explicit PresetRun(PresetContext& context) : context_(context) {}

    PresetRunResult run(std::string_view section, int depth);

private:
    friend class SectionRun;

    class TopLevelMark {
    public:
        explicit TopLevelMark(PresetContext& context) : context_(context) {
            context_.running_ = true;
            if (context_.runStateChanged)
                context_.runStateChanged(true);
        }
        ~TopLevelMark() {
            context_.running_ = false;
            if (context_.runStateChanged)
                context_.runStateChanged(false);
        }
        TopLevelMark(const TopLevelMark&) = delete;
        TopLevelMark& operator=(const TopLevelMark&) = delete;

    private:
        PresetContext& context_;
    };

    // The file as this run has read it (once).
    const LoadedPresetFile& load(const std::string& file) {
        if (const auto named = byName_.find(file); named != byName_.end())
            return *named->second;
        const std::filesystem::path path = PresetFilePath(file);
        std::error_code error;
        std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
        if (error)
            canonical = std::filesystem::absolute(path, error).lexically_normal();
        const std::string identity = canonical.string();
        auto [entry, fresh] = byIdentity_.try_emplace(identity);
        LoadedPresetFile& loaded = entry->second;
        if (fresh) {
            loaded.identity = identity;
            if (auto sections = IniFile(path).readAllSections()) {
                loaded.exists = true;
                loaded.sections = std::move(*sections);
                for (size_t i = 0; i < loaded.sections.size(); ++i)
                    loaded.firstSection.try_emplace(
                        LoadedPresetFile::lowerName(loaded.sections[i].name), i);
            }
        }
        byName_.emplace(file, &loaded);
        return loaded;
    }

    // A section being run: where its file and its current line are.
    struct Frame {
        std::string identity;
        std::string file;
        std::string section;
        int line = 0;
    };

    PresetContext& context_;
    std::map<std::string, LoadedPresetFile> byIdentity_;
    std::unordered_map<std::string, const LoadedPresetFile*> byName_;
    std::vector<Frame> chain_;
    PresetProblemList problems_;
    size_t linesRun_ = 0;
    size_t registerLinesFailed_ = 0;
    bool stopped_ = false;
};

// One run of one section: its lines and its current address space.
class SectionRun {
public:
    SectionRun(PresetRun& run, std::string_view section, int depth)
        : run_(run), context_(run.context_), section_(trim(section)), depth_(depth) {}

    PresetRunStatus run() {
        file_ = context_.presetFile;
        if (file_.empty() || section_.empty())
            return PresetRunStatus::NotFound;
        const LoadedPresetFile& loaded = run_.load(file_);
        const std::vector<std::string>* lines = loaded.lines(section_);
        if (lines == nullptr || lines->empty())
            return PresetRunStatus::NotFound;
        run_.chain_.push_back({loaded.identity, file_, section_, 0});
        for (size_t i = 0; i < lines->size() && !run_.stopped_; ++i) {
            run_.chain_.back().line = static_cast<int>(i + 1);
            if (run_.linesRun_ >= kMaxPresetLines) {
                run_.stopped_ = true;
                run_.problems_.stop(problem(static_cast<int>(i + 1), (*lines)[i],
                                            "the preset has run " +
                                                std::to_string(kMaxPresetLines) +
                                                " lines (with the sections it loads); it stops "
                                                "here and the rest is not run"));
                break;
            }
            ++run_.linesRun_;
            runLine(static_cast<int>(i + 1), (*lines)[i]);
        }
        run_.chain_.pop_back();
        return PresetRunStatus::Ran;
    }

private:
    // Puts the preset file of the context back when a nested file's run ends.
    class PresetFileSwap {
    public:
        PresetFileSwap(PresetContext& context, std::string file)
            : context_(context), saved_(std::move(context.presetFile)) {
            context_.presetFile = std::move(file);
        }
        ~PresetFileSwap() { context_.presetFile = std::move(saved_); }
        PresetFileSwap(const PresetFileSwap&) = delete;
        PresetFileSwap& operator=(const PresetFileSwap&) = delete;

    private:
        PresetContext& context_;
        std::string saved_;
    };

    PresetProblem problem(int line, std::string_view text, std::string reason) const {
        return PresetProblem{file_, section_, line, std::string(trim(text)), std::move(reason)};
    }

    void report(const std::string& reason) {
        run_.problems_.add(PresetProblem{file_, section_, lineNumber_, lineText_, reason});
    }

    // A register that could not be read or written: a problem of the line, unless the board is
    // skipped for not answering, which its own notice told once for every line.
    void reportBoardFailure(const std::string& reason) {
        if (context_.boardSkipped && context_.boardSkipped())
            return;
        report(reason);
    }

    void runLine(int number, const std::string& line) {
        lineNumber_ = number;
        lineText_ = std::string(trim(line));
        const std::string_view text = lineText_;
        // Blank and comment lines, and lines too short to be a keyword line, are passed over
        // on purpose.
        if (text.empty() || text.front() == ';' || text.front() == '#' ||
            text.substr(0, 2) == "//" || line.size() < kShortestLine)
            return;
        std::string_view body = line;
        const size_t comment = body.find("//");
        const bool hadEquals = body.find('=') != std::string_view::npos;
        if (comment != std::string_view::npos)
            body = body.substr(0, comment);
        const size_t equals = body.find('=');
        if (equals == std::string_view::npos) {
            if (!hadEquals)
                report("not a keyword line (no \"=\")");
            return; // the "=" lay inside the comment
        }
        const std::string_view word = body.substr(0, equals);
        const int keyword = GetPresetKeyword(word);
        if (keyword == kKeywordNone) {
            // "REG =" and the like: a blank in the keyword has always made a line do nothing.
            if (GetPresetKeyword(trim(word)) == kKeywordNone)
                report(word.empty() ? "no keyword before \"=\"" : "unknown keyword");
            return;
        }
        const std::vector<std::string_view> args = splitArguments(body.substr(equals + 1));
        switch (keyword) {
        case kKeywordLoad:
            runLoad(args);
            break;
        case kKeywordReg:
            if (!runReg(args))
                ++run_.registerLinesFailed_;
            break;
        case kKeywordBitfield:
            if (!runBitfield(args))
                ++run_.registerLinesFailed_;
            break;
        case kKeywordState:
            runState(args);
            break;
        case kKeywordDelay:
            runDelay(args);
            break;
        default:
            break;
        }
    }

    // A number argument within [low, high]; reports and gives nullopt otherwise.
    std::optional<unsigned> unsignedArg(std::string_view text, const char* what, unsigned high) {
        const std::optional<long long> value = parseNumber(text);
        if (!value) {
            report(std::string(what) + " \"" + std::string(text) + "\" is not a number");
            return std::nullopt;
        }
        if (*value < 0 || *value > high) {
            report(std::string(what) + " " + std::string(text) + " is out of range (0 to " +
                   std::to_string(high) + ")");
            return std::nullopt;
        }
        return static_cast<unsigned>(*value);
    }

    bool hasCamera() {
        if (context_.camera != nullptr && context_.camera->sensor != nullptr)
            return true;
        report("no camera is open");
        return false;
    }

    // The register a line without address space means: in the current space of this run when
    // it has one there, else in the space the sensor's page select holds.
    std::optional<zi_reg_t*> registerForAddress(unsigned address) {
        if (currentSpace_) {
            if (zi_reg_t* reg = findRegisterAt(context_.camera, address, *currentSpace_))
                return reg;
        }
        unsigned selected = kUnpagedSpace;
        if (context_.camera->sensor->addr_space != nullptr) {
            const std::optional<uint16_t> page = context_.readRegister
                                                     ? context_.readRegister("ADDR_SPACE_SEL", true)
                                                     : std::nullopt;
            if (!page) {
                reportBoardFailure("the page select ADDR_SPACE_SEL could not be read");
                return std::nullopt;
            }
            selected = *page;
        }
        return findRegisterAt(context_.camera, address, selected);
    }

    bool writeThroughDocument(const zi_reg_t& reg, uint16_t value) {
        if (!context_.writeRegister) {
            report("no register access");
            return false;
        }
        // The document tells the user about declined and failed writes itself.
        return context_.writeRegister(reg.unique_desc, value);
    }

    // True when the register was written.
    bool runReg(const std::vector<std::string_view>& args) {
        if (args.size() < 2 || args.size() > 3) {
            report("REG takes address,value or space,address,value");
            return false;
        }
        if (!hasCamera())
            return false;
        _zi_camera_t* camera = context_.camera;
        if (args.size() == 2) {
            const auto address = unsignedArg(args[0], "address", 0xFF);
            const auto value = unsignedArg(args[1], "value", 0xFFFF);
            if (!address || !value)
                return false;
            const std::optional<zi_reg_t*> reg = registerForAddress(*address);
            if (!reg)
                return false;
            if (*reg != nullptr)
                return writeThroughDocument(**reg, static_cast<uint16_t>(*value));
            const uint8_t ship = camera->sensor->shipAddr;
            const auto at = static_cast<uint8_t>(*address);
            const auto word = static_cast<uint16_t>(*value);
            // Through the thread's gate, as the document's writes go.
            const bool written = camera->writeRegister != nullptr &&
                                 sensorctl::GatedWrite(sensorctl::BusRegisterName(ship, at), [&] {
                                     return camera->writeRegister(camera, ship, at, word);
                                 }) == 0;
            if (!written)
                reportBoardFailure("the write to address " + std::to_string(*address) + " failed");
            return written;
        }
        const auto space = unsignedArg(args[0], "address space", 0xFF);
        const auto address = unsignedArg(args[1], "address", 0xFF);
        const auto value = unsignedArg(args[2], "value", 0xFFFF);
        if (!space || !address || !value)
            return false;
        bool written = false;
        if (zi_reg_t* reg = findRegisterAt(context_.camera, *address, *space)) {
            written = writeThroughDocument(*reg, static_cast<uint16_t>(*value));
        } else {
            const auto at = static_cast<uint8_t>(*address);
            const uint16_t word = static_cast<uint16_t>(*value);
            written = camera->writeSensorRegisters != nullptr &&
                      sensorctl::GatedWrite(
                          sensorctl::BusRegisterName(camera->sensor->shipAddr, at), [&] {
                              return camera->writeSensorRegisters(
                                  camera, static_cast<uint16_t>(*space), at, 1, &word);
                          }) == 0;
            if (!written)
                reportBoardFailure("the write to address " + std::to_string(*address) +
                                   " of space " + std::to_string(*space) + " failed");
        }
        currentSpace_ = *space;
        return written;
    }

    // True when the register was written.
    bool runBitfield(const std::vector<std::string_view>& args) {
        if (args.size() < 3 || args.size() > 4) {
            report("BITFIELD takes address,mask,value or space,address,mask,value");
            return false;
        }
        if (!hasCamera())
            return false;
        const bool paged = args.size() == 4;
        std::optional<unsigned> space;
        if (paged) {
            space = unsignedArg(args[0], "address space", 0xFF);
            if (!space)
                return false;
        }
        const size_t first = paged ? 1 : 0;
        const auto address = unsignedArg(args[first], "address", 0xFF);
        const auto mask = unsignedArg(args[first + 1], "mask", 0xFFFF);
        const auto value = unsignedArg(args[first + 2], "value", 0xFFFF);
        if (!address || !mask || !value)
            return false;
        if (*mask == 0) {
            report("the mask is 0");
            return false;
        }
        const unsigned shift = BitfieldShift(static_cast<uint16_t>(*mask));
        const unsigned placed = (*value << shift) & *mask;
        if ((placed >> shift) != *value) {
            report("value " + std::to_string(*value) + " does not fit the mask");
            return false;
        }
        zi_reg_t* reg = nullptr;
        if (paged) {
            reg = findRegisterAt(context_.camera, *address, *space);
        } else {
            const std::optional<zi_reg_t*> found = registerForAddress(*address);
            if (!found)
                return false;
            reg = *found;
        }
        if (reg == nullptr) {
            report("the sensor has no register at address " + std::to_string(*address));
            return false;
        }
        const std::optional<uint16_t> old =
            context_.readRegister ? context_.readRegister(reg->unique_desc, true) : std::nullopt;
        if (!old) {
            // Writing the field over a value that was never read would clobber its neighbours.
            reportBoardFailure(std::string("register ") + reg->unique_desc + " could not be read");
            return false;
        }
        const bool written =
            writeThroughDocument(*reg, static_cast<uint16_t>((*old & ~*mask) | placed));
        if (paged)
            currentSpace_ = *space;
        return written;
    }

    void runState(const std::vector<std::string_view>& args) {
        if (args.size() != 2 || args[0].empty()) {
            report("STATE takes name,value");
            return;
        }
        const std::optional<long long> value = parseNumber(args[1]);
        if (!value || *value < INT32_MIN || *value > INT32_MAX) {
            report("value \"" + std::string(args[1]) + "\" is not a number");
            return;
        }
        if (!context_.colorPipe) {
            report("no colour pipe");
            return;
        }
        if (!context_.colorPipe.setByName(std::string(args[0]), static_cast<int>(*value)))
            report("unknown state name");
    }

    void runDelay(const std::vector<std::string_view>& args) {
        if (args.size() != 1) {
            report("DELAY takes milliseconds");
            return;
        }
        const std::optional<long long> value = parseNumber(args[0]);
        if (!value) {
            report("\"" + std::string(args[0]) + "\" is not a number");
            return;
        }
        if (*value < 1 || *value > kMaxPresetDelayMs) {
            report("a delay must be 1 to 5000 ms; not waited");
            return;
        }
        if (context_.wait)
            context_.wait(static_cast<int>(*value));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(*value));
    }

    // The chain of running sections from the one this LOAD would run again down to this line,
    // "file [section] line N -> [section] line M -> other file [section]" (a file named where it
    // changes); nullopt when that section is not running.
    std::optional<std::string> cycleThrough(const std::string& identity,
                                            std::string_view section) const {
        const auto& chain = run_.chain_;
        for (size_t i = 0; i < chain.size(); ++i) {
            if (chain[i].identity != identity || !NamesEqualIgnoringCase(chain[i].section, section))
                continue;
            std::string path;
            const std::string* previous = nullptr;
            const auto step = [&](const auto& frame) {
                if (previous == nullptr || *previous != frame.identity)
                    path += fileName(frame.file) + " ";
                path += "[" + frame.section + "]";
                previous = &frame.identity;
            };
            for (size_t j = i; j < chain.size(); ++j) {
                step(chain[j]);
                path += " line " + std::to_string(chain[j].line) + " -> ";
            }
            step(chain[i]);
            return path;
        }
        return std::nullopt;
    }

    static std::string fileName(const std::string& file) {
        std::string name = file;
        const size_t slash = name.find_last_of("/\\");
        return slash == std::string::npos ? name : name.substr(slash + 1);
    }

    void runLoad(const std::vector<std::string_view>& args) {
        if (args.empty() || args.size() > 2 || args.back().empty() || args.front().empty()) {
            report("LOAD takes section or file,section");
            return;
        }
        const std::string_view section = args.back();
        // The nested file is named relative to the file that loads it.
        const std::string file = args.size() == 1 ? context_.presetFile
                                                  : ResolvePresetFile(context_.presetFile, args[0]);
        const LoadedPresetFile& loaded = run_.load(file);
        if (!loaded.exists) {
            report("no such preset file");
            return;
        }
        // Loading a section that is running already could only repeat it until the nesting
        // limit, and a section that loads itself on several lines multiplies that work.
        if (const auto cycle = cycleThrough(loaded.identity, section)) {
            run_.problems_.addCycle(
                PresetProblem{file_, section_, lineNumber_, lineText_,
                              "a LOAD cycle: " + *cycle + " is running already; not loaded"},
                file_ + '\n' + section_ + '\n' + loaded.identity + '\n' +
                    LoadedPresetFile::lowerName(section));
            return;
        }
        if (depth_ + 1 > kMaxPresetDepth) {
            report("presets nest deeper than " + std::to_string(kMaxPresetDepth) +
                   " levels; not loaded");
            return;
        }
        PresetRunStatus status;
        if (args.size() == 1) {
            status = SectionRun(run_, section, depth_ + 1).run();
        } else {
            PresetFileSwap swap(context_, file);
            status = SectionRun(run_, section, depth_ + 1).run();
        }
        if (status == PresetRunStatus::NotFound)
            report("no such section (or it is empty)");
    }

    PresetRun& run_;
    PresetContext& context_;
    std::string section_;
    int depth_;
    std::string file_;
    std::optional<unsigned> currentSpace_;
    int lineNumber_ = 0;
    std::string lineText_;
};

PresetRunResult PresetRun::run(std::string_view section, int depth) {
    PresetRunResult result;
    if (depth > kMaxPresetDepth) {
        result.status = PresetRunStatus::TooDeep;
        return result;
    }
    if (depth == 0 && context_.running_) {
        result.status = PresetRunStatus::Busy;
        return result;
    }
    {
        // The context is marked as running for the whole top-level run, whatever happens.
        std::optional<TopLevelMark> mark;
        if (depth == 0)
            mark.emplace(context_);
        result.status = SectionRun(*this, section, depth).run();
    }
    result.linesRun = linesRun_;
    result.registerLinesFailed = registerLinesFailed_;
    result.problems =
        problems_.finish(context_.presetFile, std::string(trim(section)), result.problemsLeftOut);
    if (depth == 0 && !result.problems.empty() && context_.reportProblems)
        context_.reportProblems(result.problems);
    return result;
}

PresetRunResult RunPresetSection(PresetContext& context, std::string_view section, int depth) {
    return PresetRun(context).run(section, depth);
}

PresetRunResult RunPreset(PresetContext& context, int reservedNumber, int depth) {
    if (reservedNumber < 1 || reservedNumber > kPresetReservedLast)
        return {};
    return RunPresetSection(context, GetReservedSectionName(reservedNumber), depth);
}

std::string ResolvePresetFile(std::string_view loadingFile, std::string_view name) {
    std::string relative(name);
    for (char& c : relative)
        if (c == '\\')
            c = '/';
    if (!relative.empty() && relative.front() == '/')
        return relative;
    std::string folder(loadingFile);
    for (char& c : folder)
        if (c == '\\')
            c = '/';
    const size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
    return folder.empty() ? relative : folder + "/" + relative;
}

} // namespace zi::shell
