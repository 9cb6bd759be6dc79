#pragma once
// TZTCombo: an editable combo box whose drop-down list is a history of texts the user entered,
// newest first (zt_combo_model.h). At each left-button release in its edit part it reads the
// edit selection, so that a dialog can put the caret back with setSelection once the focus has
// moved to a button (leaving the edit clears its selection). Items show the stored text as the
// desktop's; the history array belongs to the caller.

#include <QComboBox>

#include "ui/controls/zt_combo_model.h"

namespace qv {

class TZTCombo : public QComboBox {
  public:
    explicit TZTCombo(QWidget* parent = nullptr);

    ZTComboModel& model() { return model_; }
    const ZTComboModel& model() const { return model_; }

    // Selects characters start .. end of the edit part (positions past the text are cut).
    void setSelection(uint32_t start, uint32_t end);
    uint32_t selStart() const { return model_.selStart(); }
    uint32_t selEnd() const { return model_.selEnd(); }

    void insertHistory(const ZTArrayP<ZTStr*>* history, bool clear);
    // Stored text; see ZTComboModel::addToList.
    bool addToList(const char* text, ZTArrayP<ZTStr*>* history, int max);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The items again from the model; the edit part keeps its text and selection.
    void showItems();

    ZTComboModel model_;
};

}  // namespace qv
