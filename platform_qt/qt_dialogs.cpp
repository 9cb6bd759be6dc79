/*
 * Implements the dialog service with Qt Widgets, each dialog parented to the active window and run
 * through runModal so the keyboard returns to the window that had it. A message box is built from
 * its flag word by configureBox, which turns the answers boxAnswers lists into standard buttons,
 * and answerOf turns the clicked button back into an answer. File choosers turn the chooser's
 * filter string into Qt name filters, preselect filter, path and extension in prepare, and only
 * after acceptance write the chosen filter's 1-based index back into the chooser. Fonts and colors
 * pass through the qt_look conversions both ways.
 */
#include "platform_qt/qt_dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "platform_qt/qt_look.h"

namespace qv {

namespace {

// Uses the view's explicit length, so a view that is not followed by a zero byte is read
// correctly.
QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Null when no window of the application is active; the dialog then opens without a parent.
QWidget* parentWindow() {
    return QApplication::activeWindow();
}

// Any answer other than cancel, yes or no becomes Ok, so each listed answer gets some button.
QMessageBox::StandardButton buttonFor(int answer) {
    switch (answer) {
        case kBoxResultCancel:
            return QMessageBox::Cancel;
        case kBoxResultYes:
            return QMessageBox::Yes;
        case kBoxResultNo:
            return QMessageBox::No;
        default:
            return QMessageBox::Ok;
    }
}

// Sets the chooser up for the request: filters, the filter shown first, start path, extension.
void prepare(QFileDialog& dialog, const FileChooser& chooser, const QStringList& filters) {
    dialog.setOption(QFileDialog::HideNameFilterDetails);  // descriptions name their patterns
    dialog.setNameFilters(filters);
    // filterIndex counts from 1; zero, negative or too large values select the first filter. For
    // example, index 2 with three filters selects filters[1].
    const int index = chooser.filterIndex >= 1 && chooser.filterIndex <= filters.size()
                          ? chooser.filterIndex - 1
                          : 0;
    dialog.selectNameFilter(filters[index]);
    if (!chooser.defaultExtension.empty()) dialog.setDefaultSuffix(qs(chooser.defaultExtension));
    // A directory opens as it is; any other path opens its directory with the name filled in, so
    // "/tmp/a.txt" opens /tmp with "a.txt" selected.
    if (!chooser.path.empty()) {
        const QFileInfo start(qs(chooser.path));
        if (start.isDir()) {
            dialog.setDirectory(start.filePath());
        } else {
            dialog.setDirectory(start.absolutePath());
            dialog.selectFile(start.fileName());
        }
    }
}

// The chooser shows and reports each filter by its description alone.
void takeFilterIndex(const QFileDialog& dialog, FileChooser& chooser) {
    // When no description matches, filterIndex stays as it was; with two equal descriptions the
    // later one wins, since the loop does not stop at a match.
    const QString chosen = dialog.selectedNameFilter().trimmed();
    const std::vector<FileFilter> filters = parseFileFilter(chooser.filter);
    for (size_t i = 0; i < filters.size(); ++i)
        if (qs(filters[i].description).trimmed() == chosen) chooser.filterIndex = int(i) + 1;
}

}  // namespace

void QtDialogs::configureBox(QMessageBox& box, unsigned flags) {
    box.setTextFormat(Qt::PlainText);
    // Only the icon bits pick the icon; a value among them that is not listed shows no icon.
    switch (flags & kBoxIconMask) {
        case kBoxIconError:
            box.setIcon(QMessageBox::Critical);
            break;
        case kBoxIconQuestion:
            box.setIcon(QMessageBox::Question);
            break;
        case kBoxIconWarning:
            box.setIcon(QMessageBox::Warning);
            break;
        case kBoxIconInformation:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            box.setIcon(QMessageBox::NoIcon);
    }
    const std::vector<int> answers = boxAnswers(flags);
    QMessageBox::StandardButtons buttons;
    for (int a : answers) buttons |= buttonFor(a);
    box.setStandardButtons(buttons);
    // The second answer is the default only when the flag asks for it and at least two answers
    // exist; otherwise the first one is.
    const size_t first = (flags & kBoxDefaultSecond) && answers.size() > 1 ? 1 : 0;
    box.setDefaultButton(buttonFor(answers[first]));
    // Escape, and closing the window, press the last answer's button.
    box.setEscapeButton(buttonFor(answers.back()));
}

// No clicked button, or one matching none of the listed answers, gives the flags' dismiss answer.
int QtDialogs::answerOf(const QMessageBox& box, unsigned flags) {
    const auto* clicked = box.clickedButton();
    for (int a : boxAnswers(flags))
        if (clicked && clicked == box.button(buttonFor(a))) return a;
    return boxDismissAnswer(flags);
}

// For example, description "Text files" with patterns "*.txt" and "*.log" becomes "Text files
// (*.txt *.log)".
QStringList QtDialogs::nameFilters(const std::string& filter) {
    QStringList filters;
    for (const FileFilter& f : parseFileFilter(filter)) {
        QStringList patterns;
        for (const std::string& p : f.patterns) patterns << qs(p);
        filters << qs(f.description) + " (" + patterns.join(' ') + ")";
    }
    return filters;
}

int QtDialogs::runModal(QDialog& dialog) {
    // A QPointer turns null if that window is destroyed while the dialog runs, so it is never
    // touched afterwards.
    QPointer<QWidget> before = QApplication::activeWindow();
    const int result = dialog.exec();
    // Hidden first so the window reactivated next is not covered by the closing dialog.
    dialog.hide();
    if (before && before->isVisible()) before->activateWindow();
    return result;
}

int QtDialogs::messageBox(std::string_view text, std::string_view caption, unsigned flags) {
    QMessageBox box(parentWindow());
    box.setWindowTitle(qs(caption));
    box.setText(qs(text));
    configureBox(box, flags);
    // The answer comes from the clicked button through answerOf, not from the dialog's result
    // code.
    runModal(box);
    return answerOf(box, flags);
}

std::vector<std::string> QtDialogs::openFiles(FileChooser& chooser) {
    const QStringList filters = nameFilters(chooser.filter);
    QFileDialog dialog(parentWindow(), qs(chooser.title));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(chooser.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    prepare(dialog, chooser, filters);
    // A cancelled chooser gives an empty list and leaves the chooser's filter index untouched.
    if (runModal(dialog) != QDialog::Accepted) return {};
    takeFilterIndex(dialog, chooser);
    std::vector<std::string> paths;
    for (const QString& f : dialog.selectedFiles()) paths.push_back(f.toStdString());
    return paths;
}

std::optional<std::string> QtDialogs::saveFile(FileChooser& chooser) {
    const QStringList filters = nameFilters(chooser.filter);
    QFileDialog dialog(parentWindow(), qs(chooser.title));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);  // the callers ask themselves
    prepare(dialog, chooser, filters);
    // Accepted with no file selected counts as cancelled.
    if (runModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    takeFilterIndex(dialog, chooser);
    return dialog.selectedFiles().front().toStdString();
}

std::optional<StoredFont> QtDialogs::chooseFont(const StoredFont& initial) {
    QFontDialog dialog(fontFromStored(initial), parentWindow());
    // A cancelled dialog gives nothing, leaving the caller's font as it was.
    if (runModal(dialog) != QDialog::Accepted) return std::nullopt;
    return storedFromFont(dialog.selectedFont());
}

std::optional<ColorWord> QtDialogs::chooseColor(ColorWord initial) {
    QColorDialog dialog(colorFromWord(initial), parentWindow());
    if (runModal(dialog) != QDialog::Accepted) return std::nullopt;
    return wordFromColor(dialog.selectedColor());
}

std::optional<std::string> QtDialogs::promptText(std::string_view caption, std::string_view label,
                                                 std::string_view initial) {
    QInputDialog dialog(parentWindow());
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(qs(caption));
    dialog.setLabelText(qs(label));
    dialog.setTextValue(qs(initial));
    // Cancel gives nothing; an accepted empty field gives an empty string, so the two stay
    // distinguishable.
    if (runModal(dialog) != QDialog::Accepted) return std::nullopt;
    return dialog.textValue().toStdString();
}

}  // namespace qv
