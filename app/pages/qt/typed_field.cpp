#include "typed_field.h"

#include <memory>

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

} // namespace

void TakeOnEachChange(QLineEdit* edit, QObject* owner, const TypedFieldRule& rule) {
    // Whether the refusal of the text now in the edit has been said: once per refusal, not
    // again for every key typed onto it, nor when the edit is left.
    auto refusalSaid = std::make_shared<bool>(false);
    QObject::connect(edit, &QLineEdit::textEdited, owner, [edit, rule, refusalSaid] {
        if (isUpdating(rule))
            return;
        const QString text = edit->text().trimmed();
        // An emptied field stores nothing: it waits for a number, and shows what is stored
        // when the user leaves it.
        if (text.isEmpty()) {
            *refusalSaid = false;
            return;
        }
        const std::optional<LimitedEntry> entry = readText(rule, text);
        if (!entry) {
            // Refused text stays as typed until the edit is left or Enter is pressed, and
            // stores nothing. Putting the stored value back at once would let the next key
            // build a number nobody typed ("5", ",", "0" would store 50).
            if (!MayBecomeNumber(text.toStdString()) && !*refusalSaid && rule.refusedNote) {
                *refusalSaid = true;
                rule.refusedNote();
            }
            return;
        }
        *refusalSaid = false;
        rule.store(*entry);
        if (entry->limited && !entry->mayGrowIntoRange)
            showStored(edit, rule);
    });
    QObject::connect(edit, &QLineEdit::editingFinished, owner, [edit, rule, refusalSaid] {
        if (isUpdating(rule))
            return;
        const QString text = edit->text().trimmed();
        // An emptied edit counts as refused here: the note says that nothing was stored.
        const bool refused = edit->isModified() && !*refusalSaid &&
                             (text.isEmpty() || !readText(rule, text));
        *refusalSaid = false;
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
