/*
 * Turns a float and its unit into the edit's text, and typed text back into a float, keeping the
 * value, the shown text and the unit in step. setValue is where the text is formatted and OnShow
 * raised; textFilter, setUnit and the arrows all go through it. Only upDownClick and editDone
 * raise OnChange.
 */
#include "ui/controls/zt_spin_edit_model.h"

#include <cfloat>
#include <charconv>
#include <cmath>

namespace qv {

namespace {

std::string_view trimRight(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool endsWithCm(std::string_view s) {
    if (s.size() < 2) return false;
    const char c = s[s.size() - 2], m = s[s.size() - 1];
    return (c == 'c' || c == 'C') && (m == 'm' || m == 'M');
}

}  // namespace

std::string TZTSpinEditModel::format(float v, eUnit unit, char separator) {
    char buffer[64];
    const std::to_chars_result r =
        std::to_chars(buffer, buffer + sizeof buffer, double(v), std::chars_format::fixed, 2);
    // A failed conversion leaves the text empty rather than partial.
    std::string text(buffer, r.ec == std::errc() ? r.ptr : buffer);
    // Inside this branch the point stops the trimming: 1.50 gives "1.5", 2.00 gives "2." then "2",
    // and -0.001 gives "-0.00", then "-0", shown as "0".
    if (const size_t point = text.find('.'); point != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.')
            text.pop_back();
        else
            text[point] = separator;
    }
    if (text == "-0") text = "0";
    if (unit == uCentimeter) text += " cm";
    if (unit == uInch) text += '"';
    return text;
}

std::optional<TZTSpinEditModel::Reading> TZTSpinEditModel::read(std::string_view text,
                                                                bool integer) {
    Reading reading;
    const std::string_view end = trimRight(text);
    reading.inches = !end.empty() && end.back() == '"';
    reading.centimeters = endsWithCm(end);
    std::string digits;
    size_t point = std::string::npos;  // digits kept before the last '.' or ','
    // The whole text is scanned and any other character, a '-' included, is skipped: "1.2.3 cm"
    // gives the digits 123 with the point after the 2, and "-5" reads as 5.
    for (char c : text) {
        if (c >= '0' && c <= '9')
            digits += c;
        else if (c == '.' || c == ',')
            point = digits.size();
    }
    if (digits.empty()) return std::nullopt;
    if (point == std::string::npos) point = digits.size();
    // A leading point reads as a 0 before it (".5" is 0.5); an integer spin edit drops the digits
    // after the point.
    std::string number = point == 0 ? "0" : digits.substr(0, point);
    if (!integer && point < digits.size()) number += "." + digits.substr(point);
    double v = 0;
    const std::from_chars_result r =
        std::from_chars(number.data(), number.data() + number.size(), v);
    // from_chars fails past double's range, and the FLT_MAX test drops a number a float cannot
    // hold, such as forty nines.
    if (r.ec != std::errc() || !std::isfinite(v) || v > FLT_MAX) return std::nullopt;
    reading.value = float(v);
    return reading;
}

void TZTSpinEditModel::setValue(float v) {
    value_ = v;
    text_ = format(v, unit_, separator_);
    if (OnShow) OnShow(text_);
}

void TZTSpinEditModel::textFilter() {
    if (text_.empty()) return;
    const std::optional<Reading> reading = read(text_, integer_);
    if (!reading) {
        setValue(value_);
        return;
    }
    float v = reading->value;
    // A text in the other unit is converted: in inches, "2.54 cm" becomes 2.54 × 0.3937008, shown
    // as 1".
    if (unit_ == uInch && reading->centimeters)
        v *= kToInches;
    else if (unit_ == uCentimeter && reading->inches)
        v *= kToCentimeters;
    setValue(v);
}

void TZTSpinEditModel::setUnit(eUnit unit) {
    // The typed text is read in the old unit before the unit changes, or typed centimetres would
    // be taken as inches.
    textFilter();
    if (unit == unit_) return;
    // For example, 10 cm becomes 3.937008, shown as 3.94"; to or from uNone the number stays.
    float v = value_;
    // Only a length changes its number with its unit.
    if (unit_ == uInch && unit == uCentimeter) v *= kToCentimeters;
    if (unit_ == uCentimeter && unit == uInch) v *= kToInches;
    unit_ = unit;
    setValue(v);
}

void TZTSpinEditModel::setInteger(bool on) {
    integer_ = on;
    if (on) increment_ = 1.0f;
}

void TZTSpinEditModel::upDownClick(bool up) {
    if (up)
        setValue(value_ + increment_);
    else if (value_ > 0)
        setValue(value_ > increment_ ? value_ - increment_ : 0.0f);
    if (OnChange) OnChange();
}

void TZTSpinEditModel::editDone() {
    textFilter();
    if (OnChange) OnChange();
}

TZTSpinEditModel::Layout TZTSpinEditModel::layout(int width, int height) const {
    // Both sizes floor at 0; a control too small for them gives the edit an empty rect, with right
    // or bottom at -1.
    const int h = height - 4 > 0 ? height - 4 : 0;
    const int w = width - (spinWidth_ + 5) > 0 ? width - (spinWidth_ + 5) : 0;
    Layout l;
    l.edit = ZTRect{0, 0, w - 1, h - 1};
    l.arrows = ZTRect{w, 0, w + spinWidth_ - 1, h - 1};
    return l;
}

}  // namespace qv
