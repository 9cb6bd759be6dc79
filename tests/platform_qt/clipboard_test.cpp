// The desktop clipboard behind the engine's clipboard interface, within the program.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "platform/error_box.h"
#include "platform_qt/qt_clipboard.h"
#include "platform_qt/qt_message_pump.h"
#include "ztdb/util/ztclipboard.h"

namespace {

using namespace std::chrono_literals;

// Registered as a private format; mimeTypeFor turns it into a lower-case MIME type with spaces
// written as %20.
constexpr const char* kPrivate = "Quorvane Clipboard Format";

std::string gErrorText;
// Installed as the error-box sink in SetUp, so a test can check the text of the last error box
// instead of one being shown.
void captureError(const char* text) {
    gErrorText = text;
}

// Puts content straight onto the desktop clipboard, bypassing the engine; a null text leaves out
// plain text and an empty type leaves out the typed data. QClipboard takes ownership of the
// QMimeData.
void setDesktop(const QString& type, const QByteArray& data, const QString& text = {}) {
    auto* mime = new QMimeData;
    if (!text.isNull()) mime->setText(text);
    if (!type.isEmpty()) mime->setData(type, data);
    QGuiApplication::clipboard()->setMimeData(mime);
}

std::string stringOf(const std::vector<unsigned char>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Each test runs with board installed as the engine's clipboard and error boxes captured; TearDown
// restores the previous sink and removes the clipboard.
class QtClipboardTest : public testing::Test {
  protected:
    void SetUp() override {
        qv::setClipboard(&board);
        previousSink = qv::setErrorBoxSink(&captureError);
        gErrorText.clear();
    }
    void TearDown() override {
        qv::setErrorBoxSink(previousSink);
        qv::setClipboard(nullptr);
    }
    // Declared before board, which is built from it, so the pump exists first and is destroyed
    // last.
    qv::QtMessagePump pump;
    qv::QtClipboard board{pump};
    qv::ErrorBoxSink previousSink = nullptr;
    // Only their addresses are used, as the owner identities given to open calls.
    int writer = 0, reader = 0;  // owners
};

TEST_F(QtClipboardTest, OneEngineWriteSessionBecomesOneContentWithTextAndPrivateFormat) {
    // Counts desktop changes, showing the session reaches the desktop only once, on close.
    QSignalSpy changes(QGuiApplication::clipboard(), &QClipboard::dataChanged);
    // Stored text is one byte per character; the desktop is expected to receive it converted to
    // UTF-8.
    const std::string text =
        "Name\tCaf\xE9\r\nOne\t\x80"
        "5";
    ZTClipboard out;
    ASSERT_TRUE(out.openForWrite(&writer));
    ZTGlobalMem* block = out.createMem(2000);
    ASSERT_TRUE(block->write(text.data(), uint32_t(text.size())));
    ASSERT_TRUE(block->writeEnd());
    ASSERT_TRUE(out.setData(qv::kClipboardText));
    block = out.createMem(2000);
    ASSERT_TRUE(block->putString("/data/people"));
    ASSERT_TRUE(block->putULong(42));
    ASSERT_TRUE(out.setData(kPrivate));
    // While one owner is writing, a second owner sees the clipboard as busy.
    EXPECT_TRUE(ZTClipboard().isBusy(&reader));  // a copy in progress keeps others out
    EXPECT_EQ(changes.count(), 0);
    out.close();
    EXPECT_EQ(changes.count(), 1);

    // Outside: UTF-8 text and the private type beside it.
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    // The stored bytes arrive on the desktop as UTF-8 text.
    EXPECT_EQ(mime->text(), QString::fromUtf8("Name\tCafé\r\nOne\t€5"));
    EXPECT_TRUE(mime->hasFormat(QString::fromStdString(qv::QtClipboard::mimeTypeFor(kPrivate))));

    // Back in: the same bytes through the engine.
    ZTClipboard in;
    ASSERT_TRUE(in.openForRead(&reader));
    ZTGlobalMem mem;
    // Both formats read back within one read session; the private data keeps its string and number
    // in order.
    ASSERT_TRUE(in.getData(&mem, kPrivate));
    EXPECT_STREQ(mem.getString(), "/data/people");
    EXPECT_EQ(mem.getULong(), 42u);
    ASSERT_TRUE(in.getData(&mem, qv::kClipboardText));
    EXPECT_EQ(std::string(mem.getString()), text);
    in.close();
}

TEST_F(QtClipboardTest, TextGivenAsUtf8ReachesTheDesktopAsItIsAndReadsBackAsStoredText) {
    // The same text as UTF-8, and stored holds the single-byte form with its terminating zero.
    const std::string utf8 =
        "Name\tCaf\xC3\xA9\r\nOne\t\xE2\x82\xAC"
        "5\r\n";
    const std::string stored = std::string(
                                   "Name\tCaf\xE9\r\nOne\t\x80"
                                   "5\r\n") +
                               '\0';
    // Text after the first zero byte must be ignored, in both the whole and in-place forms.
    const std::string given = utf8 + '\0' + "after the end";
    // Given whole, or written in place where the desktop reads it: the same content.
    for (bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "whole");
        bool written = false;
        auto write = [&](char* to) {
            written = true;
            std::memcpy(to, given.data(), given.size());
        };
        // Without an open write session the call fails before the write callback is ever called.
        EXPECT_FALSE(board.setUtf8Text(given.size(), write));  // not open
        EXPECT_FALSE(written);
        ZTClipboard out;
        ASSERT_TRUE(out.openForWrite(&writer));
        ASSERT_TRUE(inPlace ? out.setUtf8Text(given.size(), write) : out.setUtf8Text(given));
        std::vector<unsigned char> bytes;
        // During the write session the board reports the session's own text, already converted to
        // the stored form.
        ASSERT_TRUE(board.getData(qv::kClipboardText, &bytes));  // the session's own, stored
        EXPECT_EQ(stringOf(bytes), stored);
        ZTGlobalMem* block = out.createMem(16);
        ASSERT_TRUE(block->putString("/data/people"));
        ASSERT_TRUE(out.setData(kPrivate));
        out.close();

        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(mime, nullptr);
        // The UTF-8 text reaches the desktop unchanged, without the trailing zero or anything
        // after it.
        EXPECT_EQ(mime->data("text/plain"), QByteArray::fromStdString(utf8));
        EXPECT_EQ(mime->text(), QString::fromStdString(utf8));
        EXPECT_TRUE(
            mime->hasFormat(QString::fromStdString(qv::QtClipboard::mimeTypeFor(kPrivate))));
        ASSERT_TRUE(board.open(&reader));
        ASSERT_TRUE(board.getData(qv::kClipboardText, &bytes));
        EXPECT_EQ(stringOf(bytes), stored);
        board.close();
    }

    ZTClipboard out;

    // Stored text written later in a session replaces the UTF-8 text, and the other way round.
    ASSERT_TRUE(out.openForWrite(&writer));
    // Whichever text is written last in a session, stored or UTF-8, replaces the other on the
    // desktop.
    ASSERT_TRUE(out.setUtf8Text("first"));
    ASSERT_TRUE(out.createMem(8)->putString("second") && out.setData(qv::kClipboardText));
    out.close();
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->text(), "second");
    ASSERT_TRUE(out.openForWrite(&writer));
    ASSERT_TRUE(out.createMem(8)->putString("first") && out.setData(qv::kClipboardText));
    ASSERT_TRUE(out.setUtf8Text("second"));
    out.close();
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->text(), "second");
}

TEST_F(QtClipboardTest, TextFromTheDesktopIsReadAsStoredTextOrRefused) {
    struct Case {
        const char* utf8;
        bool stored;
        const char* ansi;
    } cases[] = {
        {"plain", true, "plain"},
        {"Zoë €5 — “q”", true,
         "Zo\xEB \x80"
         "5 \x97 \x93q\x94"},
        {"", true, ""},
        {"line one\nline two", true, "line one\nline two"},
        {"日本", false, ""},
        {"ok then \xF0\x9F\x98\x80", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        gErrorText.clear();
        // Text set directly on the desktop, outside any engine session.
        QGuiApplication::clipboard()->setText(QString::fromUtf8(c.utf8));
        // Text counts as available even when its conversion later fails.
        EXPECT_TRUE(board.isAvailable(qv::kClipboardText));
        ASSERT_TRUE(board.open(&reader));
        std::vector<unsigned char> bytes;
        // Text containing a character the stored form cannot hold is refused, and an error box
        // naming it "cannot be stored" is shown instead.
        EXPECT_EQ(board.getData(qv::kClipboardText, &bytes), c.stored);
        board.close();
        if (c.stored) {
            EXPECT_EQ(stringOf(bytes), std::string(c.ansi) + '\0');  // with its terminating zero
            EXPECT_EQ(gErrorText, "");
        } else {
            EXPECT_NE(gErrorText.find("cannot be stored"), std::string::npos);
        }
    }
}

// wrap adds a header around the private payload; any alteration of the wrapped bytes must make the
// data unreadable rather than return wrong bytes.
TEST_F(QtClipboardTest, ForeignDataUnderThePrivateTypeThatIsDamagedIsNotAvailable) {
    const qv::ClipboardFormat format = board.registerFormat(kPrivate);
    const QString type = QString::fromStdString(qv::QtClipboard::mimeTypeFor(kPrivate));
    const std::vector<unsigned char> payload = {'a', 0, 'b', 0xFF, 7};
    const auto good = qv::QtClipboard::wrap(payload);
    auto bytes = [](std::vector<unsigned char> v) {
        return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
    };
    // Flips bits of one byte of a copy of the good wrapped bytes.
    auto damaged = [&](size_t at, unsigned char x) {
        auto v = good;
        v[at] ^= x;
        return bytes(v);
    };
    struct Case {
        const char* what;
        QByteArray data;
    } cases[] = {
        {"empty", QByteArray()},
        {"shorter than the header", bytes(good).left(7)},
        {"foreign bytes", QByteArray("<html>hello</html>")},
        {"other magic", damaged(0, 0x20)},
        {"length too large", damaged(4, 1)},
        {"length too small", damaged(4, 2)},
        {"checksum wrong", damaged(9, 0x10)},
        {"payload damaged", damaged(13, 0x01)},
        {"cut short", bytes(good).chopped(1)},
        {"trailing bytes", bytes(good) + "x"},
        {"length near 4 GiB", damaged(7, 0xFF)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Text is placed beside the damaged data to show that rejecting the private type leaves
        // the text readable.
        setDesktop(type, c.data, "text beside");
        EXPECT_FALSE(board.isAvailable(format));
        ASSERT_TRUE(board.open(&reader));
        std::vector<unsigned char> out;
        EXPECT_FALSE(board.getData(format, &out));
        EXPECT_TRUE(board.isAvailable(qv::kClipboardText));  // the text is still there
        board.close();
    }
    // The unaltered wrapped bytes unwrap to exactly the original payload, zero and 0xFF bytes
    // included.
    setDesktop(type, bytes(good));
    ASSERT_TRUE(board.open(&reader));
    std::vector<unsigned char> out;
    EXPECT_TRUE(board.getData(format, &out));
    EXPECT_EQ(out, payload);
    board.close();
}

// The worker uses the engine clipboard from another thread while the main thread runs the pump;
// runUntil returns false if 30 seconds pass first.
TEST_F(QtClipboardTest, WorkersUseTheClipboardThroughTheUserInterfaceThread) {
    std::atomic<bool> done{false};
    bool wrote = false, read = false;
    std::thread worker([&] {
        ZTClipboard out;
        if (out.openForWrite(&writer)) {
            ZTGlobalMem* block = out.createMem(100);
            wrote = block->putString("from a worker") && out.setData(qv::kClipboardText);
            out.close();
        }
        ZTClipboard in;
        ZTGlobalMem mem;
        read = in.openForRead(&reader) && in.getData(&mem, qv::kClipboardText) &&
               std::strcmp(mem.getString(), "from a worker") == 0;
        done = true;
    });
    EXPECT_TRUE(pump.runUntil([&] { return done.load(); }, 30s));
    // Joined only after the pump loop ends, so every request the worker made has been served.
    worker.join();
    EXPECT_TRUE(wrote);
    EXPECT_TRUE(read);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "from a worker");
}

TEST_F(QtClipboardTest, SessionRules) {
    const qv::ClipboardFormat format = board.registerFormat(kPrivate);
    EXPECT_GE(format, qv::kFirstRegisteredFormat);
    // Format names are matched without regard to case; an empty name registers nothing and returns
    // 0.
    EXPECT_EQ(board.registerFormat("quorvane CLIPBOARD format"), format);  // case does not count
    EXPECT_NE(board.registerFormat("Other"), format);
    EXPECT_EQ(board.registerFormat(""), 0u);
    EXPECT_EQ(qv::QtClipboard::mimeTypeFor(kPrivate),
              "application/x-qv-quorvane%20clipboard%20format");

    // Writing needs an open session, a single owner at a time, and a call to empty first.
    EXPECT_FALSE(board.setData(qv::kClipboardText, {'x'}));  // not open
    ASSERT_TRUE(board.open(&writer));
    EXPECT_FALSE(board.open(&reader));
    EXPECT_FALSE(board.setData(qv::kClipboardText, {'x'}));  // not emptied first
    ASSERT_TRUE(board.empty());
    // Only text among the predefined formats, and formats actually registered, are accepted.
    EXPECT_FALSE(board.setData(0, {'x'}));
    EXPECT_FALSE(board.setData(2, {'x'}));       // a predefined format other than text
    EXPECT_FALSE(board.setData(0xC0FF, {'x'}));  // never registered
    EXPECT_TRUE(board.setData(format, {}));
    // Within the session, availability reflects what the session has written, not the previous
    // desktop content.
    EXPECT_TRUE(board.isAvailable(format));  // what the session wrote so far
    EXPECT_FALSE(board.isAvailable(qv::kClipboardText));
    board.close();
    // Closing replaces the desktop content, so text present before the session is gone.
    EXPECT_FALSE(board.isAvailable(qv::kClipboardText));  // emptied: the old text is gone
    EXPECT_TRUE(board.isAvailable(format));

    // Emptied and closed with nothing written: the clipboard is empty.
    QGuiApplication::clipboard()->setText("old");
    // Opening and emptying without writing anything still clears the desktop clipboard on close.
    ASSERT_TRUE(board.open(&writer));
    ASSERT_TRUE(board.empty());
    board.close();
    EXPECT_FALSE(board.isAvailable(qv::kClipboardText));
    EXPECT_FALSE(board.isAvailable(format));
}

}  // namespace
