#pragma once
// TfrmProp: the record-properties popup's window over TfrmPropModel (zt_prop_model.h). A tool
// window that stays on top and never takes the focus from the editor: a column of four
// buttons (take the proposal, link, view, new record) beside a list view whose title, header
// and search row are hidden. Hiding is hide(); the model keeps the top to come back to.

#include <QStyle>
#include <QWidget>
#include <array>

#include "platform_qt/app_context.h"
#include "ui/controls/zt_button.h"
#include "ui/list/zt_list_view.h"
#include "ui/record/zt_prop_model.h"

namespace qv {

// A button's three pictures (normal, hot, disabled) from one of the style's icons.
void stylePictures(QStyle::StandardPixmap which, TZTImageList* list);

class TfrmProp : public QWidget {
  public:
    TfrmProp(AppContext& context, QWidget* owner);
    ~TfrmProp() override;

    TZTListView* lvList() const { return lvList_; }
    TZTButton* btnType() const { return buttons_[0]; }
    TZTButton* btnLink() const { return buttons_[1]; }
    TZTButton* btnView() const { return buttons_[2]; }
    TZTButton* btnNew() const { return buttons_[3]; }

    // The model now stands over the list: the window follows it.
    void attach(TfrmPropModel& model);
    TfrmPropModel* model() const { return model_; }

  private:
    void showState();
    void place();

    AppContext& context_;
    TfrmPropModel* model_ = nullptr;
    TZTListView* lvList_ = nullptr;
    std::array<TZTButton*, 4> buttons_{};
    std::array<TZTImageList, 4> pictures_;
};

}  // namespace qv
