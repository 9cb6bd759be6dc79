#pragma once
// TZTLabelEditor: the label layout typed as rich text (fonts, sizes, styles, paragraph
// alignments) with field tokens, grey "<Name>" pieces that stand for a field's value. Only
// insertField makes a token: typed and pasted text is black. A token is only ever inserted,
// replaced or deleted whole, each change of one is one undo step, and the caret never rests
// inside one. compile() turns the layout into label units (zt_label_units_model.h); a token it
// cannot read is reported with the lines of "ztLabelEditor.ztr" and selected.

#include <QFont>
#include <QTextEdit>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>

#include "platform_qt/dialogs.h"
#include "ui/controls/zt_label_format_model.h"
#include "ui/controls/zt_label_units_model.h"

namespace qv {

class LabelTextEdit;

class TZTLabelEditor : public QWidget {
  public:
    explicit TZTLabelEditor(QWidget* parent = nullptr);
    ~TZTLabelEditor() override;

    // Where the editor's messages show (none: not shown).
    void setDialogs(DialogService* dialogs) { dialogs_ = dialogs; }

    // The format (its own default one when null); the text emptied; the font, when given, is
    // the editor's.
    void reset(TZTLabelFormat* format, const QFont* font);
    void insertField(const QString& name);
    void setFont(const QFont& font);
    QFont getFont() const;
    void setAlignment(TAlignment alignment);
    TAlignment alignment() const;
    void setFocus();
    // false when a token cannot be read (reported, its place selected).
    bool compile();
    const TZTLabelUnits& getLabelUnits() const { return units_; }

    // The layout as the plain model, and back.
    LabelText labelText() const;
    void setLabelText(const LabelText& text);
    // The layout stream kept in a photo; a stream that cannot be read gives an empty editor.
    std::string saveLayout() const;
    void loadLayout(std::string_view bytes);

    // The paragraph of the caret changed (its alignment), so that the owner can mirror it.
    std::function<void(TAlignment)> OnChangeParagraph;

    QTextEdit* reLabelEditor() const;
    TZTLabelFormat* labelFormat() const { return format_; }

  private:
    friend class LabelTextEdit;
    void changeParagraph();

    LabelTextEdit* edit_;
    TZTLabelFormat defaultFormat_;
    TZTLabelFormat* format_ = &defaultFormat_;
    TZTLabelUnits units_;
    DialogService* dialogs_ = nullptr;
    std::string caption_, tooManyCommas_, badOccurrence_;
};

}  // namespace qv
