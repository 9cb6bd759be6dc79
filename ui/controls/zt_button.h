#pragma once
// The image button as a widget over TZTButtonModel (zt_button_model.h): an inner panel whose
// frame shows the model's state in the panel family's styles (idle none, hovered a one-line
// raise, pressed lowered, held down or menu open the status line), and an image that shows the
// model's picture where the model puts it, scaled to the screen's device pixel ratio.
//
// Its defaults (size, picture place, depth, menu delay) come from the layout "button.ztr".
// Pictures are PNG files of the program folder named by a layout; a missing or unreadable file
// leaves the compiled-in picture of that name, if the program has one.
//
// A QMenu opens through TZTMenuRunner (QMenu::exec below the button's bottom-left corner); the
// command chosen there may destroy the button, which the model allows for.

#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>
#include <string_view>

#include "platform/layout.h"
#include "ui/controls/rz_panel.h"
#include "ui/controls/zt_button_model.h"

namespace qv {

class TZTImage;

// The panel frame that shows a state of the button.
TFrameStyle frameStyleOf(eFrame frame);

// A component layout of the program folder, read once per folder and name (the file is data
// that does not change while the program runs, and a damaged one is reported once).
const Layout& componentLayout(const std::string& folder, std::string_view fileName);

// The compiled-in picture of a file name (PNG bytes), empty when the program has none.
TZTImageList::Picture defaultPicture(std::string_view fileName);

// An image drawn by the program as a picture of an image list (PNG bytes).
TZTImageList::Picture pngPicture(const QImage& image);

// Fills pictures 1 to 3 from the files that the layout's captions "<listName>.picture<i>" name
// in folder; a picture whose file is missing or not a PNG image takes its compiled-in default.
void loadImageList(const Layout& layout, std::string_view listName, const std::string& folder,
                   TZTImageList* list);

// QMenu::exec as the button's menu.
class TZTMenuRunner : public ZTPopupMenu {
  public:
    explicit TZTMenuRunner(QMenu* menu) : menu_(menu) {}
    void exec(ZTPoint screen) override;
    QMenu* menu() const { return menu_; }

  private:
    QPointer<QMenu> menu_;
};

class TZTButton : public QWidget {
  public:
    // folder: where "button.ztr" is read (the program folder).
    explicit TZTButton(TimerService& timers, QWidget* parent = nullptr,
                       const std::string& folder = {});
    ~TZTButton() override;

    TZTButtonModel& model() { return model_; }
    const TZTButtonModel& model() const { return model_; }

    void setImageList(const TZTImageList* list);
    // A Qt menu (kept by the caller), or any other menu; null removes it.
    void setPopupMenu(QMenu* menu);
    void setPopupMenu(ZTPopupMenu* menu);
    void setZTEnabled(bool enabled) { model_.setEnabled(enabled); }
    void press() { model_.press(); }

    // Places and shows the widget as the model says (after a title strip laid it out).
    void syncFromModel();

    // The inner panel and the image, as the layout names them.
    TRzPanel* panel() const { return panel_; }
    QWidget* image() const;

  protected:
    void mousePressEvent(class QMouseEvent* event) override;
    void mouseMoveEvent(class QMouseEvent* event) override;
    void mouseReleaseEvent(class QMouseEvent* event) override;
    void enterEvent(class QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(class QResizeEvent* event) override;

  private:
    void showLook();

    TZTButtonModel model_;
    TRzPanel* panel_ = nullptr;
    TZTImage* image_ = nullptr;
    std::unique_ptr<TZTMenuRunner> runner_;
    bool inside_ = false;  // between Qt's enter and leave
    ZTPoint lastPos_{-1, -1};
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace qv
