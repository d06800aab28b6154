/*
 * Turns a setting such as "0=Tundra:a.sdat;1=KOTA2:b.sdat" into board entries, or into an error
 * text for the first bad one. parseBoardSpec takes scene and frame rate from the environment, cuts
 * the setting at ';' and hands each piece to parseEntry, which resolves product, release and
 * version and leaves each fault to parseFault. The helpers report failure as an empty optional or
 * a non-empty error text. Pieces are views into the caller's text, copied into strings only where
 * an entry or a message keeps them.
 */
#include "sim/board_config.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <set>

namespace zi::sim {

namespace {

struct ProductName {
    std::string_view name;
    uint16_t id;
};
// Names match without regard to case. The unknown product message in parseEntry repeats this list,
// so the two change together. The array size must equal the number of rows, as a missing row would
// leave an entry with an empty name that an empty product matches.
constexpr std::array<ProductName, 7> kProducts = {{{"Tundra", kProductTundra},
                                                   {"KOTA1", kProductKota1},
                                                   {"KOTA1A", kProductKota1A},
                                                   {"NetEye", kProductNetEye},
                                                   {"KOTA2", kProductKota2},
                                                   {"Bench1", kProductBench1},
                                                   {"SlotCam1", kProductSlotCam1}}};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The size test comes first because std::equal reads as many characters of b as a has. The
    // casts keep negative char values away from std::tolower, where they are undefined.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

// Takes plain digits only: from_chars accepts no sign or leading space for an unsigned value, and
// the end check refuses trailing text such as "12x". At most six characters are allowed, so the
// value cannot overflow.
std::optional<unsigned> parseDecimal(std::string_view text, unsigned maximum) {
    if (text.empty() || text.size() > 6) {
        return std::nullopt;
    }
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > maximum) {
        return std::nullopt;
    }
    return value;
}

// One or two hex digits without a 0x prefix, so the result fits the uint8_t that parseFault casts
// it to.
std::optional<unsigned> parseHexByte(std::string_view text) {
    if (text.empty() || text.size() > 2) {
        return std::nullopt;
    }
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Yields at least one part, even for empty text, so callers may read element 0 unchecked. Empty
// parts are kept: "a//b" gives "a", "" and "b".
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        const size_t at = text.find(separator);
        parts.push_back(trim(text.substr(0, at)));
        if (at == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(at + 1);
    }
}

constexpr std::string_view kFaultSyntax = "stall/N, trailer/N, short/N, hang/RR[/N] or unplug/N";

// One fault of an entry's fault list; returns an error text, empty on success.
std::string parseFault(std::string_view fault, FaultPlan& plan) {
    const std::vector<std::string_view> parts = split(fault, '/');
    const std::string_view name = parts[0];
    auto count = [&](size_t index, unsigned minimum) -> std::optional<unsigned> {
        if (index >= parts.size()) {
            return std::nullopt;
        }
        std::optional<unsigned> value = parseDecimal(parts[index], 1000000);
        if (!value || *value < minimum) {
            return std::nullopt;
        }
        return value;
    };
    const std::string bad = "bad fault '" + std::string(fault) + "' (" + std::string(kFaultSyntax) +
                            "; N a frame count)";
    if (equalsIgnoringCase(name, "hang")) {
        // "hang/F2/10" gives request 0xF2 and a count of 10; "hang/F2" gives a count of 0. A count
        // that is present but malformed fails instead of falling back to 0.
        std::optional<unsigned> request = parts.size() >= 2 ? parseHexByte(parts[1]) : std::nullopt;
        std::optional<unsigned> after =
            parts.size() == 3 ? count(2, 0) : std::optional<unsigned>(0);
        if (!request || !after || parts.size() > 3) {
            return bad;
        }
        plan.hangs.push_back({static_cast<uint8_t>(*request), *after});
        return {};
    }
    // The remaining faults need exactly one number of at least 1, so "stall" and "stall/0" are
    // both refused. This runs before the name is looked at, so an unknown name without a number
    // gets the general message.
    std::optional<unsigned> every = parts.size() == 2 ? count(1, 1) : std::nullopt;
    if (!every) {
        return bad;
    }
    // These faults each hold one number, so a repeated one replaces the earlier value, while hangs
    // add up in a list.
    if (equalsIgnoringCase(name, "stall")) {
        plan.stallEvery = *every;
    } else if (equalsIgnoringCase(name, "trailer")) {
        plan.badTrailerEvery = *every;
    } else if (equalsIgnoringCase(name, "short")) {
        plan.shortFrameEvery = *every;
    } else if (equalsIgnoringCase(name, "unplug")) {
        plan.unplugAfterFrames = *every;
    } else {
        return "unknown fault '" + std::string(name) + "' (" + std::string(kFaultSyntax) + ")";
    }
    return {};
}

// Parses one entry; returns an error text, empty on success.
std::string parseEntry(std::string_view entry, BoardSpecEntry& out) {
    // Only the first '=' and the first ':' after it separate, so the path may itself hold '=', ':'
    // , '+' or '@'. In "0=KOTA1@256/3+stall/10:a.sdat" the board part is "KOTA1@256/3+stall/10".
    size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
        return "expected N=PRODUCT[@RELEASE[/VERSION]][+FAULT...]:SDAT";
    }
    std::optional<unsigned> number = parseDecimal(trim(entry.substr(0, equals)), 31);
    if (!number) {
        return "the board number must be 0 to 31";
    }
    std::string_view rest = entry.substr(equals + 1);
    size_t colon = rest.find(':');
    if (colon == std::string_view::npos) {
        return "missing ':' and the sensor description file";
    }
    std::string_view board = trim(rest.substr(0, colon));
    std::string_view sdat = trim(rest.substr(colon + 1));
    if (sdat.empty()) {
        return "missing the sensor description file after ':'";
    }
    // Faults are cut off before '@' and '/' are searched for, otherwise the '/' in "stall/10"
    // would be taken for the start of a version.
    const std::vector<std::string_view> boardParts = split(board, '+');
    board = boardParts[0];
    std::string_view product = board;
    std::string_view releasePart;
    std::string_view versionPart;
    bool hasRelease = false;
    bool hasVersion = false;
    if (size_t at = board.find('@'); at != std::string_view::npos) {
        product = trim(board.substr(0, at));
        releasePart = trim(board.substr(at + 1));
        hasRelease = true;
        if (size_t slash = releasePart.find('/'); slash != std::string_view::npos) {
            versionPart = trim(releasePart.substr(slash + 1));
            releasePart = trim(releasePart.substr(0, slash));
            hasVersion = true;
        }
    }
    std::optional<uint16_t> productId = productIdFromName(product);
    if (!productId) {
        return "unknown product '" + std::string(product) +
               "' (Tundra, KOTA1, KOTA1A, NetEye, KOTA2, Bench1 or SlotCam1)";
    }
    // Clears whatever the caller passed in. A later error can leave the entry half filled, so it
    // counts only when the returned text is empty.
    out = BoardSpecEntry{};
    out.boardNumber = static_cast<int>(*number);
    out.config.productId = *productId;
    out.config.sdatPath = std::string(sdat);
    // Gives each board number its own seed, starting at 1 for board 0.
    out.config.seed = 1 + *number;
    // The flag tells a missing release, which keeps the configuration's default, from an empty one
    // as in "KOTA1@", which is an error.
    if (hasRelease) {
        std::optional<unsigned> release = parseDecimal(releasePart, 0xFFFF);
        if (!release) {
            return "the release must be a decimal number 0 to 65535";
        }
        out.config.release = static_cast<uint16_t>(*release);
    }
    if (hasVersion) {
        std::optional<unsigned> version = parseDecimal(versionPart, 0xFFFF);
        if (!version) {
            return "the version must be a decimal number 0 to 65535";
        }
        out.config.productVersion = static_cast<uint16_t>(*version);
    }
    for (size_t i = 1; i < boardParts.size(); ++i) {
        if (std::string problem = parseFault(boardParts[i], out.config.faults); !problem.empty()) {
            return problem;
        }
    }
    // A board a whole program runs on behaves like a sensor: its frames take their time.
    out.config.sensorPaced = true;
    return {};
}

} // namespace

std::vector<uint8_t> defaultTrailerSignature() {
    return {'Z', 'I', 'F', 'R', 'A', 'M', 'E', 0x5A, 0xA5, 0x3C};
}

std::optional<uint16_t> productIdFromName(std::string_view name) {
    for (const ProductName& product : kProducts) {
        if (equalsIgnoringCase(product.name, name)) {
            return product.id;
        }
    }
    return std::nullopt;
}

namespace {

// ZIUSB_SIM_SCENE: "chart", or "flat[:LEVEL][:novignetting]" with LEVEL a fraction of full scale
// written with a point, whatever the locale.
std::optional<SceneContent> parseScene(std::string_view text, std::string& problem) {
    // "chart" returns this untouched, so the defaults of SceneContent must describe the chart.
    SceneContent scene;
    text = trim(text);
    if (equalsIgnoringCase(text, "chart")) {
        return scene;
    }
    size_t colon = text.find(':');
    if (!equalsIgnoringCase(trim(text.substr(0, colon)), "flat")) {
        problem = "the scene is 'chart' or 'flat[:LEVEL][:novignetting]'";
        return std::nullopt;
    }
    scene.flat = true;
    // Each pass drops the text up to the last colon found and reads the next part:
    // "flat:0.5:novignetting" sets the level, then turns vignetting off. Parts may come in any
    // order, and a later level replaces an earlier one.
    while (colon != std::string_view::npos) {
        text.remove_prefix(colon + 1);
        colon = text.find(':');
        const std::string_view part = trim(text.substr(0, colon));
        if (equalsIgnoringCase(part, "novignetting")) {
            scene.vignetting = false;
            continue;
        }
        double level = 0;
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), level);
        // Written as a negated range so that a NaN, which from_chars can parse, is refused too.
        if (ec != std::errc() || end != part.data() + part.size() || !(level > 0 && level <= 1)) {
            problem = "'" + std::string(part) +
                      "' is neither a level above 0 and up to 1 nor "
                      "'novignetting'";
            return std::nullopt;
        }
        scene.level = level;
    }
    return scene;
}

} // namespace

std::optional<std::vector<BoardSpecEntry>> parseBoardSpec(std::string_view setting,
                                                          std::string& error) {
    std::vector<BoardSpecEntry> entries;
    SceneContent scene;
    // An empty variable counts as unset. A malformed one fails the whole call before the setting
    // is looked at.
    if (const char* text = std::getenv("ZIUSB_SIM_SCENE"); text != nullptr && *text != 0) {
        std::string problem;
        std::optional<SceneContent> parsed = parseScene(text, problem);
        if (!parsed) {
            error = "ZIUSB_SIM_SCENE '" + std::string(text) + "': " + problem;
            return std::nullopt;
        }
        scene = *parsed;
    }
    std::set<int> numbers;
    double framesPerSecond = 0;
    if (const char* fps = std::getenv("ZIUSB_SIM_FPS"); fps != nullptr) {
        char* end = nullptr;
        double value = std::strtod(fps, &end);
        // Anything that is not a number above 0 and up to 1000 leaves the rate at 0 without an
        // error, unlike a bad scene.
        if (end != fps && value > 0 && value <= 1000) {
            framesPerSecond = value;
        }
    }
    while (true) {
        size_t end = setting.find(';');
        std::string_view entry = trim(setting.substr(0, end));
        // Blank pieces are skipped, so a trailing ';' or a doubled one does no harm.
        if (!entry.empty()) {
            BoardSpecEntry parsed;
            std::string problem = parseEntry(entry, parsed);
            // The number is recorded only once the entry has parsed, and a failed insert reveals a
            // duplicate.
            if (problem.empty() && !numbers.insert(parsed.boardNumber).second) {
                problem = "board " + std::to_string(parsed.boardNumber) + " is given twice";
            }
            if (!problem.empty()) {
                error = "bad entry '" + std::string(entry) + "': " + problem;
                return std::nullopt;
            }
            // Set after parsing because parseEntry resets the entry; all boards share the same
            // rate and scene.
            parsed.config.framesPerSecond = framesPerSecond;
            parsed.config.scene = scene;
            entries.push_back(std::move(parsed));
        }
        if (end == std::string_view::npos) {
            break;
        }
        setting.remove_prefix(end + 1);
    }
    // Reached with an empty setting, or one made of separators and blanks only.
    if (entries.empty()) {
        error = "names no board (expected N=PRODUCT[@RELEASE[/VERSION]][+FAULT...]:SDAT)";
        return std::nullopt;
    }
    return entries;
}

} // namespace zi::sim
