// The row both lens pages share: "Horizontal" and "Vertical", then the "Red", "Green" and
// "Blue" boxes whose curves or registers an edit goes to.
#pragma once

#include <QString>

#include <array>
#include <functional>

class QCheckBox;
class QHBoxLayout;
class QRadioButton;
class QWidget;

namespace zi::pages {

struct LensChoiceRow {
    QHBoxLayout* layout = nullptr;
    QRadioButton* horizontal = nullptr;
    QRadioButton* vertical = nullptr;
    std::array<QCheckBox*, 3> colours{};
};

// The controls as children of parent; every click of one of them calls onChange.
LensChoiceRow MakeLensChoiceRow(QWidget* parent, const std::function<void()>& onChange);

} // namespace zi::pages
