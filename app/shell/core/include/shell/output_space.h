// The space left on disk for the capture and recording files, as the writers see it. A test
// limits it to see what a disk that fills up leaves behind; by default there is no limit of
// ours, only the disk's own.
#pragma once

#include <cstdint>
#include <optional>

namespace zi::shell {

// From now on the writers may add only this many more bytes to their files (in all); a write
// that needs more writes what fits and fails as on a full disk ("No space left on device").
// Space freed by cutting a file back is given back. nullopt lifts the limit.
void LimitOutputSpace(std::optional<uint64_t> bytes);

} // namespace zi::shell
