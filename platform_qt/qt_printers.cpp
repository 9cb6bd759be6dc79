#include "platform_qt/qt_printers.h"

#include <QApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>
#include <algorithm>
#include <filesystem>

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
            file_ = std::make_unique<QSaveFile>(qs(settings.file));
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
            auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
            printer->setPrinterName(qs(settings.printer));
            printer->setOutputFormat(QPrinter::NativeFormat);
            printer->setDocName(qs(title));
            device_ = std::move(printer);
        }
        if (!device_->setPageLayout(layout)) {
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
        bool ok = painter_.end();
        if (file_) {
            ok = ok && file_->error() == QFileDevice::NoError;
            if (!ok) {
                errorString_ = file_->errorString().toStdString();
                file_->cancelWriting();
            }
            // commit() drops the temporary file when it fails.
            const bool committed = file_->commit();
            if (ok && !committed) errorString_ = file_->errorString().toStdString();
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
    std::string errorString_;
    QRect pageRect_, paperRect_;
    int resolution_ = 0;
    // Declared before the device, which writes into it and must go first.
    std::unique_ptr<QSaveFile> file_;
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

bool QtPrinterService::setup(PrintSettings& settings) {
    QPrinter printer(QPrinter::HighResolution);
    if (settings.printer.empty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(qs(settings.file));
    } else {
        printer.setPrinterName(qs(settings.printer));
    }
    printer.setPageLayout(pageLayoutOf(settings));
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    // Choosing a printer and its paper: what to print is the caller's.
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    if (dialog.exec() != QDialog::Accepted) return false;
    const bool toFile = printer.outputFormat() == QPrinter::PdfFormat;
    settings.printer = toFile ? std::string() : printer.printerName().toStdString();
    settings.file = toFile ? printer.outputFileName().toStdString() : std::string();
    setPageLayout(settings, printer.pageLayout());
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
