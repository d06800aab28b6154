#include "typed_field.h"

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
    QObject::connect(edit, &QLineEdit::textEdited, owner, [edit, rule] {
        if (isUpdating(rule))
            return;
        const std::optional<LimitedEntry> entry = readText(rule, edit->text());
        if (!entry) {
            // A start of a number waits for the rest; anything else goes back at once.
            if (!MayBecomeNumber(edit->text().toStdString())) {
                showStored(edit, rule);
                if (rule.refusedNote)
                    rule.refusedNote();
            }
            return;
        }
        rule.store(*entry);
        if (entry->limited && !entry->mayGrowIntoRange)
            showStored(edit, rule);
    });
    QObject::connect(edit, &QLineEdit::editingFinished, owner, [edit, rule] {
        if (isUpdating(rule))
            return;
        const bool refused = edit->isModified() && !readText(rule, edit->text());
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
