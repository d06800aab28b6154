/*
 * Builds the row of choices for a lens page and hands back plain pointers to its controls, so that
 * the page can read their state itself. The controls know nothing of curves or registers; a click
 * only calls the page's callback.
 */
#include "lens_choice_row.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QRadioButton>

namespace zi::pages {

LensChoiceRow MakeLensChoiceRow(QWidget* parent, const std::function<void()>& onChange) {
    LensChoiceRow row;
    // The layout is created without a parent, so the caller has to add it to a layout of its own,
    // which then takes it over.
    row.layout = new QHBoxLayout;
    row.horizontal = new QRadioButton(
        QCoreApplication::translate("zi::pages::LensChoiceRow", "Horizontal"), parent);
    row.horizontal->setObjectName("horizontal3071");
    row.vertical = new QRadioButton(
        QCoreApplication::translate("zi::pages::LensChoiceRow", "Vertical"), parent);
    row.vertical->setObjectName("vertical3127");
    // An explicit group makes these two exclude each other alone, apart from other radio buttons
    // under the same parent.
    auto* orientation = new QButtonGroup(parent);
    orientation->addButton(row.horizontal);
    orientation->addButton(row.vertical);
    row.layout->addWidget(row.horizontal);
    row.layout->addWidget(row.vertical);
    row.layout->addSpacing(12);
    // clicked is not sent by setChecked, so a page can preset the controls without a callback. The
    // lambda holds its own copy of onChange, which may therefore be a temporary.
    QObject::connect(row.horizontal, &QRadioButton::clicked, parent, [onChange] { onChange(); });
    QObject::connect(row.vertical, &QRadioButton::clicked, parent, [onChange] { onChange(); });
    // The order fixes the channel index: 0 is red, 1 green and 2 blue in row.colours.
    static constexpr const char* kNames[3] = {"Red", "Green", "Blue"};
    static constexpr const char* kIds[3] = {"red3129", "green3130", "blue3131"};
    for (size_t channel = 0; channel < 3; ++channel) {
        QCheckBox* box = new QCheckBox(
            QCoreApplication::translate("zi::pages::LensChoiceRow", kNames[channel]), parent);
        box->setObjectName(kIds[channel]);
        row.layout->addWidget(box);
        QObject::connect(box, &QCheckBox::clicked, parent, [onChange] { onChange(); });
        row.colours[channel] = box;
    }
    row.layout->addStretch(1);
    return row;
}

} // namespace zi::pages
