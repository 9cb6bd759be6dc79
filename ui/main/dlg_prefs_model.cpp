/*
 * Keeps the dialog's working copy of the preferences. reset loads it, the choose methods replace
 * the font or a colour only when the dialog service returns a choice, and doApply writes every
 * value back in one pass.
 */
#include "ui/main/dlg_prefs_model.h"

namespace qv {

void TfrmDlgPrefsModel::reset(const ZTPrefs& prefs) {
    // Font names are kept whole: the face the user chose is the face the views ask for.
    font_ = prefs.getFont();
    linkColor_ = prefs.getLinkColor();
    editColor_ = prefs.getEditColor();
    synchro = prefs.getSynchro();
    macros = prefs.getMacros();
    follow = prefs.getFollow();
}

bool TfrmDlgPrefsModel::chooseFont(DialogService& dialogs) {
    std::optional<StoredFont> chosen = dialogs.chooseFont(font_);
    if (!chosen) return false;
    font_ = *chosen;
    // Only the style bits the preferences keep survive, so a style bit the font dialog returns
    // outside ZTPrefs::kStyleBits is never written by doApply.
    font_.style &= ZTPrefs::kStyleBits;
    return true;
}

bool TfrmDlgPrefsModel::chooseLinkColor(DialogService& dialogs) {
    std::optional<ColorWord> chosen = dialogs.chooseColor(linkColor_);
    if (!chosen) return false;
    // The top byte of the returned word is dropped; only the low 24 bits are kept.
    linkColor_ = *chosen & 0xFFFFFF;
    return true;
}

bool TfrmDlgPrefsModel::chooseEditColor(DialogService& dialogs) {
    std::optional<ColorWord> chosen = dialogs.chooseColor(editColor_);
    if (!chosen) return false;
    editColor_ = *chosen & 0xFFFFFF;
    return true;
}

bool TfrmDlgPrefsModel::doApply(ZTPrefs* prefs, ZTRefreshInfo* info) const {
    if (!prefs) return false;
    prefs->setFontName(font_.name);
    prefs->setFontSize(font_.size);
    prefs->setFontStyle(font_.style);
    prefs->setLinkColor(linkColor_);
    prefs->setEditColor(editColor_);
    prefs->setSynchro(synchro);
    prefs->setMacros(macros);
    prefs->setFollow(follow);
    if (info) prefs->fillRefreshInfo(info);
    return true;
}

}  // namespace qv
