/*
 * Model of the print wizard, plus its TdlgPrinter component. reset copies the result, reads the
 * label formats from the store, enables scopes and formats from the result's marks and search, and
 * then reads the kept choices (a photo) stored under the file's key and set member. The pages edit
 * the label format list, the label text, the record fields and the list fields with their column
 * widths. doApply checks the chosen format, writes the photo, confirms the printer or asks for a
 * PDF file, and builds and starts a print job of that format. A photo is a stream of fields, each
 * a 12-byte header (user, type, length, little-endian) followed by its data; the fields of the
 * formats not printed are kept as read.
 */
#include "dialogs/printer/dlg_printer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/ansi_text.h"
#include "platform/message_format.h"
#include "settings/zt_prefs.h"
#include "settings/zt_reg_file.h"
#include "ui/controls/zt_id_list_model.h"
#include "ui/snapshot/zt_photo.h"
#include "ztdb/file/ztfile.h"

namespace qv {

namespace {

// While a photo is read or written this value is false, and it is set to true once the work ends.
// A key found without it, or with it false, is deleted at the next read.
constexpr std::string_view kValidity = "Validity";
constexpr int kHelpRecords = 288, kHelpList = 293, kHelpLabels = 294, kHelpLabelFormat = 298,
              kHelpLabelEditor = 299, kHelpRecordFormat = 295, kHelpListFormat = 297;

// Font style bits as the photo keeps them.
constexpr uint8_t kStyleBold = 1, kStyleItalic = 2;

// A photo field as read: its user, type and data.
struct PhotoField {
    uint32_t user = 0, type = 0;
    std::vector<unsigned char> data;
};

// The whole fields of a stream, in order; a field cut short ends it.
std::vector<PhotoField> photoFields(const std::vector<unsigned char>& bytes) {
    std::vector<PhotoField> fields;
    std::size_t at = 0;
    // at never passes bytes.size(), so the difference is the number of bytes left, and fewer than
    // 12 left ends the stream.
    while (bytes.size() - at >= 12) {
        PhotoField field;
        field.user = loadLE32(bytes.data() + at);
        field.type = loadLE32(bytes.data() + at + 4);
        const uint32_t length = loadLE32(bytes.data() + at + 8);
        at += 12;
        // The length is compared with the bytes left rather than added to at. For example, with 5
        // bytes left after a header that claims 10, the stream ends and that field is dropped.
        if (length > bytes.size() - at) break;
        field.data.assign(bytes.begin() + std::ptrdiff_t(at),
                          bytes.begin() + std::ptrdiff_t(at + length));
        at += length;
        fields.push_back(std::move(field));
    }
    return fields;
}

uint32_t word(const PhotoField& field) {
    // Data shorter than 4 bytes reads as 0.
    return field.data.size() >= 4 ? loadLE32(field.data.data()) : 0;
}
bool flag(const PhotoField& field) {
    return !field.data.empty() && field.data[0] != 0;
}

// A face name cut at its first zero, and at 31 bytes on a character's boundary; malformed
// UTF-8 gives no name.
std::string faceName(std::string_view bytes) {
    // find gives npos when there is no zero, and the cap then applies alone.
    bytes = bytes.substr(0, std::min<std::size_t>(bytes.find('\0'), printer_photo::kFaceBytes - 1));
    std::string out;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t start = pos;
        char32_t cp = 0;
        if (!decodeUtf8(bytes, pos, cp)) break;  // a character cut by the limit ends the name
        out.append(bytes.substr(start, pos - start));
    }
    return out;
}

void writeWord(ZTPhoto& photo, uint32_t type, uint32_t value) {
    unsigned char bytes[4];
    storeLE32(bytes, value);
    photo.writeCurrentField(type, 4, bytes);
}
void writeFlag(ZTPhoto& photo, uint32_t type, bool value) {
    const unsigned char byte = value ? 1 : 0;
    photo.writeCurrentField(type, 1, &byte);
}
void writeFont(ZTPhoto& photo, uint32_t sizeType, const PrintFont& font) {
    // The size is rounded to the nearest point and is at least 1: 10.4 gives 10, 10.5 gives 11,
    // and 0.3 gives 1.
    writeWord(photo, sizeType, uint32_t(std::max(1, int(font.size + 0.5))));
    const unsigned char style =
        static_cast<unsigned char>((font.bold ? kStyleBold : 0) | (font.italic ? kStyleItalic : 0));
    // The font takes four types in a row: size, then style at +1, face at +2 and pitch at +3.
    // readFont reads the same offsets.
    photo.writeCurrentField(sizeType + 1, 1, &style);
    // The face is zero-padded to kFaceBytes. faceName returns at most kFaceBytes - 1 bytes, so at
    // least one zero always follows the name.
    unsigned char face[printer_photo::kFaceBytes] = {};
    const std::string name = faceName(font.face);
    std::memcpy(face, name.data(), name.size());
    photo.writeCurrentField(sizeType + 2, printer_photo::kFaceBytes, face);
    const unsigned char pitch = 0;
    photo.writeCurrentField(sizeType + 3, 1, &pitch);
}
// Applies a font field (size, style or face) to the font; other types are left.
void readFont(const PhotoField& field, uint32_t sizeType, PrintFont* font) {
    if (field.type == sizeType) {
        // Sizes no one prints at keep the default.
        const uint32_t size = word(field);
        // A size of 0 or above 1638 leaves the font's size unchanged.
        if (size >= 1 && size <= 1638) font->size = size;
    } else if (field.type == sizeType + 1 && !field.data.empty()) {
        font->bold = field.data[0] & kStyleBold;
        font->italic = field.data[0] & kStyleItalic;
    } else if (field.type == sizeType + 2) {
        font->face = faceName(
            std::string_view(reinterpret_cast<const char*>(field.data.data()), field.data.size()));
    }
}

std::string errorText(PrintError error) {
    switch (error) {
        case PrintError::busy:
            return "the printer is busy";
        case PrintError::unknownPrinter:
            return "the printer is not installed";
        case PrintError::noOutput:
            return "no printer or file was chosen";
        case PrintError::badPage:
            return "the paper leaves no room to print";
        // cannotWrite and none both fall through to the file text.
        case PrintError::cannotWrite:
        case PrintError::none:
            break;
    }
    return "the file could not be made";
}

}  // namespace

// ---- the form ----

TfrmDlgPrinterModel::TfrmDlgPrinterModel(TdlgPrinter& owner, const std::string& folder)
    : TDlgFormModel("TfrmDlgPrinter", "frmDlgPrinter.ztr", owner.dialogs(), folder),
      owner_(owner),
      folder_(folder) {
    // With no handler set on the component, Apply counts as done.
    OnApply = [this] { return owner_.OnApply ? owner_.OnApply() : true; };
    wizard().setHelpLines(layout().lines("WizardHelpTxt"));
}

int TfrmDlgPrinterModel::execute(ZTResult* result, ePrinterSource source, DialogForms* forms) {
    forms_ = forms;
    // A failed reset returns Cancel without showing the form.
    if (!reset(result, source)) return kModalCancel;
    const int modal = showModal(forms);
    // Cancel and Finished alike keep what was done to the label formats.
    writeLabelFormats();
    return modal;
}

bool TfrmDlgPrinterModel::reset(ZTResult* result, ePrinterSource source) {
    // The frame counts the pages listed.
    setFormat(format_);
    wizard().initialize(true);
    wizard().setFinishedCaption(expandLineEscapes(line(printer_line::kPrint)));
    source_ = source;
    // Without a result the model keeps an empty, invalid copy, and initPages then enables nothing.
    if (result != nullptr)
        result_.copy(*result);
    else
        result_.reset(nullptr, false);
    font_ = labelsFont_ = PrintFont{};
    // The model lives for one execute, so the formats are read once at each opening.
    if (labelFormats_.empty()) readLabelFormats();
    labelIndex_ = 0;
    if (owner_.printers() == nullptr) {
        (void)showWarning(printer_line::kWarning, printer_line::kNoPrinter, kBoxIconWarning);
        return false;
    }
    initPages();
    setFormat(format_);
    wizard().setAllPagesStatus(true);
    // readPhoto runs after initPages, so the kept checks apply to fresh field lists;
    // updateListView then builds the preview columns from the checked list fields.
    readPhoto();
    updateListView();
    notify();
    return true;
}

void TfrmDlgPrinterModel::initPages() {
    std::fill(std::begin(scopeEnabled_), std::end(scopeEnabled_), false);
    std::fill(std::begin(formatEnabled_), std::end(formatEnabled_), false);
    recordFields_.clear();
    listFields_.clear();
    previewFields_.clear();
    previewWidths_.clear();
    photoWidths_.clear();
    keptLabels_.clear();
    keptRecords_.clear();
    keptList_.clear();
    labelFields_.clear();
    labelSetFields_ = true;
    labelLayout_ = LabelText{};
    labelVertical_ = 0;
    recordsRead_ = listRead_ = false;
    recordSetFields_ = true;
    skipMultiple_ = onePerPage_ = false;
    displayNames_ = true;
    autoSize_ = false;
    scope_ = kScopeSet;
    format_ = kFormatList;
    if (!result_.isValid()) return;

    // Select all counts as many marks.
    const bool multiple =
        source_ == psList && (result_.isAllMarked() || result_.getMarkCount() != 1);
    const bool searched = !result_.isWholeSet();
    const bool marked = result_.hasMarks();
    formatEnabled_[kFormatRecords] = formatEnabled_[kFormatList] = true;
    formatEnabled_[kFormatLabels] = true;
    scopeEnabled_[kScopeSet] = true;
    scopeEnabled_[kScopeSearch] = searched;
    scopeEnabled_[kScopeSelection] = marked && multiple;
    scopeEnabled_[kScopeRecord] = marked && !multiple;
    // A tree source keeps the whole set and list defaults. One mark from a searched source other
    // than record picks the search in list format. One mark otherwise picks that record in records
    // format, and several marks pick the selection in list format.
    if (source_ != psTree && marked) {
        if (!multiple && searched && source_ != psRecord) {
            scope_ = kScopeSearch;
            format_ = kFormatList;
        } else {
            scope_ = multiple ? kScopeSelection : kScopeRecord;
            format_ = multiple ? kFormatList : kFormatRecords;
        }
    }
    fillFields(&labelFields_, ZTIDListModel::kSetFields);
    fillFields(&recordFields_, ZTIDListModel::kSetFields);
    fillFields(&listFields_, ZTIDListModel::kSetFields);
}

void TfrmDlgPrinterModel::fillFields(std::vector<PrintFieldItem>* items, int kind) {
    items->clear();
    if (!result_.isValid()) return;
    ZTIDListModel fields;
    // A field model that cannot be reset leaves the list empty.
    if (!fields.reset(result_.getFile(), kind, result_.getSetMember())) return;
    for (int i = 0; i < fields.count(); ++i)
        items->push_back({fields.getIDFromIndex(i), fields.getNameFromIndex(i), true});
}

void TfrmDlgPrinterModel::setScope(int scope) {
    // Out-of-range or disabled scopes are ignored, and nothing is notified.
    if (scope < 0 || scope > kScopeRecord || !scopeEnabled_[size_t(scope)]) return;
    scope_ = scope;
    notify();
}

void TfrmDlgPrinterModel::setFormat(int format) {
    if (format != kFormatRecords && format != kFormatList && format != kFormatLabels) return;
    format_ = format;
    // The first page's help follows the format; labels, or any other format, uses the labels help.
    const int help = format == kFormatRecords ? kHelpRecords
                     : format == kFormatList  ? kHelpList
                                              : kHelpLabels;
    // The same five pages are always listed, and the format only decides which of them are
    // enabled.
    wizard().setPages({{caption("TabSheet1.Caption"), help},
                       {caption("TabSheet2.Caption"), kHelpLabelFormat},
                       {caption("TabSheet3.Caption"), kHelpLabelEditor},
                       {caption("TabSheet4.Caption"), kHelpRecordFormat},
                       {caption("TabSheet5.Caption"), kHelpListFormat}},
                      help);
    // The pages of the other formats are disabled only when the frame holds all five pages.
    if (wizard().pageCount() == 5) {
        const bool labels = format == kFormatLabels;
        wizard().disablePage(kPageLabelFormat, !labels);
        wizard().disablePage(kPageLabelEditor, !labels);
        wizard().disablePage(kPageRecordFormat, format != kFormatRecords);
        wizard().disablePage(kPageListFormat, format != kFormatList);
    }
    notify();
}

void TfrmDlgPrinterModel::setFont(const PrintFont& font) {
    PrintFont chosen = font;
    // The face is cut as faceName cuts it, and a size of 0 or less becomes 10.
    chosen.face = faceName(chosen.face);
    if (chosen.size <= 0) chosen.size = 10;
    font_ = chosen;
    notify();
}

bool TfrmDlgPrinterModel::chooseFont() {
    // The initial size is rounded: 10.5 gives 11.
    StoredFont initial{font_.face, int(font_.size + 0.5),
                       uint32_t((font_.bold ? kStyleBold : 0) | (font_.italic ? kStyleItalic : 0))};
    const std::optional<StoredFont> chosen = dialogs().chooseFont(initial);
    if (!chosen) return false;
    setFont(PrintFont{chosen->name, double(chosen->size > 0 ? chosen->size : 10),
                      (chosen->style & kStyleBold) != 0, (chosen->style & kStyleItalic) != 0});
    return true;
}

const PrintSettings& TfrmDlgPrinterModel::settings() const {
    return owner_.settings();
}

std::string TfrmDlgPrinterModel::destinationName() const {
    const std::string& printer = owner_.settings().printer;
    // An empty printer name means the PDF destination.
    return printer.empty() ? caption("PdfDestination") : printer;
}

bool TfrmDlgPrinterModel::printerSetup() {
    PrinterService* printers = owner_.printers();
    if (printers == nullptr) return false;
    // Setup edits a copy, so a cancelled setup leaves the settings as they were.
    PrintSettings edited = owner_.settings();
    if (!printers->setup(edited)) return false;
    owner_.settings() = edited;
    notify();
    return true;
}

// ---- page 1 ----

void TfrmDlgPrinterModel::readLabelFormats() {
    Registry reg(owner_.store());
    labelFormats_.readFromRegistry(reg);
    addDefaultLabelFormat();
}

void TfrmDlgPrinterModel::addDefaultLabelFormat() {
    // The default format is added only to an empty list, so the list never stays empty.
    if (!labelFormats_.empty()) return;
    auto format = std::make_unique<TZTLabelFormat>();
    format->Name = line(printer_line::kDefaultFormat);
    labelFormats_.add(std::move(format));
}

void TfrmDlgPrinterModel::writeLabelFormats() {
    // An empty list writes nothing, which leaves the stored formats untouched.
    if (labelFormats_.empty()) return;
    Registry reg(owner_.store());
    (void)labelFormats_.writeToRegistry(reg);
}

void TfrmDlgPrinterModel::setLabelFormatIndex(int index) {
    if (index < 0 || size_t(index) >= labelFormats_.size()) return;
    labelIndex_ = index;
    wizard().setPageStatus(true, kPageLabelFormat);
    notify();
}

bool TfrmDlgPrinterModel::labelDeleteEnabled() const {
    const TZTLabelFormat* format = labelFormat();
    // The default format, known by its name, cannot be deleted.
    return format != nullptr && format->Name != line(printer_line::kDefaultFormat);
}

LabelPaper TfrmDlgPrinterModel::labelPaper() const {
    const PrintSettings& settings = owner_.settings();
    LabelPaper paper;
    // Paper millimetres become tenths, clamped to 1 through 1e5 mm; 210 mm gives 2100. Landscape
    // then swaps width and height.
    paper.widthMm10 = int(std::clamp(settings.paper.width, 1.0, 1e5) * 10 + 0.5);
    paper.heightMm10 = int(std::clamp(settings.paper.height, 1.0, 1e5) * 10 + 0.5);
    if (settings.orientation == PageOrientation::landscape)
        std::swap(paper.widthMm10, paper.heightMm10);
    return paper;
}

std::string TfrmDlgPrinterModel::labelPageSizeText() const {
    const TZTLabelFormat* format = labelFormat();
    if (format == nullptr) return {};
    const LabelPaper paper = labelPaper();
    return pageSizeText(*format, paper.widthMm10, paper.heightMm10, line(printer_line::kInchSize),
                        line(printer_line::kCmSize));
}

void TfrmDlgPrinterModel::setLabelUnit(int unit) {
    // The unit is only ever 0 or 1; any other value becomes 0.
    if (TZTLabelFormat* format = labelFormat()) format->Unit = unit == 1 ? 1 : 0;
    notify();
}

bool TfrmDlgPrinterModel::designLabelFormat(TZTLabelFormat* format) {
    // The label designer is made the first time it is needed and kept for the life of this model.
    if (!labelForm_) labelForm_ = std::make_unique<TZTLabelFormModel>(dialogs(), folder_);
    return labelForm_->execute(format, line(printer_line::kInchSize), line(printer_line::kCmSize),
                               labelPaper(), forms_) == kModalOk;
}

void TfrmDlgPrinterModel::insertLabelFormat(std::unique_ptr<TZTLabelFormat> format) {
    // A list holding only the default placeholder loses it once a real format arrives.
    if (labelFormats_.size() == 1 &&
        labelFormats_.at(0)->Name == line(printer_line::kDefaultFormat))
        labelFormats_.remove(0);
    // Sorted by name, compared as bytes (code points in UTF-8).
    size_t at = 0;
    while (at < labelFormats_.size() && labelFormats_.at(at)->Name < format->Name) ++at;
    // "Beta" inserted into "Alpha", "Gamma" goes to index 1, and that index becomes current.
    labelFormats_.insert(at, std::move(format));
    labelIndex_ = int(at);
    wizard().setPageStatus(true, kPageLabelFormat);
    notify();
}

bool TfrmDlgPrinterModel::modifyLabelFormat() {
    const TZTLabelFormat* current = labelFormat();
    if (current == nullptr) return false;
    auto edited = std::make_unique<TZTLabelFormat>();
    // The designer works on a copy, so Cancel leaves the original. OK removes the original and
    // inserts the copy at the place its name, perhaps changed, sorts to.
    edited->copy(current);
    if (!designLabelFormat(edited.get())) return false;
    labelFormats_.remove(size_t(labelIndex_));
    insertLabelFormat(std::move(edited));
    return true;
}

bool TfrmDlgPrinterModel::newLabelFormat() {
    auto format = std::make_unique<TZTLabelFormat>();
    format->Name = line(printer_line::kNewFormat);
    // A new format starts in the current format's unit.
    if (const TZTLabelFormat* current = labelFormat()) format->Unit = current->Unit;
    if (!designLabelFormat(format.get())) return false;
    insertLabelFormat(std::move(format));
    return true;
}

bool TfrmDlgPrinterModel::deleteLabelFormat() {
    if (labelFormat() == nullptr) return false;
    if (showWarning(printer_line::kWarning, printer_line::kDeleteFormat,
                    kBoxOkCancel | kBoxIconWarning) != kBoxResultOk)
        return false;
    labelFormats_.remove(size_t(labelIndex_));
    // Deleting the last format brings back the default, and the index returns to the first entry.
    addDefaultLabelFormat();
    labelIndex_ = 0;
    notify();
    return true;
}

// ---- page 2 ----

void TfrmDlgPrinterModel::setLabelSetFields(bool setFields) {
    labelSetFields_ = setFields;
    fillFields(&labelFields_,
               setFields ? ZTIDListModel::kSetFields : ZTIDListModel::kDatabaseFields);
    notify();
}

void TfrmDlgPrinterModel::setLabelLayout(LabelText layout) {
    // An unchanged layout neither marks the page nor notifies.
    if (layout == labelLayout_) return;
    labelLayout_ = std::move(layout);
    wizard().setPageStatus(true, kPageLabelEditor);
}

void TfrmDlgPrinterModel::setLabelVertical(int index) {
    // Clamped to 0 through 2; 5 gives 2.
    labelVertical_ = std::clamp(index, 0, 2);
    notify();
}

bool TfrmDlgPrinterModel::chooseLabelsFont() {
    StoredFont initial{
        labelsFont_.face, int(labelsFont_.size + 0.5),
        uint32_t((labelsFont_.bold ? kStyleBold : 0) | (labelsFont_.italic ? kStyleItalic : 0))};
    const std::optional<StoredFont> chosen = dialogs().chooseFont(initial);
    if (!chosen) return false;
    labelsFont_ = PrintFont{faceName(chosen->name), double(chosen->size > 0 ? chosen->size : 10),
                            (chosen->style & kStyleBold) != 0, (chosen->style & kStyleItalic) != 0};
    notify();
    return true;
}

bool TfrmDlgPrinterModel::labelsReady(TZTLabelUnits* units) {
    using namespace printer_line;
    // Both label pages are set complete first, and a failing check then marks only its own page.
    wizard().setPageStatus(true, kPageLabelFormat);
    wizard().setPageStatus(true, kPageLabelEditor);
    const TZTLabelFormat* format = labelFormat();
    if (format == nullptr) return false;
    // Labels that would go off the paper are the user's call; Cancel goes back to the format.
    if (!acceptLabelsOnPage(*format, labelPaper(), dialogs(), layout())) {
        wizard().setPageStatus(false, kPageLabelFormat);
        notify();
        return false;
    }
    if (const std::optional<CompileError> fault = compileLabel(labelLayout_, units)) {
        const Layout editor =
            loadLayout(folder_.empty() ? getProgPath() : folder_, "ztLabelEditor.ztr");
        const size_t text = fault->kind == CompileError::badOccurrence ? 2 : 1;
        (void)dialogs().messageBox(messageText(editor.line("memo", text), {}),
                                   expandLineEscapes(editor.line("memo", 0)), kBoxIconWarning);
        // The fault and the count are kept, so the label editor can show the position that failed.
        labelFault_ = *fault;
        ++labelFaults_;
        wizard().setPageStatus(false, kPageLabelEditor);
        notify();
        return false;
    }
    // Labels that compile to no units are refused like an empty field list.
    if (units->empty()) return refuse(kPageLabelEditor, kNothingToPrint);
    return true;
}

// ---- page 3 ----

void TfrmDlgPrinterModel::setRecordFieldChecked(int index, bool checked) {
    if (index < 0 || index >= int(recordFields_.size())) return;
    recordFields_[size_t(index)].checked = checked;
    wizard().setPageStatus(true, kPageRecordFormat);
    notify();
}

void TfrmDlgPrinterModel::checkAllRecordFields(bool checked) {
    for (PrintFieldItem& item : recordFields_) item.checked = checked;
    wizard().setPageStatus(true, kPageRecordFormat);
    notify();
}

void TfrmDlgPrinterModel::setRecordSetFields(bool setFields) {
    // The checked IDs are kept across the switch between set fields and database fields, so a
    // field found in both lists stays checked.
    std::vector<uint32_t> checked;
    for (const PrintFieldItem& item : recordFields_)
        if (item.checked) checked.push_back(item.id);
    recordSetFields_ = setFields;
    fillFields(&recordFields_,
               setFields ? ZTIDListModel::kSetFields : ZTIDListModel::kDatabaseFields);
    for (PrintFieldItem& item : recordFields_)
        item.checked = std::find(checked.begin(), checked.end(), item.id) != checked.end();
    notify();
}

void TfrmDlgPrinterModel::setSkipMultipleFields(bool on) {
    skipMultiple_ = on;
    notify();
}

void TfrmDlgPrinterModel::setOneRecordPerPage(bool on) {
    onePerPage_ = on;
    notify();
}

// ---- page 4 ----

void TfrmDlgPrinterModel::setListFieldChecked(int index, bool checked) {
    if (index < 0 || index >= int(listFields_.size())) return;
    listFields_[size_t(index)].checked = checked;
    wizard().setPageStatus(true, kPageListFormat);
    updateListView();
    notify();
}

void TfrmDlgPrinterModel::checkAllListFields(bool checked) {
    for (PrintFieldItem& item : listFields_) item.checked = checked;
    wizard().setPageStatus(true, kPageListFormat);
    updateListView();
    notify();
}

void TfrmDlgPrinterModel::setDisplayFieldNames(bool on) {
    displayNames_ = on;
    notify();
}

void TfrmDlgPrinterModel::setAutoSize(bool on) {
    autoSize_ = on;
    notify();
}

void TfrmDlgPrinterModel::setPreviewWidth(int column, int width) {
    if (column < 0 || column >= int(previewWidths_.size())) return;
    // A negative width is stored as 0.
    previewWidths_[size_t(column)] = std::max(0, width);
    notify();
}

void TfrmDlgPrinterModel::updateListView() {
    std::vector<uint32_t> fields;
    std::vector<int> widths;
    for (const PrintFieldItem& item : listFields_) {
        if (!item.checked) continue;
        // A column that was there keeps its width; a new one gets the default.
        int width = kNewColumnWidth;
        // The search does not stop at a match, so a repeated ID takes the width of its last
        // column.
        for (std::size_t c = 0; c < previewFields_.size(); ++c)
            if (previewFields_[c] == item.id) width = previewWidths_[c];
        fields.push_back(item.id);
        widths.push_back(width);
    }
    // The kept widths, in order, as far as the columns go.
    for (std::size_t c = 0; c < photoWidths_.size() && c < widths.size(); ++c)
        widths[c] = std::max(0, photoWidths_[c]);
    // The kept widths are used once. Later rebuilds keep the widths shown in the preview.
    photoWidths_.clear();
    previewFields_ = std::move(fields);
    previewWidths_ = std::move(widths);
}

void TfrmDlgPrinterModel::printedResult(ZTResult* out) const {
    // The scope: the whole set drops the search; selection and record print the marks.
    out->copy(result_);
    if (!out->isValid()) return;
    // The whole set clears an active search, keeping the sort field, the set and its first field;
    // set member 0 is left unchanged.
    if (scope_ == kScopeSet && !out->isWholeSet() && out->getSetMember() != 0)
        out->setQuery("", out->getSortingField(), out->getSetMember(), out->getSetFirstField(),
                      false, nullptr);
    // The search scope drops the marks, so every record found prints.
    if (scope_ == kScopeSearch) out->clearMarks(false);
}

// ---- the kept choices ----

std::string TfrmDlgPrinterModel::photoKey() const {
    if (!result_.isValid()) return {};
    // The key is the file's key, then "\printer\", then the set member; set 3 ends in
    // "\printer\3".
    return TZTRegFile::keyOf(result_.getFile()->getFullPath()) + "\\printer\\" +
           std::to_string(result_.getSetMember());
}

void TfrmDlgPrinterModel::readPhoto() {
    const std::string key = photoKey();
    if (key.empty()) return;
    Registry reg(owner_.store());
    if (reg.openKey(key, false) != RegResult::ok) return;
    bool valid = false;
    // A missing, unreadable or false validity marks an unfinished photo, and its key is deleted.
    if (!reg.valueExists(kValidity) || reg.readBool(kValidity, &valid) != RegResult::ok || !valid) {
        reg.closeKey();
        (void)reg.deleteKey(key);
        return;
    }
    (void)reg.writeBool(kValidity, false);
    ZTPhoto photo(phRead);
    if (photo.readFromRegistry(&reg)) {
        using namespace printer_photo;
        std::vector<uint32_t> recordChecks, listChecks;
        bool recordHadFields = false, listHadFields = false;
        for (const PhotoField& field : photoFields(photo.bytes())) {
            if (field.user == kLabelFormatUser && field.type == kLabelFormatIndex) {
                // A format gone since: the first.
                const uint32_t index = word(field);
                // An index past the current formats falls back to the first.
                labelIndex_ = index < labelFormats_.size() ? int(index) : 0;
            } else if (field.user == kLabelLayoutUser && field.type == kLabelLayout) {
                // A damaged layout gives an empty editor.
                labelLayout_ = readLabelLayout(std::string_view(
                                                   reinterpret_cast<const char*>(field.data.data()),
                                                   field.data.size()))
                                   .value_or(LabelText{});
            } else if (field.user == kLabelLayoutUser && field.type == kLabelVertical) {
                const uint32_t index = word(field);
                // Values above 2 fall back to 0.
                labelVertical_ = index <= 2 ? int(index) : 0;
            } else if (field.user == kRecordsUser) {
                recordsRead_ = true;
                if (field.type == kSetFields) recordSetFields_ = flag(field);
                if (field.type == kSkipMultiple) skipMultiple_ = flag(field);
                if (field.type == kOnePerPage) onePerPage_ = flag(field);
                // The record font and the list font both go into font_, so the one read last wins.
                if (field.type >= kRecFontSize && field.type <= kRecFontPitch)
                    readFont(field, kRecFontSize, &font_);
                if (field.type == kRecField) {
                    recordHadFields = true;
                    recordChecks.push_back(word(field));
                }
            } else if (field.user == kListUser) {
                listRead_ = true;
                if (field.type == kDisplayNames) displayNames_ = flag(field);
                if (field.type == kAutoSize) autoSize_ = flag(field);
                if (field.type >= kListFontSize && field.type <= kListFontPitch)
                    readFont(field, kListFontSize, &font_);
                if (field.type == kListField) {
                    listHadFields = true;
                    listChecks.push_back(word(field));
                }
                if (field.type == kListWidth) photoWidths_.push_back(int(word(field)));
            }
            // The users as read, to be written again by a print of the other format.
            const bool labels = field.user == kLabelFormatUser || field.user == kLabelLayoutUser;
            std::vector<unsigned char>* kept = labels                       ? &keptLabels_
                                               : field.user == kRecordsUser ? &keptRecords_
                                               : field.user == kListUser    ? &keptList_
                                                                            : nullptr;
            // The header is rebuilt from the field as read, so the kept bytes are a valid photo
            // stream of their own.
            if (kept != nullptr) {
                unsigned char header[12];
                storeLE32(header, field.user);
                storeLE32(header + 4, field.type);
                storeLE32(header + 8, uint32_t(field.data.size()));
                kept->insert(kept->end(), header, header + 12);
                kept->insert(kept->end(), field.data.begin(), field.data.end());
            }
        }
        // The set-fields choice is applied before the checks, so the IDs match the database field
        // list.
        if (recordsRead_ && !recordSetFields_) setRecordSetFields(false);
        // Fields gone since leave the others checked; none left keeps every field checked.
        auto check = [](std::vector<PrintFieldItem>* items, const std::vector<uint32_t>& ids,
                        bool had) {
            // With kept IDs {5, 9} and fields 5 and 7, only 5 ends checked. With kept {9}, no
            // field matches and every field stays checked.
            if (!had) return;
            bool any = false;
            for (const PrintFieldItem& item : *items)
                any = any || std::find(ids.begin(), ids.end(), item.id) != ids.end();
            if (!any) return;
            for (PrintFieldItem& item : *items)
                item.checked = std::find(ids.begin(), ids.end(), item.id) != ids.end();
        };
        check(&recordFields_, recordChecks, recordHadFields);
        check(&listFields_, listChecks, listHadFields);
        // Without list fields in the photo, the kept widths would match no columns and are
        // dropped.
        if (!listHadFields) photoWidths_.clear();
        previewFields_.clear();
        previewWidths_.clear();
    }
    (void)reg.writeBool(kValidity, true);
}

void TfrmDlgPrinterModel::writePhoto() {
    const std::string key = photoKey();
    if (key.empty()) return;
    using namespace printer_photo;
    Registry reg(owner_.store());
    if (reg.openKey(key, true) != RegResult::ok) return;
    (void)reg.writeBool(kValidity, false);
    ZTPhoto photo(phWrite);
    // Each user is set in the same order whether or not its format is printed, and only the chosen
    // format writes fields.
    photo.reset(phWrite, kLabelFormatUser);
    if (format_ == kFormatLabels) {
        writeWord(photo, kLabelFormatIndex, uint32_t(labelIndex_));
        photo.setUserID(kLabelLayoutUser);
        const std::string layout = writeLabelLayout(labelLayout_);
        photo.writeCurrentField(kLabelLayout, uint32_t(layout.size()),
                                reinterpret_cast<const unsigned char*>(layout.data()));
        writeWord(photo, kLabelVertical, uint32_t(labelVertical_));
    }
    photo.setUserID(kRecordsUser);
    if (format_ == kFormatRecords) {
        writeFlag(photo, kSetFields, recordSetFields_);
        writeFlag(photo, kSkipMultiple, skipMultiple_);
        writeFlag(photo, kOnePerPage, onePerPage_);
        writeFont(photo, kRecFontSize, font_);
        for (const PrintFieldItem& item : recordFields_)
            if (item.checked) writeWord(photo, kRecField, item.id);
    }
    photo.setUserID(kListUser);
    if (format_ == kFormatList) {
        writeFlag(photo, kDisplayNames, displayNames_);
        writeFlag(photo, kAutoSize, autoSize_);
        writeFont(photo, kListFontSize, font_);
        // Each list field is followed by its width, so fields and widths read back in pairs.
        for (std::size_t c = 0; c < previewFields_.size(); ++c) {
            writeWord(photo, kListField, previewFields_[c]);
            writeWord(photo, kListWidth, uint32_t(previewWidths_[c]));
        }
    }
    // The other format's choices as they were read, so that they stay.
    std::vector<unsigned char> bytes = photo.bytes();
    for (const std::vector<unsigned char>* kept : {&keptLabels_, &keptRecords_, &keptList_}) {
        const bool chosen = (kept == &keptLabels_ && format_ == kFormatLabels) ||
                            (kept == &keptRecords_ && format_ == kFormatRecords) ||
                            (kept == &keptList_ && format_ == kFormatList);
        // The chosen format's old kept bytes are dropped, because its fields were just written
        // anew.
        if (!chosen) bytes.insert(bytes.end(), kept->begin(), kept->end());
    }
    ZTPhoto whole(phWrite);
    whole.reset(phWrite, 0);
    // The joined stream is written again field by field, each under its own user, into one photo.
    for (const PhotoField& field : photoFields(bytes)) {
        whole.setUserID(field.user);
        whole.writeCurrentField(field.type, uint32_t(field.data.size()), field.data.data());
    }
    // Validity becomes true only when the photo was written.
    if (whole.writeToRegistry(&reg) == RegResult::ok) (void)reg.writeBool(kValidity, true);
}

// ---- printing ----

bool TfrmDlgPrinterModel::refuse(int page, size_t why) {
    (void)showWarning(printer_line::kWarning, why, kBoxIconWarning);
    // The page is marked incomplete so that the wizard stays on it.
    wizard().setPageStatus(false, page);
    notify();
    return false;
}

bool TfrmDlgPrinterModel::doApply() {
    using namespace printer_line;
    if (!result_.isValid()) return false;
    // Nothing to print keeps the wizard open on the fields.
    std::vector<uint32_t> fields;
    TZTLabelUnits units;
    if (format_ == kFormatLabels) {
        if (!labelsReady(&units)) return false;
    } else if (format_ == kFormatRecords) {
        for (const PrintFieldItem& item : recordFields_)
            if (item.checked) fields.push_back(item.id);
        if (fields.empty()) return refuse(kPageRecordFormat, kNothingToPrint);
    } else {
        fields = previewFields_;
        if (fields.empty()) return refuse(kPageListFormat, kNothingToPrint);
    }
    // The photo is written before the busy and printer checks, so the choices are kept even when
    // nothing prints.
    writePhoto();
    if (printJobsRunning() > 0) {
        (void)showWarning(kWarning, kBusy, kBoxIconWarning);
        // Nothing new starts while another job runs; the wizard's completion is returned as after
        // a start.
        return wizard().getAllCompleted();
    }

    PrinterService* printers = owner_.printers();
    PrintSettings settings = owner_.settings();
    if (!settings.printer.empty() && printers != nullptr) {
        const std::vector<std::string> names = printers->printers();
        // A printer no longer installed resets the settings to the PDF defaults and returns false,
        // so the wizard stays open.
        if (std::find(names.begin(), names.end(), settings.printer) == names.end()) {
            // The printer went: the PDF file from now on.
            owner_.settings() = PrintSettings{};
            owner_.settings().paper = defaultPdfPaper();
            (void)showWarning(kWarning, kNoPrinter, kBoxIconWarning);
            notify();
            return false;
        }
    }
    ZTStr setName;
    (void)result_.getFile()->findSetName(result_.getSetMember(), &setName);
    // A set with no name gives a title made only of the format suffix.
    const std::string title =
        ansiToUtf8(std::string_view(setName.text ? setName.text : "", setName.length)) +
        (format_ == kFormatRecords ? " - Records"
         : format_ == kFormatList  ? " - List"
                                   : " - Labels");
    if (settings.printer.empty()) {
        FileChooser chooser;
        chooser.filter = caption("PdfFilter");
        chooser.defaultExtension = "pdf";
        std::error_code ec;
        // On failure, current_path gives an empty path, so the proposed name is the title alone.
        chooser.path = (std::filesystem::current_path(ec) / (title + ".pdf")).string();
        const std::optional<std::string> chosen = dialogs().saveFile(chooser);
        if (!chosen) return false;  // nothing printed, the wizard stays
        settings.file = *chosen;
        // A PDF prints with default margins.
        settings.margins = PageMargins{};
    }

    ZTResult result;
    printedResult(&result);
    const bool selectionOnly = scope_ == kScopeSelection || scope_ == kScopeRecord;

    PrintCanvasOpener canvas;
    // canvasFor, when set, opens canvases in place of the printer service.
    if (owner_.canvasFor) {
        canvas = owner_.canvasFor(settings);
    } else if (printers != nullptr) {
        canvas = [printers, settings](const std::string& docTitle, std::string* why) {
            PrintError error = PrintError::none;
            // errno is cleared so that only a value set during openCanvas is appended to the file
            // error.
            errno = 0;
            std::unique_ptr<PrintCanvas> opened = printers->openCanvas(docTitle, settings, &error);
            if (!opened && why != nullptr) {
                *why = errorText(error);
                if (error == PrintError::cannotWrite && errno != 0)
                    *why += std::string(": ") + std::strerror(errno);
            }
            return opened;
        };
    }
    // The file path is reported only for a PDF.
    PrintReport report{&dialogs(), settings.printer.empty() ? settings.file : std::string(),
                       expandLineEscapes(line(kWarning)), expandLineEscapes(line(kNotWritten))};
    const std::string status = expandLineEscapes(line(kPrinting));
    TPrintJob* job = nullptr;
    if (format_ == kFormatLabels) {
        TZTPrintLabelsStruct params;
        params.canvas = std::move(canvas);
        params.format.copy(labelFormat());
        params.font = labelsFont_;
        params.units = std::move(units);
        params.vertical = labelVerticalCode(labelVertical_);
        params.title = status;
        params.report = report;
        job = new TPrintLabels(owner_.batchOwner(), std::move(params));
    } else if (format_ == kFormatRecords) {
        TZTPrintRecordsStruct params;
        params.canvas = std::move(canvas);
        params.font = font_;
        params.fields = fields;
        params.skipMultipleFields = skipMultiple_;
        params.oneRecordPerPage = onePerPage_;
        params.title = status;
        params.report = report;
        job = new TPrintRecords(owner_.batchOwner(), std::move(params));
    } else {
        TZTPrintListStruct params;
        params.canvas = std::move(canvas);
        params.widths = previewWidths_;
        params.font = font_;
        params.fields = fields;
        params.autoSize = autoSize_;
        params.displayFieldNames = displayNames_;
        params.title = status;
        params.report = report;
        job = new TPrintList(owner_.batchOwner(), std::move(params));
    }
    // The handler sees the job before it prints.
    if (owner_.OnJobStarted) owner_.OnJobStarted(job);
    // A job that prints nothing is deleted here, and the selection page is marked.
    if (!job->print(&result, selectionOnly)) {
        delete job;
        return refuse(kPageSelection, kNothingToPrint);
    }
    return wizard().getAllCompleted();
}

// ---- the component ----

TdlgPrinter::TdlgPrinter(const TZTBatchOwner& owner, DialogService& dialogs, RegistryStore& store,
                         PrinterService* printers, const std::string& folder)
    : owner_(owner), dialogs_(dialogs), store_(store), printers_(printers), folder_(folder) {
    // With no printer chosen, the PDF paper is the default.
    settings_.paper = defaultPdfPaper();
}

TdlgPrinter::~TdlgPrinter() = default;

int TdlgPrinter::execute(ZTResult* result, ePrinterSource source) {
    // A null or invalid result shows nothing and returns Cancel.
    if (result == nullptr || !result->isValid()) return kModalCancel;
    // The PDF file is the destination at each opening unless a printer was chosen.
    if (printers_ != nullptr && settings_.printer.empty()) {
        settings_.file.clear();
        settings_.margins = PageMargins{};
    }
    form_ = std::make_unique<TfrmDlgPrinterModel>(*this, folder_);
    const int modal = form_->execute(result, source, forms_);
    form_.reset();
    return modal;
}

bool TdlgPrinter::doApply() {
    // Outside a modal run there is no form, and Apply fails.
    return form_ ? form_->doApply() : false;
}

}  // namespace qv
