// The sentence translator: the code it writes, and what that code gives when the engine runs it.
#include "dialogs/translate/zttranslate.h"

#include <gtest/gtest.h>

#include <string>

#include "support/db_builder.h"
#include "xbase/temp_dir.h"
#include "ztdb/formulas/ztformula.h"
#include "ztdb/records/ztrecord.h"

namespace {

class TranslateTest : public ::testing::Test {
  protected:
    TempDir dir;
    dbbuild::DbBuilder db{dir.file("People")};
    uint32_t name = db.field("Name");
    uint32_t smith = db.record({{"Name", "Smith"}}, {db.set("People", {"Name"})});
    ZTTranslate translator{&db.file()};

    void SetUp() override { ASSERT_TRUE(db.ok()) << db.error(); }

    // The literal of Name's ID, as the field item starts.
    std::string nameLiteral() const {
        const std::string id = std::to_string(name);
        return "s000" + std::to_string(id.size()) + id;
    }

    // What the code gives over Smith's record.
    std::string run(const std::string& code) {
        ZTRecord record(&db.file(), nullptr, nullptr, nullptr);
        record.read(smith);
        ZTExpression e;
        ZTStr out;
        EXPECT_TRUE(e.evaluate(&out, &record, (code + "o").c_str(), 0, 0)) << code;
        return out.text;
    }
};

TEST_F(TranslateTest, SentencesMixTextAndFieldsJoinedInOrder) {
    const std::string n = nameLiteral();
    struct Case {
        const char* sentence;
        bool parse;
        std::string code, value;
    } cases[] = {
        {"Dear <Name>,", true, "s0005Dear " + n + "vas0001,a", "Dear Smith,"},
        {"Dear <Name>,", false, "s0012Dear <Name>,", "Dear <Name>,"},
        {"", true, "s0000", ""},
        {"", false, "s0000", ""},
        {"<Name>", true, n + "v", "Smith"},
        {"<name>!", true, n + "vs0001!a", "Smith!"},  // names are looked up as the file folds them
        {"<Nope>", true, "s00010v", kFormulaError},   // unknown: ID 0
        {"Hi <Name", true, "s0003Hi " + n + "va", "Hi Smith"},  // a name left open still counts
        {"x<>y", true, "s0001xs0001ya", "xy"},                  // an empty name writes nothing
        {"<", true, "s0000", ""},
        {"a>b", true, "s0002ab", "ab"},  // a stray ">" only drops out
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentence);
        const std::string code = translator.translate(c.sentence, c.parse);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(run(code), c.value);
    }
}

TEST_F(TranslateTest, SingleItemsStartANewCodeEachCall) {
    const std::string n = nameLiteral();
    (void)translator.translate("a<Name>b", true);
    EXPECT_EQ(translator.translateField("Name"), n + "v");
    EXPECT_EQ(translator.translateField(name), n + "v");
    EXPECT_EQ(translator.translateField("Nope"), "s00010v");
    EXPECT_EQ(translator.translateField(0u), "s00010v");
    EXPECT_EQ(translator.translateTxt("<Name>"), "s0006<Name>");
    EXPECT_EQ(translator.translateTxt(""), "s0000");
    EXPECT_EQ(run(translator.translateField(name)), "Smith");

    ZTTranslate noFile(nullptr);
    EXPECT_EQ(noFile.translateField("Name"), "s00010v");
}

TEST_F(TranslateTest, LongTextsAreSplitIntoLiteralsThatJoinBackWhole) {
    std::string big;
    for (int i = 0; i < 25000; ++i) big += char('a' + i % 26);
    const std::string code = translator.translateTxt(big.c_str());
    EXPECT_EQ(code, "s9999" + big.substr(0, 9999) + "s9999" + big.substr(9999, 9999) + "a" +
                        "s5002" + big.substr(19998) + "a");
    EXPECT_EQ(run(code), big);
    // The compiler refuses what the translator writes only when a literal is too long.
    struct Case {
        size_t size;
        int literals;
    } sizes[] = {{9999, 1}, {10000, 2}, {19998, 2}, {19999, 3}};
    for (const Case& c : sizes) {
        SCOPED_TRACE(c.size);
        const std::string text(c.size, 'x');
        const std::string out = translator.translate(("<Name>" + text).c_str(), true);
        size_t literals = 0;
        for (size_t at = nameLiteral().size() + 1; at < out.size(); ++literals) {
            const size_t length = std::stoul(out.substr(at + 1, 4));
            ASSERT_EQ(out[at], 's');
            ASSERT_LE(length, ZTTranslate::kMaxLiteral);
            at += 5 + length + 1;  // each piece follows an item, so each is joined
        }
        EXPECT_EQ(literals, size_t(c.literals));
        EXPECT_EQ(run(out), "Smith" + text);
        EXPECT_EQ(run(translator.translate(text.c_str(), false)), text);
    }
}

}  // namespace
