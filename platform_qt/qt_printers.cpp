#include "platform_qt/qt_printers.h"

#include <QApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform_qt/printer_setup_form.h"

namespace qv {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// The key of what a session prints to: a printer by name, a file by its absolute path.
std::string targetKey(const std::string& printer, const std::string& file) {
    if (!printer.empty()) return "printer:" + printer;
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(file, ec);
    return "file:" + (ec ? std::filesystem::path(file) : path).lexically_normal().string();
}

// The PDF's temporary file, which keeps why its first write failed: a write cut short by a full
// disk or a file size limit leaves Qt's own reason empty.
class PdfFile : public QSaveFile {
  public:
    using QSaveFile::QSaveFile;
    int failure() const { return failure_; }
    // Why the file failed: Qt's reason, else the system's.
    std::string reason(int lastErrno) const {
        const int cause = failure_ != 0 ? failure_ : lastErrno;
        if (error() == QFileDevice::UnspecifiedError || errorString().isEmpty() ||
            errorString() == QStringLiteral("Unknown error"))
            if (cause != 0) return std::strerror(cause);
        return errorString().toStdString();
    }

  protected:
    qint64 writeData(const char* data, qint64 length) override {
        errno = 0;
        const qint64 written = QSaveFile::writeData(data, length);
        if (failure_ == 0 && (written != length || error() != QFileDevice::NoError))
            failure_ = errno;
        return written;
    }

  private:
    int failure_ = 0;
};

}  // namespace

// A document on a QPrinter or a QPdfWriter; the PDF one writes through a QSaveFile.
class QtPrintSession : public PrintSession {
  public:
    QtPrintSession(QtPrinterService& service, std::string key) : service_(service), key_(key) {}
    ~QtPrintSession() override {
        cancel();
        release();
    }

    // Opens the output and the painter on it; false with the reason in error.
    bool open(const std::string& title, const PrintSettings& settings, PrintError* error) {
        const QPageLayout layout = pageLayoutOf(settings);
        if (!layout.isValid() || layout.paintRect(QPageLayout::Millimeter).isEmpty()) {
            *error = PrintError::badPage;
            return false;
        }
        if (settings.printer.empty()) {
            file_ = std::make_unique<PdfFile>(qs(settings.file));
            // Never straight into the target: the rename is what makes the file appear whole.
            file_->setDirectWriteFallback(false);
            if (!file_->open(QIODevice::WriteOnly)) {
                errorString_ = file_->errorString().toStdString();
                *error = PrintError::cannotWrite;
                return false;
            }
            auto writer = std::make_unique<QPdfWriter>(file_.get());
            writer->setTitle(qs(title));
            writer->setCreator(QStringLiteral("Quorvane"));
            writer->setResolution(QtPrinterService::kPdfResolution);
            device_ = std::move(writer);
        } else {
            printer_ = settings.printer;
            auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
            printer->setPrinterName(qs(settings.printer));
            printer->setOutputFormat(QPrinter::NativeFormat);
            printer->setDocName(qs(title));
            printer->setCopyCount(std::max(1, settings.copies));
            device_ = std::move(printer);
        }
        if (!device_->setPageLayout(layout) && !fitPrinterMargins(layout)) {
            *error = PrintError::badPage;
            return false;
        }
        if (!painter_.begin(device_.get())) {
            *error = PrintError::cannotWrite;
            return false;
        }
        // The printer's own margins may have widened the page's: the geometry is the device's.
        resolution_ = device_->logicalDpiX();
        pageRect_ = QRect(0, 0, device_->width(), device_->height());
        const QPageLayout actual = device_->pageLayout();
        paperRect_ = actual.fullRectPixels(resolution_)
                         .translated(-actual.paintRectPixels(resolution_).topLeft());
        return true;
    }

    QPainter& painter() override { return painter_; }
    QPaintDevice& device() override { return *device_; }
    QRect pageRect() const override { return pageRect_; }
    QRect paperRect() const override { return paperRect_; }
    int resolution() const override { return resolution_; }
    std::string errorString() const override { return errorString_; }

    bool newPage() override { return painter_.isActive() && device_->newPage(); }

    bool end() override {
        if (!painter_.isActive()) return false;
        if (!printer_.empty()) {
            // Handed to a queue deleted meanwhile, the document would vanish without a word.
            const std::vector<std::string> names = service_.printers();
            if (std::find(names.begin(), names.end(), printer_) == names.end()) {
                cancel();
                errorString_ = "the printer \"" + printer_ + "\" is no longer installed";
                return false;
            }
        }
        bool ok = painter_.end();
        if (auto* printer = dynamic_cast<QPrinter*>(device_.get());
            printer != nullptr && printer->printerState() == QPrinter::Error) {
            errorString_ = "the printer \"" + printer_ + "\" refused the document";
            ok = false;
        }
        if (file_) {
            const int lastErrno = errno;
            ok = ok && file_->error() == QFileDevice::NoError && file_->failure() == 0;
            if (!ok) {
                errorString_ = file_->reason(lastErrno);
                file_->cancelWriting();
            }
            // commit() drops the temporary file when it fails.
            errno = 0;
            const bool committed = file_->commit();
            if (ok && !committed) errorString_ = file_->reason(errno);
            ok = committed && ok;
        }
        device_.reset();
        file_.reset();
        release();
        return ok;
    }

    void cancel() override {
        if (!painter_.isActive()) return;
        if (auto* printer = dynamic_cast<QPrinter*>(device_.get())) printer->abort();
        painter_.end();
        // The temporary file goes with the QSaveFile when nothing was committed.
        if (file_) file_->cancelWriting();
        device_.reset();
        file_.reset();
        release();
    }

  private:
    // A printer that cannot print as near the edges as asked: the paper and orientation asked
    // for, and its own narrowest margins where the ones asked are narrower.
    bool fitPrinterMargins(const QPageLayout& layout) {
        auto* printer = dynamic_cast<QPrinter*>(device_.get());
        if (printer == nullptr || !printer->setPageSize(layout.pageSize()) ||
            !printer->setPageOrientation(layout.orientation()))
            return false;
        const QMarginsF least = printer->pageLayout().minimumMargins();
        const QMarginsF asked = layout.margins(printer->pageLayout().units());
        (void)printer->setPageMargins(
            QMarginsF(std::max(asked.left(), least.left()), std::max(asked.top(), least.top()),
                      std::max(asked.right(), least.right()),
                      std::max(asked.bottom(), least.bottom())),
            printer->pageLayout().units());
        return printer->pageLayout().isValid() && !printer->pageLayout().paintRect().isEmpty();
    }

    // The printer or file is free for the next document.
    void release() {
        if (released_) return;
        released_ = true;
        std::lock_guard<std::mutex> locked(service_.lock_);
        if (--service_.printing_[key_] == 0) service_.printing_.erase(key_);
    }

    QtPrinterService& service_;
    std::string key_;
    bool released_ = false;
    std::string printer_;  // empty: the PDF file
    std::string errorString_;
    QRect pageRect_, paperRect_;
    int resolution_ = 0;
    // Declared before the device, which writes into it and must go first.
    std::unique_ptr<PdfFile> file_;
    std::unique_ptr<QPagedPaintDevice> device_;
    QPainter painter_;
};

std::vector<std::string> QtPrinterService::printers() const {
    std::vector<std::string> names;
    for (const QString& name : QPrinterInfo::availablePrinterNames())
        names.push_back(name.toStdString());
    return names;
}

std::string QtPrinterService::defaultPrinter() const {
    return QPrinterInfo::defaultPrinterName().toStdString();
}

bool QtPrinterService::busy(const std::string& printer) const {
    const std::string name = printer.empty() ? defaultPrinter() : printer;
    std::lock_guard<std::mutex> locked(lock_);
    return !name.empty() && printing_.count(targetKey(name, "")) > 0;
}

std::vector<PaperChoice> QtPrinterService::papers(const std::string& printer) const {
    if (printer.empty()) return PrinterService::papers(printer);
    const QPrinterInfo info = QPrinterInfo::printerInfo(qs(printer));
    const QPageSize preferred = info.defaultPageSize();
    std::vector<PaperChoice> papers;
    for (const QPageSize& size : info.supportedPageSizes()) {
        const QSizeF mm = size.size(QPageSize::Millimeter);
        if (mm.isEmpty()) continue;
        papers.push_back({size.name().toStdString(), PaperSize{mm.width(), mm.height()},
                          preferred.isValid() && size.isEquivalentTo(preferred)});
    }
    if (papers.empty()) return PrinterService::papers(printer);
    return papers;
}

bool QtPrinterService::setup(PrintSettings& settings) {
    PrinterSetupModel model(*this, settings);
    PrinterSetupForm form(model, QApplication::activeWindow());
    if (form.exec() != QDialog::Accepted) return false;
    settings = model.settings();
    return true;
}

std::unique_ptr<PrintSession> QtPrinterService::begin(const std::string& title,
                                                      const PrintSettings& settings,
                                                      PrintError* error) {
    PrintError ignored;
    if (error == nullptr) error = &ignored;
    *error = PrintError::none;
    if (settings.printer.empty() && settings.file.empty()) {
        *error = PrintError::noOutput;
        return nullptr;
    }
    if (!settings.printer.empty()) {
        const std::vector<std::string> names = printers();
        if (std::find(names.begin(), names.end(), settings.printer) == names.end()) {
            *error = PrintError::unknownPrinter;
            return nullptr;
        }
    }
    const std::string key = targetKey(settings.printer, settings.file);
    {
        // Two documents into one printer or file would interleave their pages.
        std::lock_guard<std::mutex> locked(lock_);
        if (printing_.count(key) > 0) {
            *error = PrintError::busy;
            return nullptr;
        }
        ++printing_[key];
    }
    auto session = std::make_unique<QtPrintSession>(*this, key);
    if (!session->open(title, settings, error)) return nullptr;
    return session;
}

}  // namespace qv
