/*
 * Runs an import reader as a batch job and turns the reader's end state into refresh notices and,
 * when the user must know, one warning box. import configures the reader and hands it to start,
 * after which the job reaches it only through a raw pointer. threadFinished sends the refresh
 * notice, picks the message from the reader's stop reason, appends the count of rows wider than
 * the preview, and keeps the text in endMessage_.
 */
#include "dialogs/import/ztmanagerimport.h"

#include "platform/ansi_text.h"
#include "platform/message_format.h"

namespace qv {

// reader_ is taken from pending_ before pending_ is moved into start, so the reader stays
// reachable after ownership passes on; the path is copied now because the file object may be gone
// by the end.
ZTManagerImport::ZTManagerImport(const TZTBatchOwner& owner, std::unique_ptr<ZTClientImport> reader,
                                 ZTFile* file, DialogService* dialogs, ImportJobTexts texts)
    : TZTBatch(owner, false, true, 500),
      pending_(std::move(reader)),
      reader_(pending_.get()),
      path_(file ? file->getFullPath() : ""),
      dialogs_(dialogs),
      texts_(std::move(texts)) {}

// The workers are stopped here, before the members they may use are destroyed.
ZTManagerImport::~ZTManagerImport() {
    stopWorkers();
}

bool ZTManagerImport::import(const std::string& setName, const std::vector<std::string>& names,
                             uint32_t setID, const std::vector<bool>* columns, int options,
                             const std::string& title) {
    // Options and sets must be set before start takes the reader; afterwards only the raw pointer
    // reaches it.
    reader_->setOptions(columns, options);
    reader_->createSets(setName.c_str(), names, setID);
    // A failed start ends the job and deletes it before start returns.
    if (!start(std::move(pending_), false, setID != 0)) return false;
    // The title reaches the status entry only once the job has really started.
    sendMessageString(title);
    return true;
}

void ZTManagerImport::threadFinished() {
    ZTRefreshInfo notice;
    reader_->getRefreshInfo(&notice);
    sendRefreshInfo(notice);

    std::string text;
    switch (reader_->stopReason()) {
        case ZTClientImport::Stop::kNotStorable: {
            char cp[16];
            // The stopping character as a code point of at least four hex digits, e.g. 0xE9 gives
            // "U+00E9".
            std::snprintf(cp, sizeof cp, "U+%04X", unsigned(reader_->stopChar()));
            text =
                messageText(texts_.notStorable, {static_cast<long long>(reader_->stopRow()),
                                                 reader_->stopColumn(), std::string(cp)}) +
                "\n" +
                messageText(texts_.rowsImported, {static_cast<long long>(reader_->getWritten())});
            break;
        }
        case ZTClientImport::Stop::kUnreadable:
            text = messageText(texts_.unreadable, {reader_->stopPath()});
            break;
        case ZTClientImport::Stop::kBadHeader:
            text = messageText(texts_.badHeader, {reader_->stopPath()});
            break;
        case ZTClientImport::Stop::kBadText:
            text =
                messageText(texts_.badText,
                            {reader_->stopPath(), static_cast<long long>(reader_->stopRow())}) +
                "\n" +
                messageText(texts_.rowsImported, {static_cast<long long>(reader_->getWritten())});
            break;
        case ZTClientImport::Stop::kWriteFailed:
        case ZTClientImport::Stop::kNoSet:
            text =
                messageText(texts_.writeFailed, {path_}) + "\n" +
                messageText(texts_.rowsImported, {static_cast<long long>(reader_->getWritten())});
            break;
        case ZTClientImport::Stop::kCancelled:
        case ZTClientImport::Stop::kRefused:
            break;
        case ZTClientImport::Stop::kInUse:
            text = expandLineEscapes(texts_.inUse);
            break;
        case ZTClientImport::Stop::kNone:
            // A worker that never ran: the destination could not be had for it.
            if (reader_->getThreadFile() == nullptr) text = expandLineEscapes(texts_.inUse);
            break;
    }
    // Values past the columns the preview showed were left out: the user may widen the import.
    if (reader_->getWiderRows() > 0 && !texts_.widerRows.empty()) {
        if (!text.empty()) text += "\n";
        text += messageText(texts_.widerRows, {static_cast<long long>(reader_->getWiderRows())});
    }
    // The text is kept even when dialogs_ is null, so tests and logs still see it.
    endMessage_ = text;
    // Cancelled and refused stops leave the text empty, so neither shows a box.
    if (!text.empty() && dialogs_)
        (void)dialogs_->messageBox(text, expandLineEscapes(texts_.caption), kBoxIconWarning);
}

}  // namespace qv
