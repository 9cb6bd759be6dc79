/*
 * Fakes a printer service whose sessions paint onto in-memory sheet images and record, per page,
 * the texts and filled rectangles drawn. begin checks the settings, creates a FakePrintJob, counts
 * one open session against the job's target key and returns a FakePrintSession. The session's
 * painter draws on a RecordingDevice, whose RecordingEngine passes each draw call to a QPainter of
 * its own on the current page's image, offset by the margins. newPage appends a page and moves the
 * engine onto it, keeping the drawing state; end or cancel (cancel also runs from the destructor)
 * drops the target's count under the service's lock.
 */
#include "support/qt/fake_printers.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <climits>

namespace qv {

namespace {

// Draws what it is given into the current page's image through a painter of its own (with the
// margins as a base offset) and notes the texts and filled rectangles on the page.
class RecordingEngine : public QPaintEngine {
  public:
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    // The page drawn into from now on; the drawing state carries over from the last one.
    void setPage(FakePrintedPage* page, QPointF origin) {
        // The origin is minus paperRect's top-left, which begin made the printable area's offset
        // within the sheet; with a paint rect at (48,48) the origin is (48,48), so painter point
        // (0,0) lands on image pixel (48,48).
        base_ = QTransform::fromTranslate(origin.x(), origin.y());
        // The constructor adds its first page before the painter begins, so out_ is still inactive
        // here; begin later opens it on this page.
        if (!out_.isActive()) {
            page_ = page;
            return;
        }
        // An active QPainter cannot change device, so its state is saved, the painter is restarted
        // on the new image and the state is put back; without this the new page would start with a
        // default pen, font and transform.
        const QPen pen = out_.pen();
        const QBrush brush = out_.brush(), background = out_.background();
        const QPointF brushOrigin = out_.brushOrigin();
        const QFont font = out_.font();
        const Qt::BGMode mode = out_.backgroundMode();
        const QPainter::RenderHints hints = out_.renderHints();
        const qreal opacity = out_.opacity();
        const QTransform transform = out_.transform();
        const bool clipping = out_.hasClipping();
        const QPainterPath clip = out_.clipPath();
        out_.end();
        page_ = page;
        out_.begin(&page_->image);
        out_.setPen(pen);
        out_.setBrush(brush);
        out_.setBrushOrigin(brushOrigin);
        out_.setBackground(background);
        out_.setBackgroundMode(mode);
        out_.setFont(font);
        out_.setRenderHints(hints);
        out_.setOpacity(opacity);
        // The saved transform already holds the margins; every page of a job gets the same origin,
        // so it still matches base_.
        out_.setTransform(transform);
        // A clip path is in the current transform's coordinates, so it is set only after the
        // transform has been restored.
        if (clipping) out_.setClipPath(clip);
    }

    // The device argument is not used: drawing goes to page_, which setPage must have set before
    // the session's painter begins.
    bool begin(QPaintDevice*) override {
        if (!out_.begin(&page_->image)) return false;
        out_.setTransform(base_);
        return true;
    }
    bool end() override { return out_.end(); }
    Type type() const override { return QPaintEngine::User; }

    // Only the state that changed since the last update is flagged dirty, and only that is copied
    // onto out_.
    void updateState(const QPaintEngineState& s) override {
        const DirtyFlags dirty = s.state();
        if (dirty & DirtyPen) out_.setPen(s.pen());
        if (dirty & DirtyBrush) out_.setBrush(s.brush());
        if (dirty & DirtyBrushOrigin) out_.setBrushOrigin(s.brushOrigin());
        if (dirty & DirtyBackground) out_.setBackground(s.backgroundBrush());
        if (dirty & DirtyBackgroundMode) out_.setBackgroundMode(s.backgroundMode());
        if (dirty & DirtyFont) out_.setFont(s.font());
        if (dirty & DirtyHints) out_.setRenderHints(s.renderHints(), true);
        if (dirty & DirtyCompositionMode) out_.setCompositionMode(s.compositionMode());
        if (dirty & DirtyOpacity) out_.setOpacity(s.opacity());
        // Clips arrive in the coordinates of the transform they were set under.
        if (dirty & (DirtyTransform | DirtyClipRegion | DirtyClipPath)) {
            transform_ = s.transform();
            out_.setTransform(transform_ * base_);
        }
        if (dirty & DirtyClipRegion) out_.setClipRegion(s.clipRegion(), s.clipOperation());
        if (dirty & DirtyClipPath) out_.setClipPath(s.clipPath(), s.clipOperation());
        if (dirty & DirtyClipEnabled) out_.setClipping(s.isClipEnabled());
    }

    using QPaintEngine::drawEllipse;
    using QPaintEngine::drawLines;
    using QPaintEngine::drawPoints;
    using QPaintEngine::drawPolygon;
    using QPaintEngine::drawRects;

    // Only rectangles drawn with a brush are recorded, mapped into the painter's device pixels; a
    // 20x5 rect at (10,10) under translate(100,0) is recorded at (110,10). Under a rotation,
    // mapRect records the bounding rectangle.
    void drawRects(const QRectF* rects, int count) override {
        if (out_.brush().style() != Qt::NoBrush)
            for (int i = 0; i < count; ++i) page_->rects.push_back(transform_.mapRect(rects[i]));
        out_.drawRects(rects, count);
    }
    void drawLines(const QLineF* lines, int count) override { out_.drawLines(lines, count); }
    void drawEllipse(const QRectF& r) override { out_.drawEllipse(r); }
    void drawPath(const QPainterPath& path) override { out_.drawPath(path); }
    void drawPoints(const QPointF* points, int count) override { out_.drawPoints(points, count); }
    // Each polygon mode maps onto the QPainter call that draws it the same way.
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
        switch (mode) {
            case PolylineMode:
                out_.drawPolyline(points, count);
                break;
            case ConvexMode:
                out_.drawConvexPolygon(points, count);
                break;
            case WindingMode:
                out_.drawPolygon(points, count, Qt::WindingFill);
                break;
            case OddEvenMode:
                out_.drawPolygon(points, count, Qt::OddEvenFill);
                break;
        }
    }
    void drawPixmap(const QRectF& r, const QPixmap& pixmap, const QRectF& sr) override {
        out_.drawPixmap(r, pixmap, sr);
    }
    void drawTiledPixmap(const QRectF& r, const QPixmap& pixmap, const QPointF& s) override {
        out_.drawTiledPixmap(r, pixmap, s);
    }
    void drawImage(const QRectF& r, const QImage& image, const QRectF& sr,
                   Qt::ImageConversionFlags flags) override {
        out_.drawImage(r, image, sr, flags);
    }
    // The baseline start goes through transform_, so it is in device pixels without the margins.
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        FakeDrawnText text{item.text(), transform_.map(p), item.width(), QRectF(), item.font()};
        // The whole sheet in those coordinates: an 816x1056 image with margins of (48,48) gives
        // (-48,-48, 816x1056).
        const QRectF page =
            QRectF(QPointF(0, 0), page_->image.size()).translated(-base_.dx(), -base_.dy());
        // clipBoundingRect is in out_'s logical coordinates; out_'s transform takes it to image
        // pixels, and the inverted margin offset brings it back to device pixels before it is cut
        // to the sheet.
        text.clip = out_.hasClipping() ? (out_.transform() * base_.inverted())
                                             .mapRect(out_.clipBoundingRect())
                                             .intersected(page)
                                       : page;
        page_->texts.push_back(std::move(text));
        out_.drawTextItem(p, item);
    }

  private:
    // The painter that actually draws on the page image; it is active from begin to end.
    QPainter out_;
    // Not owned: it points into the job's deque of pages, whose elements stay in place as pages
    // are added.
    FakePrintedPage* page_ = nullptr;
    QTransform base_;       // the margins
    QTransform transform_;  // the painter's, without the margins
};

// The printable part of a page: what the painter paints on, as a printer's device.
class RecordingDevice : public QPaintDevice {
  public:
    // The size is the printable area in pixels, and dpi is the job's resolution.
    RecordingDevice(QSize size, int dpi) : size_(size), dpi_(dpi) {}
    // engine_ is mutable because paintEngine is const yet hands the engine out for drawing.
    QPaintEngine* paintEngine() const override { return &engine_; }
    RecordingEngine& engine() { return engine_; }

  protected:
    // Millimetre sizes come from pixels and dpi: 768 px at 96 dpi is 768*25.4/96 = 203.2, rounded
    // to 203.
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
            case PdmWidth:
                return size_.width();
            case PdmHeight:
                return size_.height();
            case PdmWidthMM:
                return qRound(size_.width() * 25.4 / dpi_);
            case PdmHeightMM:
                return qRound(size_.height() * 25.4 / dpi_);
            case PdmNumColors:
                return INT_MAX;
            case PdmDepth:
                return 32;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return dpi_;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return int(devicePixelRatioFScale());
            default:
                return QPaintDevice::metric(m);
        }
    }

  private:
    QSize size_;
    int dpi_;
    mutable RecordingEngine engine_;
};

// A job with no printer is keyed by its output file, e.g. "file:/tmp/a.pdf", so two sessions
// writing the same file count as the same target.
std::string targetKey(const PrintSettings& settings) {
    return settings.printer.empty() ? "file:" + settings.file : settings.printer;
}

}  // namespace

class FakePrintSession : public PrintSession {
  public:
    FakePrintSession(FakePrinterService& service, std::shared_ptr<FakePrintJob> job, QRect page)
        : service_(service),
          job_(std::move(job)),
          key_(targetKey(job_->settings)),
          device_(page.size(), job_->resolution) {
        // The page must exist before the painter begins, because the engine's begin opens its own
        // painter on page_.
        addPage();
        painter_.begin(&device_);
    }
    // cancel does nothing once the job has ended or been cancelled, so the target's count is never
    // dropped twice.
    ~FakePrintSession() override { cancel(); }

    QPainter& painter() override { return painter_; }
    QPaintDevice& device() override { return device_; }
    QRect pageRect() const override { return job_->pageRect; }
    QRect paperRect() const override { return job_->paperRect; }
    int resolution() const override { return job_->resolution; }

    // After end or cancel no more pages are added.
    bool newPage() override {
        if (job_->state != FakePrintJob::State::printing) return false;
        addPage();
        return true;
    }
    bool end() override {
        if (job_->state != FakePrintJob::State::printing) return false;
        painter_.end();
        // The count is dropped even when the end then fails below.
        release();
        if (!service_.failEndWith.empty()) {
            job_->state = FakePrintJob::State::cancelled;
            return false;
        }
        job_->state = FakePrintJob::State::ended;
        return true;
    }
    // This is the service's configured reason, whatever the session's state.
    std::string errorString() const override { return service_.failEndWith; }
    void cancel() override {
        if (job_->state != FakePrintJob::State::printing) return;
        painter_.end();
        job_->state = FakePrintJob::State::cancelled;
        release();
    }

  private:
    // The entry is erased at zero, because busy and begin test only whether the key is present.
    void release() {
        std::lock_guard<std::mutex> locked(service_.lock_);
        if (--service_.printing_[key_] == 0) service_.printing_.erase(key_);
    }
    void addPage() {
        FakePrintedPage page;
        // The image covers the whole sheet, margins included, not only the printable area.
        page.image = QImage(job_->paperRect.size(), QImage::Format_ARGB32_Premultiplied);
        page.image.fill(Qt::white);
        // Dots per metre from dots per inch: 96 / 0.0254 = 3779.5, rounded to 3780.
        const int dotsPerMeter = qRound(job_->resolution / 0.0254);
        page.image.setDotsPerMeterX(dotsPerMeter);
        page.image.setDotsPerMeterY(dotsPerMeter);
        job_->pages.push_back(std::move(page));
        // The address of back() stays valid because the pages are a deque, which keeps each
        // element in place when more are pushed on.
        device_.engine().setPage(&job_->pages.back(), -job_->paperRect.topLeft());
    }

    FakePrinterService& service_;
    std::shared_ptr<FakePrintJob> job_;
    std::string key_;
    RecordingDevice device_;
    QPainter painter_;
};

bool FakePrinterService::busy(const std::string& printer) const {
    // An empty name means the default printer; when that is empty too, the answer is false.
    const std::string name = printer.empty() ? defaultName : printer;
    std::lock_guard<std::mutex> locked(lock_);
    return !name.empty() && printing_.count(name) > 0;
}

bool FakePrinterService::setup(PrintSettings& settings) {
    // Without an onSetup handler, setup answers false, i.e. cancelled.
    return onSetup && onSetup(settings);
}

std::unique_ptr<PrintSession> FakePrinterService::begin(const std::string& title,
                                                        const PrintSettings& settings,
                                                        PrintError* error) {
    // A caller may pass no error out-parameter; the result is then written to a local and dropped.
    PrintError ignored;
    if (error == nullptr) error = &ignored;
    *error = PrintError::none;
    // The lock is held from the busy check to the increment, so two concurrent begins on one
    // target cannot both pass.
    std::lock_guard<std::mutex> locked(lock_);
    const QPageLayout layout = pageLayoutOf(settings);
    // The checks run in this order, and only the first one that fails is reported.
    if (settings.printer.empty() && settings.file.empty())
        *error = PrintError::noOutput;
    else if (!settings.printer.empty() &&
             std::find(installed.begin(), installed.end(), settings.printer) == installed.end())
        *error = PrintError::unknownPrinter;
    else if (printing_.count(targetKey(settings)) > 0)
        *error = PrintError::busy;
    else if (!layout.isValid() || layout.paintRectPixels(pixelsPerInch).isEmpty())
        *error = PrintError::badPage;
    if (*error != PrintError::none) return nullptr;
    auto job = std::make_shared<FakePrintJob>();
    job->title = title;
    job->settings = settings;
    job->resolution = pixelsPerInch;
    const QRect paint = layout.paintRectPixels(pixelsPerInch);
    // pageRect starts at (0,0) and paperRect is placed relative to it: a paint rect of (38,38,
    // 718x1047) on a 794x1123 sheet gives pageRect (0,0, 718x1047) and paperRect (-38,-38,
    // 794x1123).
    job->pageRect = QRect(QPoint(0, 0), paint.size());
    job->paperRect = layout.fullRectPixels(pixelsPerInch).translated(-paint.topLeft());
    jobs.push_back(job);
    ++printing_[targetKey(settings)];
    // The session's device is only the printable area, so painter coordinates start inside the
    // margins.
    return std::make_unique<FakePrintSession>(*this, job, job->pageRect);
}

}  // namespace qv
