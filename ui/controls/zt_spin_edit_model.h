#pragma once
// The spin edit's rules, without Qt: a length with its unit (centimetres or inches, or a plain
// number) shown in an edit with up and down arrows, and typed values read back in either unit.
// TZTSpinEdit (zt_spin_edit.h) is the widget: it hands the typed text in and shows text().
//
// Showing: the value with two decimals, trailing zeros and a bare point removed, the point
// shown as the decimal separator, then " cm" or '"' (nothing without a unit).
// Reading: a text ending in '"' is inches and one ending in "cm" centimetres; the number is the
// digits in order, with the point where the last '.' or ',' stood (so "1.2.3" is 12.3); an
// integer spin edit reads the whole part. Numbers are read without the locale. A text holding
// no digit keeps the value and shows it again; an empty one changes nothing.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/controls/zt_rect_model.h"

namespace qv {

enum eUnit { uCentimeter = 0, uInch = 1, uNone = 2 };

class TZTSpinEditModel {
  public:
    static constexpr float kToInches = 0.3937008f;
    static constexpr float kToCentimeters = 2.54f;
    static constexpr int kDefaultSpinWidth = 15;

    float value() const { return value_; }
    eUnit unit() const { return unit_; }
    bool integer() const { return integer_; }
    float increment() const { return increment_; }
    void setIncrement(float increment) { increment_ = increment; }
    int spinWidth() const { return spinWidth_; }
    void setSpinWidth(int width) { spinWidth_ = width; }
    char decimalSeparator() const { return separator_; }
    void setDecimalSeparator(char c) { separator_ = c; }

    // The edit's text: what was shown, or what the user typed since.
    const std::string& text() const { return text_; }
    void setText(std::string typed) { text_ = std::move(typed); }

    void setValue(float v);
    // The typed text is read first; a change of unit converts the value between centimetres
    // and inches and shows it.
    void setUnit(eUnit unit);
    // An integer spin edit steps by 1.
    void setInteger(bool on);
    // Reads the typed text into the value.
    void textFilter();

    // The arrows: the typed text is read first (upDownChanging); up adds the increment, down
    // takes it off down to 0 at the lowest; either raises OnChange, also when nothing moved.
    void upDownChanging() { textFilter(); }
    void upDownClick(bool up);
    // Enter in the edit, and leaving it: the typed text is read and OnChange raised.
    void editDone();

    std::function<void()> OnChange;
    // The text to show changed (setValue).
    std::function<void(const std::string&)> OnShow;

    // The edit at the top left, 4 pixels less high than the control and spin width + 5 less
    // wide; the arrows right of it, spin width wide, as high as the edit.
    struct Layout {
        ZTRect edit, arrows;
    };
    Layout layout(int width, int height) const;

    // The text of a value in a unit, and the number in a typed text (nothing without a digit
    // or for a number a float cannot hold).
    static std::string format(float v, eUnit unit, char separator);
    struct Reading {
        float value = 0;
        bool inches = false, centimeters = false;  // the unit the text ends in
    };
    static std::optional<Reading> read(std::string_view text, bool integer);

  private:
    float value_ = 0;
    eUnit unit_ = uCentimeter;
    bool integer_ = false;
    float increment_ = 0.1f;
    int spinWidth_ = kDefaultSpinWidth;
    char separator_ = '.';
    std::string text_;
};

}  // namespace qv
