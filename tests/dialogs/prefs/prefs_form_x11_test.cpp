// The "Preferences" form as a window: the choices reach the samples of the Display page, whose
// grab draws "Link" in the link colour; Apply through the wizard's button reaches the owner.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "dialogs/prefs/frm_dlg_prefs.h"
#include "tests/support/qt/scripted_dialogs.h"
#include "ui/controls/zt_wizard.h"

namespace {

// Pixels of a grab that are clearly of the colour (text is antialiased at its edges).
int pixelsOf(const QImage& image, const QColor& color) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) < 40 && std::abs(c.green() - color.green()) < 40 &&
                std::abs(c.blue() - color.blue()) < 40)
                ++n;
        }
    return n;
}

TEST(PrefsFormX11, TheDisplayPageDrawsTheSamplesInTheChosenColoursAndApplyReachesTheOwner) {
    qv::ScriptedDialogs dialogs([](const std::string& what) { ADD_FAILURE() << what; });
    qv::TdlgPrefs owner(dialogs);
    int applies = 0;
    owner.OnApply = [&] { return ++applies, true; };
    qv::ZTPrefs prefs;
    qv::TfrmDlgPrefsModel model(owner, dialogs);
    model.reset(&prefs);
    qv::TfrmDlgPrefs form(model, nullptr);
    EXPECT_EQ(form.windowTitle(), "Preferences");
    ASSERT_EQ(form.pages()->count(), 2);
    EXPECT_EQ(form.pages()->tabText(0), "General");
    EXPECT_EQ(form.pages()->tabText(1), "Display");
    EXPECT_EQ(form.cbSynchro()->text(), "Field &synchronisation");
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.pages()->setCurrentIndex(1);

    const qv::ColorWord red = 0x0000FF;  // stored as blue, green, red from the high byte down
    dialogs.expectColor(red);
    QTest::mouseClick(form.btnLink(), Qt::LeftButton);
    EXPECT_EQ(model.linkColor(), red);
    const QImage link = form.lblLink()->grab().toImage();
    EXPECT_GT(pixelsOf(link, Qt::red), 5);
    EXPECT_EQ(pixelsOf(form.lblStandard()->grab().toImage(), Qt::red), 0);

    // Clicking the sample of the normal text is the Font button.
    dialogs.expectFont(qv::StoredFont{"DejaVu Serif", 20, qv::kFontBold});
    QTest::mouseClick(form.lblStandard(), Qt::LeftButton);
    EXPECT_EQ(form.lblStandard()->font().pointSize(), 20);
    EXPECT_TRUE(form.lblLink()->font().bold());

    auto* apply = form.wizard()->findChild<QPushButton*>("btnApply");
    ASSERT_NE(apply, nullptr);
    ASSERT_TRUE(apply->isVisible());
    apply->click();
    EXPECT_EQ(applies, 1);
    EXPECT_TRUE(dialogs.done());
}

}  // namespace
