#pragma once
// Label sheets and layouts the label tests share: the A4 21-up sheet in centimetres, the Letter
// 30-up sheet in inches, and a layout written as text.
#include <string>
#include <vector>

#include "ui/controls/zt_label_format_model.h"
#include "ui/controls/zt_label_units_model.h"

namespace labelsheets {

// Top 1.52, side 0.72, pitches 3.81 and 6.60, label 3.81 x 6.35 cm, 3 x 7.
inline qv::TZTLabelFormat a4Sheet() {
    qv::TZTLabelFormat f;
    const float cm[] = {1.52f, 0.72f, 3.81f, 6.60f, 3.81f, 6.35f};
    for (int i = 0; i < qv::TZTLabelFormat::kMeasures; ++i) f.setFloat(i, cm[i]);
    f.NbrAcross = 3;
    f.NbrDown = 7;
    return f;
}

// Top 0.5, side 0.19, pitches 1 and 2.75, label 1 x 2.625 in, 3 x 10.
inline qv::TZTLabelFormat letterSheet() {
    qv::TZTLabelFormat f;
    f.Unit = 1;
    const float in[] = {0.5f, 0.19f, 1.0f, 2.75f, 1.0f, 2.625f};
    for (int i = 0; i < qv::TZTLabelFormat::kMeasures; ++i) f.setFloat(i, in[i]);
    f.NbrAcross = 3;
    f.NbrDown = 10;
    return f;
}

// The label design form's model (any with its setters) given the A4 21-up sheet under a name,
// then OK.
template <class Design>
bool designA4(Design& design, const std::string& name) {
    const qv::TZTLabelFormat sheet = a4Sheet();
    design.setName(name);
    design.setUnit(0);
    for (int i = 0; i < qv::TZTLabelFormat::kMeasures; ++i) design.setMeasure(i, sheet.getFloat(i));
    design.setNbrAcross(sheet.NbrAcross);
    design.setNbrDown(sheet.NbrDown);
    return design.ok();
}

// A layout: '|' separates paragraphs, grey parts stand in [ ]; alignments by paragraph.
inline qv::LabelText layout(const std::u16string& text,
                            const std::vector<qv::TAlignment>& alignments = {}) {
    qv::LabelText out;
    out.paragraphs.emplace_back();
    bool grey = false;
    for (char16_t c : text) {
        if (c == u'|') {
            out.paragraphs.emplace_back();
        } else if (c == u'[' || c == u']') {
            grey = c == u'[';
        } else {
            qv::LabelParagraph& p = out.paragraphs.back();
            if (p.runs.empty() || p.runs.back().grey != grey) p.runs.push_back({{}, {}, grey});
            p.runs.back().text += c;
        }
    }
    for (size_t i = 0; i < alignments.size() && i < out.paragraphs.size(); ++i)
        out.paragraphs[i].alignment = alignments[i];
    return out;
}

}  // namespace labelsheets
