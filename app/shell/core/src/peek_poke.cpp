/*
 * Turns the texts of a register peek or poke into a checked bus access, and rewrites them when the
 * number format changes. ReadPeekPokeFields takes the fields in order and stops at the first bad
 * one with a message; the access is filled in only once all have passed. Along the way it rewrites
 * shown texts to match the numbers that will be used. SwitchPeekPokeFormat reads in the current
 * format and writes in the other, converting all fields or none.
 */
#include "shell/peek_poke.h"

#include "shell/text_helpers.h"

#include <cctype>

namespace zi::shell {
namespace {

constexpr int kLastBusAddress = 0xFF;

bool isBlank(std::string_view text) {
    for (char c : text) {
        // The cast is needed because isspace is undefined for a negative char. Empty text counts
        // as blank.
        if (!std::isspace(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

const char* formatName(int format) {
    return format == kNumberFormatHex ? "hexadecimal" : "decimal";
}

// A field's number, or the reason it is refused.
std::optional<int> readField(int format, std::string_view text, const char* field,
                             std::string& problem) {
    const std::optional<int> value = TryParseRegisterValue(format, text);
    if (!value)
        problem = FormatString("The %s \"%s\" is not a %s number.", field,
                               QuoteForMessage(text).c_str(), formatName(format));
    return value;
}

// A field that must hold a number: empty text is refused too.
std::optional<int> readRequiredField(int format, std::string_view text, const char* field,
                                     std::string& problem) {
    if (isBlank(text)) {
        problem = FormatString("The %s is empty.", field);
        return std::nullopt;
    }
    return readField(format, text, field, problem);
}

} // namespace

// Any format other than hexadecimal switches to hexadecimal.
int OtherNumberFormat(int format) {
    return format == kNumberFormatHex ? kNumberFormatDecimal : kNumberFormatHex;
}

PeekPokeFields ReadPeekPokeFields(int format, const PeekPokeTexts& texts, bool withValue,
                                  uint8_t sensorShipAddress) {
    PeekPokeFields fields;
    // Starting from the typed texts means that a refusal hands back the fields not yet reached
    // unchanged.
    fields.shown = texts;
    PeekPokeAccess access;

    // A blank ship address stays 0 and so, like a typed 0, selects the sensor's own address below.
    int ship = 0;
    if (!isBlank(texts.ship)) {
        const auto parsed = readField(format, texts.ship, "ship address", fields.problem);
        if (!parsed)
            return fields;
        ship = *parsed;
    }
    // A bus address is one byte: a larger one would reach another device than the one typed.
    if (ship < 0 || ship > kLastBusAddress) {
        fields.problem = FormatString("The ship address \"%s\" is not a bus address (0 to 0xFF; "
                                      "0 for the sensor's).",
                                      QuoteForMessage(texts.ship).c_str());
        return fields;
    }
    access.ship = ship == 0 ? sensorShipAddress : static_cast<uint8_t>(ship);
    if (ship == 0)
        fields.shown.ship = FormatRegisterValue(format, access.ship);

    const auto reg = readRequiredField(format, texts.reg, "register address", fields.problem);
    if (!reg)
        return fields;
    // Unlike the ship address, a register address that is too large is cut to its low byte: 0x1A5
    // becomes 0xA5. The shown text is rewritten so that the cut is visible.
    access.reg = static_cast<uint8_t>(*reg & 0xFF);
    fields.shown.reg = FormatRegisterValue(format, access.reg);

    // For a plain read the value text is not looked at, so leftover or unreadable text there does
    // not stop the access.
    if (withValue) {
        const auto value = readRequiredField(format, texts.value, "register value", fields.problem);
        if (!value)
            return fields;
        // Keeps the low 16 bits: 0x12345 becomes 0x2345.
        access.value = static_cast<uint16_t>(*value & 0xFFFF);
        fields.shown.value = FormatRegisterValue(format, access.value);
    }
    fields.access = access;
    return fields;
}

std::optional<PeekPokeTexts> SwitchPeekPokeFormat(int format, const PeekPokeTexts& texts,
                                                  std::string& problem) {
    const int next = OtherNumberFormat(format);
    // Blank fields are allowed here and stay blank, even those that an access would require.
    auto convert = [&](const std::string& text, const char* field, int mask,
                       std::string& out) -> bool {
        if (isBlank(text)) {
            out.clear();
            return true;
        }
        const auto value = readField(format, text, field, problem);
        if (!value)
            return false;
        out = FormatRegisterValue(next, *value & mask);
        return true;
    };
    PeekPokeTexts switched;
    // The first refused field ends the chain, so `problem` describes that one. The ship address
    // keeps 16 bits here: 0x1FF becomes 511 and is still refused by ReadPeekPokeFields, where a
    // one-byte mask would have turned it into another valid address.
    if (!convert(texts.ship, "ship address", 0xFFFF, switched.ship) ||
        !convert(texts.reg, "register address", 0xFF, switched.reg) ||
        !convert(texts.value, "register value", 0xFFFF, switched.value)) {
        return std::nullopt;
    }
    return switched;
}

} // namespace zi::shell
