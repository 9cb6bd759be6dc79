#pragma once
// Labels: the "Label design" form's model, which edits a copy of a label format (OK hands it
// back, Cancel leaves the format as it was); the parameters of a label print; where each label
// of a print stands on its sheet; and a label's content made from the compiled layout and a
// record.

#include <cstdint>
#include <string>

#include "dialogs/common/dlg_form.h"
#include "platform_qt/look.h"
#include "ui/controls/zt_label_format_model.h"
#include "ui/controls/zt_label_units_model.h"

class ZTRecord;

namespace qv {

// The print dialog's message lines (frmDlgPrinter.ztr, "mmStrings") that these use:
inline constexpr size_t kLabelLineInches = 0;   // page size in inches
inline constexpr size_t kLabelLineCm = 1;       // page size in centimetres
inline constexpr size_t kLabelLineDefault = 2;  // "(default)"
inline constexpr size_t kLabelLineWarning = 3;  // "Warning"
inline constexpr size_t kLabelLineNoName = 4;   // "You must enter a name"
inline constexpr size_t kLabelLineTooMany = 9;  // the last label passes the page's edge

// A paper in tenths of millimetres; A4 until the printer says otherwise.
struct LabelPaper {
    int widthMm10 = 2100;
    int heightMm10 = 2970;
    double widthInches() const { return widthMm10 / 254.0; }
    double heightInches() const { return heightMm10 / 254.0; }
};

// Whether the user keeps a format whose last label passes the page's edge: asks the print
// dialog's line 9 under line 3 with OK and Cancel (0x31); true without asking when it fits.
bool acceptLabelsOnPage(const TZTLabelFormat& format, const LabelPaper& paper,
                        DialogService& dialogs, const Layout& printerLines);

class TZTLabelFormModel : public TDlgFormModel {
  public:
    // printerLines: the print dialog's layout, whose lines the form shows.
    TZTLabelFormModel(DialogService& dialogs, const std::string& folder = {});

    // Edits a copy of format on the paper, shown with the page-size lines (inches, then
    // centimetres); on OK the copy is copied into format. The modal result.
    int execute(TZTLabelFormat* format, const std::string& lineInches,
                const std::string& lineCentimeters, const LabelPaper& paper, DialogForms* forms);

    // The copy being edited.
    const TZTLabelFormat& format() const { return edit_; }
    void setName(const std::string& name);
    // 0 centimetres, 1 inches: the spin edits show the same sheet in that unit.
    void setUnit(int unit);
    void setMeasure(int i, float value);
    void setNbrAcross(int n);
    void setNbrDown(int n);
    // The page size in the format's unit, as rePageFormat shows it.
    std::string pageSizeText() const;
    const LabelPaper& paper() const { return paper_; }
    const Layout& printerLines() const { return printerLines_; }

    // OK: a missing, blank or "(default)" name is refused with line 4 (the form stays); a
    // sheet past the page's edge asks line 9 (Cancel stays); else the form closes with OK.
    bool ok();
    void cancel() { close(kModalCancel); }

  private:
    Layout printerLines_;
    TZTLabelFormat edit_;
    std::string lineInches_, lineCentimeters_;
    LabelPaper paper_;
};

// The print dialog's vertical choice (rgVertical: 0 top, 1 centre, 2 bottom) as the label job's
// code (0 top, 1 bottom, 2 centre).
int labelVerticalCode(int rgVerticalIndex);

// Where the labels of a print stand: across a row, then the next row; a page begins only when a
// label goes on it.
struct LabelPlace {
    bool newPage = false;  // a page must begin before this label (never for the first)
    int page = 0, row = 0, column = 0;
    double leftInches = 0, topInches = 0;  // from the paper's top-left corner
};

class LabelSheetWalk {
  public:
    explicit LabelSheetWalk(const TZTLabelFormat& format);
    LabelPlace next();

  private:
    double side_, top_, horz_, vert_;
    int across_, down_;
    int row_ = 0, column_ = 0, page_ = 0;
    bool first_ = true;
};

// What a label reads from its record: values by field name (display text, UTF-8).
class LabelRecordValues {
  public:
    virtual ~LabelRecordValues() = default;
    // The first value of the field of that name; -1 when the record holds none.
    virtual int indexOfFieldName(const std::string& name) = 0;
    // The field of value i; 0 past the values.
    virtual uint32_t fieldIDAt(int i) = 0;
    virtual std::string textAt(int i) = 0;
};

// A record's values through the engine: names matched folded after conversion to the stored
// character set (a name it cannot hold matches nothing); a value the engine classes as kind 3
// in its display form.
class ZTRecordLabelValues : public LabelRecordValues {
  public:
    explicit ZTRecordLabelValues(ZTRecord& record) : record_(record) {}
    int indexOfFieldName(const std::string& name) override;
    uint32_t fieldIDAt(int i) override;
    std::string textAt(int i) override;

  private:
    ZTRecord& record_;
};

// One label's content: each unit's text with its attributes, then for a field the value of the
// chosen occurrence between its prefix and suffix (nothing when the record has no such value or
// it is empty). The stored line break 0xB6 of a value becomes a line break inside its paragraph
// (U+2028); each printed line end closes a paragraph with its own alignment. Field IDs found
// are set in units.
LabelText templateToLabel(TZTLabelUnits& units, LabelRecordValues& record);

}  // namespace qv
