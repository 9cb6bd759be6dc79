/*
 * Backs the label design form and label printing. The form model edits a copy of a label format,
 * limiting each value as it is set; on OK it checks the name and that the sheet fits the paper
 * before the copy is written back. LabelSheetWalk hands out label positions row by row and page by
 * page. templateToLabel feeds each layout unit's characters, then a field's prefix, value and
 * suffix, into a LabelBuilder that splits paragraphs at line ends and runs at attribute changes.
 */
#include "dialogs/labels/dlg_labels.h"

#include <algorithm>
#include <cmath>

#include "platform/ansi_text.h"
#include "platform/message_format.h"
#include "settings/zt_prefs.h"
#include "ztdb/records/ztrecord.h"

namespace qv {

namespace {

// An empty name also counts as blank, since all_of holds on an empty range; only space, tab, CR
// and LF are blank.
bool blank(const std::string& name) {
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

}  // namespace

bool acceptLabelsOnPage(const TZTLabelFormat& format, const LabelPaper& paper,
                        DialogService& dialogs, const Layout& printerLines) {
    // The paper is given in inches: A4's 2100 tenths of a millimetre give 2100 / 254 ≈ 8.27
    // inches.
    if (!format.lastLabelPassesPage(paper.widthInches(), paper.heightInches())) return true;
    const std::string text = messageText(printerLines.line("mmStrings", kLabelLineTooMany), {});
    const std::string caption =
        expandLineEscapes(printerLines.line("mmStrings", kLabelLineWarning));
    // Only the OK answer keeps the format; any other answer returns false.
    return dialogs.messageBox(text, caption, kBoxOkCancel | 0x30) == kBoxResultOk;
}

TZTLabelFormModel::TZTLabelFormModel(DialogService& dialogs, const std::string& folder)
    : TDlgFormModel("TZTLabelForm", "ztLabelForm.ztr", dialogs, folder),
      printerLines_(loadLayout(folder.empty() ? getProgPath() : folder, "frmDlgPrinter.ztr")) {}

int TZTLabelFormModel::execute(TZTLabelFormat* format, const std::string& lineInches,
                               const std::string& lineCentimeters, const LabelPaper& paper,
                               DialogForms* forms) {
    // A null format is cancelled at once, without showing the form.
    if (!format) return kModalCancel;
    edit_.copy(format);
    lineInches_ = lineInches;
    lineCentimeters_ = lineCentimeters;
    paper_ = paper;
    const int result = showModal(forms);
    // Only OK copies the edited copy back; any other result leaves format as it was.
    if (result == kModalOk) format->copy(&edit_);
    return result;
}

void TZTLabelFormModel::setName(const std::string& name) {
    // Longer names are cut to kMaxLabelNameBytes bytes; shorter ones are kept whole.
    edit_.Name = name.substr(0, kMaxLabelNameBytes);
}

void TZTLabelFormModel::setUnit(int unit) {
    // Any unit but 1 becomes 0; only this setter notifies, and the others leave the refresh to
    // their caller.
    edit_.Unit = unit == 1 ? 1 : 0;
    notify();
}

void TZTLabelFormModel::setMeasure(int i, float value) {
    // The spin edits go no lower than 0; a value past any paper is held.
    if (!std::isfinite(value) || value < 0) value = 0;
    // In centimetres the inch cap is scaled by the format's factor, so the limit follows the unit
    // the value is given in.
    const float max = edit_.Unit == 1 ? kMaxMeasureInches : kMaxMeasureInches * edit_.factor;
    edit_.setFloat(i, std::min(value, max));
}

void TZTLabelFormModel::setNbrAcross(int n) {
    // Counts below 1 become 1 and counts above kMaxLabelCount become kMaxLabelCount.
    edit_.NbrAcross = std::clamp(n, 1, kMaxLabelCount);
}
void TZTLabelFormModel::setNbrDown(int n) {
    edit_.NbrDown = std::clamp(n, 1, kMaxLabelCount);
}

std::string TZTLabelFormModel::pageSizeText() const {
    return qv::pageSizeText(edit_, paper_.widthMm10, paper_.heightMm10, lineInches_,
                            lineCentimeters_);
}

bool TZTLabelFormModel::ok() {
    const std::string& defaultName = printerLines_.line("mmStrings", kLabelLineDefault);
    // A name equal to the print dialog's "(default)" line is refused like a blank one; the box's
    // answer is ignored and the form stays open.
    if (blank(edit_.Name) || edit_.Name == defaultName) {
        (void)dialogs().messageBox(
            messageText(printerLines_.line("mmStrings", kLabelLineNoName), {}),
            expandLineEscapes(printerLines_.line("mmStrings", kLabelLineWarning)),
            kBoxOkCancel | 0x10);
        return false;
    }
    if (!acceptLabelsOnPage(edit_, paper_, dialogs(), printerLines_)) return false;
    // The form closes only after both checks have passed.
    close(kModalOk);
    return true;
}

// Indices 1 and 2 swap between the two orders; 0 and any other index give 0.
int labelVerticalCode(int rgVerticalIndex) {
    switch (rgVerticalIndex) {
        case 1:
            return 2;
        case 2:
            return 1;
        default:
            return 0;
    }
}

// Positions are in inches whatever the format's unit; counts below 1 are raised to 1, so next
// always wraps.
LabelSheetWalk::LabelSheetWalk(const TZTLabelFormat& format)
    : side_(format.inches(TZTLabelFormat::SideMargin)),
      top_(format.inches(TZTLabelFormat::TopMargin)),
      horz_(format.inches(TZTLabelFormat::HorzPitch)),
      vert_(format.inches(TZTLabelFormat::VertPitch)),
      across_(std::max(format.NbrAcross, 1)),
      down_(std::max(format.NbrDown, 1)) {}

LabelPlace LabelSheetWalk::next() {
    LabelPlace place;
    // A page begins when the walk wraps back to row 0, column 0, but not on the first call: with 2
    // across and 2 down, calls one to four are on page 0 and the fifth has newPage set and page 1.
    if (!first_ && row_ == 0 && column_ == 0) {
        place.newPage = true;
        ++page_;
    }
    first_ = false;
    place.page = page_;
    place.row = row_;
    place.column = column_;
    // E.g. a side margin of 0.2 and a pitch of 2.5 put column 1 at 2.7 inches.
    place.leftInches = side_ + horz_ * column_;
    place.topInches = top_ + vert_ * row_;
    if (++column_ >= across_) {
        column_ = 0;
        if (++row_ >= down_) row_ = 0;
    }
    return place;
}

int ZTRecordLabelValues::indexOfFieldName(const std::string& name) {
    // A name the stored character set cannot hold, or one that converts to nothing, matches no
    // value.
    const std::optional<std::string> ansi = utf8ToAnsi(name);
    if (!ansi || ansi->empty()) return -1;
    return record_.indexOfFieldName(ansi->c_str());
}

uint32_t ZTRecordLabelValues::fieldIDAt(int i) {
    if (i < 0) return 0;
    // A null value gives 0, as a negative index does.
    ZTAtomCache* value = record_.getValue(static_cast<uint32_t>(i));
    return value ? value->getFieldID() : 0;
}

std::string ZTRecordLabelValues::textAt(int i) {
    if (i < 0) return {};
    const char* text = record_.getText(static_cast<uint32_t>(i));
    if (!text) return {};
    // Text the record classifies as kind 3 is read through its display form, not as stored.
    if (record_.classifyText(text) == 3) {
        ZTStr display;
        record_.getDisplayText(static_cast<uint32_t>(i), &display, true);
        return ansiToUtf8(std::string_view(display.text, display.length));
    }
    return ansiToUtf8(text);
}

namespace {

// Builds a label's paragraphs character by character.
class LabelBuilder {
  public:
    // The builder starts with one empty paragraph, so back() always has a paragraph to write into.
    explicit LabelBuilder(TAlignment last) : last_(last) { label_.paragraphs.emplace_back(); }

    void add(char16_t c, const TZTTextAttributes& attributes, TAlignment alignment) {
        LabelParagraph& paragraph = label_.paragraphs.back();
        // A line end closes the paragraph with the line end's own alignment and opens an empty
        // one; open_ false means nothing has been printed in the new one yet.
        if (c == kLabelLineEnd) {
            paragraph.alignment = alignment;
            label_.paragraphs.emplace_back();
            open_ = false;
            return;
        }
        // A new run begins whenever the attributes change, so neighbouring characters with equal
        // attributes share one run.
        if (paragraph.runs.empty() || !(paragraph.runs.back().attributes == attributes))
            paragraph.runs.push_back({{}, attributes, false});
        paragraph.runs.back().text += c;
        // Each character overwrites the paragraph's alignment, so the last character's alignment
        // wins.
        paragraph.alignment = alignment;
        open_ = true;
    }

    LabelText take() {
        // A last paragraph that printed nothing takes the layout's last paragraph's alignment.
        if (!open_) label_.paragraphs.back().alignment = last_;
        return std::move(label_);
    }

  private:
    LabelText label_;
    TAlignment last_;
    bool open_ = false;
};

}  // namespace

LabelText templateToLabel(TZTLabelUnits& units, LabelRecordValues& record) {
    LabelBuilder label(units.alignments.empty() ? taLeftJustify : units.alignments.back());
    for (TZTLabelUnit& unit : units.units) {
        for (size_t k = 0; k < unit.text.size(); ++k) {
            const TZTTextAttributes attributes =
                k < unit.attributes.size() ? unit.attributes[k] : TZTTextAttributes{};
            const TAlignment alignment =
                k < unit.textAlignments.size() ? unit.textAlignments[k] : taLeftJustify;
            label.add(unit.text[k], attributes, alignment);
        }
        if (!unit.hasField()) continue;
        // The field token's attributes are the entry just past the unit's text, or the defaults
        // when there is none.
        const TZTTextAttributes token = unit.attributes.size() > unit.text.size()
                                            ? unit.attributes[unit.text.size()]
                                            : TZTTextAttributes{};
        const std::string name = labelUtf8(unit.fieldName);
        const int first = name.empty() ? -1 : record.indexOfFieldName(name);
        if (first < 0) continue;
        const uint32_t fieldID = record.fieldIDAt(first);
        // The field ID is set in the unit even when the chosen occurrence turns out to be missing.
        unit.fieldID = fieldID;
        // Values of a field stand together: the occurrence counts on from the first.
        const long long at = static_cast<long long>(first) + unit.occurrence - 1;
        // E.g. a first value at 4 with occurrence 2 reads value 5, and only if value 5 still
        // belongs to the same field; an occurrence below 1 or an index past INT32_MAX skips the
        // field.
        if (unit.occurrence < 1 || at > INT32_MAX ||
            record.fieldIDAt(static_cast<int>(at)) != fieldID)
            continue;
        std::u16string value = labelUtf16(record.textAt(static_cast<int>(at)));
        // An empty value drops its prefix and suffix as well.
        if (value.empty()) continue;
        auto addPart = [&](const std::u16string& part, const std::vector<TAlignment>& alignments) {
            for (size_t k = 0; k < part.size(); ++k)
                label.add(part[k], token,
                          k < alignments.size() ? alignments[k] : unit.tokenAlignment);
        };
        addPart(unit.prefix, unit.prefixAlignments);
        for (char16_t& c : value)
            if (c == u'\u00B6') c = u'\u2028';
        for (char16_t c : value) label.add(c, token, unit.tokenAlignment);
        addPart(unit.suffix, unit.suffixAlignments);
    }
    return label.take();
}

}  // namespace qv
