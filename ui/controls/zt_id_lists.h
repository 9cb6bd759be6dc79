#pragma once
// The pick lists of fields or sets with their parallel IDs (zt_id_list_model.h) as controls:
// ZTListBox (a list box), ZTComboBox (a drop-down list) and ZTCheckList (the check list). They
// share one design: each reset fills the model and shows its names again, and the selection is
// the control's own. The index type of getIDFromIndex and getNameFromIndex is int for the list
// box and unsigned for the other two.

#include <QComboBox>
#include <QListWidget>
#include <string>

#include "platform/ansi_text.h"
#include "ui/controls/rz_check_list.h"
#include "ui/controls/zt_id_list_model.h"

class ZTFile;
class ZTSetDef;

namespace qv {

// How each kind of control shows the names and gives its selection (-1 for none).
void clearIDItems(QListWidget& list);
void clearIDItems(QComboBox& combo);
void clearIDItems(TRzCheckList& list);
void appendIDItem(QListWidget& list, const QString& text);
void appendIDItem(QComboBox& combo, const QString& text);
void appendIDItem(TRzCheckList& list, const QString& text);
int selectedIDItem(const QListWidget& list);
int selectedIDItem(const QComboBox& combo);

// Base is the control; Index the index type of its look-ups.
template <class Base, class Index>
class ZTIDListControl : public Base {
  public:
    explicit ZTIDListControl(QWidget* parent = nullptr) : Base(parent) {}
    ZTIDListControl(QWidget* parent, ZTSetDef* setDef) : Base(parent) { reset(setDef); }
    ZTIDListControl(QWidget* parent, ZTFile* file, int kind, unsigned setID) : Base(parent) {
        reset(file, kind, setID);
    }

    ZTIDListModel& idModel() { return model_; }
    const ZTIDListModel& idModel() const { return model_; }

    void reset(ZTSetDef* setDef) {
        model_.reset(setDef);
        showNames();
    }
    void reset(ZTFile* file, int kind, unsigned setID) {
        if (model_.reset(file, kind, setID)) showNames();
    }
    // Shows the items of another list model (a dialog's model fills it).
    void assign(const ZTIDListModel& model) {
        model_ = model;
        showNames();
    }
    void fillIDArray(ZTValList* list) { model_.fillIDArray(list); }
    void fillListBox(ZTValList* list) {
        model_.fillListBox(list);
        showNames();
    }

    // Names are stored text (Windows-1252 bytes).
    unsigned getIDFromName(const char* name) const { return model_.getIDFromName(name); }
    std::string getNameFromID(unsigned id) const { return model_.getNameFromID(id); }
    int getIndexFromID(unsigned id) const { return model_.getIndexFromID(id); }
    unsigned getIDFromIndex(Index i) const { return model_.getIDFromIndex(int(i)); }
    std::string getNameFromIndex(Index i) const { return model_.getNameFromIndex(int(i)); }

    // -1, an empty text and 0 when nothing is selected.
    int getSelIndex() const { return selectedIDItem(static_cast<const Base&>(*this)); }
    std::string getSelName() const { return model_.getNameFromIndex(getSelIndex()); }
    unsigned getSelID() const { return model_.getIDFromIndex(getSelIndex()); }

  private:
    void showNames() {
        Base& base = *this;
        clearIDItems(base);
        for (const std::string& name : model_.names())
            appendIDItem(base, QString::fromStdString(ansiToUtf8(name)));
    }

    ZTIDListModel model_;
};

class ZTListBox : public ZTIDListControl<QListWidget, int> {
  public:
    using ZTIDListControl::ZTIDListControl;
};

class ZTComboBox : public ZTIDListControl<QComboBox, unsigned> {
  public:
    using ZTIDListControl::ZTIDListControl;
};

class ZTCheckList : public ZTIDListControl<TRzCheckList, unsigned> {
  public:
    using ZTIDListControl::ZTIDListControl;
};

}  // namespace qv
