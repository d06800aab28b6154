#include "typed_field.h"

#include "shell/text_helpers.h"

#include <memory>
#include <optional>

namespace zi::pages {

namespace {

bool isUpdating(const TypedFieldRule& rule) {
    return rule.updating && rule.updating();
}

void showStored(QLineEdit* edit, const TypedFieldRule& rule) {
    const QString stored = rule.storedText();
    if (edit->text() != stored)
        edit->setText(stored);
    edit->setModified(false);
}

std::optional<LimitedEntry> readText(const TypedFieldRule& rule, const QString& text) {
    const std::string typed = text.trimmed().toStdString();
    return rule.read(typed);
}

// The stored value as the field shows it, put back through the field's own store as it stands:
// not limited again, since the field holds it.
std::function<void()> keepStoredValue(const TypedFieldRule& rule) {
    const std::optional<int> stored = shell::ParseIntStrict(rule.storedText().toStdString());
    if (!stored)
        return {};
    return [store = rule.store, value = *stored] { store(LimitedEntry{.value = value}); };
}

} // namespace

void TakeOnEachChange(QLineEdit* edit, QObject* owner, const TypedFieldRule& rule,
                      const KeepBeforeEntry& keepBeforeEntry) {
    struct Entry {
        bool open = false;
        // Puts back what was stored before the entry's first key.
        std::function<void()> putBack;
        // What the entry's last store left, as the field shows it; unset while the entry has
        // nothing of its own stored.
        std::optional<QString> ownStore;
    };
    auto entry = std::make_shared<Entry>();
    const auto begin = [rule, entry, keepBeforeEntry] {
        if (entry->open)
            return;
        entry->open = true;
        entry->ownStore.reset();
        entry->putBack = keepBeforeEntry ? keepBeforeEntry() : keepStoredValue(rule);
    };
    // The entry's text holds no number the field takes: what its keys stored goes back, unless
    // something else has stored over it since.
    const auto withdraw = [rule, entry] {
        if (!entry->ownStore)
            return;
        const bool stillOurs = rule.storedText() == *entry->ownStore;
        entry->ownStore.reset();
        if (stillOurs && entry->putBack)
            entry->putBack();
    };
    const auto endEntry = [entry] {
        entry->open = false;
        entry->putBack = {};
        entry->ownStore.reset();
    };
    const auto edited = [edit, rule, entry, begin, withdraw, endEntry] {
        if (isUpdating(rule))
            return;
        begin();
        const QString text = edit->text().trimmed();
        const std::optional<LimitedEntry> taken =
            text.isEmpty() ? std::nullopt : readText(rule, text);
        if (!taken) {
            // Refused or emptied text stays as typed until the edit is left or Enter is pressed,
            // and stores nothing. Putting the stored value back into the edit at once would let
            // the next key build a number nobody typed ("5", ",", "0" would store 50).
            withdraw();
            return;
        }
        rule.store(*taken);
        entry->ownStore = rule.storedText();
        if (taken->limited && !taken->mayGrowIntoRange) {
            // The field shows what is stored: that ends the entry, and what the user types on
            // over it is another.
            showStored(edit, rule);
            endEntry();
        }
    };
    QObject::connect(edit, &QLineEdit::textEdited, owner, edited);
    QObject::connect(edit, &QLineEdit::editingFinished, owner, [edit, rule, withdraw, endEntry] {
        if (isUpdating(rule))
            return;
        const QString text = edit->text().trimmed();
        const bool taken = !text.isEmpty() && readText(rule, text).has_value();
        if (!taken)
            withdraw();
        // Said when the entry ends, on what it ended with: a refusal the user typed over with a
        // number is no refusal. An emptied edit counts as refused: nothing was stored.
        const bool refused = edit->isModified() && !taken;
        endEntry();
        showStored(edit, rule);
        if (refused && rule.refusedNote)
            rule.refusedNote();
    });
}

void TakeOnCommit(QLineEdit* edit, QObject* owner, const TypedFieldRule& rule) {
    QObject::connect(edit, &QLineEdit::editingFinished, owner, [edit, rule] {
        if (!edit->isModified() || isUpdating(rule))
            return;
        TakeEntered(edit, rule, edit->text());
    });
}

bool TakeEntered(QLineEdit* edit, const TypedFieldRule& rule, const std::optional<QString>& text) {
    const std::optional<LimitedEntry> entry = text ? readText(rule, *text) : std::nullopt;
    if (entry)
        rule.store(*entry);
    showStored(edit, rule);
    if (text && !entry && rule.refusedNote)
        rule.refusedNote();
    return entry.has_value();
}

} // namespace zi::pages
