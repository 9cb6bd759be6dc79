// Label formats in the settings store, the preview's geometry, the compiling of a layout into
// label units and the layout stream, without a window.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/registry.h"
#include "support/label_sheets.h"
#include "ui/controls/zt_label_format_model.h"
#include "ui/controls/zt_label_image_model.h"
#include "ui/controls/zt_label_units_model.h"

namespace {

using namespace qv;
using labelsheets::a4Sheet;
using labelsheets::layout;
using labelsheets::letterSheet;
using F = TZTLabelFormat;

// Builds the settings path of the n-th stored format by appending "\LabelFormat" and the index to
// kLabelsKey, for example index 1 gives a key ending in LabelFormat1.
std::string key(int n) {
    return std::string(kLabelsKey) + "\\LabelFormat" + std::to_string(n);
}

// A default format that differs from the others only by its Name, so reads can be checked by name
// alone.
TZTLabelFormat named(const std::string& name) {
    TZTLabelFormat f;
    f.Name = name;
    return f;
}

// Copies each format into a fresh array and writes the whole array; the ASSERT inside this void
// helper ends only the helper, not the calling test.
void store(Registry& reg, std::initializer_list<TZTLabelFormat> formats) {
    TZTLabelFormatArray array;
    for (const TZTLabelFormat& f : formats) {
        auto copy = std::make_unique<TZTLabelFormat>();
        copy->copy(&f);
        array.add(std::move(copy));
    }
    ASSERT_TRUE(array.writeToRegistry(reg));
}

// Google Test builds a new fixture for each test, so every test starts with its own store_ and
// reg_.
class LabelFormatStore : public ::testing::Test {
  protected:
    RegistryStore store_{""};
    Registry reg_{store_};

    // Reads all formats back through the same registry; the result of readFromRegistry is not
    // checked, so the tests judge it by size and contents.
    TZTLabelFormatArray read() {
        TZTLabelFormatArray array;
        array.readFromRegistry(reg_);
        return array;
    }
};

TEST_F(LabelFormatStore, MeasuresComeBackInTheirUnit) {
    TZTLabelFormat cm = named("A");
    cm.setFloat(F::TopMargin, 1.27f);
    TZTLabelFormat inch = named("B");
    inch.Unit = 1;
    inch.setFloat(F::SideMargin, 0.19f);
    inch.NbrAcross = 3;
    inch.NbrDown = 10;
    store(reg_, {cm, inch});
    TZTLabelFormatArray back = read();
    ASSERT_EQ(back.size(), 2u);
    // getVal appends the unit to the number: " cm" for unit 0 and a double quote for unit 1.
    EXPECT_EQ(back.at(0)->getVal(F::TopMargin), "1.27 cm");
    EXPECT_EQ(back.at(1)->getVal(F::SideMargin), "0.19\"");
    EXPECT_EQ(back.at(1)->NbrAcross, 3);
    EXPECT_EQ(back.at(1)->NbrDown, 10);
    // The value is stored in the format's unit.
    ASSERT_EQ(reg_.openKey(key(0), false), RegResult::ok);
    double stored = 0;
    ASSERT_EQ(reg_.readFloat("TopMargin", &stored), RegResult::ok);
    EXPECT_NEAR(stored, 1.27, 1e-5);
}

TEST(LabelFormat, UnitChangesWhatIsShownNotTheInches) {
    TZTLabelFormat f;
    f.setFloat(F::HorzPitch, 2.54f);
    const float inches = f.inches(F::HorzPitch);
    f.Unit = 1;
    EXPECT_FLOAT_EQ(f.inches(F::HorzPitch), inches);
    EXPECT_NEAR(f.getFloat(F::HorzPitch), 1.0f, 1e-6);
    EXPECT_EQ(f.getVal(F::HorzPitch), "1.00\"");
    EXPECT_EQ(f.getVal(F::TopMargin), "0.50\"");
    // Index 6 is outside the measures and reads as 0, while setFloat with -1 changes nothing, so
    // the format still equals one built without that call.
    EXPECT_EQ(f.getFloat(6), 0);
    f.setFloat(-1, 5);  // ignored
    EXPECT_EQ(f, [] {
        TZTLabelFormat g;
        g.setFloat(F::HorzPitch, 2.54f);
        g.Unit = 1;
        return g;
    }());
}

// A Validity of false marks the second key as half written; reading puts a default format in its
// place, keeps the neighbours' names and deletes that key.
TEST_F(LabelFormatStore, AHalfWrittenFormatGivesADefaultInItsPlaceAndGoes) {
    store(reg_, {named("A"), named("B"), named("C")});
    ASSERT_EQ(reg_.openKey(key(1), false), RegResult::ok);
    ASSERT_EQ(reg_.writeBool("Validity", false), RegResult::ok);
    reg_.closeKey();
    TZTLabelFormatArray back = read();
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back.at(0)->Name, "A");
    EXPECT_EQ(*back.at(1), TZTLabelFormat());
    EXPECT_EQ(back.at(2)->Name, "C");
    EXPECT_FALSE(reg_.keyExists(key(1)));
}

// Writing a shorter list also removes the third key, and a deleted second key stops reading at the
// gap even though the third key is still there.
TEST_F(LabelFormatStore, ReadingStopsAtAGapAndAShorterListLeavesNoKeyBehind) {
    store(reg_, {named("A"), named("B"), named("C")});
    store(reg_, {named("A"), named("B")});
    EXPECT_EQ(read().size(), 2u);
    EXPECT_FALSE(reg_.keyExists(key(2)));

    store(reg_, {named("A"), named("B"), named("C")});
    ASSERT_EQ(reg_.deleteKey(key(1)), RegResult::ok);
    EXPECT_EQ(read().size(), 1u);
}

// Values no sheet can have are read as follows: Unit 7 becomes 0, a 10000-byte name is cut to
// kMaxLabelNameBytes, and NaN, negative and 1e30 measures fall back to the defaults in inches.
// HorzPitch 3.5 is kept, NbrAcross of 0 or -5 becomes 1, and a huge NbrDown becomes
// kMaxLabelCount.
TEST_F(LabelFormatStore, ValuesNoSheetCanHaveReadAsDefaultsOrBounds) {
    ASSERT_EQ(reg_.openKey(key(0), true), RegResult::ok);
    ASSERT_EQ(reg_.writeBool("Validity", true), RegResult::ok);
    ASSERT_EQ(reg_.writeInteger("Unit", 7), RegResult::ok);
    ASSERT_EQ(reg_.writeString("Name", std::string(10000, 'n')), RegResult::ok);
    ASSERT_EQ(reg_.writeFloat("TopMargin", std::numeric_limits<double>::quiet_NaN()),
              RegResult::ok);
    ASSERT_EQ(reg_.writeFloat("SideMargin", -2), RegResult::ok);
    ASSERT_EQ(reg_.writeFloat("VertPitch", 1e30), RegResult::ok);
    ASSERT_EQ(reg_.writeFloat("HorzPitch", 3.5), RegResult::ok);
    ASSERT_EQ(reg_.writeInteger("NbrAcross", 0), RegResult::ok);
    ASSERT_EQ(reg_.writeInteger("NbrDown", 1000000000), RegResult::ok);
    reg_.closeKey();
    ASSERT_EQ(reg_.openKey(key(1), true), RegResult::ok);
    ASSERT_EQ(reg_.writeBool("Validity", true), RegResult::ok);
    ASSERT_EQ(reg_.writeInteger("NbrAcross", -5), RegResult::ok);
    reg_.closeKey();

    TZTLabelFormatArray back = read();
    ASSERT_EQ(back.size(), 2u);
    const TZTLabelFormat& f = *back.at(0);
    const TZTLabelFormat defaults;
    EXPECT_EQ(f.Unit, 0);
    EXPECT_EQ(f.Name.size(), kMaxLabelNameBytes);
    EXPECT_EQ(f.inches(F::TopMargin), defaults.inches(F::TopMargin));
    EXPECT_EQ(f.inches(F::SideMargin), defaults.inches(F::SideMargin));
    EXPECT_EQ(f.inches(F::VertPitch), defaults.inches(F::VertPitch));
    EXPECT_NEAR(f.getFloat(F::HorzPitch), 3.5f, 1e-5);
    EXPECT_EQ(f.NbrAcross, 1);
    EXPECT_EQ(f.NbrDown, kMaxLabelCount);
    EXPECT_EQ(back.at(1)->NbrAcross, 1);
}

TEST(LabelFormat, ANameIsCutOnACharacterBoundary) {
    RegistryStore store{""};
    Registry reg{store};
    ASSERT_EQ(reg.openKey(key(0), true), RegResult::ok);
    ASSERT_EQ(reg.writeBool("Validity", true), RegResult::ok);
    std::string name(kMaxLabelNameBytes - 1, 'a');
    // The first two-byte character would take bytes kMaxLabelNameBytes-1 and kMaxLabelNameBytes,
    // one past the limit, so the whole character goes and only the 'a' run is left.
    name += "\xC3\xA9\xC3\xA9";  // two-byte characters across the limit
    ASSERT_EQ(reg.writeString("Name", name), RegResult::ok);
    reg.closeKey();
    TZTLabelFormatArray back;
    back.readFromRegistry(reg);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back.at(0)->Name, std::string(kMaxLabelNameBytes - 1, 'a'));
}

// Page width and height are given in inches; giving the A4 sheet an eighth row makes its last
// label pass the page, and the Letter sheet fits a Letter page but passes an A5 one.
TEST(LabelFormat, TheLastLabelPassingThePageIsSeen) {
    struct Case {
        const char* name;
        TZTLabelFormat format;
        double width, height;
        bool passes;
    };
    TZTLabelFormat tall = a4Sheet();
    tall.NbrDown = 8;
    const Case cases[] = {
        {"default sheet on A4", TZTLabelFormat(), 8.2677, 11.6929, true},
        {"A4 21-up on A4", a4Sheet(), 8.2677, 11.6929, false},
        {"A4 with an eighth row", tall, 8.2677, 11.6929, true},
        {"Letter 30-up on Letter", letterSheet(), 8.5, 11, false},
        {"Letter 30-up on A5", letterSheet(), 5.83, 8.27, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.format.lastLabelPassesPage(c.width, c.height), c.passes) << c.name;
}

// The page size is given in tenths of a millimetre: 2100 is 21.00 cm, or 8.27 inches. The escaped
// \t and \r in the pattern come out as real tab and carriage-return characters.
TEST(LabelFormat, PageSizeTextInTheFormatsUnit) {
    const std::string inch = "Width :\\t%2.2f\"\\rHeight :\\t%2.2f\"";
    const std::string cm = "Width :\\t%2.2f cm\\rHeight :\\t%2.2f cm";
    TZTLabelFormat f;
    EXPECT_EQ(pageSizeText(f, 2100, 2970, inch, cm), "Width :\t21.00 cm\rHeight :\t29.70 cm");
    f.Unit = 1;
    EXPECT_EQ(pageSizeText(f, 2100, 2970, inch, cm), "Width :\t8.27\"\rHeight :\t11.69\"");
}

// At 300 by 200 pixels the default sheet is bound by the height, so it starts at y 50 and is
// centred across. Neighbouring labels are one pitch apart in pixels.
TEST(LabelPicture, TheDefaultSheetScalesToTheImage) {
    const LabelPicture p = labelPicture(TZTLabelFormat(), 300, 200);
    EXPECT_NEAR(p.scale, 16.87f, 0.01f);
    ASSERT_EQ(p.labels.size(), 4u);
    EXPECT_EQ(p.labels[0].width, 85);
    EXPECT_EQ(p.labels[0].height, 64);
    // Height-bound: centred across.
    EXPECT_GT(p.originX, 75);
    EXPECT_EQ(p.originY, 50);
    EXPECT_EQ(p.labels[1].x - p.labels[0].x, p.px[F::HorzPitch]);
    EXPECT_EQ(p.labels[2].y - p.labels[0].y, p.px[F::VertPitch]);
    EXPECT_EQ(p.dimensions.size(), 6u);
    // The same sheet in inches is the same picture.
    TZTLabelFormat inches;
    inches.Unit = 1;
    // Measures are held in inches, so the same sheet shown in inches gives the same pixels.
    const LabelPicture q = labelPicture(inches, 300, 200);
    EXPECT_EQ(q.labels[3].x, p.labels[3].x);
    EXPECT_EQ(q.labels[3].height, p.labels[3].height);
}

// A sheet with no extent, or an image with no room, gives scale 0 and no labels.
TEST(LabelPicture, NoExtentOrNoRoomDrawsNoSheet) {
    TZTLabelFormat zero;
    for (int i = 0; i < F::kMeasures; ++i) zero.setFloat(i, 0);
    EXPECT_EQ(labelPicture(zero, 300, 200).scale, 0);
    EXPECT_TRUE(labelPicture(zero, 300, 200).labels.empty());
    EXPECT_EQ(labelPicture(TZTLabelFormat(), 1, 1).scale, 0);
    TZTLabelFormat huge;
    for (int i = 0; i < F::kMeasures; ++i) huge.setFloat(i, 1e30f);
    (void)labelPicture(huge, 300, 200);  // no overflow (UBSan)
}

// compileLabel returns no error on success. A token is [<name(occurrence),prefix,suffix>], and
// quoted parts may hold commas and doubled quotes. Text before a token joins that token's unit,
// and text after the last token forms a unit with no field. A bare <Name> or an unclosed token
// stays as text without its '['. Each unit has one attribute per character plus one for its field.
TEST(LabelCompile, TokensAndTheirParts) {
    struct Case {
        const char16_t* layout;
        std::vector<std::u16string> texts, names, prefixes, suffixes;
        std::vector<int> occurrences;
    };
    const Case cases[] = {
        {u"[<Name>]", {u""}, {u"Name"}, {u""}, {u""}, {1}},
        {u"Dear [<Name>],", {u"Dear ", u","}, {u"Name", u""}, {u"", u""}, {u"", u""}, {1, 1}},
        {u"[<Phone(2),(,)>]", {u""}, {u"Phone"}, {u"("}, {u")"}, {2}},
        {u"[<Notes,\"a, b\",x>]", {u""}, {u"Notes"}, {u"a, b"}, {u"x"}, {1}},
        {u"[<Name,\"say \"\"hi\"\"\">]", {u""}, {u"Name"}, {u"say \"hi\""}, {u""}, {1}},
        {u"<Name>", {u"<Name>"}, {u""}, {u""}, {u""}, {1}},
        {u"a \"b\" [<N>]", {u"a \"b\" "}, {u"N"}, {u""}, {u""}, {1}},
        {u"[<Name]", {u"<Name"}, {u""}, {u""}, {u""}, {1}},
        {u"[<N,\"a>]", {u"<N,\"a>"}, {u""}, {u""}, {u""}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            std::string(c.layout, c.layout + std::char_traits<char16_t>::length(c.layout)));
        TZTLabelUnits units;
        ASSERT_FALSE(compileLabel(layout(c.layout), &units));
        ASSERT_EQ(units.units.size(), c.texts.size());
        for (size_t i = 0; i < c.texts.size(); ++i) {
            const TZTLabelUnit& u = units.units[i];
            EXPECT_EQ(u.text, c.texts[i]);
            EXPECT_EQ(u.fieldName, c.names[i]);
            EXPECT_EQ(u.prefix, c.prefixes[i]);
            EXPECT_EQ(u.suffix, c.suffixes[i]);
            EXPECT_EQ(u.occurrence, c.occurrences[i]);
            EXPECT_EQ(u.attributes.size(), u.text.size() + (u.hasField() ? 1 : 0));
        }
    }
}

// An occurrence of zero, a non-digit, nothing at all, a number too large or an unclosed
// parenthesis is each reported as badOccurrence.
TEST(LabelCompile, MalformedTokensSayWhere) {
    struct Case {
        const char16_t* layout;
        CompileError::Kind kind;
        int position;
    };
    const Case cases[] = {
        {u"ab [<A,b,c,d>]", CompileError::tooManyCommas, 9},
        {u"[<Phone(0)>]", CompileError::badOccurrence, 6},
        {u"[<Phone(x)>]", CompileError::badOccurrence, 6},
        {u"[<Phone()>]", CompileError::badOccurrence, 6},
        {u"[<Phone(1234567890)>]", CompileError::badOccurrence, 6},
        {u"[<Phone(2>]", CompileError::badOccurrence, 6},
    };
    for (const Case& c : cases) {
        TZTLabelUnits units;
        const std::optional<CompileError> error = compileLabel(layout(c.layout), &units);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, c.kind);
        EXPECT_EQ(error->position, c.position);
    }
}

// A LabelText with nothing in it and an empty layout both compile to no units, while a
// 10000-character field name is kept whole.
TEST(LabelCompile, EmptyAndHugeLayouts) {
    TZTLabelUnits units;
    EXPECT_FALSE(compileLabel(LabelText{}, &units));
    EXPECT_TRUE(units.empty());
    EXPECT_FALSE(compileLabel(layout(u""), &units));
    EXPECT_TRUE(units.empty());
    std::u16string name(10000, u'x');
    EXPECT_FALSE(compileLabel(layout(u"[<" + name + u">]"), &units));
    ASSERT_EQ(units.units.size(), 1u);
    EXPECT_EQ(units.units[0].fieldName.size(), 10000u);
}

TEST(LabelCompile, EveryLineEndCarriesItsOwnParagraphsAlignment) {
    // A line end inside a token's suffix still ends its own paragraph.
    TZTLabelUnits units;
    // The '|' breaks give four paragraphs, one of them inside the quoted suffix. The suffix's line
    // end ends paragraph two and takes its right alignment, which is also the token's. The second
    // unit's line end ends paragraph three, centred, and 'b' takes the left alignment of paragraph
    // four.
    ASSERT_FALSE(compileLabel(
        layout(u"a|[<N,,\"|\">]|b", {taCenter, taRightJustify, taCenter, taLeftJustify}), &units));
    EXPECT_EQ(units.alignments.size(), 4u);
    ASSERT_EQ(units.units.size(), 2u);
    EXPECT_EQ(units.units[0].textAlignments, (std::vector<TAlignment>{taCenter, taCenter}));
    EXPECT_EQ(units.units[0].suffix, u"\r");
    EXPECT_EQ(units.units[0].suffixAlignments, std::vector<TAlignment>{taRightJustify});
    EXPECT_EQ(units.units[0].tokenAlignment, taRightJustify);
    EXPECT_EQ(units.units[1].text, u"\rb");
    EXPECT_EQ(units.units[1].textAlignments, (std::vector<TAlignment>{taCenter, taLeftJustify}));
}

TEST(LabelLayoutStream, WhatIsWrittenReadsBack) {
    // The round trip covers two paragraph alignments, a character outside the 16-bit range, a face
    // name, a size and combined style bits.
    LabelText text = layout(u"Dear [<Name>],|\U0001F600 x|", {taRightJustify, taCenter});
    text.paragraphs[0].runs[0].attributes = {"DejaVu Serif", 0, 14, TZTTextAttributes::bold};
    text.paragraphs[1].runs[0].attributes.style =
        TZTTextAttributes::italic | TZTTextAttributes::strikeOut;
    const std::optional<LabelText> back = readLabelLayout(writeLabelLayout(text));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, text);
}

TEST(LabelLayoutStream, FaceNamesAreCutOnACharacterBoundary) {
    LabelText text = layout(u"x");
    text.paragraphs[0].runs[0].attributes.faceName = std::string(30, 'f') + "\xC3\xA9";
    const std::optional<LabelText> back = readLabelLayout(writeLabelLayout(text));
    ASSERT_TRUE(back);
    // The face name is cut before the whole two-byte character rather than through it.
    EXPECT_EQ(back->paragraphs[0].runs[0].attributes.faceName, std::string(30, 'f'));
}

TEST(LabelLayoutStream, DamageGivesNothing) {
    const std::string bytes = writeLabelLayout(layout(u"ab [<Name>]|cd", {taCenter}));
    // Every proper prefix of a valid stream is refused.
    for (size_t n = 0; n < bytes.size(); ++n)
        EXPECT_FALSE(readLabelLayout(bytes.substr(0, n))) << "cut at " << n;
    std::string other = bytes;
    other[4] = 2;  // another version
    EXPECT_FALSE(readLabelLayout(other));
    std::string huge = bytes;
    huge[5] = huge[6] = huge[7] = huge[8] = '\xFF';  // four billion paragraphs
    EXPECT_FALSE(readLabelLayout(huge));
    // Trailing bytes after a complete layout are refused, and so is a stream whose last byte is
    // replaced by '\r'.
    EXPECT_FALSE(readLabelLayout(bytes + "x"));
    std::string lineEnd = writeLabelLayout(layout(u"ab"));
    lineEnd[lineEnd.size() - 1] = '\r';
    EXPECT_FALSE(readLabelLayout(lineEnd));
}

}  // namespace
