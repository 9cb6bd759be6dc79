// The main window's ways out of the program: Help's pages, and the web and e-mail addresses
// followed in a record view, all opened by the launcher (one argument each, never a command
// line); and what the link menu offers beside the pairs' records.

#include "platform/ansi_text.h"
#include "platform/log.h"
#include "platform/message_format.h"
#include "ui/main/main_form.h"

namespace qv {

namespace main_line {
inline constexpr size_t kOnlyWebAddresses = 31;  // %s: the address
inline constexpr size_t kCannotOpen = 32;        // %s: what was opened, %s: why not
}  // namespace main_line

namespace {
// The help contexts of the Help menu's rows.
constexpr int kHelpMain = 0;
constexpr int kHelpIntroduction = 1;
constexpr int kHelpHowToUse = 408;
constexpr int kHelpContents = 410;
}  // namespace

void TMainForm::buildHelpMenu() {
    for (const auto& [item, context] : {std::pair{MenuItem::MNQuorvaneHelp, kHelpMain},
                                        std::pair{MenuItem::MNIntroduction, kHelpIntroduction},
                                        std::pair{MenuItem::MNContents, kHelpContents},
                                        std::pair{MenuItem::MNHowToUseHelp, kHelpHowToUse}})
        setHandler(item, [this, context] { showHelp(context); });
}

void TMainForm::buildLinkTargets() {
    controller_.clipboardTarget = [this](ZTFile* database) {
        return clipboardLinkTarget(database, this);
    };
    controller_.historyPlaces = [this](std::vector<HistoryPlace>* places) {
        auto* history = feature<HistoryFeature>();
        if (!history) return -1;
        const ZTSession& session = history->session();
        for (int i = 0; i < session.getSize(); ++i) {
            ZTPhotoMaker* photo = session[size_t(i)];
            places->push_back(
                {photo->getFileName(photo->getFNIndex()), photo->getSetID(), photo->getRecID()});
        }
        return session.getIndex();
    };
}

void TMainForm::showHelp(int context) {
    if (!context_.launcher.showHelp(context))
        logWarning("help page " + std::to_string(context) +
                   " not opened: " + context_.launcher.lastError());
}

void TMainForm::ZTRecViewClickURL(const std::string& url) {
    const std::string address = ansiToUtf8(url);
    if (webAddressTarget(address).empty()) {
        (void)context_.dialogs.messageBox(
            formatMessage(line(main_line::kOnlyWebAddresses), {address}), line(main_line::kWarning),
            kBoxOk | kBoxIconWarning);
        return;
    }
    if (!context_.launcher.openWebAddress(address))
        (void)context_.dialogs.messageBox(
            formatMessage(line(main_line::kCannotOpen),
                          {webAddressTarget(address), context_.launcher.lastError()}),
            line(main_line::kWarning), kBoxOk | kBoxIconWarning);
}

void TMainForm::ZTRecViewClickEmail(const std::string& address) {
    const std::string text = ansiToUtf8(address);
    if (context_.launcher.openEmailAddress(text)) return;
    const std::string target = emailAddressTarget(text);
    (void)context_.dialogs.messageBox(
        formatMessage(line(main_line::kCannotOpen),
                      {target.empty() ? text : target, context_.launcher.lastError()}),
        line(main_line::kWarning), kBoxOk | kBoxIconWarning);
}

}  // namespace qv
