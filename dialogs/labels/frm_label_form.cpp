/*
 * Builds the label design dialog over TZTLabelFormModel and keeps the controls and the model's
 * copy in step. Each spin edit calls a model setter and then showModel, which rewrites every
 * control from the copy and refreshes the preview and the page-size text. showing_ is set during
 * showModel, so the change signals that showModel itself causes are not fed back into the model.
 * OK first commits spin text still being typed and then leaves the decision to the model.
 */
#include "dialogs/labels/frm_label_form.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "dialogs/common/form_text.h"
#include "ui/controls/zt_label_image.h"
#include "ui/controls/zt_spin_edit.h"

namespace qv {

namespace {

// The measure spin edits' object names, in the index order that setMeasure and getFloat use; each
// name plus ".Caption" also selects its caption.
const char* const kMeasureEdits[TZTLabelFormat::kMeasures] = {
    "spTopMargin", "spSideMargin", "spVertPitch", "spHorzPitch", "spLabelHeight", "spLabelWidth"};

}  // namespace

TZTLabelForm::TZTLabelForm(TZTLabelFormModel& model, QWidget* parent)
    : TDlgFormWindow(model, parent), model_(model) {
    setObjectName("ZTLabelForm");
    setWindowTitle(caption("Caption"));

    auto* fields = new QFormLayout;
    edName_ = new QLineEdit;
    edName_->setObjectName("edName");
    auto* nameLabel = new QLabel(caption("edName.Caption"));
    nameLabel->setBuddy(edName_);
    fields->addRow(nameLabel, edName_);

    auto* unitBox = new QGroupBox(caption("rgUnit.Caption"));
    unitBox->setObjectName("rgUnit");
    auto* unitRow = new QHBoxLayout(unitBox);
    rbCentimeters_ = new QRadioButton(caption("rgUnit.Items0"));
    rbCentimeters_->setObjectName("rbCentimeters");
    rbInches_ = new QRadioButton(caption("rgUnit.Items1"));
    rbInches_->setObjectName("rbInches");
    unitRow->addWidget(rbCentimeters_);
    unitRow->addWidget(rbInches_);
    auto* unitGroup = new QButtonGroup(this);
    unitGroup->addButton(rbCentimeters_, 0);
    unitGroup->addButton(rbInches_, 1);
    fields->addRow(unitBox);

    for (int i = 0; i < TZTLabelFormat::kMeasures; ++i) {
        auto* spin = new TZTSpinEdit;
        spin->setObjectName(kMeasureEdits[i]);
        // Steps of 0.1 in whichever unit the spin edit currently shows.
        spin->setIncrement(0.1f);
        auto* label = new QLabel(caption(std::string(kMeasureEdits[i]) + ".Caption"));
        label->setBuddy(spin->edit());
        fields->addRow(label, spin);
        measures_[i] = spin;
        spin->OnChange = [this, i](TZTSpinEdit* edit) {
            if (showing_) return;
            // showModel then shows the value the model kept, so a negative entry comes back as 0.
            model_.setMeasure(i, edit->value());
            showModel();
        };
    }
    auto count = [&](const char* name, TZTSpinEdit** out, auto store) {
        auto* spin = new TZTSpinEdit;
        spin->setObjectName(name);
        spin->setUnit(uNone);
        spin->setInteger(true);
        auto* label = new QLabel(caption(std::string(name) + ".Caption"));
        label->setBuddy(spin->edit());
        fields->addRow(label, spin);
        spin->OnChange = [this, store](TZTSpinEdit* edit) {
            if (showing_) return;
            const float v = edit->value();
            // Values at or above kMaxLabelCount are passed as kMaxLabelCount before the int
            // conversion, so a huge entry cannot overflow it; smaller values are truncated (3.7
            // gives 3) and the model raises them to at least 1.
            store(v >= float(kMaxLabelCount) ? kMaxLabelCount : static_cast<int>(v));
            showModel();
        };
        *out = spin;
    };
    count("spNbrAccross", &spNbrAccross_, [this](int n) { model_.setNbrAcross(n); });
    count("spNbrDown", &spNbrDown_, [this](int n) { model_.setNbrDown(n); });

    auto* preview = new QGroupBox(caption("gbPreview.Caption"));
    preview->setObjectName("gbPreview");
    auto* previewLayout = new QVBoxLayout(preview);
    labelImage_ = new TZTLabelImage;
    labelImage_->setObjectName("labelImage");
    labelImage_->setMinimumSize(300, 200);
    previewLayout->addWidget(labelImage_);

    auto* pageBox = new QGroupBox(caption("gbPageFormat.Caption"));
    pageBox->setObjectName("gbPageFormat");
    auto* pageLayout = new QVBoxLayout(pageBox);
    rePageFormat_ = new QTextEdit;
    rePageFormat_->setObjectName("rePageFormat");
    rePageFormat_->setReadOnly(true);
    // Three text lines high, plus 8 pixels of margin.
    rePageFormat_->setFixedHeight(rePageFormat_->fontMetrics().height() * 3 + 8);
    pageLayout->addWidget(rePageFormat_);

    auto* buttons = new QDialogButtonBox;
    ok_ = buttons->addButton(caption("btnOK.Caption"), QDialogButtonBox::AcceptRole);
    ok_->setObjectName("btnOK");
    ok_->setDefault(true);
    QPushButton* cancel =
        buttons->addButton(caption("btnCancel.Caption"), QDialogButtonBox::RejectRole);
    cancel->setObjectName("btnCancel");
    QPushButton* setup =
        buttons->addButton(caption("btnPrinterSetup.Caption"), QDialogButtonBox::ActionRole);
    setup->setObjectName("btnPrinterSetup");
    // The printer setup button is created but stays hidden.
    setup->setVisible(false);

    auto* right = new QVBoxLayout;
    right->addWidget(preview, 1);
    right->addWidget(pageBox);
    auto* top = new QHBoxLayout;
    top->addLayout(fields);
    top->addLayout(right, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);

    // textEdited fires only on user edits, not on setText, so showModel's own writes never reach
    // setName.
    connect(edName_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_.setName(text.toStdString()); });
    connect(unitGroup, &QButtonGroup::idClicked, this, [this](int id) {
        // No showModel call here, because setUnit notifies the model's listeners itself.
        if (!showing_) model_.setUnit(id);
    });
    connect(ok_, &QPushButton::clicked, this, [this] {
        // Typed text that has not been left yet counts.
        for (TZTSpinEdit* spin : measures_) spin->textFilter();
        // The result is not needed here; the model closes the form itself when it accepts.
        model_.ok();
    });
    connect(cancel, &QPushButton::clicked, this, [this] { model_.cancel(); });
    setTypedFirst(edName_);
    bindModel();
}

TZTLabelForm::~TZTLabelForm() = default;

void TZTLabelForm::showModel() {
    showing_ = true;
    const TZTLabelFormat& format = model_.format();
    // The text is replaced only when it differs, which leaves the cursor alone if showModel runs
    // while the name is being edited.
    if (edName_->text().toStdString() != format.Name)
        edName_->setText(QString::fromStdString(format.Name));
    (format.Unit == 1 ? rbInches_ : rbCentimeters_)->setChecked(true);
    for (int i = 0; i < TZTLabelFormat::kMeasures; ++i) {
        // The unit is set before the value, so each value is shown in the format's unit.
        measures_[i]->setUnit(format.Unit == 1 ? uInch : uCentimeter);
        measures_[i]->setValue(format.getFloat(i));
    }
    spNbrAccross_->setValue(float(format.NbrAcross));
    spNbrDown_->setValue(float(format.NbrDown));
    // The preview is given its own copy, shown_, instead of a pointer into the model's copy.
    shown_.copy(&format);
    labelImage_->setLabelFormat(&shown_);
    labelImage_->setDisplayValues(true);
    setTabbedText(rePageFormat_, model_.pageSizeText());
    showing_ = false;
}

}  // namespace qv
