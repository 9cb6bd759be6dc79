// The spin edit's value and unit: what a typed text reads as in either unit, how a value
// shows, the arrows at 0, integer mode and a change of unit.
#include "ui/controls/zt_spin_edit_model.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qv::eUnit;
using qv::TZTSpinEditModel;

TEST(SpinEditTest, TypedTextReadsInTheUnitAndShowsAgain) {
    struct Case {
        eUnit unit;
        bool integer;
        const char* typed;
        float value;
        const char* shown;
    };
    const std::string huge(60, '9');
    // Every case starts from value 7, so a text that gives no number shows 7 again. The text is
    // read in the unit it names: "1.5\"" in centimetres is 1.5 × 2.54 = 3.81. A comma reads as the
    // decimal point, and only the last separator counts, so "1.2.3" is 12.3. Integer mode cuts 2.7
    // to 2, and with no unit 4.126 is kept but shown as "4.13".
    const Case cases[] = {
        {qv::uCentimeter, false, "1.5\"", 3.81f, "3.81 cm"},
        {qv::uInch, false, "2,54 cm", 1.0f, "1\""},
        {qv::uCentimeter, false, "1.2.3", 12.3f, "12.3 cm"},
        {qv::uCentimeter, false, "2.5", 2.5f, "2.5 cm"},
        {qv::uCentimeter, false, "3", 3.0f, "3 cm"},
        {qv::uCentimeter, false, "10 cm", 10.0f, "10 cm"},
        {qv::uCentimeter, false, ",75", 0.75f, "0.75 cm"},
        {qv::uNone, true, "2.7", 2.0f, "2"},
        {qv::uNone, false, "4.126", 4.126f, "4.13"},
        // No digit: the value stays and shows again.
        {qv::uCentimeter, false, "abc", 7.0f, "7 cm"},
        // A number no float holds is no number either.
        {qv::uCentimeter, false, huge.c_str(), 7.0f, "7 cm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TZTSpinEditModel spin;
        spin.setUnit(c.unit);
        spin.setInteger(c.integer);
        spin.setValue(7);
        // textFilter is the step that reads the typed text into the value and rewrites the text.
        spin.setText(c.typed);
        spin.textFilter();
        EXPECT_FLOAT_EQ(spin.value(), c.value);
        EXPECT_EQ(spin.text(), c.shown);
    }
}

TEST(SpinEditTest, ShowingDropsTrailingZerosAndUsesTheSeparator) {
    EXPECT_EQ(TZTSpinEditModel::format(2.5f, qv::uCentimeter, '.'), "2.5 cm");
    EXPECT_EQ(TZTSpinEditModel::format(3.0f, qv::uCentimeter, '.'), "3 cm");
    EXPECT_EQ(TZTSpinEditModel::format(10.0f, qv::uCentimeter, '.'), "10 cm");
    EXPECT_EQ(TZTSpinEditModel::format(2.25f, qv::uInch, ','), "2,25\"");
    // A tiny negative value shows as "0", with no minus sign.
    EXPECT_EQ(TZTSpinEditModel::format(-0.001f, qv::uNone, '.'), "0");
}

TEST(SpinEditTest, DownStopsAtZeroAndStillTellsTheChange) {
    TZTSpinEditModel spin;
    int changes = 0;
    spin.OnChange = [&] { ++changes; };
    spin.setValue(0);
    // Stepping down from 0 leaves 0 but still calls OnChange.
    spin.upDownClick(false);
    EXPECT_EQ(spin.value(), 0.0f);
    EXPECT_EQ(changes, 1);

    // 0.05 stepped down is held at 0; the two later steps up give 0.2, and each of the four clicks
    // called OnChange.
    spin.setValue(0.05f);
    spin.upDownClick(false);
    EXPECT_EQ(spin.value(), 0.0f);
    EXPECT_EQ(spin.text(), "0 cm");

    spin.upDownClick(true);
    spin.upDownClick(true);
    EXPECT_EQ(spin.text(), "0.2 cm");
    EXPECT_EQ(changes, 4);
}

TEST(SpinEditTest, TheTypedTextIsReadBeforeAStep) {
    TZTSpinEditModel spin;
    spin.setInteger(true);
    EXPECT_FLOAT_EQ(spin.increment(), 1.0f);
    spin.setText("4");
    // upDownChanging reads the typed "4" before the step, so up gives 5 instead of stepping from
    // the old value.
    spin.upDownChanging();
    spin.upDownClick(true);
    EXPECT_FLOAT_EQ(spin.value(), 5.0f);
}

TEST(SpinEditTest, ChangingTheUnitConvertsTheTypedValue) {
    TZTSpinEditModel spin;
    spin.setValue(1);
    spin.setText("2.54");  // typed, not yet read
    // The text typed but not yet read is taken in centimetres first, so 2.54 becomes 1 inch and
    // goes back to 2.54 cm.
    spin.setUnit(qv::uInch);
    EXPECT_FLOAT_EQ(spin.value(), 1.0f);
    EXPECT_EQ(spin.text(), "1\"");
    spin.setUnit(qv::uCentimeter);
    EXPECT_EQ(spin.text(), "2.54 cm");
    // A plain number keeps its number.
    spin.setUnit(qv::uNone);
    EXPECT_EQ(spin.text(), "2.54");
}

TEST(SpinEditTest, TheArrowsStandRightOfTheEdit) {
    TZTSpinEditModel spin;
    // For a 100 by 25 control, the edit and the arrows share top 0 and bottom 20, and the arrows
    // begin at x 80, just after the edit's 79.
    const TZTSpinEditModel::Layout l = spin.layout(100, 25);
    EXPECT_EQ(l.edit, (qv::ZTRect{0, 0, 79, 20}));
    EXPECT_EQ(l.arrows, (qv::ZTRect{80, 0, 94, 20}));
}

}  // namespace
