/*
 * Runs the import wizard: TdlgImport::run builds a fresh TfrmDlgImportModel, whose reset picks a
 * writable destination, decides the kind of source, binds a reader to the destination and reads a
 * preview through previewCallback into grid_. The grid gives columns_, whose names are matched,
 * after folding, against the fields of an existing target set; unmatched checked columns get the
 * external marker appended to their name. Each change to the destination, set, checks or names
 * runs removeExternal, matchWithCol and fillPreview in that order, so markers and the Fields
 * preview always reflect the current target. doApply validates the set and the columns, then moves
 * the reader into a ZTManagerImport job.
 */
#include "dialogs/import/dlg_import.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>

#include "exchange/ztasciiimport.h"
#include "exchange/ztdbfimport.h"
#include "exchange/ztodbcimport.h"
#include "platform/ansi_text.h"
#include "settings/zt_prefs.h"
#include "ztdb/cursors/ztset.h"
#include "ztdb/file/access_bits.h"
#include "ztdb/util/ztstr.h"

namespace qv {

namespace {

// Returned by targetSetID when an existing set is wanted but none is chosen; 0 means a new set
// instead. loadStructure, matchWithCol, fillPreview and doApply test for both.
constexpr uint32_t kNoSetChosen = 0xFFFFFFFFu;
// A database the import may write: records, and new sets and fields (access S and F).
// A preview cell keeps at most this many characters: a 50 MB line is no grid cell.
constexpr size_t kMaxCell = 1000;

// Only '/' separates; a path with none comes back whole, and "/a/b.CSV" gives "b.CSV".
std::string fileNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Only the file name's last dot counts, so a dot in a folder name is ignored; ASCII letters are
// lowered. "/x.y/DATA.Csv" gives "csv", and "README" gives "".
std::string lowerExtension(const std::string& path) {
    const std::string name = fileNameOf(path);
    const size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext;
}

// Stored text's first n characters (one byte each), as window text.
std::string cellText(const char* stored, size_t n) {
    // A null pointer reads as empty text. The cut happens in stored bytes, before conversion, so
    // at most n stored characters reach the grid.
    std::string_view s(stored ? stored : "");
    return ansiToUtf8(s.substr(0, std::min(s.size(), n)));
}

// The key by which column and field names are compared; empty when the ZTStr holds no text after
// folding.
std::string folded(const std::string& stored) {
    ZTStr f;
    f.assign(stored.c_str());
    f.fold(nullptr);
    return f.text ? std::string(f.text) : std::string();
}

// Whether the first 2000 bytes hold more double quotes than TABs.
bool looksCommaSeparated(const std::string& path) {
    // One read only: a short file, or a short read, is judged on the bytes that arrived. A failed
    // open, an empty file or a read error counts as not comma-separated, and equal counts do too.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char head[2000];
    ssize_t got;
    do {
        got = ::read(fd, head, sizeof head);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    if (got <= 0) return false;
    const auto end = head + got;
    return std::count(head, end, '"') > std::count(head, end, '\t');
}

}  // namespace

// ---- the form ----

TfrmDlgImportModel::TfrmDlgImportModel(TdlgImport& owner, DialogService& dialogs,
                                       const std::string& folder)
    : TDlgFormModel("TfrmDlgImport", "frmDlgImport.ztr", dialogs, folder), owner_(owner) {
    // A hook set on the owning component takes precedence over the form's own doApply.
    OnApply = [this] { return owner_.OnApply ? owner_.OnApply() : doApply(); };
    // Four pages in the order format, source, destination, fields; enablePages walks indices 0 to
    // 3 over them.
    wizard().setPages({{caption("tsFormat.Caption"), 0},
                       {caption("tsSource.Caption"), 0},
                       {caption("tsDestination.Caption"), 0},
                       {caption("tsFields.Caption"), 0}});
    wizard().setHelpLines(layout().lines("WizardHelpTxt"));
}

TfrmDlgImportModel::~TfrmDlgImportModel() = default;

// A C-style callback whose user pointer is this form. A kPreviewValue code appends the cell that a
// points to, cut to kMaxCell, to the last row; any other code starts a new row. Values a and b, a
// row end, c and a row end give [a,b],[c],[], and readDatas then drops the trailing empty row.
uint32_t TfrmDlgImportModel::previewCallback(uint32_t code, uintptr_t a, uintptr_t, void* user) {
    auto* self = static_cast<TfrmDlgImportModel*>(user);
    if (code == ZTClientImport::kPreviewValue)
        self->reading_.back().push_back(cellText(reinterpret_cast<const char*>(a), kMaxCell));
    else
        self->reading_.emplace_back();
    return 0;
}

bool TfrmDlgImportModel::reset(ZTFile* file, uint32_t setID, const std::string& sourceName,
                               bool odbc) {
    // 1. A database to import into.
    options_ = 0;
    // options_ is cleared first so that flags from an earlier source don't carry over; a false
    // return means the form is never shown.
    if (file == nullptr) {
        (void)showWarning(import_line::kWarning, import_line::kNoDatabase, kBoxOk);
        return false;
    }
    // 2.
    file_ = file;
    setID_ = setID;
    sourceName_ = sourceName;
    // The wizard is initialised before getFiles, because selecting a destination sets the
    // destination page's status.
    wizard().initialize(true);
    wizard().setFinishedCaption(line(import_line::kFinished));
    // 3. The databases the import may write.
    if (!getFiles()) {
        (void)showWarning(import_line::kWarning, import_line::kNoWritableDatabase, kBoxOk);
        return false;
    }
    // 4. The kind of source.
    if (odbc) {
        // The ODBC flag wins over the name; an empty name means the clipboard. A ".csv" file is
        // always comma-separated, while ".asc" and ".txt" files are sniffed, so a head with 5
        // quotes and 2 TABs turns comma mode on.
        kind_ = kImportOdbc;
    } else if (sourceName.empty()) {
        kind_ = kImportClipboard;
    } else {
        const std::string ext = lowerExtension(sourceName);
        if (ext == "dbf") {
            kind_ = kImportDbase;
        } else if (ext == "csv") {
            kind_ = kImportText;
            options_ |= ZTClientImport::kComma;
        } else if (ext == "asc" || ext == "txt") {
            kind_ = kImportText;
            if (looksCommaSeparated(sourceName)) options_ |= ZTClientImport::kComma;
        } else {
            (void)showWarning(import_line::kError, import_line::kNotSupported, kBoxOk);
            return false;
        }
    }
    // 5. The reader, bound to the destination.
    switch (kind_) {
        case kImportDbase:
            reader_ = std::make_unique<ZTDBFImport>(destFile_, sourceName.c_str(), &previewCallback,
                                                    this);
            break;
        case kImportOdbc: {
            auto reader = std::make_unique<ZTODBCImport>(destFile_, sourceName.c_str(),
                                                         &previewCallback, this);
            // odbc_ is a second, non-owning view of reader_. It is cleared wherever reader_ is
            // dropped or moved away.
            odbc_ = reader.get();
            reader_ = std::move(reader);
            break;
        }
        default:
            reader_ = std::make_unique<ZTAsciiImport>(destFile_, sourceName.c_str(),
                                                      &previewCallback, this);
    }
    // 6. dBASE tables are DOS text; the first line holds names until the preview says otherwise.
    if (kind_ == kImportDbase) options_ |= ZTClientImport::kDos;
    // 7. The clipboard goes into the set the caller shows.
    useExisting_ = kind_ == kImportClipboard && setID_ != 0 && existingSetID_ == setID_;
    // 8. The source's tables, or its preview.
    if (!openSource()) return false;
    // 9.
    initCheckList();
    enablePages();
    setDefaultSetName();
    notify();
    return true;
}

bool TfrmDlgImportModel::openSource() {
    if (kind_ == kImportOdbc) {
        // A source the user did not choose, or could not reach: the chooser has told why.
        if (!odbc_->openSource()) {
            odbc_ = nullptr;
            reader_.reset();
            return false;
        }
        // Table names and reader indexes are kept in parallel, so that selectTable can map a row
        // to the index setCurTable expects.
        int index = -1;
        for (const char* name = odbc_->getNextTableName(&index); name;
             name = odbc_->getNextTableName(&index)) {
            tableNames_.emplace_back(name);
            tableIndexes_.push_back(index);
        }
        if (tableNames_.empty()) {
            (void)showWarning(import_line::kWarning, import_line::kNoTable, kBoxIconWarning);
            return false;
        }
        tableRow_ = 0;
        (void)odbc_->setCurTable(tableIndexes_[0]);
    }
    // True when at least one preview row was read; otherwise the reader's stop reason picks the
    // message.
    if (readDatas()) return true;
    switch (reader_->stopReason()) {
        case ZTClientImport::Stop::kRefused:  // the platform said why
            break;
        case ZTClientImport::Stop::kNotStorable: {
            char cp[16];
            // The character is shown as "U+" with at least four hex digits, so 0xE9 reads
            // "U+00E9".
            std::snprintf(cp, sizeof cp, "U+%04X", unsigned(reader_->stopChar()));
            (void)dialogs().messageBox(messageText(line(import_line::kNotStorable),
                                                   {static_cast<long long>(reader_->stopRow()),
                                                    reader_->stopColumn(), std::string(cp)}),
                                       expandLineEscapes(line(import_line::kWarning)),
                                       kBoxIconWarning);
            break;
        }
        case ZTClientImport::Stop::kBadHeader:
            (void)dialogs().messageBox(
                messageText(line(import_line::kBadHeader), {reader_->stopPath()}),
                expandLineEscapes(line(import_line::kWarning)), kBoxIconWarning);
            break;
        case ZTClientImport::Stop::kBadText:
            (void)dialogs().messageBox(
                messageText(line(import_line::kBadText),
                            {reader_->stopPath(), static_cast<long long>(reader_->stopRow())}),
                expandLineEscapes(line(import_line::kWarning)), kBoxIconWarning);
            break;
        default:
            // An unreadable clipboard is reported as empty. A file reports the path the reader
            // stopped on, or the source name when it gives none.
            if (kind_ == kImportClipboard) {
                (void)showWarning(import_line::kWarning, import_line::kClipboardEmpty,
                                  kBoxIconWarning);
            } else {
                const std::string path =
                    reader_->stopPath().empty() ? sourceName_ : reader_->stopPath();
                (void)dialogs().messageBox(messageText(owner_.unableToOpenLine(), {path}),
                                           expandLineEscapes(line(import_line::kWarning)),
                                           kBoxIconWarning);
            }
    }
    return false;
}

int TfrmDlgImportModel::run(DialogForms* forms) {
    return showModal(forms);
}

// Offers only files that are open, not read-only, and have both the field and the set access bits.
// The caller's file is preselected when it qualifies, otherwise the first one. False when none
// qualify or the selection fails.
bool TfrmDlgImportModel::getFiles() {
    destPaths_.clear();
    destTitles_.clear();
    int remembered = -1;
    const std::vector<std::string> paths =
        owner_.OnRequestFile ? owner_.OnRequestFile() : std::vector<std::string>{};
    for (const std::string& path : paths) {
        ZTFile* f = owner_.OnRequestFilePtr ? owner_.OnRequestFilePtr(path) : nullptr;
        if (f == nullptr || !f->isOpen() || f->isReadOnly() ||
            (f->getAccess() & (access_bit::kFields | access_bit::kSets)) !=
                (access_bit::kFields | access_bit::kSets))
            continue;
        // Taken before the push, so it is the index this path is about to get.
        if (f == file_) remembered = int(destPaths_.size());
        destPaths_.push_back(path);
        destTitles_.emplace_back(f->getTitle());
    }
    if (destPaths_.empty()) return false;
    return selectDestination(remembered < 0 ? 0 : remembered);
}

bool TfrmDlgImportModel::selectDestination(int row) {
    if (row < 0 || size_t(row) >= destPaths_.size()) return false;
    const std::string& path = destPaths_[size_t(row)];
    // The opening lookup is preferred over the plain one when both hooks are set.
    ZTFile* f = owner_.OnRequestOpenFilePtr ? owner_.OnRequestOpenFilePtr(path)
                : owner_.OnRequestFilePtr   ? owner_.OnRequestFilePtr(path)
                                            : nullptr;
    if (f == nullptr || !f->isOpen()) return false;
    destRow_ = row;
    destFile_ = f;
    (void)setList_.reset(f, ZTIDListModel::kSets, 0);
    existingSetID_ = 0;
    // The caller's set is preselected only in the caller's own file, and only if the set list
    // still holds it.
    if (f == file_ && setID_ != 0 && setList_.getIndexFromID(setID_) >= 0) existingSetID_ = setID_;
    if (setList_.count() == 0) useExisting_ = false;
    // During reset the reader doesn't exist yet; later the reader is rebound to the new file, and
    // the columns are rematched against it.
    if (reader_) {
        reader_->resetFile(f);
        removeExternal();
        matchWithCol();
        fillPreview();
    }
    wizard().setPageStatus(true, kPageDestination);
    notify();
    return true;
}

std::string TfrmDlgImportModel::destinationHeading() const {
    // With no destination selected (destRow_ of -1), the heading gets an empty title.
    return messageText(line(import_line::kImportInFile),
                       {destRow_ >= 0 ? destTitles_[size_t(destRow_)] : std::string()});
}

void TfrmDlgImportModel::setNewSet(bool newSet) {
    // An existing set that can't be used turns the request into a new set.
    if (!newSet && !existingSetEnabled()) newSet = true;
    useExisting_ = !newSet;
    removeExternal();
    matchWithCol();
    fillPreview();
    wizard().setPageStatus(true, kPageDestination);
    notify();
}

void TfrmDlgImportModel::selectExistingSet(uint32_t setID) {
    // An id missing from the list leaves existingSetID_ at 0, so targetSetID then reports
    // kNoSetChosen.
    existingSetID_ = setList_.getIndexFromID(setID) >= 0 ? setID : 0;
    removeExternal();
    matchWithCol();
    fillPreview();
    wizard().setPageStatus(true, kPageDestination);
    notify();
}

uint32_t TfrmDlgImportModel::targetSetID() const {
    // 0 stands for a new set, kNoSetChosen for an existing set not yet picked, and anything else
    // is the chosen set's id.
    if (!useExisting_) return 0;
    return existingSetID_ != 0 ? existingSetID_ : kNoSetChosen;
}

void TfrmDlgImportModel::setSetName(const std::string& name) {
    // An unchanged name returns early, so echoing the default back does not mark it as typed.
    if (name == setName_) return;
    setName_ = name;
    setNameTyped_ = true;
    wizard().setPageStatus(true, kPageDestination);
    notify();
}

void TfrmDlgImportModel::setDefaultSetName() {
    if (setNameTyped_) return;  // a name the user typed holds
    // setNameTyped_ keeps setDefaultSetName, called again on each table change, from overwriting a
    // typed name.
    setName_ = messageText(line(import_line::kImported), {sourceTitle()});
}

std::string TfrmDlgImportModel::sourceTitle() const {
    switch (kind_) {
        case kImportClipboard:
            return expandLineEscapes(line(import_line::kClipboard));
        case kImportOdbc:
            // After doApply the reader is gone, so the name comes from the stored table list.
            return odbc_ ? odbc_->getCurTableName()
                         : (tableRow_ >= 0 ? tableNames_[size_t(tableRow_)] : std::string());
        default:
            return fileNameOf(sourceName_);
    }
}

bool TfrmDlgImportModel::namesInFirstRow() const {
    // dBASE and ODBC always name the columns in the first row. For text, the kFirstRow bit set
    // means the first row is data.
    return kind_ == kImportDbase || kind_ == kImportOdbc ||
           (options_ & ZTClientImport::kFirstRow) == 0;
}

bool TfrmDlgImportModel::readDatas() {
    // The preview starts with one empty row, so the callback's first values have a row to go to.
    reading_.assign(1, {});
    reader_->setOptions(nullptr, options_);
    (void)reader_->readSource(true, 20);
    reading_.pop_back();  // the row after the last row end
    grid_ = std::move(reading_);
    reading_.clear();
    gridColumns_ = 0;
    for (const auto& row : grid_) gridColumns_ = std::max(gridColumns_, int(row.size()));
    if (kind_ == kImportText || kind_ == kImportClipboard) {
        // The first-line choice is offered only when there are at least two rows; a single row is
        // forced to be data.
        firstLineEnabled_ = grid_.size() > 1;
        if (!firstLineEnabled_) options_ |= ZTClientImport::kFirstRow;
    }
    return !grid_.empty();
}

void TfrmDlgImportModel::readDatasAndRefresh() {
    if (!reader_) return;
    (void)readDatas();
    initCheckList();
    notify();
}

void TfrmDlgImportModel::setCommaMode(bool comma) {
    // Each setter flips one option bit and reads the preview again, since the reader's parsing
    // depends on the options. An unchanged value does nothing.
    if (!delimitersEnabled() || comma == commaMode()) return;
    options_ ^= ZTClientImport::kComma;
    readDatasAndRefresh();
}

void TfrmDlgImportModel::setDosCharset(bool dos) {
    if (dos == dosCharset()) return;
    options_ ^= ZTClientImport::kDos;
    readDatasAndRefresh();
}

void TfrmDlgImportModel::setFirstLineNames(bool names) {
    if (!firstLineEnabled_ || names == firstLineNames()) return;
    options_ ^= ZTClientImport::kFirstRow;
    readDatasAndRefresh();
}

void TfrmDlgImportModel::selectTable(int row) {
    // Picking the current row does nothing; a new table refreshes the default set name unless one
    // was typed, then rereads.
    if (!odbc_ || row < 0 || size_t(row) >= tableNames_.size() || row == tableRow_) return;
    tableRow_ = row;
    (void)odbc_->setCurTable(tableIndexes_[size_t(row)]);
    setDefaultSetName();
    readDatasAndRefresh();
}

void TfrmDlgImportModel::pageShown(int page) {
    if (!reader_) return;
    if (page == kPageFormat || page == kPageSource) {
        // Format or source options may have changed while these pages were open. The column list
        // is rebuilt only when the width changed, so checks and renames survive a reread of the
        // same width.
        const int columns = gridColumns_;
        (void)readDatas();
        if (gridColumns_ != columns) initCheckList();
        fillPreview();
        notify();
    } else if (page == kPageFields) {
        fillPreview();
        notify();
    }
}

std::string TfrmDlgImportModel::initCLName(int column) const {
    // A header cell serves only when the first row holds names and the cell is non-empty. It is
    // cut to kMaxColumnName stored bytes; a cell that cannot convert is kept as it is. Otherwise
    // the "field number" line is given the index as passed.
    if (namesInFirstRow() && !grid_.empty() && size_t(column) < grid_[0].size() &&
        !grid_[0][size_t(column)].empty()) {
        // At most 250 characters: the stored text has one byte for each.
        const std::string& cell = grid_[0][size_t(column)];
        auto stored = utf8ToAnsi(cell);
        return stored && stored->size() > kMaxColumnName
                   ? ansiToUtf8(std::string_view(*stored).substr(0, kMaxColumnName))
                   : cell;
    }
    return messageText(line(import_line::kFieldNumber), {column});
}

void TfrmDlgImportModel::initCheckList() {
    // Every column starts checked, none external, and the first one current (or -1 when there are
    // none).
    columns_.assign(size_t(gridColumns_), ImportColumn{});
    for (int i = 0; i < gridColumns_; ++i) columns_[size_t(i)].name = initCLName(i);
    checkedCount_ = gridColumns_;
    externalCount_ = 0;
    currentColumn_ = gridColumns_ > 0 ? 0 : -1;
    matchWithCol();
    fillPreview();
    updateFieldsStatus();
}

std::string TfrmDlgImportModel::withoutMarker(const std::string& name) const {
    // The marker is stripped only as a suffix, and an empty marker leaves the name untouched; a
    // marked "Price" gives back "Price".
    const std::string marker = expandLineEscapes(line(import_line::kExternal));
    if (!marker.empty() && name.size() >= marker.size() &&
        name.compare(name.size() - marker.size(), marker.size(), marker) == 0)
        return name.substr(0, name.size() - marker.size());
    return name;
}

std::optional<std::string> TfrmDlgImportModel::storedName(const ImportColumn& column) const {
    // Empty when the name cannot be put into stored text.
    return utf8ToAnsi(column.external ? withoutMarker(column.name) : column.name);
}

// Fills only for a chosen existing set, with names in field order. Fields whose name cannot be
// found are skipped, so both lists stay parallel.
void TfrmDlgImportModel::loadStructure() {
    structureNames_.clear();
    structureFolded_.clear();
    const uint32_t target = targetSetID();
    if (!destFile_ || target == 0 || target == kNoSetChosen) return;
    ZTSet fields(destFile_, target);
    if (!fields.load()) return;
    for (uint32_t f = 0; f < fields.size; ++f) {
        ZTStr name;
        if (!destFile_->findFieldName(fields[f], &name) || !name.text) continue;
        structureNames_.push_back(ansiToUtf8(name.text));
        structureFolded_.push_back(folded(name.text));
    }
}

// Callers run removeExternal first so that marks made against an earlier set or name are redone.
// Unchecked columns are never marked. A name that cannot convert gets an empty key, which matches
// only an empty folded field name.
void TfrmDlgImportModel::matchWithCol() {
    loadStructure();
    const uint32_t target = targetSetID();
    if (target == 0 || target == kNoSetChosen) return;
    const std::string marker = expandLineEscapes(line(import_line::kExternal));
    for (ImportColumn& column : columns_) {
        if (!column.checked || column.external) continue;
        auto stored = storedName(column);
        const std::string key = stored ? folded(*stored) : std::string();
        if (std::find(structureFolded_.begin(), structureFolded_.end(), key) !=
            structureFolded_.end())
            continue;
        // The marker goes on the shown name only; storedName and renameText strip it again.
        column.name += marker;
        column.external = true;
        ++externalCount_;
    }
}

void TfrmDlgImportModel::removeExternal() {
    for (ImportColumn& column : columns_) {
        if (!column.external) continue;
        column.name = withoutMarker(column.name);
        column.external = false;
    }
    externalCount_ = 0;
}

void TfrmDlgImportModel::fillPreview() {
    fieldsHeader_.clear();
    fieldsRows_.clear();
    // The first grid row is skipped when it holds names, and short rows give empty cells.
    const size_t first = namesInFirstRow() ? 1 : 0;
    auto cell = [&](size_t row, size_t column) {
        const auto& r = grid_[row];
        return column < r.size() ? r[column] : std::string();
    };
    const bool existing = !newSet() && targetSetID() != kNoSetChosen;
    // Without an existing set the preview is just the checked columns in their order.
    if (!existing) {
        for (const ImportColumn& column : columns_)
            if (column.checked) fieldsHeader_.push_back(column.name);
        for (size_t r = first; r < grid_.size(); ++r) {
            std::vector<std::string> row;
            for (size_t c = 0; c < columns_.size(); ++c)
                if (columns_[c].checked) row.push_back(cell(r, c));
            fieldsRows_.push_back(std::move(row));
        }
        return;
    }
    // The set's structure first, each checked column under the field it matches; the
    // external columns on the right.
    fieldsHeader_ = structureNames_;
    // slot maps each column to its preview column. Take structure [Name, Price], column A matching
    // "price" and column B external: the header becomes [Name, Price, B plus marker], with A in
    // slot 1 and B in slot 2.
    std::vector<int> slot(columns_.size(), -1);
    int next = int(structureNames_.size());
    for (size_t c = 0; c < columns_.size(); ++c) {
        if (!columns_[c].checked) continue;
        if (columns_[c].external) {
            slot[c] = next++;
            fieldsHeader_.push_back(columns_[c].name);
            continue;
        }
        auto stored = storedName(columns_[c]);
        const auto at = std::find(structureFolded_.begin(), structureFolded_.end(),
                                  stored ? folded(*stored) : std::string());
        slot[c] = int(at - structureFolded_.begin());
    }
    for (size_t r = first; r < grid_.size(); ++r) {
        std::vector<std::string> row(fieldsHeader_.size());
        for (size_t c = 0; c < columns_.size(); ++c) {
            if (slot[c] < 0) continue;
            std::string& to = row[size_t(slot[c])];
            // When two columns match the same field, the first non-empty value shows.
            if (to.empty()) to = cell(r, c);
        }
        fieldsRows_.push_back(std::move(row));
    }
}

void TfrmDlgImportModel::enablePages() {
    // The format page serves only text and the clipboard, and the source page only ODBC. Enabled
    // pages are marked done, except fields, whose status follows checkedCount_; the first enabled
    // page opens.
    const bool text = kind_ == kImportText || kind_ == kImportClipboard;
    wizard().disablePage(kPageFormat, !text);
    wizard().disablePage(kPageSource, kind_ != kImportOdbc);
    wizard().disablePage(kPageDestination, false);
    wizard().disablePage(kPageFields, false);
    for (int page : {kPageFormat, kPageSource, kPageDestination})
        if (!wizard().isDisabled(page)) wizard().setPageStatus(true, page);
    updateFieldsStatus();
    for (int page = 0; page < 4; ++page)
        if (!wizard().isDisabled(page)) {
            wizard().setActivePage(page);
            break;
        }
}

void TfrmDlgImportModel::updateFieldsStatus() {
    wizard().setPageStatus(checkedCount_ > 0, kPageFields);
}

void TfrmDlgImportModel::refused(int page) {
    // Marks the page not done, so the wizard shows it as incomplete.
    wizard().setPageStatus(false, page);
    notify();
}

void TfrmDlgImportModel::selectColumn(int column) {
    // -1 is accepted and means no current column.
    if (column < -1 || column >= int(columns_.size())) return;
    currentColumn_ = column;
    notify();
}

void TfrmDlgImportModel::checkColumn(int column, bool checked) {
    if (column < 0 || size_t(column) >= columns_.size()) return;
    ImportColumn& c = columns_[size_t(column)];
    if (c.checked == checked) return;
    c.checked = checked;
    // checkedCount_ moves with each change. Matching is redone because a newly checked column may
    // need the marker.
    checkedCount_ += checked ? 1 : -1;
    removeExternal();
    matchWithCol();
    fillPreview();
    updateFieldsStatus();
    notify();
}

void TfrmDlgImportModel::renameColumn(int column, const std::string& name) {
    if (column < 0 || size_t(column) >= columns_.size()) return;
    ImportColumn& c = columns_[size_t(column)];
    // Compared without the marker, so retyping a marked column's own name changes nothing. A new
    // name clears the mark and is matched afresh.
    if (name == (c.external ? withoutMarker(c.name) : c.name)) return;
    c.name = name;
    c.external = false;
    removeExternal();
    matchWithCol();
    fillPreview();
    updateFieldsStatus();
    notify();
}

std::string TfrmDlgImportModel::renameText() const {
    if (currentColumn_ < 0 || size_t(currentColumn_) >= columns_.size()) return {};
    const ImportColumn& c = columns_[size_t(currentColumn_)];
    return c.external ? withoutMarker(c.name) : c.name;
}

std::vector<std::string> TfrmDlgImportModel::createFieldsString() const {
    // The stored names of the checked columns, in column order; a name that cannot convert becomes
    // empty, which doApply has already refused.
    std::vector<std::string> names;
    for (const ImportColumn& column : columns_)
        if (column.checked) names.push_back(storedName(column).value_or(std::string()));
    return names;
}

bool TfrmDlgImportModel::doApply() {
    if (!reader_) return false;
    // 2. A set to import into, with a name the stored text can hold.
    const uint32_t target = targetSetID();
    if (target == kNoSetChosen) {
        (void)showWarning(import_line::kError, import_line::kChooseSet, kBoxIconError);
        refused(kPageDestination);
        return false;
    }
    std::string setName;
    if (target == 0) {
        // A new set needs a name that converts to stored text and does not fold to empty. An
        // existing set keeps its listed name.
        auto stored = utf8ToAnsi(setName_);
        if (!stored || folded(*stored).empty()) {
            (void)showWarning(import_line::kError, import_line::kBadSetName, kBoxIconError);
            refused(kPageDestination);
            return false;
        }
        setName = *stored;
    } else {
        setName = setList_.getNameFromID(target);
    }
    // 3. Columns to import, each with a name.
    if (checkedCount_ == 0) {
        refused(kPageFields);
        return false;
    }
    // Counts distinct folded names, so two columns folding to the same name count once against
    // kMaxImportFields.
    std::set<std::string> targets;
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (!columns_[i].checked) continue;
        auto stored = storedName(columns_[i]);
        const std::string key = stored ? folded(*stored) : std::string();
        // Selects the offending column and, through focusRename when it is set, puts the view's
        // focus on its rename box.
        if (key.empty()) {
            (void)showWarning(import_line::kError, import_line::kEmptyFieldName, kBoxOk);
            selectColumn(int(i));
            refused(kPageFields);
            if (focusRename) focusRename();
            return false;
        }
        targets.insert(key);
    }
    if (targets.size() > kMaxImportFields) {
        (void)showWarning(import_line::kError, import_line::kTooManyFields, kBoxIconError);
        refused(kPageFields);
        return false;
    }
    // 4. The job takes the reader.
    std::vector<bool> flags;
    // One flag per grid column, unchecked ones included, in column order.
    for (const ImportColumn& column : columns_) flags.push_back(column.checked);
    const std::string title = messageText(line(import_line::kImporting), {sourceTitle()});
    ImportJobTexts texts{line(import_line::kWarning),
                         line(import_line::kNotStorable),
                         line(import_line::kRowsImported),
                         owner_.unableToOpenLine(),
                         owner_.inUseLine(),
                         line(import_line::kWriteFailed),
                         line(import_line::kBadHeader),
                         line(import_line::kWiderRows),
                         line(import_line::kBadText)};
    // odbc_ pointed into the reader that now moves to the job, so it is cleared first; the form
    // keeps no reader.
    odbc_ = nullptr;
    auto* job = new ZTManagerImport(owner_.batchOwner(), std::move(reader_), destFile_,
                                    &owner_.dialogs(), std::move(texts));
    // A job that cannot start tells why and is gone; the form is done either way.
    (void)job->import(setName, createFieldsString(), target, &flags, options_, title);
    // True even when the job fails to start, because the job reports that itself.
    return true;
}

// ---- the component ----

TdlgImport::TdlgImport(const TZTBatchOwner& owner, DialogService& dialogs,
                       const std::string& folder)
    : owner_(owner), dialogs_(dialogs), folder_(folder) {
    // The two messages shared with the job come from the main form's layout, in the given folder
    // or else the program's.
    const Layout main = loadLayout(folder.empty() ? getProgPath() : folder, "MainForm.ztr");
    unableToOpen_ = main.line("memoFrame", 3);
    inUse_ = main.line("memoFrame", 4);
}

TdlgImport::~TdlgImport() = default;

int TdlgImport::run(ZTFile* file, uint32_t setID, const std::string& source, bool odbc) {
    // Each run gets a new form, and the result stays kModalCancel when reset refuses.
    form_ = std::make_unique<TfrmDlgImportModel>(*this, dialogs_, folder_);
    int result = kModalCancel;
    if (form_->reset(file, setID, source, odbc)) result = form_->run(forms_);
    // The reader (and an ODBC source with it) goes with the form unless a job took it.
    form_.reset();
    return result;
}

int TdlgImport::execute(ZTFile* file, uint32_t setID, const std::string& sourceName) {
    // The flag alone decides the kind of source, so a name here goes through the extension check.
    return run(file, setID, sourceName, false);
}

int TdlgImport::importODBC(ZTFile* file, uint32_t setID, const std::string& connection) {
    return run(file, setID, connection, true);
}

bool TdlgImport::doApply(ZTRefreshInfo* info) {
    (void)info;  // the job sends its notice when it ends
    // Forwards only while a run holds a form; otherwise nothing is applied.
    return form_ ? form_->doApply() : false;
}

}  // namespace qv
