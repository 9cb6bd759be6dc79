#include "dialogs/count/count_feature.h"

#include "platform/message_format.h"
#include "platform_qt/dialogs.h"
#include "ztdb/file/ztfile.h"

namespace qv {

namespace {

// The main window's lines that the count shows: "Counting", "The result of the search in the
// set ..." and its caption "Count result".
constexpr size_t kCounting = 7;
constexpr size_t kCountResult = 10;
constexpr size_t kCountCaption = 11;

}  // namespace

CountFeature::CountFeature(FeatureHost& host) : DialogFeature(host, host.batchOwner()) {
    dialog_.OnEndCount = [this](uint32_t count, const std::string& path,
                                const std::string& setName) { endCount(count, path, setName); };
    host_.setHandler(MenuItem::MNCountRecords, [this] { countRecords(); });
}

void CountFeature::countRecords() {
    if (!host_.activeDatabase() || host_.activeSetID() == 0) return;
    // The list's result as it shows it; without a list, the whole set.
    ZTResult result;
    host_.listResult(&result);
    dialog_.count(&result, host_.line(kCounting));
}

void CountFeature::endCount(uint32_t count, const std::string& path, const std::string& setName) {
    ZTFile* database = host_.activeDatabase();
    const uint32_t setID = host_.activeSetID();
    std::string activeSet;
    if (database && setID != 0) {
        ZTStr name;
        if (database->findSetName(setID, &name) && name.text)
            activeSet.assign(name.text, name.length);
    }
    const bool shown =
        database &&
        ZTFile::canonicalBase(path.c_str()) == ZTFile::canonicalBase(database->getFullPath()) &&
        setName == activeSet;
    if (shown) {
        host_.showCount(int32_t(count));
        return;
    }
    const std::string text = formatMessage(host_.line(kCountResult), {setName, int64_t(count)});
    (void)host_.dialogs().messageBox(text, host_.line(kCountCaption), kBoxOk | kBoxIconInformation);
}

}  // namespace qv
