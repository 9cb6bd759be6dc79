#pragma once
// A label format: a sheet of equal labels (its name, the unit its measures are shown in, the
// margins, the pitches, the label size and how many labels stand across and down), and the
// list of them kept in the settings store under "\Software\Quorvane\6.0\Printer\Labels".
//
// The six measures are kept in inches whatever the unit; getFloat and setFloat speak the
// format's unit. A format's key, "LabelFormat<n>" below the list's key (n from 0, no gaps):
//
//   value                      type     content
//   "Validity"                 integer  0 while the values are written or read, 1 after
//   "Name"                     string   UTF-8 (names never enter a database)
//   "Unit"                     integer  0 centimetres, 1 inches
//   "TopMargin" ... "LabelWidth" double  the measure in the format's unit
//   "NbrAcross", "NbrDown"     integer  labels per row, rows per sheet
//
// Values read back are held to what a sheet can be: a unit other than 0 or 1 is centimetres, a
// measure that is not a number, negative or past kMaxMeasureInches keeps its default, counts
// are held between 1 and kMaxLabelCount, and a name is cut at kMaxLabelNameBytes.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class Registry;

inline constexpr const char* kLabelsKey = "\\Software\\Quorvane\\6.0\\Printer\\Labels";
inline constexpr float kMaxMeasureInches = 1000.0f;
inline constexpr int kMaxLabelCount = 1000;
inline constexpr size_t kMaxLabelNameBytes = 255;

class TZTLabelFormat {
  public:
    enum Measure {
        TopMargin = 0,
        SideMargin,
        VertPitch,
        HorzPitch,
        LabelHeight,
        LabelWidth,
        kMeasures
    };
    static const char* const kMeasureNames[kMeasures];

    TZTLabelFormat();

    std::string Name;
    uint8_t Unit = 0;  // 0 centimetres, 1 inches
    int NbrAcross = 7;
    int NbrDown = 12;
    static constexpr float factor = 2.54f;

    // Measure i in the format's unit; 0 past the six.
    float getFloat(int i) const;
    // Stores a value given in the format's unit; nothing past the six.
    void setFloat(int i, float value);
    // The stored measure in inches.
    float inches(int i) const { return (i >= 0 && i < kMeasures) ? measures_[i] : 0.0f; }

    // Everything of other, the inches kept whatever the units.
    void copy(const TZTLabelFormat* other);
    bool operator==(const TZTLabelFormat& other) const;

    // measure i as the preview shows it: "1.27 cm" or "0.50"" (two decimals, no locale).
    std::string getVal(int i) const;

    // The open key. false when the store refused a write.
    bool writeToRegistry(Registry& reg) const;
    // The open key; a key whose "Validity" is not true is removed and the defaults kept.
    void readFromRegistry(Registry& reg);

    // Whether the last label of a sheet (bottom right) passes the edge of a page of that size
    // in inches.
    bool lastLabelPassesPage(double pageWidthInches, double pageHeightInches) const;

  private:
    float measures_[kMeasures];
};

// The page size text of the format dialogs: lineCm ("Width :\t%2.2f cm\rHeight :\t%2.2f cm") or
// lineInch, by the format's unit, with a paper of tenths of millimetres; the escapes of the
// line are expanded.
std::string pageSizeText(const TZTLabelFormat& format, int paperWidthMm10, int paperHeightMm10,
                         const std::string& lineInch, const std::string& lineCm);

class TZTLabelFormatArray {
  public:
    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    TZTLabelFormat* at(size_t i) const { return i < items_.size() ? items_[i].get() : nullptr; }
    void add(std::unique_ptr<TZTLabelFormat> format) { items_.push_back(std::move(format)); }
    void insert(size_t at, std::unique_ptr<TZTLabelFormat> format);
    void remove(size_t at);
    void clear() { items_.clear(); }

    // Every format, and the keys of formats past the last removed, in one write of the store.
    bool writeToRegistry(Registry& reg) const;
    // Formats 0, 1, ... up to the first index without a key.
    void readFromRegistry(Registry& reg);

  private:
    std::vector<std::unique_ptr<TZTLabelFormat>> items_;
};

}  // namespace qv
