// The compiled-in layouts: every text, caption and number the windows need, so that no
// window depends on a file of the program folder to open. Texts are the program's own and are
// used exactly as they stand (backslash-n in a text is the two characters; it becomes a line
// break when the line is shown).

#include <string>

#include "platform/layout.h"

namespace qv {

namespace {

// main window
Layout layoutMainForm() {
    // Each maker builds its Layout under the same file name that kKnown pairs it with, so the
    // Layout that defaultLayout returns for a name carries that name. The fallback Layout that
    // defaultLayout builds for an unknown name carries its name the same way.
    Layout layout("MainForm.ztr");
    layout.setLines(
        "memoFrame",
        {
            /* 0 */ "Unknown format.",
            /* 1 */ "Warning",
            /* 2 */ "Info",
            /* 3 */ "Unabled to open the %s. The files are missing or unreadable.",
            /* 4 */ "This file is used by somebody else.",
            /* 5 */ "The destination file already exists.",
            /* 6 */ "The source file doesn't exist.",
            /* 7 */ "Counting",
            /* 8 */ "A background task is in progress. Do you want to stop it?",
            /* 9 */ "Waiting",
            /* 10 */ "The result of the search in the set \"%s\" contains %d records.",
            /* 11 */ "Count result",
            /* 12 */
            "To access the database \"%s\" Quorvane must create an index.\\nIt may require several "
            "minutes. Do you wish to proceed?",
            /* 13 */ "Do you want to remove selected records?",
            /* 14 */ "The clipboard is locked by a copy in progress.",
            /* 15 */ "(No name)",
            /* 16 */
            "\"%s\" is a old version. To access this file, Quorvane must create an index.\\nIt may "
            "require several minutes. Do you wish to proceed?",
            /* 17 */ "\"%s\" is read only. The maintenance cannot be launched.",
            /* 18 */ "%s trash",
            /* 19 */ "Quorvane\\nVersion 6.0.212",
            /* 20 */
            "\"%s\" has not been closed correctly.\\nDo you want to run maintenance? It may "
            "require several minutes.",
            /* 21 */ "This name already exists. Do you want to replace the existing bookmark?",
            /* 22 */ "Warning",
            /* 23 */ "Copy of ",
            /* 24 */
            "Quorvane files (*.zt)|*.zt|All formats (*.zt; *.dbf; *.txt; *.asc; *.csv; "
            "*.ztz)|*.zt;*.dbf; *.txt; *.asc; *.csv; *.ztz|dBASE files (*.dbf)|*.dbf|Text files "
            "(*.txt; *.asc; *.csv)|*.txt; *.asc;*.csv|Backup Quorvane file (*.ztz)|*.ztz|All files "
            "(*.*)|*.*",
            /* 25 */
            "All formats (*.dbf; *.txt; *.asc; *.csv)|*.dbf; *.txt; *.asc; *.csv|dBASE files "
            "(*.dbf)|*.dbf|Text files (*.txt; *.asc; *.csv)|*.txt; *.asc;*.csv|All files (*.*)|*.*",
            /* 26 */ "The database could not be renamed to \"%s\".",
            /* 27 */ "A database of this name already exists in its folder.",
            /* 28 */ "Another program has it open, or its files may not be moved.",
            /* 29 */
            "A database name cannot be empty, and holds neither a folder separator nor a \".\" "
            "after its first character.",
            /* 30 */ "The record could not be duplicated: %s",
            /* 31 */ "Only web addresses (http, https, ftp) are opened: %s",
            /* 32 */ "\"%s\" could not be opened: %s",
            /* 33 */ "The records on the clipboard cannot be read. Nothing was pasted.",
            /* 34 */ "The clipboard holds too much text to paste (%s).",
        });
    // The Layout is built inside the function and returned by value, so each call gives a new
    // object. Changing the returned Layout leaves what later calls return as it is. The same holds
    // for every maker here.
    return layout;
}

// tree view
Layout layoutTreeView() {
    // The tree view's texts, two captions and a hint, kept apart from the main window's. Index 3
    // repeats the wording "%s trash" of the main window's index 18, but the two are separate
    // literals. Rewording one leaves the other as it stands.
    Layout layout("TreeView.ztr");
    // Index 7 ends with a full stop like the other messages. Index 6 is a hint, so it has none.
    layout.setLines("memo",
                    {
                        /* 0 */ "This database is already open.",
                        /* 1 */ "Do you really want to delete this set?",
                        /* 2 */ "Warning",
                        /* 3 */ "%s trash",
                        /* 4 */ "",
                        /* 5 */ "Trash",
                        /* 6 */ "Click to put the current record in this set or to take it out",
                        /* 7 */ "This name holds characters that cannot be stored.",
                    });
    // Each key is one whole string, with the dot, as written here. "ZTTitle.Caption" and
    // "btnOpen.Hint" are two distinct keys and share nothing but their spelling.
    layout.setCaption("ZTTitle.Caption", "Databases");
    layout.setCaption("btnOpen.Hint", "Open database");
    return layout;
}

// list view
Layout layoutListview() {
    // The list view adds numbers to its texts and hints. setNumber takes the key and the integer
    // the same way that setCaption takes a key and a text.
    Layout layout("listview.ztr");
    // Indices 0 and 1 put the & inside a word ("rec&ord"), so the mark can sit before any letter
    // and not only the first. Index 3 keeps its surrounding > and < signs as part of the text.
    layout.setLines("meConst", {
                                   /* 0 */ "&Delete record(s)",
                                   /* 1 */ "Restore rec&ord(s)",
                                   /* 2 */ "Search statement for this column",
                                   /* 3 */ "> Search here <",
                                   /* 4 */ "Please use 'Select All' to select many records.",
                                   /* 5 */ "(Search)",
                                   /* 6 */ "Set",
                               });
    // The clear button's hint names its key inside the text: "<Esc>" is shown exactly as typed,
    // angle brackets and all.
    layout.setCaption("btnAll.Hint", "Select All");
    layout.setCaption("btnClear.Hint", "Clear search <Esc>");
    layout.setCaption("btnOper.Hint", "Operators");
    // Each of the six numbers is stored under its own key. The four lgList keys share the control
    // name before the dot and differ only after it.
    layout.setNumber("lgList.DefaultColWidth", 120);
    layout.setNumber("lgList.DefaultRowHeight", 20);
    // Zero is stored like any other value: FixedCols is set to 0 here rather than left out. A
    // layout that holds the key with 0 therefore differs from one that lacks the key.
    layout.setNumber("lgList.FixedCols", 0);
    // FixedRows is 2 while FixedCols is 0, so the two settings are independent even though their
    // keys differ only in Cols and Rows.
    layout.setNumber("lgList.FixedRows", 2);
    layout.setNumber("sbScroll.LargeChange", 10);
    // The 500 here and Button.ZTDelay's 500 in the image-button layout are equal by value only.
    // They are separate setNumber calls under separate keys, so changing one leaves the other as
    // it is.
    layout.setNumber("tiUpdateScroll.Interval", 500);
    return layout;
}

// record view
Layout layoutRecview() {
    // The record view gives three texts, four hints or captions and four numbers.
    Layout layout("recview.ztr");
    // Index 0 takes one text value in place of its %s. Index 2 keeps its angle brackets as part of
    // the shown word.
    layout.setLines("meConst", {
                                   /* 0 */ "Insert &another %s",
                                   /* 1 */ "(New record)",
                                   /* 2 */ "<none>",
                               });
    layout.setCaption("btnLink.Hint", "Insert link");
    layout.setCaption("btnSave.Hint", "Write now");
    layout.setCaption("btnUndo.Hint", "Undo changes");
    layout.setCaption("title.Caption", "Record");
    // The column widths are keyed by a column number counted from 0. Here they are 0, 1 and 2, so
    // a fourth column's width would go under "dgMain.ColWidth3".
    layout.setNumber("dgMain.ColWidth0", 95);
    layout.setNumber("dgMain.ColWidth1", 17);
    layout.setNumber("dgMain.ColWidth2", 64);
    // The row height goes under its own key, apart from the three column widths, with 17 as its
    // value.
    layout.setNumber("dgMain.DefaultRowHeight", 17);
    return layout;
}

// record-properties popup
Layout layoutFrmProp() {
    // The record-properties popup holds two texts at indices 0 and 1 and four hints, one per
    // button key.
    Layout layout("frmProp.ztr");
    layout.setLines("meConst", {
                                   /* 0 */ "Auto Typing",
                                   /* 1 */ "Auto Linking",
                               });
    // The popup's btnLink hint, "Link to record", differs from the record view's btnLink hint,
    // "Insert link". Each Layout holds its own keys, so equal keys in two makers never clash.
    layout.setCaption("btnLink.Hint", "Link to record");
    layout.setCaption("btnNew.Hint", "New record");
    layout.setCaption("btnType.Hint", "Type");
    layout.setCaption("btnView.Hint", "View record");
    return layout;
}

// status bar
Layout layoutZtstatbr() {
    // The status bar holds two texts, three picture names and one hint.
    Layout layout("ztstatbr.ztr");
    // Index 0 ends in a space, so any text placed right after it stays apart from it.
    layout.setLines("memoStatusBar", {
                                         /* 0 */ "Records: ",
                                         /* 1 */ "Searching",
                                     });
    // The cancel buttons' pictures (1 normal, 2 hot and pressed, 3 disabled): the close glyph.
    for (const char* look : {"1", "2", "3"})
        layout.setCaption(std::string("ZTImageList.picture") + look,
                          std::string("title_close") + look + ".png");
    // The key in the loop just above is built as std::string("ZTImageList.picture") + look,
    // because two plain char pointers cannot be joined with +. For look "3" the loop stores the
    // key "ZTImageList.picture3" with "title_close3.png". These are the same file names that the
    // title strip gives its own close button.
    layout.setCaption("button.Hint", "Stop");
    return layout;
}

// title strip
Layout layoutTitle() {
    // The title strip gives three hints, and then, for each of its three buttons, three picture
    // names and two sizes: 3 + 3 × 5 = 18 settings in all.
    Layout layout("title.ztr");
    // The hint keys use the same "<name>Button" control names that the loop below builds for the
    // widths and heights. So "closeButton.Hint" and "closeButton.Width" refer to one control name.
    layout.setCaption("closeButton.Hint", "Close");
    layout.setCaption("fullButton.Hint", "Full size");
    layout.setCaption("reduceButton.Hint", "Reduce");
    // The window buttons' pictures: PNG files of the program folder (1 normal, 2 hot and
    // pressed, 3 disabled), each with a picture of its own compiled in.
    for (const char* button : {"reduce", "full", "close"}) {
        // std::string(button) starts the sum so that + joins strings and not pointers. For button
        // "full" and look "1" the key becomes "fullImageList.picture1" and the file
        // "title_full1.png". Over the three buttons and three looks this stores nine picture
        // names.
        for (const char* look : {"1", "2", "3"})
            layout.setCaption(std::string(button) + "ImageList.picture" + look,
                              std::string("title_") + button + look + ".png");
        // Width and height are both 16 for every button. Each gets its own key, such as
        // "reduceButton.Width", so one button can later be given a different size without touching
        // the others.
        layout.setNumber(std::string(button) + "Button.Width", 16);
        layout.setNumber(std::string(button) + "Button.Height", 16);
    }
    return layout;
}

// image button
Layout layoutButton() {
    // The image-button layout has only numbers, six in all, every key beginning with "Button.". It
    // has no texts or captions.
    Layout layout("button.ztr");
    // Width and height are both 32, set as two keys so that they can differ.
    layout.setNumber("Button.Width", 32);
    layout.setNumber("Button.Height", 32);
    // ZTImageLeft and ZTImageTop are both 4, each under its own key.
    layout.setNumber("Button.ZTImageLeft", 4);
    layout.setNumber("Button.ZTImageTop", 4);
    layout.setNumber("Button.ZTDepth", 2);
    // ZTDelay is 500. Its value matches the list view's tiUpdateScroll.Interval only by chance of
    // value, since the keys are separate.
    layout.setNumber("Button.ZTDelay", 500);
    return layout;
}

// toolbar
Layout layoutToolbar() {
    // The toolbar holds menu captions, eight button hints, eight sets of three picture names and
    // three captions for its bookmark forms.
    Layout layout("toolbar.ztr");
    // The & picks a different letter in each of the three bookmark menu captions: A, R and n.
    layout.setCaption("MNAddBkm.Caption", "&Add bookmark...");
    layout.setCaption("MNRemoveBookmark.Caption", "&Remove bookmark");
    layout.setCaption("MNRenameBookmark.Caption", "Re&name bookmark");
    // The hints are keyed ZTButton1 to ZTButton8, counted from 1, the same numbering that the
    // picture loop below uses for ZTImageList1 to ZTImageList8.
    layout.setCaption("ZTButton1.Hint", "Back");
    layout.setCaption("ZTButton2.Hint", "Bookmarks");
    layout.setCaption("ZTButton3.Hint", "Forward");
    layout.setCaption("ZTButton4.Hint", "Create a set");
    layout.setCaption("ZTButton5.Hint", "New record");
    layout.setCaption("ZTButton6.Hint", "Delete records");
    layout.setCaption("ZTButton7.Hint", "Print");
    layout.setCaption("ZTButton8.Hint", "Second window");
    // Each button's pictures (1 normal, 2 hot and pressed, 3 disabled): PNG files of the
    // program folder, each with a picture of its own compiled in.
    const char* glyphs[] = {"back",      "bookmark", "forward", "newset",
                            "newrecord", "delete",   "print",   "second"};
    // n runs from 1 to 8 while glyphs is indexed from 0, hence glyphs[n - 1]. The names in glyphs
    // are listed in the same order as the hints above, so image list n gets the pictures named for
    // the button whose hint is ZTButtonN. For n = 3 and look "2" the key is
    // "ZTImageList3.picture2" and the file "toolbar_forward2.png". The bound 8 must equal the
    // number of names in glyphs, so a ninth button needs both a new name and a new bound.
    for (int n = 1; n <= 8; ++n)
        for (const char* look : {"1", "2", "3"})
            layout.setCaption("ZTImageList" + std::to_string(n) + ".picture" + look,
                              std::string("toolbar_") + glyphs[n - 1] + look + ".png");
    // These three captions belong to the bookmark forms and not to toolbar buttons. Their keys
    // name the form or its button directly.
    layout.setCaption("bkmNameForm.Caption", "Bookmark name");
    layout.setCaption("removeBkmForm.Caption", "Remove bookmarks");
    layout.setCaption("removeButton.Caption", "&Remove");
    return layout;
}

// wizard frame
Layout layoutZtWizard() {
    // The wizard frame holds seven button captions, followed by six numbers.
    Layout layout("ztWizard.ztr");
    // Only some captions carry an &: "Cancel" and "OK" have none, and "&Next >" and "< &Back" keep
    // their arrow signs as part of the text.
    layout.setCaption("btnApply.Caption", "&Apply");
    layout.setCaption("btnCancel.Caption", "Cancel");
    layout.setCaption("btnFinished.Caption", "&Finished");
    layout.setCaption("btnHelp.Caption", "&Help");
    layout.setCaption("btnNext.Caption", "&Next >");
    layout.setCaption("btnOK.Caption", "OK");
    layout.setCaption("btnPrev.Caption", "< &Back");
    // Width 75 and height 25 are given for btnOK only. No other button of the frame gets a size
    // here.
    layout.setNumber("btnOK.Width", 75);
    layout.setNumber("btnOK.Height", 25);
    // The four remaining numbers go under keys of four different controls, so each can be changed
    // alone.
    layout.setNumber("pnlContext.Width", 160);
    layout.setNumber("lbList.Height", 120);
    layout.setNumber("pnlSpace.Width", 8);
    layout.setNumber("pnlBackGround.Margin", 8);
    return layout;
}

// spin edit: its height, and the width kept for the arrows
Layout layoutSpinEdit() {
    // The spin edit holds two numbers and no texts.
    Layout layout("spinEdit.ztr");
    layout.setNumber("plSpinEdit.Height", 25);
    layout.setNumber("upDown.Width", 15);
    return layout;
}

// label preview: the six measures when no values are shown
Layout layoutLabelImage() {
    // The six texts are in the same order as the first six measure captions of the label design
    // form: top margin, side margin, vertical pitch, horizontal pitch, label height, label width.
    // Index i here names the measure of the i-th of those captions.
    Layout layout("labelImage.ztr");
    layout.setLines("memo", {
                                /* 0 */ "Top margin",
                                /* 1 */ "Side margin",
                                /* 2 */ "Vertical pitch",
                                /* 3 */ "Horizontal pitch",
                                /* 4 */ "Label height",
                                /* 5 */ "Label width",
                            });
    return layout;
}

// label editor: a field token that cannot be read
Layout layoutZtLabelEditor() {
    // Index 0 is a title. Indices 1 and 2 are whole sentences that end in a full stop.
    Layout layout("ztLabelEditor.ztr");
    // Index 1 holds double quotes inside the text, written with no backslash because it has none
    // of its own.
    layout.setLines("memo", {
                                /* 0 */ "Label editor",
                                /* 1 */
                                "This field has too many commas. Put a comma of the text "
                                "between double quotes.",
                                /* 2 */ "The number after a field name must be 1 or more.",
                            });
    return layout;
}

// label design form
Layout layoutZtLabelForm() {
    // The label design form holds only captions: one for the form, one for the name, the unit
    // group with two items, eight measures, two groups and three buttons.
    Layout layout("ztLabelForm.ztr");
    // The key "Caption" has no control name before it, so it is a different key from every
    // "x.Caption" in this maker.
    layout.setCaption("Caption", "Label design");
    layout.setCaption("edName.Caption", "&Name:");
    layout.setCaption("rgUnit.Caption", "Units");
    // The radio group's items are numbered from 0 in the key and written Items0 and Items1 here.
    // The field-properties dialog writes its own as Item0 to Item2, and each key is kept exactly
    // as written.
    layout.setCaption("rgUnit.Items0", "&Centimeters");
    layout.setCaption("rgUnit.Items1", "&Inches");
    layout.setCaption("spTopMargin.Caption", "&Top Margin:");
    layout.setCaption("spSideMargin.Caption", "&Side Margin:");
    layout.setCaption("spVertPitch.Caption", "&Vertical Pitch:");
    layout.setCaption("spHorzPitch.Caption", "H&orizontal Pitch:");
    layout.setCaption("spLabelHeight.Caption", "Label H&eight:");
    layout.setCaption("spLabelWidth.Caption", "Label &Width:");
    layout.setCaption("spNbrAccross.Caption", "Number &Across:");
    layout.setCaption("spNbrDown.Caption", "Number &Down:");
    // The spaces before and after "Preview" are part of the caption.
    layout.setCaption("gbPreview.Caption", " Preview ");
    layout.setCaption("gbPageFormat.Caption", "Page Format");
    layout.setCaption("btnOK.Caption", "OK");
    layout.setCaption("btnCancel.Caption", "Cancel");
    layout.setCaption("btnPrinterSetup.Caption", "&Printer setup...");
    return layout;
}

// preferences dialog
Layout layoutFrmDlgPrefs() {
    // The preferences dialog has one text at index 0 and eleven captions.
    Layout layout("frmDlgPrefs.ztr");
    // The text at index 0 has the same wording as the "Caption" key below, but the two are
    // separate entries. Changing one leaves the other as it is.
    layout.setLines("mmStrings", {
                                     /* 0 */ "Preferences",
                                 });
    layout.setCaption("Caption", "Preferences");
    layout.setCaption("tsGeneral.Caption", "General");
    layout.setCaption("tsDisplay.Caption", "Display");
    // Field, macro and follow options use separate check-box keys, each with its own & letter: s,
    // m and f.
    layout.setCaption("cbSynchro.Caption", "Field &synchronisation");
    layout.setCaption("cbMacros.Caption", "Enable &macros");
    layout.setCaption("cbFollow.Caption", "&Follow links in alternate viewer");
    layout.setCaption("btnFont.Caption", "&Font...");
    layout.setCaption("btnLink.Caption", "&Link color...");
    layout.setCaption("btnEdit.Caption", "&Edit color...");
    layout.setCaption("lblStandard.Caption", "Normal text");
    layout.setCaption("lblLink.Caption", "Link");
    layout.setCaption("lblEdit.Caption", "Edit");
    return layout;
}

// maintenance dialog (lines 0 to 3 unused)
Layout layoutFrmDlgMaint() {
    // The maintenance dialog gives nine texts, one help pair and eight captions.
    Layout layout("frmDlgMaint.ztr");
    // Index 4 and index 7 each take one text value. Index 7 has no space after its full stop, and
    // the text is kept exactly so.
    layout.setLines(
        "mmStrings",
        {
            /* 0 */ "properties dialog box",
            /* 1 */ "wizard dialog box",
            /* 2 */ "error message",
            /* 3 */ "An error has occurred.",
            /* 4 */ "Apply to &file \"%s\"",
            /* 5 */ "Maintaining",
            /* 6 */ "Indexing",
            /* 7 */ "Unable to start maintenance on \"%s\".This file is already in use.",
            /* 8 */ "Error",
        });
    // The help entries come as a "#" followed by a text. This dialog has one such pair, and one
    // tab sheet, tsOptions, is captioned below.
    layout.setLines(
        "WizardHelpTxt",
        {"#", "Select maintenance options and scope. Maintenance on all files may be long."});
    layout.setCaption("Caption", "Maintenance");
    layout.setCaption("tsOptions.Caption", "Options");
    layout.setCaption("gbScope.Caption", "Scope:");
    layout.setCaption("rbCurrentFile.Caption", "Apply to current &file");
    layout.setCaption("rbAllFiles.Caption", "Apply to &all available files");
    layout.setCaption("gbOptions.Caption", "Options:");
    // The caption ends in a space, which is part of the text.
    layout.setCaption("cbCompress.Caption", "&Empty trash ");
    layout.setCaption("cbVerify.Caption", "&Check integrity after maintenance");
    return layout;
}

// record deletion: the job's texts
Layout layoutFrmDlgDelRec() {
    // The record-deletion texts include two equal entries, at indices 1 and 2. They stay two
    // entries, so rewording one leaves the other unchanged.
    Layout layout("frmDlgDelRec.ztr");
    // Index 3 ends in a space. Indices 4 and 5 each take one text value in place of %s.
    layout.setLines("mmStrings", {
                                     /* 0 */ "Removing",
                                     /* 1 */ "Pasting",
                                     /* 2 */ "Pasting",
                                     /* 3 */ "Restoring ",
                                     /* 4 */ "%s trash",
                                     /* 5 */ "%s restored",
                                 });
    layout.setCaption("Caption", "Delete records");
    // The group caption ends in a space, so text shown right after it stays apart from it.
    layout.setCaption("rgDelete.Caption", "Do you want to delete ");
    layout.setCaption("rbAllRec.Caption", "All records of the current set");
    layout.setCaption("rbSelectedRec.Caption", "Selected records");
    layout.setCaption("btnOK.Caption", "OK");
    layout.setCaption("btnCancel.Caption", "Cancel");
    return layout;
}

// set properties
Layout layoutFrmDlgSetPro() {
    // The set-properties texts run from index 0 to index 11.
    Layout layout("frmDlgSetPro.ztr");
    // Index 11 mentions both the name and the structure, while the tree view's index 7 mentions
    // only a name. They are separate texts for separate windows.
    layout.setLines(
        "mmStrings",
        {
            /* 0 */ "Set properties",
            /* 1 */ "Create new set",
            /* 2 */ "New set",
            /* 3 */ "",
            /* 4 */ "A set with the same name already exists.",
            /* 5 */ "Error",
            /* 6 */ "An error has occurred while writing new set.",
            /* 7 */ "Warning",
            /* 8 */
            "The first field of the structure cannot be removed, it has been reinserted in the "
            "structure. If you want to rename it, use field properties.",
            /* 9 */ "Create",
            /* 10 */ "Please enter a valid name for the new set.",
            /* 11 */ "This name or structure holds characters that cannot be stored.",
        });
    // There is one help pair and one tab sheet, tsName. The help text holds a backslash-n between
    // its two sentences.
    layout.setLines("WizardHelpTxt",
                    {"#",
                     "Enter a name for your new set and define its structure.\\nThe structure "
                     "must contain at least one field. Enter only one field name per line."});
    layout.setCaption("tsName.Caption", "Name");
    layout.setCaption("lblName.Caption", "&Name:");
    // The caption carries its own colon and parenthesis, and the & sits inside "Str&ucture".
    layout.setCaption("lblFields.Caption", "Str&ucture (one field per line, minimum one field):");
    layout.setCaption("lblSets.Caption", "Copy structure from &set:");
    layout.setCaption("btnCopy.Caption", "&Copy");
    return layout;
}

// field properties
Layout layoutFrmDlgFieldPro() {
    // The field-properties dialog holds sixteen texts and nineteen captions.
    Layout layout("frmDlgFieldPro.ztr");
    // Index 9 asks for four values in order: two whole numbers, a field name and a reason. Indices
    // 12 to 15 begin in lower case and end in a full stop, so they fit as the last %s of index 9
    // or the %s of index 10. Index 10 with index 14 reads: The field could not be stored: the
    // database could not be written.
    layout.setLines(
        "mmStrings",
        {
            /* 0 */ "Field Properties",
            /* 1 */ "Error",
            /* 2 */
            "This is the name of an existing field. Merging is not allowed on an entire file.",
            /* 3 */ "Warning",
            /* 4 */
            "This is the name of an existing field. If you continue you will merge those two "
            "fields.\\nThis operation is irreversible.\\nDo you want to continue?",
            /* 5 */
            "The new field name is too close to the original.\\nThis change can only be made to "
            "all sets.",
            /* 6 */ "Field renaming",
            /* 7 */ "There is an error in the formula.",
            /* 8 */ "A field name must hold a letter or a digit.",
            /* 9 */
            "The values of %d of %d records were moved to \"%s\". The change stopped: "
            "%s\\nRename the field again for this set to finish.",
            /* 10 */ "The field could not be stored: %s",
            /* 11 */ "The character \"%s\" cannot be stored in a field name or a formula.",
            /* 12 */ "the database does not allow field changes.",
            /* 13 */ "the current set no longer exists.",
            /* 14 */ "the database could not be written.",
            /* 15 */ "the task was stopped.",
        });
    layout.setCaption("tsName.Caption", "Name");
    layout.setCaption("lblName.Caption", "Field name:");
    layout.setCaption("gbScope.Caption", "Scope:");
    layout.setCaption("rbFile.Caption", "Apply name change to whole &file");
    layout.setCaption("rbSet.Caption", "Apply name change to current &set");
    layout.setCaption("tsAttr.Caption", "Data type");
    layout.setCaption("cbNoAttr.Caption", "Let Quorvane &determine what each value is");
    layout.setCaption("rgAttr.Caption", "Forced types:");
    // The forced types are keyed Item0 to Item2, counted from 0, one per radio item in the order
    // listed.
    layout.setCaption("rgAttr.Item0", "Values always are &filenames");
    layout.setCaption("rgAttr.Item1", "Values always are &URLs");
    layout.setCaption("rgAttr.Item2", "Values always are &email addresses");
    layout.setCaption("tsLink.Caption", "Link");
    // This check box's caption matches the one on the data-type sheet except for its last words.
    // The two are separate keys.
    layout.setCaption("cbZtAutoLink.Caption", "Let Quorvane &determine auto-linking");
    layout.setCaption("rbNoAutoLink.Caption", "No auto-link");
    layout.setCaption("rbAutoLink.Caption", "Auto-link to set:");
    layout.setCaption("tsComputed.Caption", "Computed");
    layout.setCaption("cbComputed.Caption", "&Computed field");
    layout.setCaption("lblEqual.Caption", "=");
    layout.setCaption("btnInsertFml.Caption", "&f(x)");
    return layout;
}

// file properties
Layout layoutFrmDlgFilePro() {
    // The file-properties dialog holds ten texts, three help pairs and fourteen captions.
    Layout layout("frmDlgFilePro.ztr");
    // Index 6 has no full stop at its end, unlike indices 4 and 7. Each text is kept exactly as
    // written.
    layout.setLines(
        "mmStrings",
        {
            /* 0 */ "File properties",
            /* 1 */ "Create new file",
            /* 2 */ "New file",
            /* 3 */ "Warning",
            /* 4 */
            "A file with the same name already exists. Please change the name of your new file.",
            /* 5 */ "Error",
            /* 6 */ "An error has occurred while creating file",
            /* 7 */ "Only file name can be changed, not location.",
            /* 8 */ "Create",
            /* 9 */
            "A file name cannot be empty, and holds neither a folder separator nor a \".\" after "
            "its "
            "first character.",
        });
    // There are three help pairs, a "#" then a text, and three tab sheets captioned below: tsName,
    // tsAccess and tsOther. Each text reads as the help for the sheet in the same position.
    layout.setLines("WizardHelpTxt",
                    {"#",
                     "Enter the name of the new file.\\nUse the Browse button to change the "
                     "directory.",
                     "#", "Set the access flags", "#",
                     "Choose this option if you want Quorvane to make regular backup."});
    layout.setCaption("tsName.Caption", "Name");
    layout.setCaption("tsAccess.Caption", "Access");
    layout.setCaption("tsOther.Caption", "Other");
    layout.setCaption("lblName.Caption", "Name:");
    layout.setCaption("gbFiles.Caption", "Files:");
    layout.setCaption("btnChangeDir.Caption", "B&rowse...");
    layout.setCaption("lblReadOnly.Caption", "Warning: the disk file is write protected");
    layout.setCaption("cbRecords.Caption", "Allow &record modifications");
    layout.setCaption("cbFields.Caption", "Allow f&ield modifications");
    layout.setCaption("cbSets.Caption", "Allow &set modifications");
    layout.setCaption("cbMacros.Caption", "Allow &macro modifications");
    layout.setCaption("cbAutoBackup.Caption", "A&uto-backup");
    layout.setCaption("dlgOpen.Title", "Choose file");
    // This filter holds a single pair, a description then its pattern, separated by |.
    layout.setCaption("dlgOpen.Filter", "Quorvane files (*.zt)|*.zt");
    return layout;
}

// formula editor
Layout layoutFrmDlgFmlEditor() {
    // The formula editor holds twenty texts and sixteen captions.
    Layout layout("frmDlgFmlEditor.ztr");
    // Index 15 takes a whole number and a reason. Indices 18 and 19 begin in lower case and fit
    // that reason: with 5 it reads 5 records were changed. The change stopped: a record could not
    // be written. Index 16 takes one number, and index 17 takes one text.
    layout.setLines("mmStrings", {
                                     /* 0 */ "in field",
                                     /* 1 */ "new field",
                                     /* 2 */ "with text",
                                     /* 3 */ "text",
                                     /* 4 */ "by",
                                     /* 5 */ "entire text",
                                     /* 6 */ "Formula Editor",
                                     /* 7 */ "Replacing values",
                                     /* 8 */ "Removing values",
                                     /* 9 */ "Inserting values",
                                     /* 10 */ "Error",
                                     /* 11 */ "The field does not exist.",
                                     /* 12 */ "by computed field",
                                     /* 13 */ "There is an error in the computed field.",
                                     /* 14 */ "with computed field",
                                     /* 15 */ "%d records were changed. The change stopped: %s",
                                     /* 16 */
                                     "%d values were left as they were: the formula "
                                     "gives an error for them.",
                                     /* 17 */
                                     "The character %s cannot be stored in this "
                                     "database.",
                                     /* 18 */ "a record could not be written.",
                                     /* 19 */ "the database could not keep the last changes.",
                                 });
    layout.setCaption("tsTransmutateur.Caption", "Replace values");
    layout.setCaption("lblAction.Caption", "Action to perform:");
    layout.setCaption("lblField.Caption", "Field:");
    layout.setCaption("lblInsertField.Caption", "Insert field:");
    layout.setCaption("lblWhat.Caption", "Following text:");
    layout.setCaption("cbEntireTxt.Caption", "&Entire text");
    layout.setCaption("lblBy.Caption", "By/with:");
    layout.setCaption("cbFormula.Caption", "f&ormula");
    layout.setCaption("lblEqual.Caption", "=");
    // This f(x) caption has no &, unlike the field-properties dialog's "&f(x)". They are separate
    // keys in separate layouts.
    layout.setCaption("btnInsertFml.Caption", "f(x)");
    layout.setCaption("rgLimit.Caption", "Scope:");
    layout.setCaption("rbSelection.Caption", "Apply to selec&tion");
    layout.setCaption("rbSet.Caption", "Apply to whole &set");
    layout.setCaption("rbFile.Caption", "Apply to whole f&ile");
    layout.setCaption("rbSearch.Caption", "Apply to search &result");
    layout.setCaption("lblSentence.Caption", "What you want to do is :");
    return layout;
}

// import dialog
Layout layoutFrmDlgImport() {
    // The import dialog holds twenty-five texts and fifteen captions.
    Layout layout("frmDlgImport.ztr");
    // Index 6 pads its number to two digits: 7 gives "Field #07" and 12 gives "Field #12". Index
    // 19 takes two numbers and then a text. Index 24 takes a text and then a number, in that
    // order. Indices 7 and 8 carry spaces at their ends that are part of the text.
    layout.setLines("mmStrings",
                    {
                        /* 0 */ "Importation",
                        /* 1 */ "%s imported",
                        /* 2 */ "Error",
                        /* 3 */ "This file type is not supported.",
                        /* 4 */ "Clipboard",
                        /* 5 */ "Importing %s",
                        /* 6 */ "Field #%02d",
                        /* 7 */ "Import in file %s ",
                        /* 8 */ " (external)",
                        /* 9 */ "Clipboard is empty.",
                        /* 10 */ "Field name cannot be empty.",
                        /* 11 */ "Choose an existing set or create a new set.",
                        /* 12 */ "Warning",
                        /* 13 */ "Importation needs at least one opened Quorvane database.",
                        /* 14 */
                        "Importation needs at least one opened Quorvane database with required "
                        "accesses (permission to write).",
                        /* 15 */ "Import",
                        /* 16 */ "No table to import in this source.",
                        /* 17 */ "Please enter a valid name for the new set.",
                        /* 18 */ "At most 100 fields can be imported at once.",
                        /* 19 */ "Row %d, column %d cannot be stored: %s.",
                        /* 20 */ "%d rows were imported.",
                        /* 21 */ "The records could not be written to %s.",
                        /* 22 */
                        "The header of %s does not agree with its fields: nothing was imported.",
                        /* 23 */
                        "%d rows had more columns than the preview showed: their extra values "
                        "were not imported.",
                        /* 24 */ "%s is not valid UTF-16 text (line %d).",
                    });
    layout.setCaption("tsFormat.Caption", "Format");
    layout.setCaption("tsSource.Caption", "Source");
    layout.setCaption("tsDestination.Caption", "Destination");
    layout.setCaption("tsFields.Caption", "Fields");
    layout.setCaption("Caption", "Importation");
    layout.setCaption("rbTab.Caption", "&Tab delimited");
    layout.setCaption("rbComma.Caption", "Comma &Separated Fields");
    // ANSI and DOS are two separate radio keys with no & in their captions.
    layout.setCaption("rbAnsi.Caption", "ANSI");
    layout.setCaption("rbDos.Caption", "DOS");
    layout.setCaption("cbFirstLine.Caption", "Use first &line as field names");
    layout.setCaption("lblNoTable.Caption", "No table in this source");
    layout.setCaption("rbNewSet.Caption", "in a new &set named:");
    layout.setCaption("rbExistingSet.Caption", "in an &existing set:");
    layout.setCaption("lblFieldName.Caption", "Change field name:");
    layout.setCaption("lblNoFields.Caption", "No fields selected");
    return layout;
}

// export dialog
Layout layoutFrmDlgExport() {
    // The export dialog holds fifteen texts, four help pairs and twenty-seven captions.
    Layout layout("frmDlgExport.ztr");
    // Index 11 takes two whole numbers, the values cut first and the fields left out second. Index
    // 4 keeps the space before its question mark exactly as written.
    layout.setLines("mmStrings",
                    {
                        /* 0 */ "Export from %s",
                        /* 1 */ "Exporting %s",
                        /* 2 */ "Copying records",
                        /* 3 */ "Warning",
                        /* 4 */ "Destination file already exists. Do you want to overwrite it ?",
                        /* 5 */ "Cutting records",
                        /* 6 */ "Export",
                        /* 7 */
                        "A table with the same name already exists in this ODBC source.\\nYou must "
                        "export in a new table.",
                        /* 8 */ "No record to export.",
                        /* 9 */ "No ODBC source selected.",
                        /* 10 */ "The export could not be completed: %s",
                        /* 11 */ "%d values were cut and %d fields were left out.",
                        /* 12 */ "Type the name of the file to export to.",
                        /* 13 */ "Type the name of the new table.",
                        /* 14 */ "Characters code page 850 lacks were written as '?' in: %s",
                    });
    // There are four help pairs and four tab sheets captioned below: tsDestination, tsODBC,
    // tsSelection and tsFormat. The text of each pair reads as the help for the sheet in the same
    // position.
    layout.setLines("WizardHelpTxt",
                    {"#",
                     "Choose where the records go: a text file, a dBASE file, the clipboard "
                     "or a new table of an ODBC source.",
                     "#", "Choose the ODBC source and name the new table.", "#",
                     "Choose the fields and the records to export.", "#",
                     "Choose how the values of a text file are separated."});
    layout.setCaption("tsDestination.Caption", "Destination");
    layout.setCaption("tsODBC.Caption", "ODBC");
    layout.setCaption("tsSelection.Caption", "Selection");
    layout.setCaption("tsFormat.Caption", "Format");
    layout.setCaption("gbDestination.Caption", "Export to:");
    layout.setCaption("rbAscii.Caption", "Asc&ii file");
    layout.setCaption("rbDBF.Caption", "&DBF file");
    layout.setCaption("rbClipboard.Caption", "&Clipboard");
    layout.setCaption("rbODBC.Caption", "&ODBC");
    layout.setCaption("lbFileName.Caption", "Fi&le name:");
    layout.setCaption("btBrowse.Caption", "B&rowse...");
    layout.setCaption("lbSource.Caption", "ODBC source:");
    layout.setCaption("lbTable.Caption", "&Table:");
    layout.setCaption("btSelectSource.Caption", "Select ODBC &source...");
    layout.setCaption("gbFields.Caption", "Fields:");
    layout.setCaption("rbStructure.Caption", "Only fields from str&ucture");
    layout.setCaption("rbAllFields.Caption", "&All Fields");
    layout.setCaption("gbScope.Caption", "Records:");
    layout.setCaption("rbSelection.Caption", "Apply to se&lection");
    layout.setCaption("rbWholeSet.Caption", "Apply to whole &set");
    layout.setCaption("rbSearchResult.Caption", "Apply to search &result");
    layout.setCaption("gbDelimiter.Caption", "Delimiter:");
    layout.setCaption("rbTab.Caption", "&Tab delimited");
    layout.setCaption("rbComma.Caption", "Comma &Separated Fields");
    layout.setCaption("cbNames.Caption", "&Export field names");
    // SaveTitle and SaveFilter carry no control name and no dot. SaveFilter holds three pairs of
    // description and pattern.
    layout.setCaption("SaveTitle", "Choose destination file");
    layout.setCaption("SaveFilter",
                      "Text files (*.txt)|*.txt|DBF files (*.dbf)|*.dbf|All files (*.*)|*.*");
    return layout;
}

// backup and restore
Layout layoutFrmDlgBackup() {
    // The backup dialog holds fourteen texts and five captions.
    Layout layout("frmDlgBackup.ztr");
    // Indices 5 and 6 are filters of one pair each, a description and a pattern. Index 12 takes
    // two text values and then keeps a backslash-n before its last sentence. Indices 2 and 3 end
    // in a space.
    layout.setLines("mmStrings", {
                                     /* 0 */ "Backing up",
                                     /* 1 */ "Restoring",
                                     /* 2 */ "Backup of ",
                                     /* 3 */ "Auto-backup of ",
                                     /* 4 */ "Replace the existing file %s?",
                                     /* 5 */ "Quorvane Backup|*.ztz",
                                     /* 6 */ "Quorvane File|*.zt",
                                     /* 7 */ "Backup",
                                     /* 8 */ "Restore",
                                     /* 9 */ "Backup to file:",
                                     /* 10 */ "Restore to file:",
                                     /* 11 */ "The backup of \"%s\" failed: %s",
                                     /* 12 */
                                     "The restore to \"%s\" failed: %s\\nThe database was "
                                     "left as it was.",
                                     /* 13 */
                                     "\"%s\" is in use elsewhere. Close it there, then "
                                     "restore again.",
                                 });
    layout.setCaption("Caption", "Backup");
    layout.setCaption("tsFile.Caption", "File");
    layout.setCaption("tsAdvanced.Caption", "Advanced");
    layout.setCaption("btnBrowse.Caption", "&Browse...");
    layout.setCaption("cbIndexes.Caption", "Include &Indexes");
    return layout;
}

// print dialog (lines 0, 1 and 9 hold backslash-t and -r too)
Layout layoutFrmDlgPrinter() {
    // The print dialog holds fourteen texts, five help pairs and forty-six captions.
    Layout layout("frmDlgPrinter.ztr");
    // Each of indices 0 and 1 takes two numbers, width first and then height. %2.2f gives two
    // decimals and a width of at least two characters, so 8.5 becomes 8.50 and 11 becomes 11.00,
    // and nothing is cut. Index 0 writes an inch mark after each value, and index 1 writes "cm".
    // Index 13 takes two texts.
    layout.setLines("mmStrings", {
                                     /* 0 */ "Width :\\t%2.2f\"\\rHeight :\\t%2.2f\"",
                                     /* 1 */ "Width :\\t%2.2f cm\\rHeight :\\t%2.2f cm",
                                     /* 2 */ "(default)",
                                     /* 3 */ "Warning",
                                     /* 4 */ "You must enter a name",
                                     /* 5 */ "New label format",
                                     /* 6 */ "Do you really want to delete this label format?",
                                     /* 7 */ "Please select fields to print.",
                                     /* 8 */ "Printing",
                                     /* 9 */
                                     "There are too many labels for the size of page.\\nPress OK "
                                     "to accept this format anyway or press Cancel to correct.",
                                     /* 10 */ "Print",
                                     /* 11 */ "There is no printer installed.",
                                     /* 12 */ "The printer is currently printing.",
                                     /* 13 */ "The document \"%s\" could not be written: %s",
                                 });
    // There are five help pairs and five tab sheets, TabSheet1 to TabSheet5. Read in order, the
    // texts cover selection, label format, label editor, record format and list format, matching
    // those sheets' captions.
    layout.setLines(
        "WizardHelpTxt",
        {"#",
         "Choose the scope of the printing and the format of the records you want to print.\\nUse "
         "the Font button to select the character font and the Print Button to choose the form "
         "in which the document is to be printed",
         "#",
         "Choose the format of your labels.\\nUse the Modify button to change the layout of "
         "your labels.",
         "#",
         "Type the text and insert the fields you want to print in the Label editor.\\nChoose "
         "the alignement and type font.",
         "#",
         "Choose the fields you want to print.\\nYou have the option to skip multiple fields "
         "and to print only one record per page.",
         "#",
         "Choose the fields you want to print.\\nYou have the option to display field names "
         "at the top of the list and to adapt character size to the page width.\\nYou can change "
         "the size of columns in the Preview."});
    layout.setCaption("Caption", "Print");
    layout.setCaption("TabSheet1.Caption", "Selection");
    layout.setCaption("TabSheet2.Caption", "Label format");
    layout.setCaption("TabSheet3.Caption", "Label editor");
    layout.setCaption("TabSheet4.Caption", "Record format");
    layout.setCaption("TabSheet5.Caption", "List format");
    layout.setCaption("btnModifyTS2.Caption", "&Modify...");
    layout.setCaption("btnNewTS2.Caption", "N&ew...");
    layout.setCaption("btnDeleteTS2.Caption", "&Delete");
    // The printer's unit radio items use their own keys, rbCentimetersTS2 and rbInchesTS2, and not
    // the Items0 and Items1 form of the label design form.
    layout.setCaption("rgUnit.Caption", "Units");
    layout.setCaption("rbCentimetersTS2.Caption", "&Centimeters");
    layout.setCaption("rbInchesTS2.Caption", "&Inches");
    layout.setCaption("gbPageFormat.Caption", "Page Format");
    layout.setCaption("rbSetFieldsTS3.Caption", "&Set fields");
    layout.setCaption("rbAllFieldsTS3.Caption", "&All fields");
    layout.setCaption("btnInsertField.Hint", "Insert the field");
    layout.setCaption("rgHorz.Caption", "Horz. alignment");
    layout.setCaption("rbLeftTS3.Caption", "&Left justify");
    layout.setCaption("rbCenterTS3.Caption", "&Center");
    layout.setCaption("rbRightTS3.Caption", "&Right justify");
    layout.setCaption("rgVertical.Caption", "Vert. alignment");
    layout.setCaption("rbTopTS3.Caption", "&Top");
    layout.setCaption("rbVCenterTS3.Caption", "C&enter");
    layout.setCaption("rbBottomTS3.Caption", "B&ottom");
    layout.setCaption("btnFontTS3.Caption", "&Font...");
    layout.setCaption("gbScope.Caption", "Scope");
    layout.setCaption("gbFormat.Caption", "Format");
    layout.setCaption("rbSetTS1.Caption", "Apply to &whole set");
    layout.setCaption("rbSearchTS1.Caption", "Apply to current &search result");
    layout.setCaption("rbSelectionTS1.Caption", "Apply to current sele&ction");
    layout.setCaption("rbRecordTS1.Caption", "Apply to current r&ecord");
    layout.setCaption("rbRecFormatTS1.Caption", "&Records");
    layout.setCaption("rbListFormatTS1.Caption", "&List");
    layout.setCaption("rbLabelFormatTS1.Caption", "L&abels");
    layout.setCaption("btnPrinterSetup.Caption", "&Printer setup...");
    layout.setCaption("btnFontTS1.Caption", "&Font...");
    layout.setCaption("btnSelectAll.Caption", "&Select all fields");
    layout.setCaption("btnUnselectAll.Caption", "&Unselect all fields");
    layout.setCaption("rbAllFieldsTS4.Caption", "Display &all fields");
    layout.setCaption("rbSetFieldsTS4.Caption", "Display s&et fields");
    layout.setCaption("cbSkipMultiplesFields.Caption", "S&kip multiple fields");
    layout.setCaption("cbOneRecPerPage.Caption", "&Only one record per page");
    layout.setCaption("cbDisplayFieldNames.Caption", "&Display field names");
    layout.setCaption("cbAutoSizeTS5.Caption", "&Auto size font");
    // PdfFilter holds one pair, a description and its pattern.
    layout.setCaption("PdfFilter", "PDF documents (*.pdf)|*.pdf");
    layout.setCaption("PdfDestination", "PDF file");
    return layout;
}

// functions dialog: for each function its name, its description ($b and $0 around bold parts), its
// parameters; lines 72 and 83 are messages
Layout layoutFrmDlgFunctions() {
    // The functions dialog holds eighty-six texts and five captions.
    Layout layout("frmDlgFunctions.ztr");
    // Each function is a group of its name, its description and then one entry per parameter. len
    // takes three entries, find four and if five, so a function's place in the list does not give
    // its index. A new function or a new parameter shifts every later index, including the
    // messages at 72 and 83 to 85. Most descriptions open with a call that names the same
    // parameters as the entries that follow.
    layout.setLines(
        "mmStrings",
        {
            /* 0 */ "len",
            /* 1 */ "len($btext$0)\\n\\nReturn the number of characters in a text string.",
            /* 2 */ "text",
            /* 3 */ "find",
            /* 4 */
            "find($bfind_text$0, $bwithin_text$0)\\n\\nFinds one text string ($bfind_text$0) "
            "within another text string ($bwithin_text$0), and returns the number of the starting "
            "position of $bfind_text$0, from the leftmost character of $bwithin_text$0.",
            /* 5 */ "find_text",
            /* 6 */ "within_text",
            /* 7 */ "upper",
            /* 8 */ "upper($btext$0)\\n\\nConverts text to uppercase.",
            /* 9 */ "text",
            /* 10 */ "lower",
            /* 11 */ "lower($btext$0)\\n\\nConverts text to lowercase.",
            /* 12 */ "text",
            /* 13 */ "if",
            /* 14 */
            "if($blogical_test$0, $bvalue_if_true$0, $bvalue_if_false$0)\\n\\nReturns one value if "
            "condition $blogical_test$0 evaluates to a value different from 0 (true) and another "
            "value if it evaluates to 0 (false).",
            /* 15 */ "logical_test",
            /* 16 */ "value_if_true",
            /* 17 */ "value_if_false",
            /* 18 */ "=",
            /* 19 */
            "$btext1$0 = $btext2$0\\n\\nReturns 0 (false) if $btext1$0 different from $btext2$0 "
            "otherwise return a value different from 0 (true).",
            /* 20 */ "text1",
            /* 21 */ "text2",
            /* 22 */ "#",
            /* 23 */
            "$btext1$0 # $btext2$0\\n\\nReturns 0 (false) if $btext1$0 equal $btext2$0 otherwise "
            "return a value different from 0 (true).",
            /* 24 */ "text1",
            /* 25 */ "text2",
            /* 26 */ "mid",
            /* 27 */
            "mid($btext$0, $bstart_num$0, $bnum_chars$0)\\n\\nReturns a specific number of "
            "characters from a text string, starting at the position you specify.",
            /* 28 */ "text",
            /* 29 */ "start_num",
            /* 30 */ "num_chars",
            /* 31 */ "+",
            /* 32 */
            "$btext1$0 + $btext2$0\\n\\nAdds two values if both are numeric otherwise joins two "
            "text strings into one text string.",
            /* 33 */ "text1",
            /* 34 */ "text2",
            /* 35 */ "-",
            /* 36 */ "$btext1$0 - $btext2$0\\n\\nSubstracts $bvalue2$0 from $bvalue1$0",
            /* 37 */ "value1",
            /* 38 */ "value2",
            /* 39 */ "autolink",
            /* 40 */
            "autolink($bset_name$0, $bfield_name$0, $bvalue$0)\\n\\nSearches the first record from "
            "set $bset_name$0 for wich the field $bfield_name$0 contains $bvalue$0 and creates a "
            "link onto this record.",
            /* 41 */ "set_name",
            /* 42 */ "field_name",
            /* 43 */ "value",
            /* 44 */ ">",
            /* 45 */
            "$btext1$0 > $btext2$0\\n\\nReturns a value different from 0 (true) if $btext1$0 "
            "greater than $btext2$0 otherwise returns 0 (false).",
            /* 46 */ "text1",
            /* 47 */ "text2",
            /* 48 */ "<",
            /* 49 */
            "$btext1$0 < $btext2$0\\n\\nReturns a value different from 0 (true) if $btext1$0 "
            "smaller than $btext2$0 otherwise returns 0 (false).",
            /* 50 */ "text1",
            /* 51 */ "text2",
            /* 52 */ "<=",
            /* 53 */
            "$btext1$0 <= $btext2$0\\n\\nReturns a value different from 0 (true) if $btext1$0 "
            "smaller or equal than $btext2$0 otherwise returns 0 (false).",
            /* 54 */ "text1",
            /* 55 */ "text2",
            /* 56 */ ">=",
            /* 57 */
            "$btext1$0 >= $btext2$0\\n\\nReturns a value different from 0 (true) if $btext1$0 "
            "greater or equal than $btext2$0 otherwise returns 0 (false).",
            /* 58 */ "text1",
            /* 59 */ "text2",
            /* 60 */ "*",
            /* 61 */ "$btext1$0 *- $btext2$0\\n\\nMultiplies $bvalue1$0 by $bvalue2$0",
            /* 62 */ "value1",
            /* 63 */ "value2",
            /* 64 */ "/",
            /* 65 */ "$btext1$0 / $btext2$0\\n\\nDivides $bvalue1$0 with $bvalue2$0",
            /* 66 */ "value1",
            /* 67 */ "value2",
            /* 68 */ "round",
            /* 69 */
            "round($bvalue$0, $bdigits2$0)\\n\\nRounds a value to a specificied number of digits.",
            /* 70 */ "value",
            /* 71 */ "digits",
            /* 72 */ "No record selected",
            /* 73 */ "concat",
            /* 74 */
            "concat($btext1$0, $btext2$0)\\n\\nJoins two text strings into one text string",
            /* 75 */ "text1",
            /* 76 */ "text2",
            /* 77 */ "field",
            /* 78 */ "field($bname$0)\\n\\nInserts the value of a field.",
            /* 79 */ "name",
            /* 80 */ "clean",
            /* 81 */
            "clean($btext$0)\\n\\nRemoves all non-alphanumeric characters, accents and puts "
            "$btext$0 to lower case.",
            /* 82 */ "text",
            /* 83 */ "ERROR",
            /* 84 */ "Warning",
            /* 85 */ "These characters cannot be stored: %s",
        });
    // The captions are keyed apart from the texts above, so the dialog's title, "Insert function",
    // does not shift any text index.
    layout.setCaption("Caption", "Insert function");
    layout.setCaption("tsFunctions.Caption", "Functions");
    layout.setCaption("gbParams.Caption", "Parameters");
    layout.setCaption("lblCurrentValue.Caption", "Current value:");
    layout.setCaption("lblCurrentResult.Caption", "Current result:");
    return layout;
}

// macro properties dialog
Layout layoutFrmDlgMacros() {
    // The macro properties dialog holds sixteen texts and twenty-nine captions.
    Layout layout("frmDlgMacros.ztr");
    // Index 2 ends in a space. Indices 8 and 14 each take a macro name in place of %s, inside
    // double quotes.
    layout.setLines("mmStrings", {
                                     /* 0 */ "&Go to",
                                     /* 1 */ "Quorvane macros",
                                     /* 2 */ "&Record new macro ",
                                     /* 3 */ "&Stop recording",
                                     /* 4 */ "More...",
                                     /* 5 */ "&Follow link...",
                                     /* 6 */ "&Return link...",
                                     /* 7 */ "Warning",
                                     /* 8 */ "Do you really want to delete the macro \"%s\"?",
                                     /* 9 */ "The name of the macro cannot be empty.",
                                     /* 10 */ "Error",
                                     /* 11 */ "&Suspend recording",
                                     /* 12 */ "Res&ume recording",
                                     /* 13 */ "Other...",
                                     /* 14 */ "The macro \"%s\" could not be saved.",
                                     /* 15 */ "Macros cannot be changed in this database.",
                                 });
    // Unlike most makers here, the form's caption key carries the form name before the dot instead
    // of being just "Caption".
    layout.setCaption("frmDlgMacros.Caption", "Macro properties");
    layout.setCaption("tsMacros.Caption", "Macros");
    layout.setCaption("tsOptions.Caption", "Options");
    layout.setCaption("tsAdvanced.Caption", "Advanced");
    layout.setCaption("lblName.Caption", "Name: ");
    layout.setCaption("lblComment.Caption", "Comment: ");
    layout.setCaption("gbVisible.Caption", "Visible:");
    layout.setCaption("cbMenu.Caption", "within &play menu");
    layout.setCaption("cbButton.Caption", "within &main menu");
    layout.setCaption("btnBitmap.Caption", "&Button...");
    layout.setCaption("gbExecution.Caption", "Execution:");
    layout.setCaption("cbLoop.Caption", "&Loop");
    layout.setCaption("cbNext.Caption", "Next &record");
    layout.setCaption("btnEdit.Caption", "&Edit macro...");
    layout.setCaption("btnDel.Caption", "&Delete");
    layout.setCaption("gbShortcut.Caption", "Keyboard shortcut:");
    layout.setCaption("btnDefine.Caption", "&Define");
    layout.setCaption("btnDelete.Caption", "De&lete");
    layout.setCaption("cbOutside.Caption", "Active &outside Quorvane");
    layout.setCaption("gbStartup.Caption", "On startup:");
    layout.setCaption("gbApplication.Caption", "Application:");
    layout.setCaption("lblFile.Caption", "File:");
    layout.setCaption("lblParams.Caption", "Parameters:");
    layout.setCaption("lblWorkDir.Caption", "Working directory:");
    layout.setCaption("cbLaunch.Caption", "Launch &application");
    layout.setCaption("btnBrowse.Caption", "&Browse...");
    layout.setCaption("lblCondition.Caption", "Condition:");
    layout.setCaption("lblRatio.Caption", "Field acceptance ratio threshold (in %):");
    layout.setCaption("cbLoopOnField.Caption", "&Loop On Field");
    return layout;
}

// macro prompt window: message and title of each kind
Layout layoutFrmMCMessages() {
    // The macro prompt texts: "messages" and "titles" both hold nine entries, indices 0 to 8.
    Layout layout("frmMCMessages.ztr");
    // Index i of "messages" is shown with index i of "titles", so a new kind needs an entry in
    // both at the same index. Index 8, "There is a syntax error.", goes with the title "Syntax
    // error". Indices 3 and 6 each take a macro name, and index 7 takes an application name.
    layout.setLines(
        "messages",
        {
            /* 0 */ "You are creating a new macro; all keyboard activity will be "
                    "recorded.\\n\\nMouse activity will not be recorded, except on taskbar "
                    "menu.\\n\\nClick on <OK> to start recording, or on <Cancel> to abort.\\n\\nTo "
                    "end recording, click on <stop recording> in the taskbar menu.",
            /* 1 */
            "You are about recording a macro within Quorvane.\\nIt may be wise to do it in your "
            "target application.\\nClick on <Cancel>, switch to your application and click on "
            "<start recording> in the taskbar menu.\\n\\nOtherwise, click on <OK>.",
            /* 2 */ "Hit the keyboard shortcut...",
            /* 3 */
            "The macro \"%s\" is working for you...\\nTo interrupt, left-click or hit <Esc>.",
            /* 4 */ "Quorvane is locating the records. Please wait...",
            /* 5 */ "Do you wish to interrupt...",
            /* 6 */ "Do you really want to stop the macro \"%s\"?",
            /* 7 */ "Quorvane can not open application %s.",
            /* 8 */ "There is a syntax error.",
        });
    // Indices 3 and 4 are equal and end in a space. They stay two entries, so changing one leaves
    // the other as it is.
    layout.setLines("titles", {
                                  /* 0 */ "Record new macro",
                                  /* 1 */ "Recording macro in Quorvane",
                                  /* 2 */ "No title",
                                  /* 3 */ "No title ",
                                  /* 4 */ "No title ",
                                  /* 5 */ "Interrupt",
                                  /* 6 */ "Interrupt macro",
                                  /* 7 */ "Error",
                                  /* 8 */ "Syntax error",
                              });
    return layout;
}

// macro command wizard
Layout layoutFrmDlgMCProp() {
    // The macro command wizard holds nine labels, each ending in a colon, and seven captions.
    Layout layout("frmDlgMCProp.ztr");
    layout.setLines("mmStrings", {
                                     /* 0 */ "Field name:",
                                     /* 1 */ "Macro name:",
                                     /* 2 */ "Field to follow:",
                                     /* 3 */ "Exit condition:",
                                     /* 4 */ "Expected key:",
                                     /* 5 */ "Application name:",
                                     /* 6 */ "Text to show:",
                                     /* 7 */ "Delay:",
                                     /* 8 */ "Keyboard break:",
                                 });
    layout.setCaption("Caption", "Command");
    layout.setCaption("tsCommand.Caption", "Command");
    layout.setCaption("lblCondition.Caption", "Condition:");
    layout.setCaption("btnDefine.Caption", "Define key");
    layout.setCaption("cbElse.Caption", "Insert &Else");
    // "milliseconds" is a caption shown next to the delay. It is a text only and is stored like
    // any other caption.
    layout.setCaption("lblUnit.Caption", "milliseconds");
    layout.setCaption("lblPreview.Caption", "Preview:");
    return layout;
}

// macro editor: messages of a failed OK
Layout layoutFrmDlgMCEditor() {
    // The macro editor holds six texts and five captions.
    Layout layout("frmDlgMCEditor.ztr");
    layout.setLines("mmStrings",
                    {
                        /* 0 */ "Compilation error",
                        /* 1 */ "Error",
                        /* 2 */ " at line %d, column %d: %s",
                        /* 3 */ "These characters cannot be stored: %s",
                        /* 4 */
                        "The macro cannot be changed: the database is read-only or "
                        "does not allow changing macros.",
                        /* 5 */ "The macro could not be saved: the database refused the write.",
                    });
    layout.setCaption("Caption", "Macro editor");
    layout.setCaption("tsEdit.Caption", "Edit");
    layout.setCaption("miCommands.Caption", "&Commands");
    layout.setCaption("miKeys.Caption", "&Keys");
    layout.setCaption("miMacros.Caption", "&Macro");
    return layout;
}

// Known pairs a file name with the function that builds its Layout. The makers take no arguments,
// so a plain function pointer is enough to hold each one.
struct Known {
    // This points to a string literal, which lives for the whole run of the program. It is
    // compared with the asked-for name exactly, character by character and case by case.
    const char* fileName;
    // This is called on every matching lookup, so each call to defaultLayout builds a new Layout
    // and no Layout is shared between callers.
    Layout (*make)();
};

// There are thirty entries with thirty distinct names, one per maker above. The table's order is
// the order in which defaultLayoutNames lists them. Because no name repeats, the order never
// changes which maker a lookup finds.
const Known kKnown[] = {
    {"MainForm.ztr", &layoutMainForm},
    {"TreeView.ztr", &layoutTreeView},
    {"listview.ztr", &layoutListview},
    {"recview.ztr", &layoutRecview},
    {"frmProp.ztr", &layoutFrmProp},
    {"ztstatbr.ztr", &layoutZtstatbr},
    {"title.ztr", &layoutTitle},
    {"button.ztr", &layoutButton},
    {"toolbar.ztr", &layoutToolbar},
    {"ztWizard.ztr", &layoutZtWizard},
    {"spinEdit.ztr", &layoutSpinEdit},
    {"labelImage.ztr", &layoutLabelImage},
    {"ztLabelEditor.ztr", &layoutZtLabelEditor},
    {"ztLabelForm.ztr", &layoutZtLabelForm},
    {"frmDlgPrefs.ztr", &layoutFrmDlgPrefs},
    {"frmDlgMaint.ztr", &layoutFrmDlgMaint},
    {"frmDlgDelRec.ztr", &layoutFrmDlgDelRec},
    {"frmDlgSetPro.ztr", &layoutFrmDlgSetPro},
    {"frmDlgFieldPro.ztr", &layoutFrmDlgFieldPro},
    {"frmDlgFilePro.ztr", &layoutFrmDlgFilePro},
    {"frmDlgFmlEditor.ztr", &layoutFrmDlgFmlEditor},
    {"frmDlgImport.ztr", &layoutFrmDlgImport},
    {"frmDlgExport.ztr", &layoutFrmDlgExport},
    {"frmDlgBackup.ztr", &layoutFrmDlgBackup},
    {"frmDlgPrinter.ztr", &layoutFrmDlgPrinter},
    {"frmDlgFunctions.ztr", &layoutFrmDlgFunctions},
    {"frmDlgMacros.ztr", &layoutFrmDlgMacros},
    {"frmMCMessages.ztr", &layoutFrmMCMessages},
    {"frmDlgMCProp.ztr", &layoutFrmDlgMCProp},
    {"frmDlgMCEditor.ztr", &layoutFrmDlgMCEditor},
};

}  // namespace

// The name is matched exactly, so "mainform.ztr" does not find "MainForm.ztr" and falls through to
// the empty Layout. An empty or unknown name also gets a Layout that holds only that name. Every
// name therefore yields a Layout, and none yields an error.
Layout defaultLayout(std::string_view fileName) {
    // The table is scanned in order, with at most thirty comparisons, and the loop stops at the
    // first match.
    for (const Known& known : kKnown) {
        // Comparing a string_view with a char pointer views the literal as a string_view and
        // compares length and characters. A view that is not NUL-terminated still compares
        // correctly.
        if (fileName == known.fileName) return known.make();
    }
    // This is reached only when no entry matched. The name is copied into a std::string, so the
    // returned Layout does not depend on the caller's view staying valid.
    return Layout(std::string(fileName));
}

// The names are listed in kKnown's order, thirty of them. Passing any one of them back to
// defaultLayout gives that maker's Layout.
std::vector<std::string> defaultLayoutNames() {
    std::vector<std::string> names;
    // Each name is copied into its own std::string. The returned vector therefore owns its texts,
    // and changing it leaves the table as it is.
    for (const Known& known : kKnown) names.emplace_back(known.fileName);
    return names;
}

}  // namespace qv
