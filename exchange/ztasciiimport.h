#pragma once
// ZTAsciiImport: the reader of delimited text, from a file or from the clipboard's text.
//
// Tab mode: TAB ends a value; CR LF, LF and CR each end a row once. Comma mode (option kComma)
// reads RFC 4180: a field is bare or in double quotes; in quotes "" is one quote, and commas and
// line breaks are data (a break, CR LF included, becomes one break mark); text after a closing
// quote joins the value; a quote inside a bare field stays; an unclosed quote runs to the end.
// A TAB in a value becomes a blank. The end completes a row only when something was read after
// the last row end, so a final line break adds no empty row. The clipboard is always read in
// tab mode.
//
// A file's encoding is decided once, from all its bytes: UTF-8 when they are valid UTF-8
// throughout, else Windows-1252 ("ANSI" text from elsewhere); option kDos reads code page 850.
// A leading byte-order mark is skipped. A file that begins with the byte-order mark of UTF-16
// (little or big endian, as spreadsheets save "Unicode text") is read as UTF-16 and its values
// taken as UTF-8 text is; it is checked whole first, and an odd byte count, an unpaired
// surrogate or a U+0000 refuses it (kBadText, with the line). Any other file holding a NUL byte
// is no text and is refused as unreadable. Clipboard text arrives as stored bytes.
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "exchange/ztclientimport.h"

class ZTAsciiImport : public ZTClientImport {
  public:
    enum Encoding { kBytes, kUtf16LE, kUtf16BE };

    // An empty source name reads the clipboard.
    ZTAsciiImport(ZTFile* file, const char* sourceName, DialogCallback callback, void* user);

    // Whether the file's bytes are UTF-8 throughout (decided on the first read of the file).
    // Also scanned for NUL bytes then.
    bool isSourceUtf8() const { return utf8_; }

  protected:
    bool readClientSource() override;

  private:
    enum State { kFieldStart, kBare, kQuoted, kQuoteInQuoted };

    bool readFile();
    bool readClipboard();
    bool decideEncoding(int fd, const struct stat& st);
    // One byte of the source; false: stop.
    bool treatCharTab(char c);
    bool treatCharComma(char c);
    bool endValue();
    bool endRow();
    // The end of the source: completes the row in progress.
    bool finish();
    int percent() const;

    int64_t size_ = 0;
    int64_t position_ = 0;
    State state_ = kFieldStart;
    bool rowHasData_ = false;
    bool skipLF_ = false;    // the last row ended with CR
    bool breakCR_ = false;   // the last byte in quotes was a CR
    bool rowsDone_ = false;  // the preview's limit was reached
    bool utf8_ = true;
    bool binary_ = false;  // the file holds a NUL byte
    Encoding encoding_ = kBytes;
    int64_t badLine_ = 0;  // where UTF-16 text went wrong (1-based), 0 when it did not
    // The file the encoding was decided for.
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    off_t decidedSize_ = -1;
    int64_t decidedTime_ = 0;
};
