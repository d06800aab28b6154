// Reports for what cannot be asserted from inside: the window thread's stack, printed while it is
// away from its event loop (asked from the watchdog's thread), and the seed's report when the
// process dies of a sanitizer report, a fault or an abort.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace randomuser {

// Installs the stack printer on the calling thread, which is the window thread.
void InstallWindowThreadStack();
// Makes the window thread print its stack on standard error; false when it had not printed it
// within `wait` (it may be stuck where a signal cannot reach it).
bool PrintWindowThreadStack(std::chrono::seconds wait);

// What to print, once, when the process dies; the function runs on the dying thread.
void InstallDeathReport(std::function<std::string()> report);

} // namespace randomuser
