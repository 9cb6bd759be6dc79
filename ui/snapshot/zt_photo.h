#pragma once
// ZTPhoto: a saved state of the views as one flat byte stream of typed fields. Several writers
// share a stream: each selects its own user ID and appends its fields; each reader selects its
// user ID and reads back only its own fields. The stream is kept in the registry and its photo
// ID tells two states apart across runs, so the layout and the ID are fixed to the byte.
//
// The stream (all integers little-endian, no header, padding or terminator) is a sequence of
//
//   | offset | width | content                          |
//   |--------|-------|----------------------------------|
//   | 0      | 4     | user ID of the writer (unsigned) |
//   | 4      | 4     | type ID, the writer's own        |
//   | 8      | 4     | n: length of the data            |
//   | 12     | n     | data                             |
//
// Stored lengths are never trusted: a field whose header or data runs past the end of the stream
// reads as truncated (2), and nothing is allocated beyond the bytes the stream holds.
//
// Data buffers: in read mode the current field's data is a copy the photo owns (freed when the
// next field is read, on reset and on destruction); a buffer handed in through setData or
// writeCurrentField stays the caller's, in either mode, and is never freed here.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace qv {

enum eMode : uint32_t { phRead = 0, phWrite = 1 };
enum eRestartMode : uint32_t { rsStart = 0, rsMark = 1 };

// The main window's user in a snapshot stream (a history entry or a bookmark starts with it).
inline constexpr uint32_t kMainPhotoUser = 1;

// Results of readNextField.
enum : int {
    kFieldRead = 0,
    kFieldEnd = 1,        // the end of the stream
    kFieldTruncated = 2,  // the stream ends inside the field (or right after its header)
    kFieldOtherUser = 4,  // a field of another user; it is read and current
};

// Registry value names of a photo.
inline constexpr std::string_view kPhotoSizeValue = "Size";
inline constexpr std::string_view kPhotoDataValue = "Data";
inline constexpr std::string_view kPhotoIDValue = "PhotoID";

class ZTPhoto {
  public:
    explicit ZTPhoto(eMode mode);
    virtual ~ZTPhoto();
    ZTPhoto(const ZTPhoto&) = delete;
    ZTPhoto& operator=(const ZTPhoto&) = delete;

    // The values of the registry form, in the key the caller opened. Reading takes effect in
    // read mode only (false otherwise, and false with nothing changed unless both "Size" and
    // "Data" exist); writing in write mode only (nothing is written otherwise).
    virtual bool readFromRegistry(Registry* reg);
    [[nodiscard]] virtual RegResult writeToRegistry(Registry* reg);
    // The photo ID of the stream from its start (rsStart, which also stores it) or from the mark.
    virtual uint32_t evalPhotoID(eRestartMode from);

    // A new empty stream in the mode, with the user selected; the current field is cleared.
    void reset(eMode mode, uint32_t userID);

    bool isValid() const { return true; }
    uint32_t getSize() const { return uint32_t(stream_.size()); }
    eMode getMode() const { return mode_; }
    void setMode(eMode mode) { mode_ = mode; }

    // Back to the start or the mark. Read mode reads the field there; write mode records the
    // field start. The end flag is cleared either way.
    void restart(eRestartMode from);
    void restart(eMode mode, eRestartMode from);

    // Read mode only: the next field becomes current (kField... results).
    int readNextField();
    int readNextField(uint32_t* typeID, uint32_t* length, const unsigned char** data);

    // Writes the current field at the stream position, under the selected user ID.
    void writeCurrentField();
    void writeCurrentField(uint32_t typeID, uint32_t length, const unsigned char* data);

    uint32_t getCurrentTypeID() const { return typeID_; }
    void setCurrentTypeID(uint32_t typeID) { typeID_ = typeID; }
    uint32_t getLength() const { return length_; }
    void setLength(uint32_t length) { length_ = length; }
    const unsigned char* getData() const { return data_; }
    // The buffer stays the caller's; the photo's own copy, if any, is freed.
    void setData(const unsigned char* data);
    void deleteData();
    // The user ID of the current field.
    uint32_t getUserID() const { return fieldUserID_; }
    uint32_t getSelectedUserID() const { return selectedUserID_; }

    // Selects a user. Write mode: later fields are appended at the end. Read mode: the first
    // field of that user from the current one on becomes current; when there is none, the
    // field at the mark is current again (of another user, so the end flag is set).
    void setUserID(uint32_t userID);

    // Reading met the end of the stream or a field of another user.
    bool isEnd() const { return end_; }
    uint32_t getPhotoID() const { return photoID_; }
    void setPhotoID(uint32_t id) { photoID_ = id; }

    // The stream's bytes.
    const std::vector<unsigned char>& bytes() const { return stream_; }

  protected:
    std::vector<unsigned char> stream_;
    std::size_t position_ = 0;
    uint32_t photoID_ = 0;

  private:
    bool readWord(uint32_t* out);
    void writeWord(uint32_t value);
    void writeBytes(const unsigned char* data, std::size_t n);
    void clearField();

    eMode mode_ = phWrite;
    uint32_t fieldUserID_ = 0;
    uint32_t typeID_ = 0;
    uint32_t length_ = 0;
    const unsigned char* data_ = nullptr;  // into owned_ or a caller's buffer
    std::vector<unsigned char> owned_;
    bool fieldValid_ = false;  // a whole field was read or written at the field start
    bool end_ = false;
    uint32_t selectedUserID_ = 0;
    std::size_t mark_ = 0;
    std::size_t fieldStart_ = 0;
};

// Little-endian words, whatever the machine.
inline uint32_t loadLE32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void storeLE32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

}  // namespace qv
