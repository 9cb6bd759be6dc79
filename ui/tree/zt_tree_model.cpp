/*
 * Keeps a tree of open databases as root nodes, each filled on first expansion with its set nodes
 * and, last, a trash group whose children are the trash sets. Every inserted node is registered by
 * id in byID_, and every insert, remove, change and expansion is reported to the observer so the
 * view can follow. Selection changes are announced through OnSelectSet unless the suppress_
 * counter is raised, which bulk paths such as closing, rebuilding and resetting do. refresh marks
 * databases stale from change notices and rebuilds them. snapshot writes open databases, expansion
 * and selection to a photo as typed fields, and reset replays them in the same order.
 */
#include "ui/tree/zt_tree_model.h"

#include <algorithm>

#include "platform/ansi_text.h"
#include "platform/message_format.h"
#include "settings/zt_prefs.h"
#include "ui/snapshot/zt_photo.h"
#include "ui/snapshot/zt_photo_maker.h"
#include "ztdb/file/access_bits.h"
#include "ztdb/file/ztids.h"
#include "ztdb/records/ztname.h"
#include "ztdb/records/ztrecord.h"
#include "ztdb/util/ztarray.h"

namespace qv {

namespace {

// Open-mode and option bits the state tests read.
constexpr uint32_t kModeTablesOrIndexes = kOpenTables | kOpenUsable;
// Either bit in a file's open mode makes isBroken true for its database.
constexpr uint32_t kModeBroken = kOpenNoIndexFile | kOpenIndexFailed;

// Stored names compare without regard to case, byte for byte in the stored code page.
std::string foldedAnsi(const std::string& utf8) {
    // A name that cannot be converted to the stored code page falls back to its UTF-8 bytes, so it
    // still compares, lowered by the same routine.
    std::string s = utf8ToAnsi(utf8).value_or(utf8);
    ansiLowerInPlace(s);
    return s;
}

// The title is the last path component up to its first dot; the search starts at index 1, so a
// leading dot stays. For example "/a/b/notes.v2.db" gives "notes", and ".cfg" gives ".cfg".
std::string fileTitle(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = last.find('.', 1);
    return dot == std::string::npos ? last : last.substr(0, dot);
}

}  // namespace

// All four edges count as inside, so a point on right or bottom matches.
bool isInside(const ZTRect& r, int x, int y) {
    return r.left <= x && x <= r.right && r.top <= y && y <= r.bottom;
}

// Running the photo-less reset path reads the memberships and asks for a layout once before any
// database opens.
TZTTreeViewModel::TZTTreeViewModel(DialogService& dialogs, KeyState& keys, Layout layout)
    : dialogs_(dialogs), keys_(keys), layout_(std::move(layout)) {
    reset(nullptr);
}

// The counter and deletingAll_ are set first, so any close path reached during teardown neither
// announces nor asks for a photo. Clearing the observer keeps node destruction silent.
TZTTreeViewModel::~TZTTreeViewModel() {
    ++suppress_;
    deletingAll_ = true;
    observer_ = nullptr;
    roots_.clear();
}

// Memo lines feed the dialog texts and also the trash group's label, which isTrashGroup compares
// node text against.
std::string TZTTreeViewModel::line(size_t index) const {
    return expandLineEscapes(layout_.line("memo", index));
}

// ---- nodes ----

ZTTreeNode* TZTTreeViewModel::nodeByID(uint32_t id) const {
    // byID_ holds every node inserted through insertNodes, descendants included, until forget
    // removes it. Posted messages carry ids, so this lookup is how they detect a node that is
    // gone.
    auto it = byID_.find(id);
    return it == byID_.end() ? nullptr : it->second;
}

// A null node stays null; any other node climbs to the root that carries fileInfo.
ZTTreeNode* TZTTreeViewModel::fileNodeOf(ZTTreeNode* node) {
    while (node != nullptr && node->parent != nullptr) node = node->parent;
    return node;
}

// Three things must hold together: level 1, set info with id 0, and text equal to the localized
// label. A real set renamed to that label still has a nonzero id and so is not taken for the
// group.
bool TZTTreeViewModel::isTrashGroup(const ZTTreeNode* node) const {
    return node != nullptr && node->level() == 1 && node->setInfo && node->setInfo->setID == 0 &&
           node->text == line(tree_line::kTrashGroup);
}

bool TZTTreeViewModel::isSetNode(const ZTTreeNode* node) const {
    // Placeholders get no setInfo from newNode, so they never count as sets.
    return node != nullptr && node->level() == 1 && node->setInfo && !isTrashGroup(node);
}

// insertSetNodes appends the trash group after all sets, so only the last child needs testing.
ZTTreeNode* TZTTreeViewModel::trashGroupOf(ZTTreeNode* fileNode) const {
    if (fileNode == nullptr || fileNode->children.empty()) return nullptr;
    ZTTreeNode* last = fileNode->children.back().get();
    return isTrashGroup(last) ? last : nullptr;
}

std::vector<std::unique_ptr<ZTTreeNode>>& TZTTreeViewModel::siblingsOf(ZTTreeNode* node) {
    // Roots have no parent, so a root's siblings are the root list itself.
    return node->parent ? node->parent->children : roots_;
}

// Linear search that returns -1 when the node is absent. takeNode indexes with the result
// directly, so it requires the node to be in the list.
static int indexIn(const std::vector<std::unique_ptr<ZTTreeNode>>& list, const ZTTreeNode* node) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == node) return int(i);
    return -1;
}

ZTTreeNode* TZTTreeViewModel::newNode(std::string text) {
    auto* node = new ZTTreeNode;
    // Ids come only from this increasing counter, so this method never reissues the id of a node
    // removed earlier, and a stale posted id finds nothing.
    node->id = nextID_++;
    node->text = std::move(text);
    return node;
}

void TZTTreeViewModel::insertNode(ZTTreeNode* parent, int at, std::unique_ptr<ZTTreeNode> node) {
    std::vector<std::unique_ptr<ZTTreeNode>> one;
    one.push_back(std::move(node));
    // Wraps one node in a vector so single inserts share the batch path and its one pair of
    // notices.
    insertNodes(parent, at, one);
}

void TZTTreeViewModel::insertNodes(ZTTreeNode* parent, int at,
                                   std::vector<std::unique_ptr<ZTTreeNode>>& nodes) {
    if (nodes.empty()) return;
    auto& list = parent ? parent->children : roots_;
    // An out-of-range position, including the -1 callers pass, appends. For example, with three
    // children at=-1 becomes 3.
    if (at < 0 || at > int(list.size())) at = int(list.size());
    // One notice for the whole run: the view lays out once, not once a node.
    if (observer_) observer_->beginInsert(parent, at, at + int(nodes.size()) - 1);
    // Whole subtrees are registered, not just the top nodes, so a node that arrives with children
    // can be found by id at once. Registering an id already present just rewrites the same
    // pointer.
    std::vector<ZTTreeNode*> stack;
    for (auto& node : nodes) {
        node->parent = parent;
        stack.push_back(node.get());
    }
    while (!stack.empty()) {
        ZTTreeNode* n = stack.back();
        stack.pop_back();
        byID_[n->id] = n;
        for (auto& c : n->children) stack.push_back(c.get());
    }
    // The nodes are moved out and the caller's vector is left empty.
    list.insert(list.begin() + at, std::make_move_iterator(nodes.begin()),
                std::make_move_iterator(nodes.end()));
    nodes.clear();
    if (observer_) observer_->endInsert();
}

void TZTTreeViewModel::forget(ZTTreeNode* node) {
    // Only unregisters: ownership and the tree shape stay as they are. A selection or drag source
    // inside the subtree is cleared without a selectionChanged notice, so callers restore the
    // selection themselves.
    std::vector<ZTTreeNode*> stack{node};
    while (!stack.empty()) {
        ZTTreeNode* n = stack.back();
        stack.pop_back();
        byID_.erase(n->id);
        if (selected_ == n) selected_ = nullptr;
        if (dragSource_ == n) dragSource_ = nullptr;
        for (auto& c : n->children) stack.push_back(c.get());
    }
}

// Detaches the node from its siblings but leaves its byID_ entries, so drop can reinsert the same
// subtree with ids and pointers intact.
std::unique_ptr<ZTTreeNode> TZTTreeViewModel::takeNode(ZTTreeNode* node) {
    auto& list = siblingsOf(node);
    int at = indexIn(list, node);
    if (observer_) observer_->beginRemove(node->parent, at, at);
    std::unique_ptr<ZTTreeNode> owned = std::move(list[size_t(at)]);
    list.erase(list.begin() + at);
    owned->parent = nullptr;
    if (observer_) observer_->endRemove();
    return owned;
}

void TZTTreeViewModel::removeNode(ZTTreeNode* node) {
    // Unregistering comes before detaching, so when the returned owner is dropped here, byID_,
    // selected_ and dragSource_ hold no pointer into the freed subtree.
    forget(node);
    takeNode(node);
}

void TZTTreeViewModel::removeChildren(ZTTreeNode* node) {
    if (node->children.empty()) return;
    for (auto& c : node->children) forget(c.get());
    // All children go in one notice covering rows 0 to n-1.
    if (observer_) observer_->beginRemove(node, 0, int(node->children.size()) - 1);
    node->children.clear();
    if (observer_) observer_->endRemove();
}

void TZTTreeViewModel::addPlaceholder(ZTTreeNode* node) {
    // The placeholder has no set info. It gives the node an expander, and expand relies on
    // hasPlaceholder to decide that a fill is still needed.
    insertNode(node, -1, std::unique_ptr<ZTTreeNode>(newNode(std::string(kEmptyNode))));
}

void TZTTreeViewModel::changed(ZTTreeNode* node) {
    // Does nothing without an observer or a node.
    if (observer_ && node) observer_->nodeChanged(node);
}

void TZTTreeViewModel::setExpanded(ZTTreeNode* node, bool expanded) {
    // Only a real change is reported, so repeated calls cost nothing.
    if (node->expanded == expanded) return;
    node->expanded = expanded;
    if (observer_) observer_->expandedChanged(node);
}

// Rows are the preorder walk of nodes whose ancestors are all expanded. The list is rebuilt on
// each call, so position lookups are linear in the visible rows.
std::vector<ZTTreeNode*> TZTTreeViewModel::visibleNodes() const {
    std::vector<ZTTreeNode*> out;
    std::function<void(const std::vector<std::unique_ptr<ZTTreeNode>>&)> walk =
        [&](const std::vector<std::unique_ptr<ZTTreeNode>>& list) {
            for (const auto& n : list) {
                out.push_back(n.get());
                if (n->expanded) walk(n->children);
            }
        };
    walk(roots_);
    return out;
}

int TZTTreeViewModel::getPosFromNode(const ZTTreeNode* node) const {
    auto rows = visibleNodes();
    auto it = std::find(rows.begin(), rows.end(), node);
    // Gives -1 for a node hidden under a collapsed ancestor or not in the tree.
    return it == rows.end() ? -1 : int(it - rows.begin());
}

ZTTreeNode* TZTTreeViewModel::getNodeFromPos(int pos) const {
    auto rows = visibleNodes();
    // Out-of-range positions, including the -1 that pressedRow_ holds when idle, give null.
    return pos >= 0 && pos < int(rows.size()) ? rows[size_t(pos)] : nullptr;
}

// -1 means no box: for database rows, placeholders and the trash group. Otherwise the image is
// kCheck plus 1 for a member, plus 2 if greyed, plus 2 if pressed. Pressed needs not-greyed, so
// the offsets run 0 to 3. A member set of the selected database, pressed in its box, gives
// kCheck+3. A trash set is always greyed, so it gives kCheck+2 or +3. Boxes outside the selected
// database are greyed too.
int TZTTreeViewModel::checkImage(const ZTTreeNode* cnode) const {
    auto* node = const_cast<ZTTreeNode*>(cnode);
    if (node == nullptr || !node->setInfo || node->level() == 0 || isTrashGroup(node)) return -1;
    // The state tests take non-const nodes, hence the casts in this const method.
    auto* self = const_cast<TZTTreeViewModel*>(this);
    ZTTreeNode* db = fileNodeOf(node);
    const bool greyed = node->level() == 2 || self->isReadOnly(db) || self->isAccessDenied(db) ||
                        self->isBroken(db) || db != fileNodeOf(selected_);
    const bool pressed =
        pressedRow_ >= 0 && pressedInBox_ && !greyed && getNodeFromPos(pressedRow_) == node;
    return tree_image::kCheck + int(node->setInfo->status != 0) + (greyed ? 2 : 0) +
           (pressed ? 2 : 0);
}

// ---- state tests ----

bool TZTTreeViewModel::isReadOnly(ZTTreeNode* node) const {
    // Read-only when the stored flag is set, or the open file lacks record access, or it was
    // opened read-only. A null node gives false, but any root it reaches must own fileInfo.
    ZTTreeNode* db = fileNodeOf(node);
    if (db == nullptr) return false;
    const ZTInfoFileTreeView& info = *db->fileInfo;
    return info.readOnly || (info.file && ((info.file->getAccess() & access_bit::kRecords) == 0 ||
                                           (info.file->getOpenMode() & kOpenReadOnly) != 0));
}

bool TZTTreeViewModel::isAccessDenied(ZTTreeNode* node) const {
    ZTTreeNode* db = fileNodeOf(node);
    if (db == nullptr) return false;
    const ZTInfoFileTreeView& info = *db->fileInfo;
    // Denied when marked so, or when the open file reports kOpenInUse.
    return info.accessDenied || (info.file && (info.file->getOpenMode() & kOpenInUse) != 0);
}

bool TZTTreeViewModel::isBroken(ZTTreeNode* node) const {
    ZTTreeNode* db = fileNodeOf(node);
    if (db == nullptr) return false;
    const ZTInfoFileTreeView& info = *db->fileInfo;
    // Broken when marked so, when the file's options carry the broken bit, or when its open mode
    // has either kModeBroken bit.
    return info.broken || (info.file && ((info.file->getOptions() & option_bit::kBroken) != 0 ||
                                         (info.file->getOpenMode() & kModeBroken) != 0));
}

// Each flag builds on the one before it: usable means not denied and not broken, writable adds not
// read-only, and the two edit rights add access bits. Without a file the bits read 0, so both edit
// rights are false. For example, a database opened read-only with set access is usable but neither
// writable nor able to edit sets.
ZTTreeAccess TZTTreeViewModel::accessOf(ZTTreeNode* node) const {
    ZTTreeAccess a;
    a.hasNode = node != nullptr;
    if (!a.hasNode) return a;
    ZTTreeNode* db = fileNodeOf(node);
    const uint32_t flags = db->fileInfo->file ? db->fileInfo->file->getAccess() : 0;
    a.broken = isBroken(node);
    a.usable = !isAccessDenied(node) && !a.broken;
    a.onSet = a.usable && node->level() > 0;
    a.writable = a.usable && !isReadOnly(node);
    a.mayEditSets = a.writable && (flags & access_bit::kSets) != 0;
    a.mayImport = a.writable && (flags & access_bit::kFields) != 0;
    a.inTrash = a.onSet && node->level() == 2;
    return a;
}

void TZTTreeViewModel::updateAccessInfo() {
    // Caches the selection's rights for the popup and key handlers that read access_.
    access_ = accessOf(selected_);
}

// An item shows only when it fits the selected node's kind and its handler is assigned. It is
// enabled first from access_, and then, if OnMenuState is assigned, from the window's menu state.
ZTTreePopupState TZTTreeViewModel::popupState() {
    updateAccessInfo();
    ZTTreePopupState s;
    const ZTTreeAccess& a = access_;
    const bool onDb = selected_ && selected_->level() == 0;
    const bool onSet = isSetNode(selected_);
    const bool onTrashSet = selected_ && selected_->level() == 2;
    using I = TreePopupItem;
    // Visibility needs both the node test and an assigned handler, while enabling is recorded
    // separately, even for hidden items.
    auto put = [&](I item, bool visible, bool enabled, bool handled) {
        s.visible[int(item)] = visible && handled;
        s.enabled[int(item)] = enabled;
    };
    put(I::tvNewSet, onDb, a.mayEditSets, bool(OnNewSet));
    put(I::tvClose, onDb, true, true);
    put(I::tvBackup, onDb, a.usable, bool(OnBackup));
    put(I::tvMaintenance, onDb, a.writable || a.broken, bool(OnMaintenance));
    put(I::tvDelete, onSet, a.mayEditSets, bool(OnDelSet));
    put(I::tvExport, onSet, a.onSet && !a.inTrash, bool(OnExport));
    put(I::tvPrint, onSet, a.onSet && !a.inTrash, bool(OnPrint));
    put(I::tvImport, onDb || onSet, a.mayEditSets && a.mayImport, bool(OnImport));
    put(I::tvPaste, onDb || onSet, a.mayEditSets, bool(OnPaste));
    put(I::tvProperties, onDb || onSet, a.hasNode && !a.inTrash,
        onDb ? bool(OnFileProperties) : bool(OnSetProperties));
    put(I::tvRestoreAllRecords, onTrashSet, a.writable && a.inTrash, bool(OnDelSet));
    put(I::tvEmptyTrash, onTrashSet, a.writable && a.inTrash, bool(OnDelSet));
    // Without a menu state callback, the access-based enabling stands.
    if (!OnMenuState) return s;
    // The window's state is that of the active pair, which the selection has just set; the
    // popup is the tree's, wherever the focus was.
    MenuState m = OnMenuState();
    m.focus = FocusedView::tree;
    // Only enabling is overridden here; visibility stays as put decided it.
    auto row = [&](I item, MenuItem command) { s.enabled[int(item)] = menuEnabled(command, m); };
    row(I::tvNewSet, MenuItem::MNCreateSet);
    row(I::tvBackup, MenuItem::MNBackup);
    row(I::tvMaintenance, MenuItem::MNMaintenance);
    row(I::tvDelete, MenuItem::MNDeleteSet);
    row(I::tvExport, MenuItem::MNExport);
    row(I::tvPrint, MenuItem::MNPrint);
    row(I::tvImport, MenuItem::MNImport);
    row(I::tvPaste, MenuItem::MNPaste);
    row(I::tvProperties, onDb ? MenuItem::MNPropertiesFile : MenuItem::MNPropertiesSet);
    row(I::tvRestoreAllRecords, MenuItem::MNRestoreSet);
    row(I::tvEmptyTrash, MenuItem::MNEmptyTrash);
    // Close stays the tree's own: it takes the node away, whether its database opened or not
    // (a database that failed to open has no state in the pair, and must still leave).
    return s;
}

void TZTTreeViewModel::popupClick(TreePopupItem item) {
    using I = TreePopupItem;
    switch (item) {
        case I::tvNewSet:
            newSet();
            break;
        case I::tvClose:
            closeFile();
            break;
        case I::tvBackup:
            raise(OnBackup);
            break;
        case I::tvMaintenance:
            raise(OnMaintenance);
            break;
        case I::tvDelete:
            deleteCurrentSet();
            break;
        case I::tvExport:
            raise(OnExport);
            break;
        case I::tvPrint:
            raise(OnPrint);
            break;
        case I::tvImport:
            raise(OnImport);
            break;
        case I::tvPaste:
            raise(OnPaste);
            break;
        case I::tvProperties:
            // Database rows ask for file properties; any other row asks for set properties with
            // its set id.
            if (selected_ == nullptr) break;
            if (selected_->level() == 0) {
                if (OnFileProperties) OnFileProperties(getFileFromNode(selected_));
            } else if (OnSetProperties) {
                OnSetProperties(getFileFromNode(selected_), selected_->setID());
            }
            break;
        case I::tvRestoreAllRecords:
            restoreAll();
            break;
        case I::tvEmptyTrash:
            emptyTrash();
            break;
    }
}

// ---- images ----

void TZTTreeViewModel::updateImages(ZTTreeNode* db) {
    if (db == nullptr) return;
    int image;
    if (isAccessDenied(db))
        image = tree_image::kDenied;
    else if (isBroken(db))
        image = tree_image::kBroken;
    else
        image = (db->expanded ? tree_image::kOpen : tree_image::kClosed) +
                (isReadOnly(db) ? tree_image::kReadOnly : 0);
    if (db->image == image) return;
    db->image = db->selectedImage = image;
    changed(db);
}

// ---- databases ----

std::string TZTTreeViewModel::keyOf(const std::string& path) const {
    // Prefers the file layer's canonical base. Otherwise the extension of the last component is
    // cut, keeping the directory. The dot search starts two past the slash, or at 1 without one,
    // so a leading dot survives: "/d/a.b.c" gives "/d/a", and "/x/.cfg.db" gives "/x/.cfg".
    std::string key = ZTFile::canonicalBase(path.c_str());
    if (!key.empty()) return key;
    size_t slash = path.rfind('/');
    size_t dot = path.find('.', slash == std::string::npos ? 1 : slash + 2);
    return dot == std::string::npos ? path : path.substr(0, dot);
}

ZTFile* TZTTreeViewModel::getFileFromNode(ZTTreeNode* node) const {
    // Returns only the stored pointer, with no reopen, unlike getFile.
    ZTTreeNode* db = fileNodeOf(node);
    return db ? db->fileInfo->file : nullptr;
}

// The host is asked to supply the file again when there is none, when it is invalid, or when its
// open mode lacks any bit of mode. A mode of -1 skips the mode test. The handler writes straight
// into the node's file and word fields.
ZTFile* TZTTreeViewModel::getFile(ZTTreeNode* node, int mode) {
    ZTTreeNode* db = fileNodeOf(node);
    if (db == nullptr) return nullptr;
    ZTInfoFileTreeView& info = *db->fileInfo;
    const bool wrongMode =
        mode != -1 && info.file && (info.file->getOpenMode() & uint32_t(mode)) != uint32_t(mode);
    if ((info.file == nullptr || !info.file->isValid() || wrongMode) && OnGetFile)
        OnGetFile(this, info.key, &info.file, mode, &info.word, resetting_, resetting_);
    return info.file;
}

ZTTreeNode* TZTTreeViewModel::doOpenFile(const std::string& path, ZTTreeNode* after, bool force) {
    const std::string key = keyOf(path);
    // Duplicates by key are refused with a warning unless force is set. reset forces them so the
    // photo's order wins, and removes the older copies afterwards.
    if (!force && scanFile(key) != nullptr) {
        dialogs_.messageBox(line(tree_line::kAlreadyOpen), line(tree_line::kCaption),
                            kBoxIconWarning);
        return nullptr;
    }
    // A photo is requested only when other databases are already shown and nothing suppresses it.
    if (!roots_.empty() && !suppressed() && OnAddPhoto) OnAddPhoto(true);
    auto node = std::unique_ptr<ZTTreeNode>(newNode(fileTitle(key)));
    node->fileInfo = std::make_unique<ZTInfoFileTreeView>();
    node->fileInfo->key = key;
    node->image = node->selectedImage = tree_image::kClosed;
    ZTTreeNode* raw = node.get();
    // With no anchor the database goes to the front; otherwise it goes just after the anchor.
    insertNode(nullptr, after ? indexIn(roots_, after) + 1 : 0, std::move(node));
    addPlaceholder(raw);
    // Only with a host that supplies files does opening also select the node, set its images and
    // adopt the file's own title in place of the one derived from the key.
    if (OnGetFile) {
        ZTFile* file = getFile(raw, -1);
        select(raw);
        updateImages(raw);
        if (file && file->isValid() && raw->text != file->getTitle()) {
            raw->text = file->getTitle();
            changed(raw);
        }
    }
    updateVView();
    wantLayout();
    return raw;
}

void TZTTreeViewModel::dropDatabaseNode(ZTTreeNode* node) {
    // The file pointer is read before the node is destroyed, and the host closes it only
    // afterwards. No selection move or announcement happens here.
    ZTFile* file = node->fileInfo->file;
    removeNode(node);
    if (OnCloseFile && file) OnCloseFile(file);
}

bool TZTTreeViewModel::doCloseFile(const std::string& key) {
    ZTTreeNode* node = scanFile(key);
    if (node == nullptr) return false;
    // Suppression covers the removal so nothing announces a half-updated tree.
    ++suppress_;
    if (!deletingAll_ && OnAddPhoto) OnAddPhoto(true);
    const int at = indexIn(roots_, node);
    const bool wasSelected = fileNodeOf(selected_) == node;
    ZTFile* file = node->fileInfo->file;
    removeNode(node);
    // A selection inside the closed database moves to the root that now has its index, or to the
    // last root. Closing C in A,B,C (at=2) leaves two roots, and min(2,1)=1 selects B. The change
    // is set directly, not through select, so it takes no photo.
    if (wasSelected && !roots_.empty()) {
        selected_ = roots_[size_t(std::min(at, int(roots_.size()) - 1))].get();
        if (observer_) observer_->selectionChanged(selected_);
    }
    --suppress_;
    // The host first hears of no selection, then, once the file is closed and memberships re-read,
    // announce reports the new one.
    if (OnSelectSet) OnSelectSet(this, nullptr, 0, false, false, false);
    if (OnCloseFile && file) OnCloseFile(file);
    updateVView();
    wantLayout();
    announce();
    return true;
}

bool TZTTreeViewModel::closeFile(ZTTreeNode* node) {
    ZTTreeNode* db = fileNodeOf(node);
    return db ? doCloseFile(db->fileInfo->key) : false;
}

// Matches by file pointer first, then by a key equal to the file's name. Only when add is set does
// it open a new node for the file.
ZTTreeNode* TZTTreeViewModel::getFileNode(ZTFile* file, bool add) {
    if (file == nullptr) return nullptr;
    for (auto& r : roots_)
        if (r->fileInfo->file == file) return r.get();
    if (ZTTreeNode* byKey = scanFile(file->getFileName())) return byKey;
    return add ? doOpenFile(file->getFileName(), nullptr, false) : nullptr;
}

ZTFile* TZTTreeViewModel::getSelectedFile() const {
    return getFileFromNode(selected_);
}

void TZTTreeViewModel::setSelectedFile(ZTFile* file) {
    if (ZTTreeNode* node = getFileNode(file)) select(node);
}

void TZTTreeViewModel::setSelectedFile(const char* path) {
    // A null path clears the selection. An unknown path is opened first and then selected.
    if (path == nullptr) {
        select(nullptr);
        return;
    }
    ZTTreeNode* node = scanFile(keyOf(path));
    if (node == nullptr) node = doOpenFile(path, nullptr, false);
    if (node) select(node);
}

// Cycles through the roots: the last one wraps to the first. A null or unknown file also gives the
// first.
ZTFile* TZTTreeViewModel::getNextFile(ZTFile* file) const {
    if (roots_.empty()) return nullptr;
    if (file == nullptr) return roots_.front()->fileInfo->file;
    for (size_t i = 0; i < roots_.size(); ++i)
        if (roots_[i]->fileInfo->file == file)
            return roots_[(i + 1) % roots_.size()]->fileInfo->file;
    return roots_.front()->fileInfo->file;
}

// Appends to out without clearing it. Each entry, the last one included, ends with '|'. Valid
// files give their full path; others give the stored key.
void TZTTreeViewModel::getFileNameList(std::string* out) const {
    for (const auto& r : roots_) {
        ZTFile* f = r->fileInfo->file;
        *out += f && f->isValid() ? std::string(f->getFullPath()) : r->fileInfo->key;
        *out += '|';
    }
}

ZTTreeNode* TZTTreeViewModel::scanFile(const std::string& key, ZTTreeNode* start) const {
    // The start root is included in the search. A start that is not a root makes the search find
    // nothing.
    bool started = start == nullptr;
    for (const auto& r : roots_) {
        if (r.get() == start) started = true;
        if (started && r->fileInfo->key == key) return r.get();
    }
    return nullptr;
}

ZTTreeNode* TZTTreeViewModel::scanSet(ZTTreeNode* node, const std::string& name) const {
    // Searches only a filled, usable node. Names compare case-folded in the stored code page.
    // Under a database the trash group is a candidate only when name is exactly its label; under
    // the trash group every child is a candidate.
    if (node == nullptr || !node->filled() || !accessOf(node).usable) return nullptr;
    const std::string folded = foldedAnsi(name);
    for (auto& c : node->children)
        if (c->setInfo &&
            (node->level() > 0 || !isTrashGroup(c.get()) || name == line(tree_line::kTrashGroup)) &&
            foldedAnsi(c->text) == folded)
            return c.get();
    return nullptr;
}

ZTTreeNode* TZTTreeViewModel::scanSet(ZTTreeNode* node, uint32_t setID) const {
    // Id 0 never matches, so the trash group, whose id is 0, cannot be found this way.
    if (node == nullptr || !node->filled() || !accessOf(node).usable || setID == 0) return nullptr;
    for (auto& c : node->children)
        if (c->setInfo && c->setInfo->setID == setID) return c.get();
    return nullptr;
}

// ---- filling ----

bool TZTTreeViewModel::querySets(ZTInfoFileTreeView& info, bool trash) {
    std::unique_ptr<ZTSetList>& list = trash ? info.trashSets : info.sets;
    // The cached list is created on first use and reused by later queries until rebuild resets it.
    if (!list) list = std::make_unique<ZTSetList>(nullptr, false, 20, 200, 500);
    const uint32_t mask = trash ? 8 : ZTSetList::kOrdinary;
    // Every set shows: the list is read again, four times longer each time, until it comes back
    // short (each query starts from the first name, so growing by a page would read the whole
    // list once per page). A read that met damage stops short without an error of its own; the
    // database says so.
    constexpr int32_t kMost = 1 << 28;  // far beyond what a database holds; the query adds to it
    // Reads kSetPage, then four times as many, then sixteen times, and so on, up to kMost. Because
    // n never exceeds kMost, which is 2^28, n*4 stays within int32. info.file is dereferenced, so
    // callers must have an open file.
    for (int32_t n = kSetPage;; n = std::min(n * 4, kMost)) {
        ++queries_;
        const int32_t got = list->query(info.file, mask, n);
        if (got < 0 || info.file->isDamaged()) return false;
        if (got < n || n == kMost) return true;
    }
}

void TZTTreeViewModel::readMemberships() {
    // Membership is left empty, with currentFile_ null, when there is no host callback, no file or
    // record 0. set status then reads 0 everywhere.
    memberships_.clear();
    currentFile_ = nullptr;
    currentRecord_ = 0;
    if (!OnGetCurrentRecord) return;
    OnGetCurrentRecord(this, &currentFile_, &currentRecord_);
    if (currentFile_ == nullptr || currentRecord_ == 0) return;
    ZTArray<uint32_t> sets;
    currentFile_->getRecordSets(currentRecord_, &sets);
    memberships_.assign(sets.data, sets.data + sets.size);
}

bool TZTTreeViewModel::isMemberOf(uint32_t setID) const {
    return std::find(memberships_.begin(), memberships_.end(), setID) != memberships_.end();
}

// node is either a database, filling its sets, or its trash group at level 1, filling trash sets.
// getFile may reopen the file with the mode it needs, and no file means nothing changes.
void TZTTreeViewModel::insertSetNodes(ZTTreeNode* node) {
    ZTTreeNode* db = fileNodeOf(node);
    const bool trash = node->level() == 1;
    ZTFile* file = getFile(db, 3);
    if (file == nullptr) return;
    updateImages(db);
    ZTInfoFileTreeView& info = *db->fileInfo;
    // A usable file whose open mode has neither kOpenTables nor kOpenUsable closes the whole
    // database. That destroys node, so callers check by id afterwards, and resetFailed_ records
    // the failure for reset.
    if (!isAccessDenied(db) && !isBroken(db) && (file->getOpenMode() & kModeTablesOrIndexes) == 0) {
        resetFailed_ = true;
        closeFile(db);
        return;
    }
    // Denied or broken: the children, placeholder included, go, and nothing is listed.
    if (isAccessDenied(db) || isBroken(db)) {
        removeChildren(node);
        return;
    }
    if (!querySets(info, trash)) {
        // A set list that cannot be read: the database shows as broken, with no sets, until a
        // later expansion reads it whole.
        setBroken(db, true);
        return;
    }
    ZTSetList& list = trash ? *info.trashSets : *info.sets;
    readMemberships();
    const bool sameFile = currentFile_ == file;
    const uint32_t count = list.getCount();
    std::vector<std::unique_ptr<ZTTreeNode>> sets;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t id = list.getID(i);
        // Ids up to kLastSystemSetID are system sets and never get a node.
        if (id <= kLastSystemSetID) continue;
        const char* name = list.getName(i);
        auto set = std::unique_ptr<ZTTreeNode>(newNode(ansiToUtf8(name ? name : "")));
        set->image = tree_image::kSet;
        set->selectedImage = tree_image::kSetSelected;
        set->setInfo = std::make_unique<ZTInfoSetTreeView>();
        set->setInfo->setID = id;
        // Check marks start set only when the host's current record lives in this same file.
        set->setInfo->status = sameFile && isMemberOf(id) ? 1 : 0;
        sets.push_back(std::move(set));
    }
    // The old children, normally just the placeholder, are replaced when the list is empty or
    // yields sets. A list of only system sets leaves them in place.
    if (count == 0 || !sets.empty()) removeChildren(node);
    insertNodes(node, -1, sets);
    // Only a database fill appends a trash group. It carries its own placeholder and shows full
    // until filled.
    if (!trash) {
        auto group = std::unique_ptr<ZTTreeNode>(newNode(line(tree_line::kTrashGroup)));
        group->image = group->selectedImage = tree_image::kTrashFull;
        group->setInfo = std::make_unique<ZTInfoSetTreeView>();
        ZTTreeNode* raw = group.get();
        insertNode(node, -1, std::move(group));
        addPlaceholder(raw);
    }
}

// Returns whether the node ended up expanded. Childless nodes are refused, except the trash group,
// which may have been emptied.
bool TZTTreeViewModel::expand(ZTTreeNode* node) {
    if (node == nullptr || (node->children.empty() && !isTrashGroup(node))) return false;
    if (node->expanded) return true;
    ZTTreeNode* db = fileNodeOf(node);
    const uint32_t id = node->id;
    // A database marked denied is retried only when its file is open with kOpenNoIndexFile;
    // otherwise only its image is refreshed.
    if (node->level() == 0 && db->fileInfo->accessDenied) {
        ZTFile* f = db->fileInfo->file;
        if (f == nullptr || (f->getOpenMode() & kOpenNoIndexFile) == 0) {
            updateImages(db);
            return false;
        }
    }
    if (node->hasPlaceholder()) {
        // The broken mark is cleared before the fill so a database that failed earlier gets a new
        // read. The fill sets it again if the read fails.
        db->fileInfo->broken = false;
        insertSetNodes(node);
        if (nodeByID(id) == nullptr) return false;  // closed during the fill
        if (isTrashGroup(node)) {
            node->image = node->selectedImage =
                node->children.empty() ? tree_image::kTrashEmpty : tree_image::kTrashFull;
            changed(node);
        }
    }
    // Only a database row stops here; a trash group inside a database that has just turned bad
    // still expands.
    if (node->level() == 0 && (isAccessDenied(db) || isBroken(db))) {
        updateImages(db);
        return false;
    }
    if (node->children.empty() && !isTrashGroup(node)) return false;
    setExpanded(node, true);
    updateImages(db);
    updateVView();
    wantLayout();
    // Outside suppressed paths, expanding moves the selection to the first child, so opening a
    // database selects its first set.
    if (!suppressed() && !isAccessDenied(db) && !isBroken(db) && !node->children.empty())
        select(node->children.front().get());
    return true;
}

bool TZTTreeViewModel::collapse(ZTTreeNode* node) {
    // An emptied trash group is expanded without children: it still collapses.
    if (node == nullptr || !node->expanded) return false;
    setExpanded(node, false);
    // The selection inside a collapsed node moves up to it.
    for (ZTTreeNode* s = selected_ ? selected_->parent : nullptr; s; s = s->parent)
        if (s == node) {
            select(node);
            break;
        }
    // Only database rows swap images between open and closed.
    if (node->level() == 0) updateImages(node);
    updateVView();
    wantLayout();
    return true;
}

// ---- selection ----

void TZTTreeViewModel::select(ZTTreeNode* node) {
    // A photo is requested before the change, and only for a usable target outside suppressed
    // paths.
    if (node == selected_) return;
    if (node && !suppressed() && !isAccessDenied(node) && !isBroken(node) && OnAddPhoto)
        OnAddPhoto(false);
    ZTTreeNode* oldDb = fileNodeOf(selected_);
    selected_ = node;
    if (observer_) observer_->selectionChanged(node);
    // Check boxes grey out outside the selected database (see checkImage), so a change of database
    // redraws every row.
    if (oldDb != fileNodeOf(node) && observer_) observer_->rowsChanged();
    announce();
}

void TZTTreeViewModel::announce() {
    if (suppressed() || !OnSelectSet || selected_ == nullptr) return;
    // Control with Shift and Control alone travel as two flags. The trash flag covers both trash
    // sets and the trash group itself.
    const bool ctrl = keys_.isDown(key::kControl), shift = keys_.isDown(key::kShift);
    const bool trash = selected_->level() == 2 || isTrashGroup(selected_);
    OnSelectSet(this, getFileFromNode(selected_), selected_->setID(), trash, ctrl && shift,
                ctrl && !shift);
}

uint32_t TZTTreeViewModel::getCurrentSetID() const {
    return selected_ ? selected_->setID() : 0;
}

// Expands, and therefore fills, the database, then searches its sets and, failing that, its trash
// group, expanding that too. Id 0 is never found.
bool TZTTreeViewModel::setCurrentSetID(ZTTreeNode* fileNode, uint32_t setID) {
    fileNode = fileNodeOf(fileNode);
    if (fileNode == nullptr) return false;
    if (!fileNode->expanded) expand(fileNode);
    ZTTreeNode* set = scanSet(fileNode, setID);
    if (set == nullptr) {
        ZTTreeNode* group = trashGroupOf(fileNode);
        if (group) {
            if (!group->expanded) expand(group);
            set = scanSet(group, setID);
        }
    }
    if (set == nullptr) return false;
    select(set);
    return true;
}

void TZTTreeViewModel::selectSet(ZTFile* file, uint32_t setID, bool trash, bool announceIt) {
    if (file == nullptr) return;
    // Nothing happens when the selection already matches. For id 0 the trash flag tells the
    // database row from the trash group.
    if (selected_ && getFileFromNode(selected_) == file && selected_->setID() == setID &&
        (setID != 0 || trash == isTrashGroup(selected_)))
        return;
    ZTTreeNode* db = getFileNode(file);
    if (db == nullptr) return;
    // Without announceIt the counter hides the selection change from the host and takes no photo.
    if (!announceIt) ++suppress_;
    if (setID == 0 && !trash) {
        select(db);
    } else if (setID == 0) {
        expand(db);
        if (ZTTreeNode* group = trashGroupOf(db)) select(group);
    } else {
        setCurrentSetID(db, setID);
    }
    if (!announceIt) --suppress_;
}

// ---- marks ----

void TZTTreeViewModel::updateAccessFlags(const char* path) {
    // An unknown path is opened first. All rows redraw because greying depends on the database's
    // state.
    ZTTreeNode* db = scanFile(keyOf(path));
    if (db == nullptr) db = doOpenFile(path, nullptr, false);
    updateImages(db);
    if (observer_) observer_->rowsChanged();
}

void TZTTreeViewModel::setAccessDenied(ZTTreeNode* node, bool denied) {
    ZTTreeNode* db = fileNodeOf(node);
    if (db == nullptr) return;
    db->fileInfo->accessDenied = denied;
    // Denial also clears the broken mark, collapses the database and leaves only a placeholder, so
    // lifting denial later needs a fresh expand to list sets. Lifting it only clears the flag and
    // redraws.
    if (denied) {
        db->fileInfo->broken = false;
        collapse(db);
        removeChildren(db);
        addPlaceholder(db);
    }
    updateImages(db);
    announce();
}

void TZTTreeViewModel::setAccessDenied(const char* path, bool denied) {
    ZTTreeNode* db = scanFile(keyOf(path));
    if (db == nullptr) db = doOpenFile(path, nullptr, false);
    setAccessDenied(db, denied);
}

void TZTTreeViewModel::setBroken(ZTTreeNode* node, bool broken) {
    ZTTreeNode* db = fileNodeOf(node);
    if (db == nullptr) return;
    db->fileInfo->broken = broken;
    // Like denial, a broken mark empties the database to a placeholder; clearing the mark just
    // redraws. Unlike denial, the host is not told.
    if (broken) {
        collapse(db);
        removeChildren(db);
        addPlaceholder(db);
    }
    updateImages(db);
}

bool TZTTreeViewModel::forgetFile(const char* path) {
    ZTTreeNode* db = scanFile(keyOf(path));
    if (db == nullptr) return false;
    // Drops the file pointer without closing it; the node stays, and the next getFile asks the
    // host again. currentFile_ is cleared so membership compares no longer match the old pointer.
    if (currentFile_ == db->fileInfo->file) currentFile_ = nullptr;
    db->fileInfo->file = nullptr;
    return true;
}

void TZTTreeViewModel::setBroken(const char* path, bool broken) {
    ZTTreeNode* db = scanFile(keyOf(path));
    if (db == nullptr) db = doOpenFile(path, nullptr, false);
    setBroken(db, broken);
}

// ---- membership ----

void TZTTreeViewModel::updateVView() {
    // Recomputes every set's check mark across all databases from the current record. Only nodes
    // in the current record's file can come out 1, and the trash group, whose id is 0, is skipped.
    readMemberships();
    for (auto& r : roots_) {
        const bool same = r->fileInfo->file != nullptr && r->fileInfo->file == currentFile_;
        std::vector<ZTTreeNode*> stack{r.get()};
        while (!stack.empty()) {
            ZTTreeNode* n = stack.back();
            stack.pop_back();
            if (n->setInfo && n->setInfo->setID != 0)
                n->setInfo->status = same && isMemberOf(n->setInfo->setID) ? 1 : 0;
            for (auto& c : n->children) stack.push_back(c.get());
        }
    }
    if (observer_) observer_->rowsChanged();
}

uint32_t TZTTreeViewModel::getTrashID(ZTFile* file, uint32_t setID, ZTRefreshInfo* notices,
                                      bool create) {
    ZTSetDef def(file, file->getFieldCache());
    def.read(setID);
    // The trash set's name comes from the memo template filled with the set's name, cut to
    // kMaxTrashName bytes. create decides whether getTrashID may make a missing trash set; it
    // returns 0 when there is none.
    std::string name =
        formatMessage(layout_.line("memo", tree_line::kTrashName), {MessageArg(def.getName())});
    if (name.size() > kMaxTrashName) name.resize(kMaxTrashName);
    return def.getTrashID(create, name.c_str(), notices);
}

bool TZTTreeViewModel::changeMbrStatCurRec(ZTFile* file, uint32_t setID, uint32_t recordID,
                                           eMbrStChange kind, ZTRefreshInfo* notices) {
    // A zero file, set or record is refused before anything is read.
    if (file == nullptr || setID == 0 || recordID == 0) return false;
    // Prefers the row under the press when it shows this set of this file; otherwise it searches
    // that file's database by id, without opening one.
    ZTTreeNode* node = getNodeFromPos(pressedRow_);
    if (node == nullptr || node->setID() != setID || getFileFromNode(node) != file)
        node = scanSet(getFileNode(file, false), setID);
    ZTRecord record(file, nullptr, file->getFieldCache(), nullptr);
    record.read(recordID);
    bool attach = kind == mscAttach;
    // A toggle attaches when the record is not yet in the set, and detaches otherwise.
    if (kind == mscToggle) {
        ZTArray<uint32_t> sets;
        file->getRecordSets(recordID, &sets);
        attach = std::find(sets.data, sets.data + sets.size, setID) == sets.data + sets.size;
    }
    bool ok;
    // Attaching also takes the record out of the set's trash set, if one exists, without creating
    // it. Detaching puts the record into the trash set, creating it if needed. Only the main
    // attach or detach decides the result.
    if (attach) {
        ok = record.attachToSet(setID, notices);
        if (uint32_t trash = getTrashID(file, setID, notices, false))
            (void)record.detachFromSet(trash, notices);
    } else {
        ok = record.detachFromSet(setID, notices);
        if (uint32_t trash = getTrashID(file, setID, notices, true))
            (void)record.attachToSet(trash, notices);
    }
    // Marks and memberships_ are updated in place, without re-reading the record.
    if (node) node->setInfo->status = attach ? 1 : 0;
    if (attach && !isMemberOf(setID)) memberships_.push_back(setID);
    if (!attach) std::erase(memberships_, setID);
    if (observer_) observer_->rowsChanged();
    return ok;
}

void TZTTreeViewModel::rowPressed(int pos, bool inBox) {
    // Stores the press so checkImage can draw the pressed box on that row.
    pressedRow_ = pos;
    pressedInBox_ = inBox;
    if (observer_) observer_->rowsChanged();
}

void TZTTreeViewModel::rowReleased(int pos) {
    // A click counts only when released on the same row, in a set's box, inside the selected
    // database, and while writable. The handler receives the status before the change. The press
    // state is always cleared afterwards.
    ZTTreeNode* node = pos == pressedRow_ ? getNodeFromPos(pos) : nullptr;
    if (node && pressedInBox_ && isSetNode(node) && fileNodeOf(node) == fileNodeOf(selected_)) {
        ZTTreeAccess a = accessOf(node);
        if (a.writable && OnChangeMbrStatCurRec)
            OnChangeMbrStatCurRec(node->setID(), node->setInfo->status != 0);
    }
    pressedRow_ = -1;
    pressedInBox_ = false;
    if (observer_) observer_->rowsChanged();
}

// ---- deleting, emptying, restoring ----

void TZTTreeViewModel::doEmptySet(ZTTreeNode* fileNode, ZTTreeNode* setNode, bool a, bool b,
                                  bool c) {
    // Needs a writable database and a set. The whole set becomes the result, and OnDelSet receives
    // !b, !a and c in that order.
    ZTTreeAccess acc = accessOf(fileNode);
    if (!acc.writable || setNode == nullptr) return;
    ZTFile* file = getFileFromNode(fileNode);
    ZTResult result(file);
    result.setWholeSet(setNode->setID());
    if (OnDelSet) OnDelSet(&result, !b, !a, c);
}

void TZTTreeViewModel::deleteSet(ZTTreeNode* node) {
    if (!isSetNode(node)) return;
    // With all three flags false, OnDelSet is called with (true, true, false).
    doEmptySet(fileNodeOf(node), node, false, false, false);
}

void TZTTreeViewModel::deleteCurrentSet() {
    updateAccessInfo();
    // Needs a set row with the right to edit sets, and asks for confirmation before deleting.
    if (!isSetNode(selected_) || !access_.mayEditSets) return;
    const int answer = dialogs_.messageBox(line(tree_line::kDeleteSet), line(tree_line::kCaption),
                                           kBoxOkCancel | kBoxIconWarning);
    if (answer == kBoxResultOk) deleteSet(selected_);
}

void TZTTreeViewModel::emptyTrash(ZTTreeNode* node, bool empty) {
    // Only trash sets at level 2 qualify. doEmptySet(a=empty, b=false, c=true) calls OnDelSet with
    // (true, !empty, true).
    if (node == nullptr || node->level() != 2) return;
    raise(OnRestoreAllFinished);
    doEmptySet(fileNodeOf(node), node, empty, false, true);
}

// ---- renaming ----

bool TZTTreeViewModel::mayEdit(ZTTreeNode* node) {
    // Only database rows and set rows can be renamed, and only while writable.
    if (node == nullptr || !(node->level() == 0 || isSetNode(node))) return false;
    return accessOf(node).writable;
}

void TZTTreeViewModel::labelEdited(ZTTreeNode* node, const std::string& text) {
    editing_ = false;
    // The rename is posted with the node's id, not its pointer, so it runs later, and message
    // drops it if the node is gone by then.
    if (node == nullptr || !post) return;
    post(node->level() == 0 ? kWMRenameFile : kWMRenameSet, node->id, text);
}

void TZTTreeViewModel::message(uint32_t msg, uint32_t nodeID, const std::string& text) {
    ZTTreeNode* node = nodeByID(nodeID);
    if (node == nullptr) return;  // deleted meanwhile
    if (msg == kWMRenameFile)
        renameFile(node, text);
    else if (msg == kWMRenameSet)
        renameSet(node, text);
    else if (msg == kWMLButtonDownHint) {
        // The first click hint after an edit only ends the edit state; a later one selects.
        if (editing_)
            editing_ = false;
        else
            select(node);
    }
}

// The host performs the rename. The row's text changes only when a kRenamed notice arrives in
// refresh.
bool TZTTreeViewModel::renameFile(ZTTreeNode* node, const std::string& name) {
    // The database may have turned read-only, broken or denied while the label was edited.
    if (node == nullptr || node->level() != 0 || name.empty() || !mayEdit(node)) return false;
    if (OnRenameFile) OnRenameFile(getFileFromNode(node), name);
    return true;
}

bool TZTTreeViewModel::renameSet(ZTTreeNode* node, const std::string& name) {
    if (!isSetNode(node) || name.empty() || !mayEdit(node)) return false;
    std::optional<std::string> stored = utf8ToAnsi(name);
    // A name that cannot be stored in the code page is refused with a warning.
    if (!stored) {
        dialogs_.messageBox(line(tree_line::kBadName), line(tree_line::kCaption), kBoxIconWarning);
        return false;
    }
    const uint32_t id = node->id;
    if (!OnRenameSet || !OnRenameSet(getFileFromNode(node), node->setID(), *stored)) return false;
    // The rename's notice may have listed the database's sets again, this node gone with them.
    if (ZTTreeNode* still = nodeByID(id)) {
        still->text = name;
        changed(still);
    }
    return true;
}

// ---- keys ----

bool TZTTreeViewModel::keyDown(int code) {
    updateAccessInfo();
    const int vk = code & ~key::kModifierBits;
    // Alt with Shift gives focus away. Any other Alt or Ctrl combination is left unhandled.
    if (vk == key::kShift && (code & key::kAltBit)) {
        raise(OnGiveFocus);
        return true;
    }
    if (selected_ == nullptr || (code & (key::kAltBit | key::kCtrlBit))) return false;
    ZTTreeNode* node = selected_;
    // Return toggles a database or trash group, and on a set gives focus away.
    if (vk == key::kReturn) {
        if (node->level() == 0 || isTrashGroup(node)) {
            if (node->expanded)
                collapse(node);
            else if (!isBroken(node) && !isAccessDenied(node))
                expand(node);
        } else {
            raise(OnGiveFocus);
        }
        return true;
    }
    // Delete is ignored while a label is being edited. On a database it closes the database; on a
    // set it goes through the confirmation.
    if (vk == key::kDelete && !editing_) {
        if (node->level() == 0)
            closeFile(node);
        else if (isSetNode(node) && access_.mayEditSets)
            deleteCurrentSet();
        return true;
    }
    // Insert makes a set on a database, or a record on any level-1 row, the trash group included.
    // Return, Delete and Insert report handled even when nothing happened.
    if (vk == key::kInsert) {
        if (node->level() == 0 && access_.mayEditSets)
            newSet();
        else if (node->level() == 1 && access_.usable)
            raise(OnNewRecord);
        return true;
    }
    return false;
}

// ---- dragging ----

bool TZTTreeViewModel::beginDrag(ZTTreeNode* node) {
    // Only database rows can be dragged.
    dragSource_ = node && node->level() == 0 ? node : nullptr;
    return dragSource_ != nullptr;
}

bool TZTTreeViewModel::canDrop(ZTTreeNode* target) const {
    return dragSource_ != nullptr && target != nullptr && target->level() == 0;
}

bool TZTTreeViewModel::drop(ZTTreeNode* target) {
    ZTTreeNode* source = dragSource_;
    dragSource_ = nullptr;
    if (source == nullptr || target == nullptr || target->level() != 0 || target == source)
        return false;
    // The source lands just before the target, with the target's index taken after removal.
    // Dragging A onto C in A,B,C: removing A leaves B,C, C is at 1, and the result is B,A,C.
    // Dragging onto the next row would change nothing, so it is refused.
    const int from = indexIn(roots_, source);
    const int to = indexIn(roots_, target);
    if (to == from + 1) return false;
    // The node moves whole: its info, children and expanded states go with it.
    const bool wasSelected = fileNodeOf(selected_) == source;
    ZTTreeNode* sel = selected_;
    std::unique_ptr<ZTTreeNode> moving = takeNode(source);
    insertNode(nullptr, indexIn(roots_, target), std::move(moving));
    // The remove and insert notices can lose the view's expansion and selection, so they are sent
    // again for each expanded node of the moved subtree.
    if (observer_) {
        std::vector<ZTTreeNode*> stack{source};
        while (!stack.empty()) {
            ZTTreeNode* n = stack.back();
            stack.pop_back();
            if (n->expanded) observer_->expandedChanged(n);
            for (auto& c : n->children) stack.push_back(c.get());
        }
        if (wasSelected) observer_->selectionChanged(sel);
    }
    updateVView();
    wantLayout();
    return true;
}

// ---- refresh ----

void TZTTreeViewModel::rebuild(ZTTreeNode* db) {
    ZTInfoFileTreeView& info = *db->fileInfo;
    ++suppress_;
    uint32_t selID = 0;
    std::string selName;
    int selLevel = -1;
    if (selected_ && fileNodeOf(selected_) == db && selected_->level() > 0) {
        selID = selected_->setID();
        selName = selected_->text;
        selLevel = selected_->level();
    }
    ZTTreeNode* group = trashGroupOf(db);
    const bool dbExpanded = db->expanded;
    const bool groupExpanded = group && group->expanded;
    const bool groupFilled = group && group->filled();
    if (selLevel > 0) select(db);
    // Dropping the cached lists makes querySets read both lists fresh.
    info.sets.reset();
    info.trashSets.reset();
    setExpanded(db, false);
    removeChildren(db);
    addPlaceholder(db);
    const uint32_t dbID = db->id;
    insertSetNodes(db);
    if (nodeByID(dbID) == db) {  // not closed by the fill
        group = trashGroupOf(db);
        // The trash group is refilled only if it had been expanded or filled before.
        if (group && (groupExpanded || groupFilled)) {
            insertSetNodes(group);
            group = trashGroupOf(db);  // gone when the trash list could not be read
            if (group) {
                group->image = group->selectedImage =
                    group->children.empty() ? tree_image::kTrashEmpty : tree_image::kTrashFull;
                if (groupExpanded) setExpanded(group, true);
            }
        }
        // Expansion comes back only when the database is still usable.
        if (dbExpanded && !isBroken(db) && !isAccessDenied(db)) setExpanded(db, true);
        if (selLevel > 0) {
            // The selection is found again by id, then by name. A selected trash group, level 1
            // with id 0, falls back to the new group.
            ZTTreeNode* under = selLevel == 1 ? db : group;
            ZTTreeNode* again = scanSet(under, selID);
            if (again == nullptr) again = scanSet(under, selName);
            if (again == nullptr && selLevel == 1 && selID == 0) again = group;
            if (again) select(again);
        }
        // Only a surviving database is marked current.
        info.upToDate = true;
        updateImages(db);
    }
    --suppress_;
}

// Returns nonzero when the font, any database row, a rebuild or the current record's view changed.
int TZTTreeViewModel::refresh(ZTRefreshInfo* info, void*) {
    if (info == nullptr) return 0;
    constexpr uint32_t kAccessChanged = 0xFFFFFFFE, kPrefs = 0xFFFFFFFD, kRenamed = 0xFFFFFFFC;
    bool vview = false, affected = false;
    for (uint32_t i = 0; i < info->count(); ++i) {
        const uint32_t fileID = info->getFileID(i), recordID = info->getRecordID(i);
        const uint32_t subID = info->getSubID(i), flags = info->getFlags(i);
        if (OnGetCurrentRecord) {
            ZTFile* f = nullptr;
            uint32_t r = 0;
            OnGetCurrentRecord(this, &f, &r);
            // Any notice about the host's current record means the check marks must be read again.
            if (f && f->getFileID() == fileID && r == recordID) vview = true;
        }
        // Only set-name notices, whole-record notices (sub id 0) and the three special record ids
        // go on.
        if (!(subID == ztid::kSetName || subID == 0 || recordID == kAccessChanged ||
              recordID == kPrefs || recordID == kRenamed))
            continue;
        if (fileID == 0xFFFFFFFF && recordID == kPrefs) {
            if (prefs_) {
                fontName_ = prefs_->getFontName();
                fontSize_ = prefs_->getFontSize();
                fontStyle_ = prefs_->getFontStyle();
            }
            if (observer_) observer_->fontChanged();
            affected = true;
            continue;
        }
        // kRenamed re-keys and retitles the database; kAccessChanged redraws its image. Either one
        // can also mark the database stale below.
        for (auto& r : roots_) {
            ZTTreeNode* db = r.get();
            ZTFile* file = db->fileInfo->file;
            if (file == nullptr || file->getFileID() != fileID) continue;
            if (recordID == kRenamed) {
                db->fileInfo->key = keyOf(file->getFullPath());
                db->text = file->getTitle();
                changed(db);
                affected = true;
            } else if (recordID == kAccessChanged) {
                updateImages(db);
                affected = true;
            }
            // A filled database goes stale for record 0, or for a set-name or whole-record notice
            // carrying flag bit 1.
            if (db->filled()) {
                if (recordID == 0 || ((subID == 0 || subID == ztid::kSetName) && (flags & 1)))
                    db->fileInfo->upToDate = false;
            }
            // An expanded, current database also goes stale when a shown set, or one in an
            // expanded trash group, has the notice's record id as its set id.
            if (db->fileInfo->upToDate && db->expanded && db->filled()) {
                bool hit = scanSet(db, recordID) != nullptr;
                ZTTreeNode* group = trashGroupOf(db);
                if (!hit && group && group->expanded) hit = scanSet(group, recordID) != nullptr;
                if (hit) db->fileInfo->upToDate = false;
            }
        }
    }
    bool rebuilt = false;
    for (size_t i = 0; i < roots_.size(); ++i) {
        ZTTreeNode* db = roots_[i].get();
        if (db->fileInfo->upToDate) continue;
        rebuild(db);
        rebuilt = true;
        // A rebuild that closed roots_[i] shifts the next root into i, and --i makes the loop
        // visit it. At i==0 the unsigned wrap and the loop's ++i bring it back to 0.
        if (i < roots_.size() && roots_[i].get() != db) --i;  // closed while filling
    }
    if (rebuilt || vview) updateVView();
    if (rebuilt) wantLayout();
    return affected || rebuilt || vview;
}

void TZTTreeViewModel::wantLayout() {
    // While updates are batched, only a flag is set, and endUpdate issues the single request.
    if (updating_ > 0)
        resizeWanted_ = true;
    else if (observer_)
        observer_->layoutWanted();
}

void TZTTreeViewModel::endUpdate() {
    // An end with no open batch is ignored.
    if (updating_ == 0) return;
    if (--updating_ == 0 && resizeWanted_) {
        resizeWanted_ = false;
        wantLayout();
    }
}

// ---- snapshot ----

void TZTTreeViewModel::snapshot(ZTPhoto* photo) {
    if (photo == nullptr) return;
    photo->setUserID(kTreePhotoUser);
    auto* maker = dynamic_cast<ZTPhotoMaker*>(photo);
    auto writeFile = [&](uint32_t type, ZTTreeNode* db) {
        const std::string& key = db->fileInfo->key;
        int index = maker ? maker->getFNIndex(key) : -1;
        if (index >= 0) {
            unsigned char bytes[4];
            storeLE32(bytes, uint32_t(index));
            photo->writeCurrentField(type, 4, bytes);
        } else {
            photo->writeCurrentField(type, uint32_t(key.size() + 1),
                                     reinterpret_cast<const unsigned char*>(key.c_str()));
        }
    };
    for (auto& r : roots_) {
        writeFile(1, r.get());
        const unsigned char expanded = r->expanded ? 1 : 0;
        photo->writeCurrentField(2, 1, &expanded);
        if (r->expanded) {
            ZTTreeNode* group = trashGroupOf(r.get());
            const unsigned char g = group && group->expanded ? 1 : 0;
            photo->writeCurrentField(3, 1, &g);
        }
    }
    if (selected_) {
        writeFile(4, fileNodeOf(selected_));
        unsigned char id[4];
        storeLE32(id, selected_->setID());
        if (isSetNode(selected_)) photo->writeCurrentField(5, 4, id);
        if (selected_->level() == 2) photo->writeCurrentField(6, 4, id);
    }
}

bool TZTTreeViewModel::reset(ZTPhoto* photo) {
    // Collapsing first means expansions replayed from the photo fill their databases afresh.
    // Suppression keeps the replay from announcing or taking photos.
    for (auto& r : roots_) collapse(r.get());
    ++suppress_;
    resetting_ = true;
    resetFailed_ = false;
    std::vector<uint32_t> before;
    // Roots that exist before the replay are remembered so duplicates can be weeded out
    // afterwards.
    for (auto& r : roots_) before.push_back(r->id);
    if (photo != nullptr) {
        auto* maker = dynamic_cast<ZTPhotoMaker*>(photo);
        photo->setMode(phRead);
        photo->restart(rsStart);
        photo->setUserID(kTreePhotoUser);
        ZTTreeNode* current = nullptr;  // the last database opened
        ZTTreeNode* selDb = nullptr;
        // A 4-byte field reads as a table index when a maker exists. Otherwise it must end in NUL;
        // anything else yields an empty name, which is skipped.
        auto nameOf = [&](uint32_t length, const unsigned char* data) -> std::string {
            if (maker && length == 4) return maker->getFileName(int(loadLE32(data)));
            if (length == 0 || data[length - 1] != 0) return "";
            return std::string(reinterpret_cast<const char*>(data), length - 1);
        };
        while (!photo->isEnd() && photo->getUserID() == kTreePhotoUser) {
            const uint32_t type = photo->getCurrentTypeID(), length = photo->getLength();
            const unsigned char* data = photo->getData();
            switch (type) {
                case 1: {
                    // Each database field clears the failure flag, so a bad field only skips the
                    // rest of that database's fields.
                    resetFailed_ = false;
                    const std::string name = nameOf(length, data);
                    // Forced opening after the previous database keeps the photo's order, with the
                    // first one at the front.
                    ZTTreeNode* node = name.empty() ? nullptr : doOpenFile(name, current, true);
                    ZTFile* file = node ? getFile(node, -1) : nullptr;
                    const bool open = file && file->isValid() && file->isOpen();
                    // A database held elsewhere keeps its node, shown denied; one that is gone
                    // or unreadable leaves none behind.
                    if (node && !open && !(file && (file->getOpenMode() & kOpenInUse))) {
                        dropDatabaseNode(node);
                        node = nullptr;
                    }
                    if (!open) resetFailed_ = true;
                    current = node;
                    break;
                }
                case 2:
                case 3:
                    if (resetFailed_) break;
                    if (length != 1 || current == nullptr) {
                        resetFailed_ = true;
                    } else if (data[0] != 0) {
                        ZTTreeNode* n = type == 2 ? current : trashGroupOf(current);
                        // A database that will not expand fails the reset; a trash group that will
                        // not expand does not.
                        if (!expand(n) && type == 2) resetFailed_ = true;
                    }
                    break;
                case 4: {
                    const std::string name = nameOf(length, data);
                    selDb = name.empty() ? nullptr : scanFile(keyOf(name));
                    if (selDb)
                        select(selDb);
                    else
                        resetFailed_ = true;
                    break;
                }
                case 5:
                case 6: {
                    if (resetFailed_) break;
                    ZTTreeNode* found = nullptr;
                    if (length == 4 && selDb) {
                        const uint32_t id = loadLE32(data);
                        if (type == 5) {
                            found = scanSet(selDb, id);
                        } else if (ZTTreeNode* group =
                                       scanSet(selDb, line(tree_line::kTrashGroup))) {
                            expand(group);
                            found = scanSet(group, id);
                        }
                    }
                    if (found)
                        select(found);
                    else
                        resetFailed_ = true;
                    break;
                }
                default:
                    break;
            }
            const int next = photo->readNextField();
            if (next == kFieldTruncated) resetFailed_ = true;
            // Reading stops at the first field that is not read cleanly; a truncated field also
            // marks failure.
            if (next != kFieldRead) break;
        }
    }
    // The photo's databases come first; an older node of the same database goes.
    for (uint32_t id : before) {
        ZTTreeNode* node = nodeByID(id);
        if (node == nullptr) continue;
        ZTTreeNode* first = scanFile(node->fileInfo->key);
        if (first != node) dropDatabaseNode(node);
    }
    resetting_ = false;
    --suppress_;
    updateVView();
    wantLayout();
    return !resetFailed_;
}

}  // namespace qv
