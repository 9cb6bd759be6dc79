#pragma once
// ZTPhotoMaker: the photo of the main window. Beside the views' stream it names the database,
// set and record shown, and keeps a local list of the databases its fields refer to: element j
// is an index into the file-name table that all photos of one manager share (TZTFileNames), and
// the views store local positions j, never names.
//
// Its photo ID goes on from the stream's with every byte of the file indexes, and it is stored
// and compared across runs: the arithmetic is unsigned 32-bit and the bytes are taken from the
// least significant up, on every machine.
//
// Display names are UTF-8: the database's title is a path and stays as it is; set and record
// names are converted from the stored Windows-1252.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/snapshot/zt_photo.h"

class ZTFile;

namespace qv {

// Registry value names of a maker, beside those of the photo.
inline constexpr std::string_view kPhotoIndexSizeValue = "IndexSize";
inline constexpr std::string_view kPhotoIndexDataValue = "IndexData";
inline constexpr std::string_view kPhotoNameValue = "Name";
inline constexpr std::string_view kPhotoFNIndexValue = "FNIndex";
inline constexpr std::string_view kPhotoSetIDValue = "SetID";
inline constexpr std::string_view kPhotoRecIDValue = "RecID";
inline constexpr std::string_view kPhotoTypeIDValue = "TypeID";

class ZTPhotoMaker : public ZTPhoto {
  public:
    // The table index of a name, adding it when new (-1: none).
    using NameToIndex = std::function<int(const std::string&)>;
    // The name of a table index ("" when none).
    using IndexToName = std::function<std::string(uint32_t)>;
    // The open database of that name (null when none); not owned by the photo.
    using GetFile = std::function<ZTFile*(const std::string&)>;

    ZTPhotoMaker(uint32_t number, eMode mode, NameToIndex nameToIndex, IndexToName indexToName,
                 GetFile getFile);

    bool readFromRegistry(Registry* reg) override;
    [[nodiscard]] RegResult writeToRegistry(Registry* reg) override;
    uint32_t evalPhotoID(eRestartMode from) override;

    uint32_t getNumber() const { return number_; }

    // The local position of a database name, appending its table index when absent; -1 when
    // the table has no index for it, -2 without a table.
    int getFNIndex(const std::string& fileName);
    // The name at local position j ("" outside the list or without a table).
    std::string getFileName(int j) const;
    // The table index at local position j (UINT32_MAX outside the list).
    uint32_t getFileIndex(int j) const;
    const std::vector<uint32_t>& fileIndexes() const { return fileIndexes_; }
    void setFileIndexes(std::vector<uint32_t> indexes) { fileIndexes_ = std::move(indexes); }
    // Every local entry equal to `from` becomes `to` (the table renumbered as it is stored).
    void replaceFileIndex(uint32_t from, uint32_t to);
    // The database of the photo's main position, asked of the getFile callback.
    ZTFile* getFile();

    void setName(const std::string& name);
    void setFNIndex(int fnIndex) { fnIndex_ = fnIndex; }
    void setTrash(bool trash) { trash_ = trash; }
    void setSetID(uint32_t setID) { setID_ = setID; }
    void setRecID(uint32_t recID) { recID_ = recID; }
    void setTypeNameID(uint32_t typeID) { typeNameID_ = typeID; }
    int getFNIndex() const { return fnIndex_; }
    bool getTrash() const { return trash_; }
    uint32_t getSetID() const { return setID_; }
    uint32_t getRecID() const { return recID_; }
    uint32_t getTypeNameID() const { return typeNameID_; }

    // The database the stored name begins with was renamed: its title, standing alone or
    // before " - ", becomes newTitle. False when the name does not begin with oldTitle.
    bool retitle(std::string_view oldTitle, std::string_view newTitle);
    // Names the photo after what it shows (the stored name is no longer used).
    std::string evalName(int fnIndex, uint32_t setID, uint32_t recID, uint32_t typeID);
    // The display name: the stored one, else the one of what the photo shows.
    std::string getLName();
    // "<title>", then " - Trash", or " - <set>" and " - <record>" when they have names.
    static std::string getName(ZTFile* file, uint32_t setID, uint32_t recID, bool trash,
                               uint32_t typeID);

  private:
    uint32_t number_;
    std::vector<uint32_t> fileIndexes_;
    NameToIndex nameToIndex_;
    IndexToName indexToName_;
    GetFile getFile_;
    ZTFile* file_ = nullptr;
    std::string name_;
    bool useStoredName_ = true;
    int fnIndex_ = -1;
    uint32_t setID_ = 0;
    uint32_t recID_ = 0;
    uint32_t typeNameID_ = 0;
    bool trash_ = false;
};

}  // namespace qv
