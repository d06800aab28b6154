// One way of writing and reading numbers in the whole program: the C convention ("1.5"), in
// fields, texts and files, whatever the user's locale. QApplication adopts the environment's
// locale when it is created (under LC_ALL=de_DE.UTF-8 printf would write "1,5" from then on), so
// the program and its widget tests call this right after creating it.
#pragma once

#include <QLocale>

#include <clocale>

namespace zi::shell {

inline void UseCNumberConvention() {
    // Only the numbers: messages, character classes and collation stay the user's.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());
}

} // namespace zi::shell
