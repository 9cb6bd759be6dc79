/*
 * Keeps label-sheet formats whose six measures are stored in inches and converted to the format's
 * unit (centimetres by 2.54) on every get and set, and saves them to the settings store and reads
 * them back. A format writes "Validity" false before its values and true after them, so a key
 * whose marker is not true on reading counts as a write that stopped half way and is deleted. The
 * list writes every format inside one store group and then deletes numbered keys at or past its
 * size; reading walks keys from 0 up to the first one missing.
 */
#include "ui/controls/zt_label_format_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "platform/ansi_text.h"
#include "platform/message_format.h"
#include "platform/registry.h"

namespace qv {

namespace {

// Inches, in the order of the Measure enum: margins 0.5, vertical pitch 2.0, horizontal pitch 2.5,
// label height 1.5, width 2.0.
constexpr float kDefaultInches[TZTLabelFormat::kMeasures] = {0.5f, 0.5f, 2.0f, 2.5f, 1.5f, 2.0f};
constexpr std::string_view kFormatKeyPrefix = "LabelFormat";

// The key of format n below the list's key.
std::string formatKey(size_t n) {
    // For example, n = 3 gives kLabelsKey followed by "\LabelFormat3".
    return std::string(kLabelsKey) + "\\" + std::string(kFormatKeyPrefix) + std::to_string(n);
}

// "LabelFormat<n>" with n written as the program writes it; nothing else.
bool formatIndex(std::string_view name, size_t* n) {
    // "LabelFormat12" gives 12; "LabelFormat", "LabelFormat07", "LabelFormat3x" and a number too
    // large for size_t all give false, so such keys are never deleted as stale formats.
    if (name.substr(0, kFormatKeyPrefix.size()) != kFormatKeyPrefix) return false;
    const std::string_view digits = name.substr(kFormatKeyPrefix.size());
    if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return false;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), *n);
    return r.ec == std::errc() && r.ptr == digits.data() + digits.size();
}

std::string fixed2(double v) {
    char buffer[64];
    // Fixed notation with two decimals that ignores the locale, so 1.27 stays "1.27"; a value too
    // long for the buffer gives "0.00".
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 2);
    return r.ec == std::errc() ? std::string(buffer, r.ptr) : std::string("0.00");
}

// A name cut at max bytes without splitting a character.
std::string cutUtf8(std::string text, size_t max) {
    if (text.size() <= max) return text;
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

}  // namespace

const char* const TZTLabelFormat::kMeasureNames[kMeasures] = {
    "TopMargin", "SideMargin", "VertPitch", "HorzPitch", "LabelHeight", "LabelWidth"};

TZTLabelFormat::TZTLabelFormat() {
    for (int i = 0; i < kMeasures; ++i) measures_[i] = kDefaultInches[i];
}

float TZTLabelFormat::getFloat(int i) const {
    if (i < 0 || i >= kMeasures) return 0;
    // Any unit but 1 is centimetres: 0.5 inches reads as 1.27.
    return Unit != 1 ? measures_[i] * factor : measures_[i];
}

void TZTLabelFormat::setFloat(int i, float value) {
    if (i < 0 || i >= kMeasures) return;
    // The reverse of getFloat: 1.27 in centimetres stores 0.5 inches.
    measures_[i] = Unit != 1 ? value / factor : value;
}

void TZTLabelFormat::copy(const TZTLabelFormat* other) {
    if (!other || other == this) return;
    Name = other->Name;
    Unit = other->Unit;
    // The stored inches are copied, not the values in the unit, so nothing is lost when units
    // differ.
    for (int i = 0; i < kMeasures; ++i) measures_[i] = other->measures_[i];
    NbrAcross = other->NbrAcross;
    NbrDown = other->NbrDown;
}

bool TZTLabelFormat::operator==(const TZTLabelFormat& other) const {
    if (Name != other.Name || Unit != other.Unit || NbrAcross != other.NbrAcross ||
        NbrDown != other.NbrDown)
        return false;
    // Exact float comparison: a measure that went through a unit change and back may differ by its
    // last bit.
    for (int i = 0; i < kMeasures; ++i)
        if (measures_[i] != other.measures_[i]) return false;
    return true;
}

std::string TZTLabelFormat::getVal(int i) const {
    const std::string number = fixed2(getFloat(i));
    // Inches end with a double quote ("0.50""), centimetres with " cm".
    return Unit == 1 ? number + "\"" : number + " cm";
}

bool TZTLabelFormat::writeToRegistry(Registry& reg) const {
    // Each later write comes before "&& ok", so every value is still written after a failure and
    // ok only records that one failed.
    bool ok = reg.writeBool(kValidityValue, false) == RegResult::ok;
    ok = reg.writeString("Name", Name) == RegResult::ok && ok;
    ok = reg.writeInteger("Unit", Unit) == RegResult::ok && ok;
    for (int i = 0; i < kMeasures; ++i)
        ok = reg.writeFloat(kMeasureNames[i], getFloat(i)) == RegResult::ok && ok;
    ok = reg.writeInteger("NbrAcross", NbrAcross) == RegResult::ok && ok;
    ok = reg.writeInteger("NbrDown", NbrDown) == RegResult::ok && ok;
    ok = reg.writeBool(kValidityValue, true) == RegResult::ok && ok;
    return ok;
}

void TZTLabelFormat::readFromRegistry(Registry& reg) {
    if (!isValidGroup(reg)) {
        // A write that stopped half way: the key goes, the defaults stay.
        const std::string key = reg.currentKey();
        // The key is closed before the path it was opened by is deleted.
        reg.closeKey();
        (void)reg.deleteKey(key);
        return;
    }
    (void)reg.writeBool(kValidityValue, false);
    std::string name;
    if (reg.readString("Name", &name) == RegResult::ok)
        Name = cutUtf8(std::move(name), kMaxLabelNameBytes);
    int32_t unit = 0;
    // Read before the measures, since their range check and setFloat both convert with Unit.
    if (reg.readInteger("Unit", &unit) == RegResult::ok) Unit = unit == 1 ? 1 : 0;
    for (int i = 0; i < kMeasures; ++i) {
        double value = 0;
        if (reg.readFloat(kMeasureNames[i], &value) != RegResult::ok) continue;
        // With Unit 0 a stored 1.27 is 0.5 inches, inside the range, and setFloat stores 0.5.
        const double inches = Unit == 1 ? value : value / factor;
        if (std::isfinite(inches) && inches >= 0 && inches <= kMaxMeasureInches)
            setFloat(i, static_cast<float>(value));
    }
    int32_t count = 0;
    if (reg.readInteger("NbrAcross", &count) == RegResult::ok)
        NbrAcross = std::clamp<int32_t>(count, 1, kMaxLabelCount);
    if (reg.readInteger("NbrDown", &count) == RegResult::ok)
        NbrDown = std::clamp<int32_t>(count, 1, kMaxLabelCount);
    (void)reg.writeBool(kValidityValue, true);
}

bool TZTLabelFormat::lastLabelPassesPage(double pageWidthInches, double pageHeightInches) const {
    // A thousandth of an inch of slack: measures typed in centimetres come back through floats.
    constexpr double kSlack = 0.001;
    // Counts below 1 count as one label. Defaults: 0.5 + 6 × 2.5 + 2.0 = 17.5 inches across.
    const double right = double(measures_[SideMargin]) +
                         double(std::max(NbrAcross, 1) - 1) * measures_[HorzPitch] +
                         measures_[LabelWidth];
    const double bottom = double(measures_[TopMargin]) +
                          double(std::max(NbrDown, 1) - 1) * measures_[VertPitch] +
                          measures_[LabelHeight];
    return right > pageWidthInches + kSlack || bottom > pageHeightInches + kSlack;
}

std::string pageSizeText(const TZTLabelFormat& format, int paperWidthMm10, int paperHeightMm10,
                         const std::string& lineInch, const std::string& lineCm) {
    // Paper is given in tenths of a millimetre: 2100 gives 8.27 inches (÷ 254) or 21.00 cm (÷
    // 100).
    const double divisor = format.Unit == 1 ? 254.0 : 100.0;
    return messageText(format.Unit == 1 ? lineInch : lineCm,
                       {paperWidthMm10 / divisor, paperHeightMm10 / divisor}, true);
}

void TZTLabelFormatArray::insert(size_t at, std::unique_ptr<TZTLabelFormat> format) {
    // An index past the end appends.
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(std::min(at, items_.size())),
                  std::move(format));
}

void TZTLabelFormatArray::remove(size_t at) {
    // An index out of range does nothing.
    if (at < items_.size()) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at));
}

bool TZTLabelFormatArray::writeToRegistry(Registry& reg) const {
    if (reg.beginGroup() != RegResult::ok) return false;
    for (size_t n = 0; n < items_.size(); ++n) {
        if (reg.openKey(formatKey(n), true) != RegResult::ok) {
            // Abandoning the group keeps any format written so far out of the store.
            reg.abandonGroup();
            return false;
        }
        (void)items_[n]->writeToRegistry(reg);
    }
    // Keys left from a longer list would come back as formats at the next reading.
    reg.closeKey();
    std::vector<std::string> names;
    // If the names cannot be listed, no stale key is deleted, yet the group is still committed.
    if (reg.openKey(kLabelsKey, false) == RegResult::ok &&
        reg.getKeyNames(&names) == RegResult::ok) {
        reg.closeKey();
        for (const std::string& name : names) {
            size_t n = 0;
            if (formatIndex(name, &n) && n >= items_.size())
                (void)reg.deleteKey(std::string(kLabelsKey) + "\\" + name);
        }
    }
    reg.closeKey();
    return reg.commitGroup() == RegResult::ok;
}

void TZTLabelFormatArray::readFromRegistry(Registry& reg) {
    for (size_t n = 0;; ++n) {
        if (reg.openKey(formatKey(n), false) != RegResult::ok) break;
        auto format = std::make_unique<TZTLabelFormat>();
        format->readFromRegistry(reg);
        // Formats are appended; ones already in the list stay in front of them.
        items_.push_back(std::move(format));
        reg.closeKey();
    }
    reg.closeKey();
}

}  // namespace qv
