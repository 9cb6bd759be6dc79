/*
 * Edits a label layout in which field tokens are grey "<name>" runs among black text. The inner
 * LabelTextEdit keeps tokens whole: deletion, typing, paste and drop all pass through
 * replaceSelection, which widens the selection to whole tokens and inserts black text, and
 * keepCaretOut pushes a caret that lands inside a token out to one of its edges. A token is
 * recognised only by colour, so black angle brackets are plain text. TZTLabelEditor converts the
 * document to and from LabelText paragraphs and runs for saving, loading and compileLabel.
 */
#include "ui/controls/zt_label_editor.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "platform/layout.h"
#include "platform/message_format.h"
#include "settings/zt_prefs.h"
#include "ui/controls/zt_button.h"
#include "ui/controls/zt_label_render.h"

namespace qv {

namespace {

const QColor kGrey = QColor::fromRgb(kTokenGrey);
const QColor kBlack = QColor(Qt::black);

bool isGrey(const QTextCharFormat& format) {
    // Only an explicit foreground counts, and only the low 24 RGB bits are compared, so alpha is
    // ignored and a fragment with the default colour is never grey.
    return format.hasProperty(QTextFormat::ForegroundBrush) &&
           format.foreground().style() != Qt::NoBrush &&
           (format.foreground().color().rgb() & 0xFFFFFF) == kTokenGrey;
}

// A token's span in the document: from its '<' to past its '>'.
struct Span {
    int start = 0, end = 0;
};

// The tokens of a block: a grey '<', grey characters, a grey '>'.
std::vector<Span> blockTokens(const QTextBlock& block) {
    // Holds one flag per UTF-16 unit of the block's text, so grey[i] describes text[i].
    std::vector<bool> grey;
    QString text;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid()) continue;
        const bool g = isGrey(fragment.charFormat());
        text += fragment.text();
        grey.insert(grey.end(), fragment.text().size(), g);
    }
    std::vector<Span> tokens;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A token starts at a grey '<' and runs over grey characters up to a grey '>'. If a black
        // character or the block end comes first, there is no token and the scan goes on from i +
        // 1. Example: a block at position 10 holding "x<ab>y" with "<ab>" grey gives the span 11
        // to 15.
        if (text[i] != '<' || !grey[i]) continue;
        qsizetype j = i + 1;
        while (j < text.size() && grey[j] && text[j] != '>') ++j;
        if (j < text.size() && grey[j] && text[j] == '>') {
            tokens.push_back({block.position() + int(i), block.position() + int(j) + 1});
            // The scan resumes after the '>', so a grey '<' inside a token starts no token of its
            // own.
            i = j;
        }
    }
    return tokens;
}

// The token that position p stands strictly inside of.
std::optional<Span> tokenInside(QTextDocument* document, int p) {
    // Strictly inside means the span's edges do not count: for the span 11 to 15, positions 12 to
    // 14 are inside, while 11 and 15 are not.
    for (const Span& s : blockTokens(document->findBlock(p)))
        if (s.start < p && p < s.end) return s;
    return std::nullopt;
}

// The token whose '<' is at p, or whose '>' ends at p.
std::optional<Span> tokenStartingAt(QTextDocument* document, int p) {
    for (const Span& s : blockTokens(document->findBlock(p)))
        if (s.start == p) return s;
    return std::nullopt;
}
std::optional<Span> tokenEndingAt(QTextDocument* document, int p) {
    for (const Span& s : blockTokens(document->findBlock(p)))
        if (s.end == p) return s;
    return std::nullopt;
}

TAlignment toAlignment(Qt::Alignment a) {
    // Centre is tested before right; anything else, justify included, maps to left.
    if (a & Qt::AlignHCenter) return taCenter;
    if (a & Qt::AlignRight) return taRightJustify;
    return taLeftJustify;
}

uint8_t styleBits(const QFont& font) {
    uint8_t bits = 0;
    if (font.bold()) bits |= TZTTextAttributes::bold;
    if (font.italic()) bits |= TZTTextAttributes::italic;
    if (font.underline()) bits |= TZTTextAttributes::underline;
    if (font.strikeOut()) bits |= TZTTextAttributes::strikeOut;
    return bits;
}

std::u16string toU16(const QString& s) {
    // The length is in UTF-16 code units, matching the positions the document uses.
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size()));
}

}  // namespace

// The rich-text control: keeps tokens whole under keys, paste and drops.
class LabelTextEdit : public QTextEdit {
  public:
    explicit LabelTextEdit(TZTLabelEditor* owner) : QTextEdit(owner), owner_(owner) {
        setObjectName("reLabelEditor");
        setAcceptRichText(false);
        // Every caret move, by key, mouse or code, passes through keepCaretOut.
        connect(this, &QTextEdit::cursorPositionChanged, this, [this] { keepCaretOut(); });
    }

    // Widens the cursor's selection (or its caret inside a token) to whole tokens.
    void wholeTokens(QTextCursor& cursor) {
        QTextDocument* doc = document();
        int a = cursor.anchor(), p = cursor.position();
        // An end that lies inside a token moves to that token's outer edge, away from the
        // selection's interior.
        auto outward = [&](int at, bool towardStart) {
            if (auto s = tokenInside(doc, at)) return towardStart ? s->start : s->end;
            return at;
        };
        // A bare caret inside a token selects the whole token.
        if (a == p) {
            if (auto s = tokenInside(doc, p)) {
                cursor.setPosition(s->start);
                cursor.setPosition(s->end, QTextCursor::KeepAnchor);
            }
            return;
        }
        const bool forward = a < p;
        a = outward(a, forward);
        // Example: for the token 11 to 15, anchor 13 and position 20 give anchor 11 and position
        // 20; anchor 20 and position 13 give anchor 20 and position 11.
        p = outward(p, !forward);
        cursor.setPosition(a);
        cursor.setPosition(p, QTextCursor::KeepAnchor);
    }

    // Typing, pasting and dropping make black text.
    QTextCharFormat plainFormat(const QTextCursor& cursor) const {
        // Keeps the cursor's font and changes only the colour, so text typed next to a token does
        // not inherit the grey.
        QTextCharFormat format = cursor.charFormat();
        format.setForeground(kBlack);
        return format;
    }

    void replaceSelection(QTextCursor cursor, const QString& text) {
        // Keeps keepCaretOut from moving the caret while the edit is half done.
        guard_ = true;
        // One edit block makes the removal and the insertion a single undo step.
        cursor.beginEditBlock();
        wholeTokens(cursor);
        // The format is taken after widening and before removal, while the cursor still sits at
        // the selection's start.
        const QTextCharFormat format = plainFormat(cursor);
        cursor.removeSelectedText();
        // Empty text only deletes the selection.
        if (!text.isEmpty()) cursor.insertText(text, format);
        cursor.endEditBlock();
        setTextCursor(cursor);
        setCurrentCharFormat(plainFormat(cursor));
        guard_ = false;
        // keepCaretOut was skipped while the guard was set, so lastPosition_ is updated here
        // instead.
        lastPosition_ = cursor.position();
    }

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        QTextCursor cursor = textCursor();
        QTextDocument* doc = document();
        const int key = event->key();
        // Shift does not count as a modifier here, so shifted keys still type.
        const bool plainKey =
            !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && plainKey) {
            std::optional<Span> whole;
            // With no selection, a caret inside a token targets the whole token; otherwise
            // Backspace targets a token ending at the caret and Delete one starting there.
            // Example: in "x<ab>y" at position 10, Backspace with the caret at 15 removes 11 to
            // 15.
            if (!cursor.hasSelection()) {
                const int p = cursor.position();
                whole = tokenInside(doc, p);
                if (!whole)
                    whole =
                        key == Qt::Key_Backspace ? tokenEndingAt(doc, p) : tokenStartingAt(doc, p);
            }
            if (whole) {
                cursor.setPosition(whole->start);
                cursor.setPosition(whole->end, QTextCursor::KeepAnchor);
            }
            // A plain one-character deletion away from any token falls through to the default
            // handling below.
            if (whole || cursor.hasSelection()) {
                replaceSelection(cursor, {});
                return;
            }
        }
        const QString text = event->text();
        // A printable character replaces the selection through replaceSelection, so typing over
        // part of a token removes the whole token.
        const bool types = plainKey && !text.isEmpty() && text[0].isPrint();
        if (types) {
            replaceSelection(cursor, text);
            return;
        }
        // Enter inside a token first moves the caret past the token, so the new paragraph cannot
        // split it.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !cursor.hasSelection()) {
            if (auto s = tokenInside(doc, cursor.position())) {
                cursor.setPosition(s->end);
                setTextCursor(cursor);
            }
        }
        // With a selection, Enter first widens it to whole tokens, so the default handling never
        // acts on part of a token.
        if (cursor.hasSelection() && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            wholeTokens(cursor);
            setTextCursor(cursor);
        }
        // Arrows, Enter and the remaining keys get the default handling.
        QTextEdit::keyPressEvent(event);
        // The typing colour only: on a selection (Ctrl+A, Shift+arrows) it would blacken the
        // tokens selected, which then print as text.
        if (!textCursor().hasSelection()) setCurrentCharFormat(plainFormat(textCursor()));
    }

    void insertFromMimeData(const QMimeData* source) override {
        // Only plain text is taken, so tokens pasted or dropped from elsewhere arrive as black
        // text.
        if (!source || !source->hasText()) return;
        replaceSelection(textCursor(), source->text());
    }

  private:
    // A caret moved inside a token goes to the token's edge it was heading for.
    void keepCaretOut() {
        if (guard_) return;
        QTextCursor cursor = textCursor();
        const int p = cursor.position();
        // A selection may end inside a token; only a bare caret is moved, and edits widen
        // selections anyway.
        if (!cursor.hasSelection()) {
            if (auto s = tokenInside(document(), p)) {
                guard_ = true;
                // The direction is judged from the previous position. With the token 11 to 15,
                // moving from 11 to 12 goes on to 15, and moving from 15 to 14 goes back to 11.
                cursor.setPosition(p >= lastPosition_ ? s->end : s->start);
                setTextCursor(cursor);
                guard_ = false;
            }
        }
        lastPosition_ = textCursor().position();
        // Runs on every caret change, not only when the caret enters another paragraph.
        owner_->changeParagraph();
    }

    TZTLabelEditor* owner_;
    bool guard_ = false;
    int lastPosition_ = 0;
};

TZTLabelEditor::TZTLabelEditor(QWidget* parent) : QWidget(parent) {
    setObjectName("labelEditor");
    // The dialog caption and the two compile error messages are read from the component's layout
    // file.
    const Layout& layout = componentLayout(getProgPath(), "ztLabelEditor.ztr");
    caption_ = layout.line("memo", 0);
    tooManyCommas_ = layout.line("memo", 1);
    badOccurrence_ = layout.line("memo", 2);
    edit_ = new LabelTextEdit(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(edit_);
    // Focus given to this widget goes to the text edit.
    setFocusProxy(edit_);
    // Starts with the member default format and an empty document.
    reset(nullptr, nullptr);
}

TZTLabelEditor::~TZTLabelEditor() = default;

QTextEdit* TZTLabelEditor::reLabelEditor() const {
    return edit_;
}

void TZTLabelEditor::reset(TZTLabelFormat* format, const QFont* font) {
    // format_ keeps the caller's pointer, not a copy; a null pointer selects defaultFormat_.
    format_ = format ? format : &defaultFormat_;
    edit_->clear();
    // Compiled units from the earlier text are dropped along with that text.
    units_.clear();
    QTextCharFormat plain;
    plain.setForeground(kBlack);
    edit_->setCurrentCharFormat(plain);
    if (font) setFont(*font);
}

void TZTLabelEditor::insertField(const QString& name) {
    QTextCursor cursor = edit_->textCursor();
    // Widening first keeps the new token from landing inside an existing one; insertText then
    // replaces the selection.
    edit_->wholeTokens(cursor);
    QTextCharFormat grey = cursor.charFormat();
    grey.setForeground(kGrey);
    cursor.beginEditBlock();
    cursor.insertText("<" + name + ">", grey);
    cursor.endEditBlock();
    edit_->setTextCursor(cursor);
    // Text typed after the token comes out black again.
    edit_->setCurrentCharFormat(edit_->plainFormat(cursor));
    setFocus();
}

void TZTLabelEditor::setFont(const QFont& font) {
    // Sets both the document default, which labelText resolves runs against, and the widget font.
    edit_->document()->setDefaultFont(font);
    edit_->setFont(font);
}

QFont TZTLabelEditor::getFont() const {
    return edit_->document()->defaultFont();
}

void TZTLabelEditor::setAlignment(TAlignment alignment) {
    edit_->setAlignment(labelQtAlignment(alignment));
}

TAlignment TZTLabelEditor::alignment() const {
    // Reports the alignment of the paragraph that holds the caret.
    return toAlignment(edit_->alignment());
}

void TZTLabelEditor::setFocus() {
    edit_->setFocus();
}

void TZTLabelEditor::changeParagraph() {
    if (OnChangeParagraph) OnChangeParagraph(alignment());
}

LabelText TZTLabelEditor::labelText() const {
    LabelText text;
    const QFont base = getFont();
    QTextDocument* doc = edit_->document();
    // Each block becomes a paragraph and each fragment (a stretch of one format) becomes a run.
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        LabelParagraph paragraph;
        paragraph.alignment = toAlignment(block.blockFormat().alignment());
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            const QTextCharFormat format = fragment.charFormat();
            // Properties a fragment leaves unset are taken from the editor's default font.
            const QFont font = format.font().resolve(base);
            LabelRun run;
            run.text = toU16(fragment.text());
            run.attributes.faceName = cutFaceName(font.family().toStdString());
            // A font sized in pixels has no point size, so 10 is used instead.
            run.attributes.size = font.pointSize() > 0 ? font.pointSize() : 10;
            run.attributes.style = styleBits(font);
            run.grey = isGrey(format);
            paragraph.runs.push_back(std::move(run));
        }
        text.paragraphs.push_back(std::move(paragraph));
    }
    // An empty document still has one block, so when text.empty() holds the paragraph list is
    // cleared.
    if (text.empty()) text.paragraphs.clear();
    return text;
}

void TZTLabelEditor::setLabelText(const LabelText& text) {
    edit_->clear();
    QTextCursor cursor(edit_->document());
    cursor.beginEditBlock();
    for (size_t p = 0; p < text.paragraphs.size(); ++p) {
        const LabelParagraph& paragraph = text.paragraphs[p];
        // The first paragraph reuses the document's existing block; each later one starts a new
        // block.
        if (p) cursor.insertBlock();
        QTextBlockFormat block = cursor.blockFormat();
        block.setAlignment(labelQtAlignment(paragraph.alignment));
        cursor.setBlockFormat(block);
        for (const LabelRun& run : paragraph.runs) {
            QTextCharFormat format = labelCharFormat(run.attributes);
            format.setForeground(run.grey ? kGrey : kBlack);
            cursor.insertText(QString::fromUtf16(run.text.data(), qsizetype(run.text.size())),
                              format);
        }
    }
    cursor.endEditBlock();
    // Loaded content cannot be undone back to the earlier text.
    edit_->document()->clearUndoRedoStacks();
}

std::string TZTLabelEditor::saveLayout() const {
    return writeLabelLayout(labelText());
}

void TZTLabelEditor::loadLayout(std::string_view bytes) {
    const std::optional<LabelText> text = readLabelLayout(bytes);
    // Bytes that do not read as a layout leave the editor empty.
    setLabelText(text ? *text : LabelText{});
}

bool TZTLabelEditor::compile() {
    // On success compileLabel has filled units_; on failure units_ is cleared so no partial result
    // remains.
    const std::optional<CompileError> error = compileLabel(labelText(), &units_);
    if (!error) return true;
    units_.clear();
    if (dialogs_) {
        // Only tooManyCommas gets its own message; every other kind uses badOccurrence_.
        const std::string& line =
            error->kind == CompileError::tooManyCommas ? tooManyCommas_ : badOccurrence_;
        (void)dialogs_->messageBox(messageText(line, {}), expandLineEscapes(caption_),
                                   kBoxOk | 0x30);
    }
    setFocus();
    QTextCursor cursor = edit_->textCursor();
    // characterCount includes the final paragraph separator, so the last valid position is one
    // less. Example: "ab" counts 3, so the last position is 2; an error at 5 of length 2 clamps to
    // an empty selection at 2.
    const int last = std::max(0, edit_->document()->characterCount() - 1);
    cursor.setPosition(std::clamp(error->position, 0, last));
    cursor.setPosition(std::clamp(error->position + error->length, 0, last),
                       QTextCursor::KeepAnchor);
    edit_->setTextCursor(cursor);
    return false;
}

}  // namespace qv
