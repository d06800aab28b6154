// The register watch page without widgets: the rows of watched registers (at most 100), the
// polling rates, and one poll of every row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct zi_reg_t;

namespace zi::pages {

struct WatchRate {
    const char* text;
    uint32_t milliseconds;
};
std::span<const WatchRate> WatchRates();

// The register as the page's register list shows it: "%d) %s" with its address and
// description, or "%d-%d) %s" with its address space first on sensors with paged addresses.
std::string WatchRegisterText(const zi_reg_t& reg, bool pagedAddresses);
// A value read: "0x" and four upper-case hexadecimal digits.
std::string WatchValueText(uint16_t value);
inline constexpr const char* kWatchValueUnread = "--";
inline constexpr const char* kWatchValueFailed = "error";

class WatchListModel {
public:
    static constexpr size_t kMaxRows = 100;

    struct Row {
        std::string text;
        const zi_reg_t* reg = nullptr; // lives as long as the open camera
        std::string value = kWatchValueUnread;
        bool failureReported = false;
    };

    // False when the list is full (nothing added).
    bool Add(std::string text, const zi_reg_t* reg);
    // Removes the selected row, or row 0 without a valid selection; false for an empty list.
    bool Remove(std::optional<size_t> selected);
    const std::vector<Row>& Rows() const { return rows_; }
    bool Empty() const { return rows_.empty(); }

    // Reads every row, first to last. A row whose read fails shows "error"; the texts returned
    // name the rows that failed now after reading well (or never having failed), so each
    // failure is told once rather than on every tick. A read that fails while `boardSkipped`
    // says the board is skipped (it did not answer, and was told of once) is no failure: the
    // row keeps what it showed.
    using Reader = std::function<std::optional<uint16_t>(const zi_reg_t& reg)>;
    std::vector<std::string> Poll(const Reader& read,
                                  const std::function<bool()>& boardSkipped = {});

private:
    std::vector<Row> rows_;
};

} // namespace zi::pages
