#pragma once
// TZTFileNames: the table of database names that the photos of one manager share. A photo keeps
// indexes into it; stored photos carry a dense numbering of only the names they use.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace qv {

class ZTPhotoMaker;

// The table of database names shared by the photos of one manager.
struct TZTFileNameStruct {
    std::string name;
    bool used = false;
};

class TZTFileNames {
  public:
    // The index of the name (exact comparison), appended when absent.
    int getFNIndex(const std::string& name);
    // The name at index i ("" past the end).
    std::string getFileName(uint32_t i) const;
    // The entry of oldName (appended when absent) takes newName.
    void changeFileName(const std::string& oldName, const std::string& newName);
    // Marks used every entry the maker refers to.
    void updateFlag(const ZTPhotoMaker& maker);

    // Writes the used entries as "fileName0", "fileName1", ... into the existing key keyPath and
    // renumbers the makers' indexes to those dense numbers. Nothing is renumbered when the key
    // cannot be opened or a value not written.
    [[nodiscard]] RegResult writeFileNames(Registry& reg, std::string_view keyPath,
                                           const std::vector<ZTPhotoMaker*>& makers);
    // Appends "fileName0", "fileName1", ... of the existing key keyPath, up to the first missing.
    [[nodiscard]] RegResult readFileNames(Registry& reg, std::string_view keyPath);

    std::size_t size() const { return entries_.size(); }
    TZTFileNameStruct& operator[](std::size_t i) { return entries_[i]; }
    const TZTFileNameStruct& operator[](std::size_t i) const { return entries_[i]; }

  private:
    std::vector<TZTFileNameStruct> entries_;
};

}  // namespace qv
