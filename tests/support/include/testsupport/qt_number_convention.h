// The Qt suites take the program's number convention right after creating their QApplication,
// as Vistrel does. CTest runs them once more under a comma-decimal locale with
// ZI_EXPECT_COMMA_LOCALE set; that run first makes sure the C library really took the comma
// from the environment (the locale is installed), or it would prove nothing.
#pragma once

#include "number_convention.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace testsupport {

inline void AdoptProgramNumberConvention() {
    if (std::getenv("ZI_EXPECT_COMMA_LOCALE") != nullptr &&
        std::localeconv()->decimal_point[0] != ',') {
        const char* locale = std::getenv("LC_ALL");
        std::fprintf(stderr,
                     "the locale LC_ALL=%s gives no decimal comma: is it installed "
                     "(scripts/setup-deps)?\n",
                     locale != nullptr ? locale : "(unset)");
        std::exit(2);
    }
    zi::shell::UseCNumberConvention();
}

} // namespace testsupport
