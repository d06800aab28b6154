/*
 * Holds the watched registers as rows and refreshes them on each poll through a reader the caller
 * supplies. A row keeps its label, its last value text and a flag that limits failure reports to
 * one per run of failures.
 */
#include "pages/watch_list_model.h"

#include "shell/text_helpers.h"

#include "zidlib.h"

namespace zi::pages {

namespace {

constexpr WatchRate kRates[] = {
    {"every second", 1000},
    {"2 x per second", 500},
    {"4 x per second", 250},
};

} // namespace

std::span<const WatchRate> WatchRates() {
    return kRates;
}

std::string WatchRegisterText(const zi_reg_t& reg, bool pagedAddresses) {
    if (pagedAddresses)
        return shell::FormatString("%d-%d) %s", int{reg.reg_space}, int{reg.reg_addr},
                                   reg.reg_desc);
    return shell::FormatString("%d) %s", int{reg.reg_addr}, reg.reg_desc);
}

std::string WatchValueText(uint16_t value) {
    return shell::FormatString("0x%04X", unsigned{value});
}

bool WatchListModel::Add(std::string text, const zi_reg_t* reg) {
    // The row stores the pointer and Poll dereferences it later, so the descriptor must outlive
    // the row.
    if (rows_.size() >= kMaxRows || reg == nullptr)
        return false;
    Row row;
    row.text = std::move(text);
    row.reg = reg;
    rows_.push_back(std::move(row));
    return true;
}

bool WatchListModel::Remove(std::optional<size_t> selected) {
    if (rows_.empty())
        return false;
    // Without a valid selection the first row goes; an index past the end would be undefined in
    // erase.
    const size_t index = selected && *selected < rows_.size() ? *selected : 0;
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

std::vector<std::string> WatchListModel::Poll(const Reader& read,
                                              const std::function<bool()>& boardSkipped) {
    std::vector<std::string> failures;
    for (Row& row : rows_) {
        const std::optional<uint16_t> value = read(*row.reg);
        if (value) {
            row.value = WatchValueText(*value);
            row.failureReported = false;
            continue;
        }
        // A skipped read says nothing about the register, so the old value and the failure flag
        // both stay.
        if (boardSkipped && boardSkipped())
            continue;
        row.value = kWatchValueFailed;
        if (!row.failureReported) {
            row.failureReported = true;
            failures.push_back(row.text);
        }
    }
    return failures;
}

} // namespace zi::pages
