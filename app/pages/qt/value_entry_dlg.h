// A small borderless entry box laid exactly over a page's edit: the user types a value, Enter
// takes it and Escape reverts. Pages open it from the first keystroke in one of their edits.
//
// The box has the keyboard from the moment it is made: keys the user typed on before its window
// was shown and focused (still aimed at the page's window) reach its edit in order, and so does
// the first Enter. It is modal to the user (the rest of the program takes no keys or clicks while
// it runs) without blocking the window behind it, which would drop those keys.
#pragma once

#include "single_end.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QLineEdit;

namespace zi::pages {

// It ends once: Escape typed ahead behind the Enter that took the value does not revert it.
class CValueEntryDlg : public shell::SingleEnd<QDialog> {
    Q_OBJECT
public:
    // revertText is what the source edit showed before the keystroke that opened the box.
    CValueEntryDlg(QLineEdit* source, const QString& revertText);
    ~CValueEntryDlg() override;

    QLineEdit* Edit() const { return edit_; }
    // After the box closed: the entered text (Enter) or the revert text (Escape).
    const QString& Text() const { return text_; }

    void done(int result) override;

    // Runs the box modally over the source edit: the entered text, or nullopt after Escape.
    // The source edit shows the entered text, or the revert text after Escape.
    static std::optional<QString> Run(QLineEdit* source, const QString& revertText);

    static constexpr int kMaxLength = 6;

protected:
    // Keys aimed at any other widget go to the box's edit; clicks elsewhere are ignored.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stopTakingKeys();

    QLineEdit* source_;
    QLineEdit* edit_;
    QString revertText_;
    QString text_;
    bool takingKeys_ = false;
};

// How a page asks for a typed value; tests put a scripted answer in its place.
using ValueEntryRunner =
    std::function<std::optional<QString>(QLineEdit* source, const QString& revertText)>;

} // namespace zi::pages
