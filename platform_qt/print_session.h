#pragma once
// A document being printed (PrinterService::begin, printers.h): the painter that draws its
// pages and their geometry.

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QRect>
#include <string>

#include "platform_qt/printers.h"

class QPainter;
class QPaintDevice;

namespace qv {

// The painter is active from begin to end and keeps its state (font, pen, transform) across
// pages; its origin is the top left corner inside the margins. painter() and device() serve
// until end() or cancel(), the geometry for the session's life. A session destroyed before
// end() is cancelled. It must not outlive its service.
class PrintSession {
  public:
    virtual ~PrintSession() = default;

    virtual QPainter& painter() = 0;
    // The current page, for font metrics at the page's resolution.
    virtual QPaintDevice& device() = 0;
    // Where painting lands (inside the margins) and the whole sheet, both in the painter's
    // device pixels from its origin: the sheet starts left of and above it.
    virtual QRect pageRect() const = 0;
    virtual QRect paperRect() const = 0;
    virtual int resolution() const = 0;  // device pixels per inch
    // Why the output failed, as the system says it (UTF-8); empty when it did not or is not known.
    virtual std::string errorString() const { return {}; }

    // Ends the page and starts the next one.
    [[nodiscard]] virtual bool newPage() = 0;
    // Ends the document: the printer takes it, or the PDF file appears whole. False: the output
    // failed and nothing was left behind.
    [[nodiscard]] virtual bool end() = 0;
    // Drops the document: a printer discards it, and no PDF file (nor a part of one) is left.
    virtual void cancel() = 0;
};

// The settings' page as Qt lays it out; a paper of a standard size is known by its name.
inline QPageLayout pageLayoutOf(const PrintSettings& settings) {
    const QPageSize paper(QSizeF(settings.paper.width, settings.paper.height),
                          QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch);
    const PageMargins& m = settings.margins;
    return QPageLayout(paper,
                       settings.orientation == PageOrientation::landscape ? QPageLayout::Landscape
                                                                          : QPageLayout::Portrait,
                       QMarginsF(m.left, m.top, m.right, m.bottom), QPageLayout::Millimeter);
}

// The page of a Qt layout into the settings.
inline void setPageLayout(PrintSettings& settings, const QPageLayout& layout) {
    const QSizeF paper = layout.pageSize().size(QPageSize::Millimeter);
    settings.paper = PaperSize{paper.width(), paper.height()};
    const QMarginsF m = layout.margins(QPageLayout::Millimeter);
    settings.margins = PageMargins{m.left(), m.top(), m.right(), m.bottom()};
    settings.orientation = layout.orientation() == QPageLayout::Landscape
                               ? PageOrientation::landscape
                               : PageOrientation::portrait;
}

}  // namespace qv
