#pragma once
// The preferences dialog. The "Preferences" form stands on the wizard frame in tabbed mode (OK,
// Cancel, Apply) with the pages "General" (cbSynchro, cbMacros, cbFollow) and "Display"
// (btnFont, btnLink, btnEdit over the samples lblStandard, lblLink, lblEdit). It edits a copy of
// the window's preferences: the font and colour choices only change the copy and the samples.
// Apply and OK write the copy into the preferences through the component's OnApply (the main
// window runs it in a refresh batch, so that every view takes the new values, then stores the
// preferences); Cancel drops the copy, and what an earlier Apply wrote stays.

#include <functional>
#include <memory>
#include <string>

#include "dialogs/common/dlg_form.h"
#include "settings/zt_prefs.h"
#include "ztdb/file/ztrefresh.h"

namespace qv {

namespace prefs_page {
inline constexpr int kGeneral = 0;
inline constexpr int kDisplay = 1;
}  // namespace prefs_page

class TdlgPrefs;

class TfrmDlgPrefsModel : public TDlgFormModel {
  public:
    TfrmDlgPrefsModel(TdlgPrefs& owner, DialogService& dialogs, const std::string& folder = {});

    // Tabbed mode over prefs; the modal result.
    int execute(ZTPrefs* prefs, DialogForms* forms);
    // The form's values from the preferences, every page completed and enabled.
    void reset(ZTPrefs* prefs);

    const StoredFont& font() const { return font_; }
    ColorWord linkColor() const { return linkColor_; }
    ColorWord editColor() const { return editColor_; }
    bool synchro = false;
    bool macros = false;
    bool follow = false;

    // The font and colour dialogs; true when a choice was made (the samples show it).
    bool chooseFont();
    bool chooseLinkColor() { return chooseColor(&linkColor_); }
    bool chooseEditColor() { return chooseColor(&editColor_); }

    // The values into the preferences; the preferences notice into info when given. True:
    // every page is complete (this dialog's always are).
    bool doApply(ZTRefreshInfo* info);

  private:
    bool chooseColor(ColorWord* color);

    ZTPrefs* prefs_ = nullptr;
    StoredFont font_;
    ColorWord linkColor_ = 0;
    ColorWord editColor_ = 0;
};

class TdlgPrefs : public TDlgComponent<TfrmDlgPrefsModel> {
  public:
    // folder: where the layout is read (the program folder when empty).
    explicit TdlgPrefs(DialogService& dialogs, const std::string& folder = {});
    ~TdlgPrefs();

    // Shows the form over prefs; its modal result.
    int execute(ZTPrefs* prefs);
};

}  // namespace qv
