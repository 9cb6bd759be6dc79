/*
 * Model of the preferences form. reset copies the values out of a ZTPrefs, or out of a
 * default-constructed one when none is given. The choose methods change only these copies and
 * notify the window, and doApply writes the copies back. TdlgPrefs makes a new model for each
 * execute and destroys it afterwards, so only what an apply wrote survives the dialog.
 */
#include "dialogs/prefs/dlg_prefs.h"

namespace qv {

TfrmDlgPrefsModel::TfrmDlgPrefsModel(TdlgPrefs& owner, DialogService& dialogs,
                                     const std::string& folder)
    : TDlgFormModel("TfrmDlgPrefs", "frmDlgPrefs.ztr", dialogs, folder) {
    // The owner holds the model in form_ for the whole execute, so the reference stays valid. With
    // no handler set, Apply counts as succeeding.
    OnApply = [&owner] { return owner.OnApply ? owner.OnApply() : true; };
    // The pages' help: "General" 144, "Display" 139.
    wizard().setPages({{caption("tsGeneral.Caption"), 144}, {caption("tsDisplay.Caption"), 139}});
    wizard().setApplyVisible(true);
}

int TfrmDlgPrefsModel::execute(ZTPrefs* prefs, DialogForms* forms) {
    reset(prefs);
    return showModal(forms);
}

void TfrmDlgPrefsModel::reset(ZTPrefs* prefs) {
    prefs_ = prefs;
    wizard().initialize(false);
    wizard().setAllPagesStatus(true);
    wizard().disableAllPages(false);
    const ZTPrefs defaults;
    // With null prefs the form shows the defaults, and doApply then refuses and returns false.
    const ZTPrefs& from = prefs ? *prefs : defaults;
    // Font names are kept whole: the face the user chose is the face the views ask for.
    font_ = from.getFont();
    linkColor_ = from.getLinkColor();
    editColor_ = from.getEditColor();
    synchro = from.getSynchro();
    macros = from.getMacros();
    follow = from.getFollow();
    // notify tells the window to show the new copies.
    notify();
}

bool TfrmDlgPrefsModel::chooseFont() {
    std::optional<StoredFont> chosen = dialogs().chooseFont(font_);
    if (!chosen) return false;
    font_ = *chosen;
    // Only the style bits that the preferences keep are retained.
    font_.style &= ZTPrefs::kStyleBits;
    notify();
    return true;
}

bool TfrmDlgPrefsModel::chooseColor(ColorWord* color) {
    std::optional<ColorWord> chosen = dialogs().chooseColor(*color);
    if (!chosen) return false;
    *color = *chosen & 0xFFFFFF;
    notify();
    return true;
}

bool TfrmDlgPrefsModel::doApply(ZTRefreshInfo* info) {
    if (!prefs_) return false;
    prefs_->setFontName(font_.name);
    prefs_->setFontSize(font_.size);
    prefs_->setFontStyle(font_.style);
    prefs_->setLinkColor(linkColor_);
    prefs_->setEditColor(editColor_);
    prefs_->setSynchro(synchro);
    prefs_->setMacros(macros);
    prefs_->setFollow(follow);
    // Without info the values are still written, but nothing is reported for a refresh.
    if (info) prefs_->fillRefreshInfo(info);
    // The result is the wizard's completion, which reset set to every page complete.
    return wizard().getAllCompleted();
}

TdlgPrefs::TdlgPrefs(DialogService& dialogs, const std::string& folder)
    : TDlgComponent(dialogs, folder) {}

TdlgPrefs::~TdlgPrefs() = default;

int TdlgPrefs::execute(ZTPrefs* prefs) {
    // A fresh model each time, so no state of an earlier opening carries over.
    form_ = std::make_unique<TfrmDlgPrefsModel>(*this, dialogs_, folder_);
    const int result = form_->execute(prefs, forms_);
    // The model is destroyed right after the modal run; OnApply calls outside a run find no form.
    form_.reset();
    return result;
}

}  // namespace qv
