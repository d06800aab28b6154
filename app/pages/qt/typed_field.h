// One rule for every number a page takes from an edit: text that is no number (or no number the
// field can take) writes nothing, a number beyond the field's range is written as the nearest
// end of it, once, and when the user is done with the edit it shows what is stored, never the
// refused text. A page that explains a refusal gives the note; when it writes (on each change,
// on commit, or through the value-entry dialog) stays as the page has it.
#pragma once

#include "pages/typed_entry.h"

#include <QLineEdit>
#include <QString>

#include <functional>
#include <optional>
#include <string_view>

namespace zi::pages {

struct TypedFieldRule {
    // The text read strictly and limited to the field's range; nullopt when refused.
    std::function<std::optional<LimitedEntry>(std::string_view text)> read;
    // Writes a taken value.
    std::function<void(const LimitedEntry& entry)> store;
    // The text of what is stored now.
    std::function<QString()> storedText;
    // True while the page fills its own controls: the edit is not the user's then.
    std::function<bool()> updating;
    // The page's own word on refused text; empty where the page says nothing.
    std::function<void()> refusedNote;
};

// For a field that stores on each change: called as the user starts an entry, before its first
// store; keeps what the entry's keys may change and returns what puts it back.
using KeepBeforeEntry = std::function<std::function<void()>()>;

// Reads the edit on each change and writes what it takes. An entry runs from the user's first key
// to Enter, leaving the edit, or a number beyond the range that the edit then shows as stored.
// While its text is refused, or emptied, the entry stores nothing: what its earlier keys stored
// ("7" of "7x", "1" of "1,5") is put back to what was stored before it, so that the field never
// holds a number the user did not end up with. Refused text stays as typed until the edit is left
// or Enter is pressed, when the edit shows the stored value again: a refused key never joins the
// keys around it into another number. A number beyond the range shows the stored value at once,
// except one that more digits may still bring into it. The page's note on refused text is given
// when an entry ends refused, once. Without `keepBeforeEntry` the stored value (`storedText`, a
// whole number) is kept and put back through `store`.
void TakeOnEachChange(QLineEdit* edit, QObject* owner, const TypedFieldRule& rule,
                      const KeepBeforeEntry& keepBeforeEntry = {});
// Reads the edit when the user commits it (Enter, or leaving it after typing).
void TakeOnCommit(QLineEdit* edit, QObject* owner, const TypedFieldRule& rule);
// Takes text the user gave another way (the value-entry dialog): nullopt (cancelled) writes
// nothing. Either way the edit then shows what is stored. True when something was written.
bool TakeEntered(QLineEdit* edit, const TypedFieldRule& rule, const std::optional<QString>& text);

} // namespace zi::pages
