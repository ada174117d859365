#pragma once
// Widgets of the settings pages, built from the settings key table so that
// every value a widget can produce is one settings.ini accepts.
#include <QVariant>
#include <string_view>

class QComboBox;
class QSlider;
class QSpinBox;
class QWidget;

namespace tovrin {

// A spin box with the range, then the value, then the suffix, then (when
// given) the text shown at the minimum.
QSpinBox* settingSpinBox(int min, int max, int value, const char* suffix,
                         const char* specialValueText = nullptr);

// The page as the page stack shows it: `content` in a frameless scroll area
// that lets the panel's backdrop show through, so that a long form never
// forces the window beyond its 1000 x 700 pixels.
QWidget* scrolledPage(QWidget* content);

// A horizontal slider over 0..100.
QSlider* volumeSlider(int value);

// The range settings.ini accepts for an integer key of the key table.
struct IntRange {
    int min;
    int max;
};
IntRange settingRange(std::string_view key);

// One combo item: the visible text and the stored value.
struct ComboItem {
    const char* text;
    QVariant value;
};

// Makes the item whose user data equals `value` exactly (case-sensitive)
// current. A value no item carries leaves the combo without a current item.
void selectByData(QComboBox* combo, const QVariant& value);

}  // namespace tovrin
