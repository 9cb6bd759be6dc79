#pragma once
// The preferences dialog without a window: the values it edits (a copy taken from the window's
// preferences), the font and colour choices through the dialog service, and Apply, which writes
// the values into the preferences and adds the preferences notice. Cancel is the window
// dropping the model: the preferences change only at Apply. Qt-free.

#include "platform_qt/dialogs.h"
#include "ui/controls/zt_prefs.h"
#include "ztdb/file/ztrefresh.h"

namespace qv {

class TfrmDlgPrefsModel {
  public:
    // The dialog's values from the preferences.
    void reset(const ZTPrefs& prefs);

    const StoredFont& font() const { return font_; }
    ColorWord linkColor() const { return linkColor_; }
    ColorWord editColor() const { return editColor_; }
    bool synchro = false;
    bool macros = false;
    bool follow = false;

    // The font and colour dialogs; true when a choice was made (the samples show it).
    bool chooseFont(DialogService& dialogs);
    bool chooseLinkColor(DialogService& dialogs);
    bool chooseEditColor(DialogService& dialogs);

    // The values into the preferences; the preferences notice into info when given. True: every
    // page is complete (this dialog's always are).
    bool doApply(ZTPrefs* prefs, ZTRefreshInfo* info) const;

  private:
    StoredFont font_;
    ColorWord linkColor_ = 0;
    ColorWord editColor_ = 0;
};

}  // namespace qv
