#pragma once
// The tree of open databases, their sets and their trash sets, without Qt: TZTTreeViewModel owns
// the nodes and the rules (what a fill lists, what a key or a menu item does, what a notice
// rebuilds, what a snapshot holds); TZTTreeView (zt_tree_view.h) paints it and turns input into
// these calls.
//
// Levels: 0 a database node (ZTInfoFileTreeView), 1 a set node or the trash group node (always the
// last child of a database node), 2 a trash set node under the trash group (ZTInfoSetTreeView);
// a node never filled has one placeholder child "(Empty)", replaced the first time it expands.
// The view never opens a database itself: it asks OnGetFile and keeps a borrowed ZTFile per
// database node.
//
// Nodes are named across messages by a stable number (ZTTreeNode::id), never by a pointer: a
// posted message for a node deleted meanwhile finds nothing and does nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/key_codes.h"
#include "platform/layout.h"
#include "platform_qt/dialogs.h"
#include "ui/commands/menu_table.h"
#include "ui/controls/zt_rect_model.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/file/ztrefresh.h"
#include "ztdb/search/ztlist.h"
#include "ztdb/search/ztresult.h"

namespace qv {

class ZTPhoto;
class ZTPrefs;

// Lines of the view's hidden list ("memo" of "TreeView.ztr").
namespace tree_line {
inline constexpr size_t kAlreadyOpen = 0;
inline constexpr size_t kDeleteSet = 1;
inline constexpr size_t kCaption = 2;
inline constexpr size_t kTrashName = 3;  // one text argument, the set's name
inline constexpr size_t kTrashGroup = 5;
inline constexpr size_t kCheckBoxHint = 6;
inline constexpr size_t kBadName = 7;
}  // namespace tree_line

inline constexpr std::string_view kEmptyNode = "(Empty)";
// Sets with IDs up to this one are the database's own and never show.
inline constexpr uint32_t kLastSystemSetID = 1000;
// Set names are read this many at a time.
inline constexpr int32_t kSetPage = 1000;
// A trash set's name is cut to this many bytes.
inline constexpr size_t kMaxTrashName = 100;
// The photo user of the tree's fields.
inline constexpr uint32_t kTreePhotoUser = 2;

// Images of the image list.
namespace tree_image {
inline constexpr int kClosed = 0, kOpen = 1, kReadOnly = 2, kDenied = 4, kBroken = 5;
inline constexpr int kSet = 6, kSetSelected = 7, kCheck = 8;
inline constexpr int kTrashEmpty = 12, kTrashFull = 13;
}  // namespace tree_image

// The window messages the view posts to itself.
inline constexpr uint32_t kWMApp = 0x8000;
inline constexpr uint32_t kWMLButtonDownHint = kWMApp + 11;
inline constexpr uint32_t kWMRenameFile = kWMApp + 12;
inline constexpr uint32_t kWMRenameSet = kWMApp + 13;
inline constexpr uint32_t kWMScrolling = kWMApp + 14;

struct ZTInfoFileTreeView {
    ZTFile* file = nullptr;  // borrowed from the main window's registry
    std::unique_ptr<ZTSetList> sets, trashSets;
    uint32_t word = 0;
    std::string key;  // the database's canonical path without extension
    bool upToDate = true;
    bool readOnly = false, accessDenied = false, broken = false;
};

struct ZTInfoSetTreeView {
    uint32_t setID = 0;
    uint32_t status = 0;  // 1: the current record belongs to the set
};

struct ZTTreeNode {
    uint32_t id = 0;
    ZTTreeNode* parent = nullptr;
    std::vector<std::unique_ptr<ZTTreeNode>> children;
    std::string text;  // UTF-8, as shown
    int image = -1, selectedImage = -1;
    bool expanded = false;
    std::unique_ptr<ZTInfoFileTreeView> fileInfo;
    std::unique_ptr<ZTInfoSetTreeView> setInfo;

    int level() const { return parent == nullptr ? 0 : parent->level() + 1; }
    bool isPlaceholder() const { return !fileInfo && !setInfo; }
    // Filled: has children and the first is no placeholder.
    bool filled() const { return !children.empty() && !children.front()->isPlaceholder(); }
    bool hasPlaceholder() const { return !children.empty() && children.front()->isPlaceholder(); }
    uint32_t setID() const { return setInfo ? setInfo->setID : 0; }
};

// The rights of the selected node.
struct ZTTreeAccess {
    bool hasNode = false, broken = false, usable = false, onSet = false;
    bool writable = false, mayEditSets = false, mayImport = false, inTrash = false;
    bool operator==(const ZTTreeAccess&) const = default;
};

// What the popup menu shows for the selection.
enum class TreePopupItem {
    tvNewSet,
    tvClose,
    tvBackup,
    tvMaintenance,
    tvDelete,
    tvExport,
    tvPrint,
    tvImport,
    tvPaste,
    tvProperties,
    tvRestoreAllRecords,
    tvEmptyTrash
};
inline constexpr int kTreePopupItemCount = 12;
struct ZTTreePopupState {
    bool visible[kTreePopupItemCount] = {};
    bool enabled[kTreePopupItemCount] = {};
    bool isVisible(TreePopupItem i) const { return visible[int(i)]; }
    bool isEnabled(TreePopupItem i) const { return enabled[int(i)]; }
};

enum eMbrStChange { mscAttach = 0, mscDetach = 1, mscToggle = 2 };

// What the widget follows. Structural changes come in begin/end pairs around the change.
class ZTTreeObserver {
  public:
    virtual ~ZTTreeObserver() = default;
    virtual void beginInsert(ZTTreeNode* parent, int first, int last) = 0;
    virtual void endInsert() = 0;
    virtual void beginRemove(ZTTreeNode* parent, int first, int last) = 0;
    virtual void endRemove() = 0;
    virtual void nodeChanged(ZTTreeNode* node) = 0;  // text or images
    virtual void expandedChanged(ZTTreeNode* node) = 0;
    virtual void selectionChanged(ZTTreeNode* node) = 0;
    virtual void rowsChanged() = 0;  // the check column
    virtual void fontChanged() = 0;
    virtual void layoutWanted() = 0;
};

class TZTTreeViewModel : public ZTRefreshedBaseClass {
  public:
    using Sender = TZTTreeViewModel*;
    TZTTreeViewModel(DialogService& dialogs, KeyState& keys, Layout layout);
    ~TZTTreeViewModel() override;
    TZTTreeViewModel(const TZTTreeViewModel&) = delete;
    TZTTreeViewModel& operator=(const TZTTreeViewModel&) = delete;

    // ---- events (a missing handler does nothing) ----
    std::function<void(Sender, const std::string& key, ZTFile** file, int mode, uint32_t* word,
                       bool resetting, bool resetting2)>
        OnGetFile;
    std::function<void(Sender, ZTFile*, uint32_t setID, bool trash, bool ctrlShift, bool ctrl)>
        OnSelectSet;
    std::function<void(Sender)> OnGiveFocus;
    std::function<void(bool)> OnAddPhoto;
    std::function<void(uint32_t setID, bool member)> OnChangeMbrStatCurRec;
    std::function<void(Sender, ZTFile** file, uint32_t* recordID)> OnGetCurrentRecord;
    std::function<void(Sender, uint32_t* recordID)> OnGetCurrentRecordID;
    std::function<void(Sender)> OnOpenFile;
    std::function<void(ZTFile*)> OnCloseFile;
    std::function<void(ZTFile*)> OnFileProperties;
    std::function<void(ZTFile*, uint32_t setID)> OnSetProperties;
    std::function<void(ZTFile*, const std::string& name)> OnRenameFile;
    // The name in stored (Windows-1252) bytes; true when the node may take it.
    std::function<bool(ZTFile*, uint32_t setID, const std::string& name)> OnRenameSet;
    std::function<void(ZTResult*, bool, bool, bool)> OnDelSet;
    std::function<void(Sender)> OnRestoreAllFinished;
    std::function<void(Sender)> OnNewSet, OnNewRecord, OnExport, OnImport, OnBackup, OnMaintenance,
        OnPrint, OnCopy, OnPaste, OnCut;
    std::function<void(Sender)> OnAddRecord, OnRemoveRecord;

    // Posts a message to the view itself (node by number, text owned by the message); the
    // widget sends it through the message pump, a test may deliver it at once.
    std::function<void(uint32_t message, uint32_t nodeID, std::string text)> post;

    void setObserver(ZTTreeObserver* observer) { observer_ = observer; }
    void setPrefs(const ZTPrefs* prefs) { prefs_ = prefs; }
    std::string line(size_t index) const;

    // ---- the nodes ----
    const std::vector<std::unique_ptr<ZTTreeNode>>& roots() const { return roots_; }
    ZTTreeNode* nodeByID(uint32_t id) const;
    ZTTreeNode* selected() const { return selected_; }
    static ZTTreeNode* fileNodeOf(ZTTreeNode* node);
    bool isTrashGroup(const ZTTreeNode* node) const;
    bool isSetNode(const ZTTreeNode* node) const;  // level 1, not the trash group
    ZTTreeNode* trashGroupOf(ZTTreeNode* fileNode) const;
    // Nodes under an expanded parent, in order: the rows of the tree and of the check column.
    std::vector<ZTTreeNode*> visibleNodes() const;
    int getPosFromNode(const ZTTreeNode* node) const;
    ZTTreeNode* getNodeFromPos(int pos) const;
    // The image of a check-column row, -1 when it shows none.
    int rowImage(int pos) const { return checkImage(getNodeFromPos(pos)); }
    int checkImage(const ZTTreeNode* node) const;

    // ---- database state tests (on the node's database node) ----
    bool isReadOnly(ZTTreeNode* node) const;
    bool isAccessDenied(ZTTreeNode* node) const;
    bool isBroken(ZTTreeNode* node) const;
    void updateAccessInfo();
    const ZTTreeAccess& access() const { return access_; }
    ZTTreeAccess accessOf(ZTTreeNode* node) const;
    // Which items show is the tree's own rule (the selected node's kind, a handler assigned).
    // In the main window the items that are commands of its menus are enabled as those are
    // (OnMenuState); a tree standing elsewhere keeps its own guards.
    ZTTreePopupState popupState();
    std::function<MenuState()> OnMenuState;

    // ---- operations ----
    bool reset(ZTPhoto* photo);
    void snapshot(ZTPhoto* photo);
    int refresh(ZTRefreshInfo* info, void* arg) override;
    ZTTreeNode* openFile(const char* path, ZTTreeNode* after, bool force) {
        return doOpenFile(path, after, force);
    }
    ZTTreeNode* doOpenFile(const std::string& path, ZTTreeNode* after, bool force);
    bool closeFile(ZTTreeNode* node);
    bool closeFile() { return closeFile(selected_); }
    bool doCloseFile(const std::string& key);
    ZTTreeNode* getFileNode(ZTFile* file, bool add = true);
    ZTFile* getSelectedFile() const;
    void setSelectedFile(ZTFile* file);
    void setSelectedFile(const char* path);
    ZTFile* getNextFile(ZTFile* file) const;
    void getFileNameList(std::string* out) const;
    ZTFile* getFile(ZTTreeNode* node, int mode);
    ZTFile* getFileFromNode(ZTTreeNode* node) const;
    uint32_t getCurrentSetID() const;
    bool setCurrentSetID(ZTTreeNode* fileNode, uint32_t setID);
    bool setCurrentSetID(uint32_t setID) { return setCurrentSetID(fileNodeOf(selected_), setID); }
    void selectSet(ZTFile* file, uint32_t setID, bool trash, bool announce);
    void updateAccessFlags(const char* path);
    void setAccessDenied(ZTTreeNode* node, bool denied);
    void setAccessDenied(const char* path, bool denied);
    void setBroken(ZTTreeNode* node, bool broken);
    void setBroken(const char* path, bool broken);
    // The database of the path was closed behind the tree (for a job): its node forgets the
    // file, which the registry may have deleted, and asks for it again at its next use. False
    // when no node shows the path.
    bool forgetFile(const char* path);
    void newSet() { raise(OnNewSet); }
    void deleteSet(ZTTreeNode* node);
    void deleteCurrentSet();
    bool renameSet(ZTTreeNode* node, const std::string& name);
    bool renameFile(ZTTreeNode* node, const std::string& name);
    void emptyTrash(ZTTreeNode* node, bool empty);
    void emptyTrash() { emptyTrash(selected_, true); }
    void restoreAll() { emptyTrash(selected_, false); }
    bool changeMbrStatCurRec(ZTFile* file, uint32_t setID, uint32_t recordID, eMbrStChange kind,
                             ZTRefreshInfo* notices);
    uint32_t getTrashID(ZTFile* file, uint32_t setID, ZTRefreshInfo* notices, bool create);
    bool isMemberOf(uint32_t setID) const;
    bool expand(ZTTreeNode* node);
    bool collapse(ZTTreeNode* node);
    void select(ZTTreeNode* node);
    void insertSetNodes(ZTTreeNode* node);
    void updateVView();
    void beginUpdate() { ++updating_; }
    void endUpdate();

    // ---- finding ----
    ZTTreeNode* scanFile(const std::string& key, ZTTreeNode* start = nullptr) const;
    // The node of the database a path names, when the tree has it open.
    ZTTreeNode* findOpenFile(const std::string& path) const { return scanFile(keyOf(path)); }
    ZTTreeNode* scanSet(ZTTreeNode* node, const std::string& name) const;
    ZTTreeNode* scanSet(ZTTreeNode* node, uint32_t setID) const;

    // ---- input the widget turns into calls ----
    // A key code (virtual key plus modifier bits); true when handled.
    bool keyDown(int keyCode);
    bool mayEdit(ZTTreeNode* node);
    // A label edit ended: posts the rename message.
    void labelEdited(ZTTreeNode* node, const std::string& text);
    // A posted message arrives.
    void message(uint32_t message, uint32_t nodeID, const std::string& text);
    void setEditing(bool editing) { editing_ = editing; }
    bool editing() const { return editing_; }
    // Check column: press (row, inside the box) and release on a row.
    void rowPressed(int pos, bool inBox);
    void rowReleased(int pos);
    int pressedRow() const { return pressedRow_; }
    bool pressedInBox() const { return pressedInBox_; }
    // Menu items.
    void popupClick(TreePopupItem item);
    // Dragging database nodes.
    bool beginDrag(ZTTreeNode* node);
    ZTTreeNode* dragSource() const { return dragSource_; }
    bool canDrop(ZTTreeNode* target) const;
    bool drop(ZTTreeNode* target);
    void endDrag() { dragSource_ = nullptr; }

    // The tree's font after a preferences notice.
    const std::string& fontName() const { return fontName_; }
    int fontSize() const { return fontSize_; }
    uint32_t fontStyle() const { return fontStyle_; }

    // Set-list queries made so far (tests count them).
    int queries() const { return queries_; }
    bool suppressed() const { return suppress_ > 0; }

  private:
    void raise(const std::function<void(Sender)>& event) {
        if (event) event(this);
    }
    ZTTreeNode* newNode(std::string text);
    void insertNode(ZTTreeNode* parent, int at, std::unique_ptr<ZTTreeNode> node);
    // Inserts the nodes in their order at at (-1: at the end), emptying the vector.
    void insertNodes(ZTTreeNode* parent, int at, std::vector<std::unique_ptr<ZTTreeNode>>& nodes);
    std::unique_ptr<ZTTreeNode> takeNode(ZTTreeNode* node);
    void removeChildren(ZTTreeNode* node);
    void removeNode(ZTTreeNode* node);
    void forget(ZTTreeNode* node);
    std::vector<std::unique_ptr<ZTTreeNode>>& siblingsOf(ZTTreeNode* node);
    void addPlaceholder(ZTTreeNode* node);
    void updateImages(ZTTreeNode* fileNode);
    void changed(ZTTreeNode* node);
    void setExpanded(ZTTreeNode* node, bool expanded);
    // The layout follows a change, once at the outermost endUpdate while updates nest.
    void wantLayout();
    void announce();
    bool querySets(ZTInfoFileTreeView& info, bool trash);
    void readMemberships();
    void rebuild(ZTTreeNode* fileNode);
    void doEmptySet(ZTTreeNode* fileNode, ZTTreeNode* setNode, bool a, bool b, bool c);
    void dropDatabaseNode(ZTTreeNode* node);
    std::string keyOf(const std::string& path) const;

    DialogService& dialogs_;
    KeyState& keys_;
    Layout layout_;
    const ZTPrefs* prefs_ = nullptr;
    ZTTreeObserver* observer_ = nullptr;

    std::vector<std::unique_ptr<ZTTreeNode>> roots_;
    std::unordered_map<uint32_t, ZTTreeNode*> byID_;
    uint32_t nextID_ = 1;
    ZTTreeNode* selected_ = nullptr;
    ZTTreeNode* dragSource_ = nullptr;
    std::vector<uint32_t> memberships_;
    ZTFile* currentFile_ = nullptr;
    uint32_t currentRecord_ = 0;
    int pressedRow_ = -1;
    bool pressedInBox_ = false;
    int suppress_ = 0;
    bool resetting_ = false;
    bool resetFailed_ = false;
    bool deletingAll_ = false;
    bool editing_ = false;
    int updating_ = 0;
    bool resizeWanted_ = false;
    ZTTreeAccess access_;
    std::string fontName_;
    int fontSize_ = 0;
    uint32_t fontStyle_ = 0;
    int queries_ = 0;
};

// Edges count as inside.
bool isInside(const ZTRect& rect, int x, int y);

}  // namespace qv
