/*
 * Opens, creates, closes and rebuilds the index files of a table. Each index4file is shared: it is
 * found among the data file's index files by device and inode, it counts its uses, and every table
 * handle gets its own index4 with one tag4 per tag of the file. Each tag's key and filter
 * expressions are parsed against the table. The key length must agree with the tag header, or on
 * creation it sets the header's length. index4reindex rebuilds every tag by reading all records in
 * order and sorting their keys. index4reindexPacked instead spools the surviving entries with new
 * record numbers (index4renumber) and falls back to the full rebuild when a tag cannot be taken
 * that way. tag4addRecord and tag4removeRecord key the table's current record buffer into a single
 * tag.
 */
#include "xbase/table/index4.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "xbase/core/env4.h"
#include "xbase/core/error4.h"
#include "xbase/core/mem4.h"
#include "xbase/core/util4.h"
#include "xbase/expr/expr4.h"
#include "xbase/file/file4.h"
#include "xbase/index/index4build.h"
#include "xbase/index/index4internal.h"
#include "xbase/index/sort4.h"
#include "xbase/index/tag4.h"
#include "xbase/record/table4format.h"
#include "xbase/table/lock4.h"
#include "xbase/table/table4.h"
#include "xbase/table/table4write.h"

// Index files of tables: create (building every tag from the records), open (sharing one
// open file between the handles of an environment), close and rebuild. The tags' key
// expressions are parsed against the table and must give keys of the length each header
// records; the file layer below (index4file.cpp) trusts nothing else either.

namespace {

// With the default extension when the name has none (always for the production index,
// named after its data file).
int32_t indexPath(env4* env, const char* name, bool force, std::string* path) {
    // The environment's index extension is used, or "cdx" when it is empty.
    return u4pathWithExt(env, name, env->indexExtension[0] != '\0' ? env->indexExtension : "cdx",
                         force, *path);
}

// The same identity match as for data files, but only among the index files already attached to
// this data file.
index4file* openFor(table4file* data, const u4identity& id) {
    if (!id.found) return nullptr;
    for (auto* f = static_cast<index4file*>(list4first(&data->indexFiles)); f != nullptr;
         f = static_cast<index4file*>(list4next(&data->indexFiles, f)))
        if (f->file.device == id.device && f->file.inode == id.inode) return f;
    return nullptr;
}

// A table handle may hold one index4 per index file. index4open uses this to refuse a second
// handle for the same table.
bool handleHas(table4* t, index4file* f) {
    for (auto* i = static_cast<index4*>(list4first(&t->indexes)); i != nullptr;
         i = static_cast<index4*>(list4next(&t->indexes, i)))
        if (i->indexFile == f) return true;
    return false;
}

template <typename Each>
void forEachTag(index4file* f, Each each) {
    for (auto* t = static_cast<tag4file*>(list4first(&f->tags)); t != nullptr;
         t = static_cast<tag4file*>(list4next(&f->tags, t)))
        each(t);
}

bool isDirectoryLike(const tag4file* t) {
    return (t->options & tag4optDirectory) != 0;
}

// The duplicate-key code a handle gets at open.
int16_t openCode(const env4* env, const tag4file* t) {
    // A candidate tag turns the environment default into the matching candidate code (error or
    // refuse). A unique tag takes the default as it is. Any other tag gets 0, which lets
    // duplicates in.
    if (t->options & tag4optCandidate)
        return env->uniqueDefault == tag4uniqueError ? tag4candidateError : tag4candidateRefuse;
    if (t->options & tag4optUnique) return int16_t(env->uniqueDefault);
    return 0;
}

// Parses a tag's expressions against the table. `creating` reports a bad definition as
// -350 (and sets the key length), opening a key length that disagrees with the header as
// -310.
int32_t parseTag(tag4file* t, table4* table, bool creating) {
    env4* env = table->env;
    const char* file = t->indexFile->file.name;
    // The key expression and the filter share the tag's exprTag.
    t->expr = expr4parse(table, t->exprText, &t->exprTag);
    if (t->expr == nullptr) {
        // A parse that already raised an error passes that error on. Otherwise one is raised here:
        // e4memory when creating, e4index when opening.
        if (error4pending(env)) return env->errorCode;
        return error4raiseText(env, creating ? e4memory : e4index, E4LOC(92401), t->alias, file);
    }
    const int32_t length = expr4keyLength(t->expr);
    if (creating) {
        // A key that no leaf could hold is refused now, not at every later write.
        if (length < 1 || length > tag4maxKeyLength)
            return error4raiseText(env, e4tagInfo, E4LOC(92402), t->alias, t->exprText);
        t->keyLength = uint16_t(length);
    } else if (length != t->keyLength) {
        return error4raiseText(env, e4index, E4LOC(92403), t->alias, file);
    }
    tag4fileSetType(t, t->expr->type);
    if (t->filterText != nullptr && t->filterText[0] != '\0') {
        t->filter = expr4parse(table, t->filterText, &t->exprTag);
        if (t->filter == nullptr) {
            if (error4pending(env)) return env->errorCode;
            return error4raiseText(env, creating ? e4memory : e4index, E4LOC(92404), t->alias,
                                   file);
        }
        // The filter must give a logical value. When creating this is a definition error; when
        // opening it is a damaged index.
        if (t->filter->type != 'L')
            return error4raiseText(env, creating ? e4tagInfo : e4index, E4LOC(92405), t->alias,
                                   file);
    }
    const table4file* data = table->dataFile;
    // The data file's version byte is compared with the character '0', which is 0x30.
    t->noTrail = data->version != '0' && env->compatibility == 26 && t->filter != nullptr;
    return 0;
}

// A handle on an open file for a table, with a tag4 for every tag.
index4* makeHandle(table4* table, index4file* f, const char* alias) {
    env4* env = table->env;
    // The handle comes from the environment's index pool and each tag4 from its tag pool; both are
    // given back to those pools on failure and in index4close.
    auto* index = static_cast<index4*>(pool4allocCreate(
        env, &env->indexPool, env->memStartIndex, int32_t(sizeof(index4)), env->memExpandIndex, 0));
    if (index == nullptr) return nullptr;
    index->table = table;
    index->env = env;
    index->indexFile = f;
    u4ncpy(index->alias, alias, sizeof index->alias);
    c4upper(index->alias);
    int32_t failed = 0;  // e4memory, or e4info for a list that refused an element
    // After the first failure every remaining tag is skipped.
    forEachTag(f, [&](tag4file* t) {
        if (failed) return;
        auto* tag = static_cast<tag4*>(pool4allocCreate(
            env, &env->tagPool, env->memStartTag, int32_t(sizeof(tag4)), env->memExpandTag, 0));
        if (tag == nullptr) {
            failed = e4memory;
            return;
        }
        tag->index = index;
        tag->tagFile = t;
        tag->errUnique = openCode(env, t);
        // A tag the list refused is not in index->tags, so it has to be freed here; the cleanup
        // below frees only the listed ones.
        if (list4add(&index->tags, tag) < 0) {
            pool4free(env->tagPool, tag);
            failed = e4info;
        }
    });
    if (failed == 0 && list4add(&table->indexes, index) < 0) failed = e4info;
    // The handle is freed without being unlinked from the table, because `failed` can only be set
    // before it joined table->indexes or by that join failing.
    if (failed) {
        while (auto* tag = static_cast<tag4*>(list4pop(&index->tags))) pool4free(env->tagPool, tag);
        pool4free(env->indexPool, index);
        if (failed == e4memory)
            error4raise(env, e4memory, E4LOC(92410));
        else
            error4raise(env, e4info, E4LOC(92411));
        return nullptr;
    }
    return index;
}

// Joins a data file's list of index files, so that the table's locks cover it: 0, or -910
// when the list refuses it (the file would be written without its lock).
int32_t attach(table4file* data, index4file* f) {
    if (list4add(&data->indexFiles, f) < 0) return error4raise(f->env, e4info, E4LOC(92412));
    return 0;
}

// Returns false after raising e4parmNull, with the table's environment when there is a table, for
// a missing table or data file. It also returns false, raising nothing new, while an error is
// pending.
bool readyFor(table4* table, int32_t location) {
    if (table == nullptr || table->dataFile == nullptr) {
        error4raise(table != nullptr ? table->env : nullptr, e4parmNull, location);
        return false;
    }
    return !error4pending(table->env);
}

std::string indexAlias(table4* table, const char* name) {
    // With no name, the index is aliased after the table.
    return name != nullptr ? std::string(name) : std::string(table->alias);
}

// One tag of a definition list as a header, or -350.
int32_t defineTag(env4* env, const tag4def& def, tag4header* h, std::string* name) {
    // The duplicate codes a definition may give; 0 lets duplicates in.
    static const int16_t codes[] = {0,
                                    tag4uniqueError,
                                    tag4uniqueRefuse,
                                    tag4uniqueKeep,
                                    tag4candidateRefuse,
                                    tag4candidateError};
    if (std::find(std::begin(codes), std::end(codes), def.unique) == std::end(codes))
        return error4raiseText(env, e4tagInfo, E4LOC(92420), def.name);
    if (def.descending != 0 && def.descending != tag4descendingCode)
        return error4raiseText(env, e4tagInfo, E4LOC(92421), def.name);
    if (def.expression == nullptr || def.expression[0] == '\0')
        return error4raiseText(env, e4tagInfo, E4LOC(92422), def.name);
    const char* filter = def.filter != nullptr ? def.filter : "";
    if (std::strlen(def.expression) > size_t(tag4maxExpressionLength) ||
        std::strlen(filter) > size_t(tag4maxExpressionLength))
        return error4raiseText(env, e4tagInfo, E4LOC(92423), def.name);
    // The name is cut to tag4nameLength characters, trimmed and upper-cased before it is checked.
    // A name that is empty after this is refused.
    char cut[tag4nameLength + 1];
    u4ncpy(cut, def.name, sizeof cut);
    c4trimN(cut, sizeof cut);
    c4upper(cut);
    if (cut[0] == '\0') return error4raiseText(env, e4tagInfo, E4LOC(92424), def.name);
    *name = cut;
    h->keyLength = 1;  // until the expression gives it
    // Every created tag is compact and compound. Uniqueness options follow the definition's code,
    // and a filter option is set only for a non-empty filter.
    h->options = tag4optCompact | tag4optCompound;
    if (def.unique == tag4candidateRefuse || def.unique == tag4candidateError)
        h->options |= tag4optCandidate;
    else if (def.unique != 0)
        h->options |= tag4optUnique;
    if (filter[0] != '\0') h->options |= tag4optFilter;
    // The general collation flag is set only when the environment's collation is 1.
    h->general = env->collation == 1;
    h->descending = def.descending != 0;
    h->expression = def.expression;
    h->filter = filter;
    return 0;
}

int32_t closeShared(index4file* f) {
    // Only the last use detaches the file from its data file and closes it.
    if (--f->useCount > 0) return 0;
    if (f->dataFile != nullptr && list4contains(&f->dataFile->indexFiles, f))
        (void)list4remove(&f->dataFile->indexFiles, f);
    return index4fileClose(f);
}

// ---- rebuilding from the records ----

struct Rebuild {
    index4* index;
    table4* table;
    int32_t count;
};

// The record loop goes through records 1 to r->count in sequence, starting at the header length,
// and reads each into table->record. After expr4setTable the expressions read that buffer. A
// record the filter rejects gives no key, and a key of the wrong length stops the build with
// e4index.
int32_t keysOfRecords(tag4file* t, sort4* sort, void* context) {
    auto* r = static_cast<Rebuild*>(context);
    table4* table = r->table;
    table4file* data = table->dataFile;
    env4* env = table->env;
    int32_t rc = expr4setTable(t->expr, table);
    if (rc == 0 && t->filter != nullptr) rc = expr4setTable(t->filter, table);
    if (rc < 0) return rc;
    // The buffer size is the sort buffer setting rounded down to whole KiB, and at least 1 KiB.
    // For example, 5000 gives 4096.
    std::vector<char> buffer(size_t(std::max(env->memSizeSortBuffer, 1024)) / 1024 * 1024);
    file4seqReader reader;
    file4seqReadInit(&reader, &data->file, data->headerLen, buffer.data(), int32_t(buffer.size()));
    for (int32_t record = 1; record <= r->count; record++) {
        if ((rc = file4seqReadAll(&reader, table->record, data->recordLen)) < 0) return rc;
        if (t->filter != nullptr) {
            const int32_t keep = expr4true(t->filter);
            if (keep < 0) return keep;
            if (keep == 0) continue;
        }
        char* key = nullptr;
        const int32_t length = expr4key(t->expr, &key, &t->exprTag);
        if (length < 0) return length;
        if (length != t->keyLength) return error4raiseText(env, e4index, E4LOC(92430), t->alias);
        if ((rc = sort4put(sort, record, key, nullptr)) < 0) return rc;
    }
    return 0;
}

// The duplicate code comes from the handle's tag on this tag file, so codes set on the handle (as
// index4create does) are used. A tag file without such a tag falls back to the code a fresh open
// would give.
int16_t codeOfHandle(tag4file* t, void* context) {
    auto* r = static_cast<Rebuild*>(context);
    for (auto* tag = static_cast<tag4*>(list4first(&r->index->tags)); tag != nullptr;
         tag = static_cast<tag4*>(list4next(&r->index->tags, tag)))
        if (tag->tagFile == t) return tag4uniqueCode(tag);
    return openCode(t->env, t);
}

// The table has no current record after a rebuild: its buffer is blank again.
void blankRecord(table4* t) {
    // For a 0x30 table this copy keeps the binary fields zeroed.
    const table4file* data = t->dataFile;
    if (t->blankRecord != nullptr)
        std::memcpy(t->record, t->blankRecord, data->recordLen);
    else
        std::memset(t->record, ' ', data->recordLen);
    t->recNum = -1;
}

// Points a tag's expressions at the table of its handle.
int32_t bindTag(tag4* tag) {
    tag4file* t = tag->tagFile;
    // Only tags that were parsed have an expression. Directory tags never are, and they are
    // refused here as e4struct.
    if (t->expr == nullptr) return error4raiseText(t->env, e4struct, E4LOC(92440), t->alias);
    table4* table = tag->index->table;
    int32_t rc = expr4setTable(t->expr, table);
    if (rc == 0 && t->filter != nullptr) rc = expr4setTable(t->filter, table);
    return rc;
}

int32_t recordKey(tag4* tag, char** key) {
    tag4file* t = tag->tagFile;
    const int32_t length = expr4key(t->expr, key, &t->exprTag);
    if (length < 0) return length;
    // The key is compared with the header's length, so a write never stores a key of another size.
    if (length != t->keyLength) return error4raiseText(t->env, e4index, E4LOC(92441), t->alias);
    return length;
}

}  // namespace

// ---- handles ----

index4* index4open(table4* table, const char* name) {
    if (!readyFor(table, E4LOC(92450))) return nullptr;
    env4* env = table->env;
    table4file* data = table->dataFile;
    const std::string alias = indexAlias(table, name);
    // The alias length is checked before any path is built.
    if (alias.size() > size_t(index4nameMax)) {
        error4raiseText(env, e4name, E4LOC(92451), alias.c_str());
        return nullptr;
    }
    std::string path;
    // With no name, the production index path is built from the data file's name, and the
    // extension is forced.
    if (indexPath(env, name != nullptr ? name : data->name, name == nullptr, &path) < 0)
        return nullptr;
    // If this data file already has the index open, a new handle is made over it. A use is counted
    // only when the handle was made.
    if (index4file* shared = openFor(data, u4identify(path))) {
        if (handleHas(table, shared)) {
            error4raiseText(env, e4instance, E4LOC(92452), path.c_str());
            return nullptr;
        }
        index4* index = makeHandle(table, shared, alias.c_str());
        if (index != nullptr) shared->useCount++;
        return index;
    }
    index4file* f = index4fileOpen(env, data, path.c_str(), alias.c_str());
    if (f == nullptr) return nullptr;
    int32_t rc = 0;
    forEachTag(f, [&](tag4file* t) {
        // Directory tags hold no expressions and are not parsed.
        if (rc == 0 && !isDirectoryLike(t)) rc = parseTag(t, table, false);
    });
    // Until attach succeeds, the file is in no list, so freeing it is enough. After attach, it
    // must be taken off the data file's list before it is freed.
    if (rc < 0) {
        index4fileFree(f);
        return nullptr;
    }
    if (attach(data, f) < 0) {
        index4fileFree(f);
        return nullptr;
    }
    index4* index = makeHandle(table, f, alias.c_str());
    if (index == nullptr) {
        (void)list4remove(&data->indexFiles, f);
        index4fileFree(f);
        return nullptr;
    }
    return index;
}

index4* index4create(table4* table, const char* name, const tag4def* defs) {
    if (!readyFor(table, E4LOC(92460))) return nullptr;
    env4* env = table->env;
    table4file* data = table->dataFile;
    if (defs == nullptr) {
        error4raise(env, e4parmNull, E4LOC(92461));
        return nullptr;
    }
    const bool production = name == nullptr;
    // A production index is created only when the data file's access mode is 1.
    if (production && data->file.accessMode != 1) {
        error4raiseText(env, e4create, E4LOC(92462), data->name);
        return nullptr;
    }
    const std::string alias = indexAlias(table, name);
    std::string path;
    if (indexPath(env, production ? data->name : name, production, &path) < 0) return nullptr;
    // The name is refused when the alias or path is too long, or when this data file already has
    // an index open at that path.
    if (alias.size() > size_t(index4nameMax) || path.size() > size_t(index4nameMax) ||
        openFor(data, u4identify(path)) != nullptr) {
        error4raiseText(env, e4name, E4LOC(92463), path.c_str());
        return nullptr;
    }
    // Check every definition before anything is made.
    std::vector<tag4header> headers;
    std::vector<std::string> names;
    // Duplicates are found after trimming and upper-casing, so "a" and "A " collide.
    for (const tag4def* def = defs; def->name != nullptr; ++def) {
        tag4header h;
        std::string tagName;
        if (defineTag(env, *def, &h, &tagName) < 0) return nullptr;
        if (std::find(names.begin(), names.end(), tagName) != names.end()) {
            error4raiseText(env, e4tagInfo, E4LOC(92464), tagName.c_str());
            return nullptr;
        }
        headers.push_back(h);
        names.push_back(tagName);
    }
    // The table is locked whole before the file is made. A lock refusal that raised nothing is
    // reported as e4lock.
    if (table4lockFile(table) != 0) {
        if (!error4pending(env)) error4raiseText(env, e4lock, E4LOC(92465), data->name);
        return nullptr;
    }

    index4file* f = index4fileNew(env, data);
    if (f == nullptr) return nullptr;
    if (file4create(&f->file, env, path.c_str(), 1) != 0) {
        index4fileFree(f);
        return nullptr;
    }
    index4fileOpened(f);
    f->compound = 1;
    f->fileLength = 0;
    const std::string fileName = u4namePiece(path.c_str(), false, false);
    // The directory tag is named after the file's name piece.
    f->directory = tag4fileNew(f, tag4headerDirectory(0), 0, fileName.c_str());
    bool ok = f->directory != nullptr;
    for (size_t i = 0; ok && i < headers.size(); i++) {
        tag4file* t = tag4fileNew(f, headers[i], 0, names[i].c_str());
        ok = t != nullptr && index4fileAddTag(f, t) == 0;
        // Parsing with `creating` set gives each tag its key length from the expression.
        if (ok) ok = parseTag(t, table, true) == 0;
    }
    index4* index = nullptr;
    if (ok) ok = attach(data, f) == 0;
    if (ok) {
        index = makeHandle(table, f, alias.c_str());
        ok = index != nullptr;
        if (!ok) (void)list4remove(&data->indexFiles, f);
    }
    // On any failure the incomplete file is freed and unlinked. An error already pending is kept;
    // otherwise e4memory is raised.
    if (!ok) {
        if (!error4pending(env)) error4raise(env, e4memory, E4LOC(92466));
        index4fileFree(f);
        unlink(path.c_str());  // ours, and incomplete
        return nullptr;
    }
    // The definitions' codes, not the environment's default.
    tag4* tag = static_cast<tag4*>(list4first(&index->tags));
    // Handle tags are paired with definitions in order, up to the last handle tag.
    for (const tag4def* def = defs; tag != nullptr;
         ++def, tag = static_cast<tag4*>(list4next(&index->tags, tag)))
        tag->errUnique = def->unique;

    // The production flag is set in memory and in header byte 28 only after the tags are built.
    int32_t rc = index4reindex(index);
    if (rc == 0 && production) {
        data->flags |= table4flagProduction;
        const bytes4slice flags = table4headerEncodeFlags(data->flags);
        rc = file4write(&data->file, flags.offset, flags.bytes, flags.size);
    }
    if (rc != 0) {
        // A refused duplicate is the stored outcome 20; a lock still held elsewhere -50;
        // an error stays what it was.
        const int32_t code = rc == r4unique       ? r4unique
                             : rc == r4locked     ? e4lock
                             : env->errorCode < 0 ? env->errorCode
                                                  : rc;
        // The code is cleared so that index4close runs in full; it is restored or raised
        // afterwards.
        error4setCode(env, 0);
        (void)index4close(index);  // the error that stopped the creation is the one reported
        unlink(path.c_str());
        if (code == e4lock)
            error4raiseText(env, e4lock, E4LOC(92467), path.c_str());
        else
            env->errorCode = code;
        return nullptr;
    }
    return index;
}

int32_t index4close(index4* index) {
    if (index == nullptr) return error4raise(nullptr, e4parmNull, E4LOC(92470));
    env4* env = index->env;
    table4* table = index->table;
    // The close runs with any pending error set aside. That error, when there was one, stays the
    // result.
    return error4aside(env, [&](int32_t pending) {
        // The table's changed record goes out while this file's tags still take its keys;
        // one that a unique tag refused (-340 pending) is not written.
        int32_t written = 0;
        // Clearing recordChanged discards the record a unique tag refused instead of writing it.
        if (pending == e4unique)
            table->recordChanged = 0;
        else if ((written = table4writeChanged(table, 0)) < 0)
            env->errorCode = 0;
        while (auto* tag = static_cast<tag4*>(list4pop(&index->tags))) {
            // The table's selected tag is cleared so that it never points at a freed tag.
            if (table->selectedTag == tag) table->selectedTag = nullptr;
            pool4free(env->tagPool, tag);
        }
        index4file* f = index->indexFile;
        int32_t rc = index4unlock(f, table->lockOwner);
        if (rc < 0) env->errorCode = 0;
        if (written < 0) rc = written;
        if (list4contains(&table->indexes, index)) (void)list4remove(&table->indexes, index);
        pool4free(env->indexPool, index);
        const int32_t closed = closeShared(f);
        if (rc == 0) rc = closed;
        return pending != 0 ? pending : rc;
    });
}

namespace {

// The start of a rebuild of the index's file: its table held whole. 0 or an error.
int32_t holdForRebuild(index4* index, int32_t location) {
    if (index == nullptr) return error4raise(nullptr, e4parmNull, location);
    if (error4pending(index->env)) return e4codeBase;
    // A rebuild takes table4lockAll, so table4recordCountLow below gets the held count.
    return table4lockAll(index->table);
}

}  // namespace

int32_t index4reindex(index4* index) {
    int32_t rc = holdForRebuild(index, E4LOC(92480));
    if (rc != 0) return rc;
    env4* env = index->env;
    table4* table = index->table;
    index4file* f = index->indexFile;
    // The count is taken once, before the build, and bounds the record loop in keysOfRecords.
    Rebuild rebuild{index, table, table4recordCountLow(table->dataFile, table->lockOwner)};
    if (rebuild.count < 0) return rebuild.count;
    // Key lengths come from the expressions as they parse today.
    forEachTag(f, [&](tag4file* t) {
        if (rc != 0 || isDirectoryLike(t)) return;
        if (t->expr == nullptr) {
            rc = error4raiseText(env, e4struct, E4LOC(92481), t->alias);
            return;
        }
        const int32_t length = expr4keyLength(t->expr);
        if (length < 1 || length > tag4maxKeyLength)
            rc = error4raiseText(env, e4index, E4LOC(92482), t->alias);
        else
            t->keyLength = uint16_t(length);
    });
    // blankRecord runs even after a failure, because keysOfRecords has overwritten the record
    // buffer.
    if (rc == 0) rc = index4build(f, keysOfRecords, codeOfHandle, &rebuild);
    blankRecord(table);
    return rc;
}

namespace {

// The entries of every tag of a file, in the tags' order, as they go into a packed table:
// each key with the record's new number, in a temporary file read back tag by tag.
struct Renumbered {
    Rebuild rebuild;  // for the tags' duplicate codes
    file4 spool;
    file4seqReader reader;
    std::vector<uint8_t> item;
    std::vector<int64_t> left;  // entries of each tag still to be read, in the tags' order
    size_t tag = 0;
    tag4file* current = nullptr;
};

// Each spooled entry is the key followed by its new record number, 4 bytes as written from an
// int32_t. Tags must be asked for in the order they were spooled: a change of tag moves to the
// next count in `left`. The function returns 1 when the current tag has no entries left.
int32_t nextRenumbered(tag4file* t, int32_t* record, const uint8_t** key, void* context) {
    auto* r = static_cast<Renumbered*>(context);
    if (r->current != t) {
        if (r->current != nullptr) r->tag++;
        r->current = t;
    }
    // A tag beyond those spooled is refused with e4info rather than read past the spool.
    if (r->tag >= r->left.size()) return error4raise(t->env, e4info, E4LOC(92487));
    if (r->left[r->tag] == 0) return 1;
    // For example, a key length of 10 gives 14-byte items.
    const int32_t n = t->keyLength + 4;
    r->item.resize(size_t(n));
    const int32_t rc = file4seqReadAll(&r->reader, r->item.data(), n);
    if (rc < 0) return rc;
    r->left[r->tag]--;
    std::memcpy(record, r->item.data() + t->keyLength, 4);
    *key = r->item.data();
    return 0;
}

int16_t codeOfRenumbered(tag4file* t, void* context) {
    return codeOfHandle(t, &static_cast<Renumbered*>(context)->rebuild);
}

// Writes each tag's entries that stay, renumbered, to r->spool: 0, 1 when a tag cannot be
// taken this way (the caller rebuilds), or an error.
int32_t spoolRenumbered(index4file* f, const index4renumber& renumber, Renumbered* r,
                        std::vector<char>* buffer) {
    env4* env = f->env;
    // A null name asks file4create for an unnamed file. Failing without a negative code is
    // reported as e4create.
    int32_t rc = file4create(&r->spool, env, nullptr, 0);
    if (rc != 0) return rc < 0 ? rc : error4raise(env, e4create, E4LOC(92488));
    file4seqWriter w;
    file4seqWriteInit(&w, &r->spool, 0, buffer->data(), int32_t(buffer->size()));
    int64_t bytes = 0;
    forEachTag(f, [&](tag4file* t) {
        if (rc != 0) return;
        // A directory tag, or one with no key length, cannot be spooled. The result 1 sends the
        // caller to a full rebuild.
        if (isDirectoryLike(t) || t->keyLength < 1) {
            rc = 1;
            return;
        }
        int64_t kept = 0;
        // A descending tag is walked from its bottom; any other from its top. Each step is a skip
        // of 1.
        int32_t at = t->descending ? tag4bottom(t) : tag4top(t);
        for (; at == 0 && rc == 0;) {
            int32_t record = 0;
            const uint8_t* key = tag4keyRecord(t, &record);
            if (key == nullptr) break;
            // An entry whose record is dropped gets 0 and is left out; it still counts as one step
            // of the walk.
            const int32_t now = renumber.newNumber(record);
            if (now > 0) {
                bytes += t->keyLength + 4;
                // The spool's offsets are 32-bit: a larger one is rebuilt from the records.
                if (bytes > INT32_MAX) {
                    rc = 1;
                    return;
                }
                rc = file4seqWrite(&w, key, t->keyLength);
                if (rc == 0) rc = file4seqWrite(&w, &now, 4);
                kept++;
            }
            const int32_t moved = tag4skip(t, 1);
            if (moved < 0) rc = moved;
            // The walk ends when the skip moves less than one entry, which is the end of the tag,
            // or on an error.
            if (moved != 1) break;
        }
        // A positive result from the first positioning leaves the tag with no kept entries. A
        // negative one is the error.
        if (at < 0) rc = at;
        r->left.push_back(kept);
    });
    if (rc == 0) rc = file4seqWriteFlush(&w);
    return rc;
}

}  // namespace

int32_t index4renumber::newNumber(int32_t old) const {
    // Each old record has one bit in `kept`, and before[w] is the number of kept records in the
    // words before word w. The new number is before[w] plus the kept bits below this one, plus 1.
    // For example, with kept records 1, 3 and 4 out of 1 to 5, word 0 is 0b01101. Old record 4 is
    // bit 3; the bits below it, 0b101, count 2; so the new number is 0 + 2 + 1 = 3.
    if (old < 1 || old > count) return 0;
    const uint32_t bit = uint32_t(old - 1);
    const uint64_t word = kept[bit / 64];
    if ((word >> (bit % 64) & 1) == 0) return 0;
    // Bit 0 is special-cased because a shift by 64 is undefined.
    const uint64_t below = (bit % 64) == 0 ? 0 : word & (~uint64_t(0) >> (64 - bit % 64));
    return before[bit / 64] + std::popcount(below) + 1;
}

void index4renumber::add(bool keep) {
    // Records are added in order from 1. Each 64th record starts a new word, whose `before` adds
    // the previous word's kept count to that word's own.
    const uint32_t bit = uint32_t(count++);
    if (bit % 64 == 0) {
        before.push_back(bit == 0 ? 0 : before.back() + std::popcount(kept.back()));
        kept.push_back(0);
    }
    if (keep) kept.back() |= uint64_t(1) << (bit % 64);
}

int32_t index4reindexPacked(index4* index, const index4renumber& renumber) {
    int32_t rc = holdForRebuild(index, E4LOC(92486));
    if (rc != 0) return rc;
    env4* env = index->env;
    table4* table = index->table;
    index4file* f = index->indexFile;
    Renumbered r;
    r.rebuild = Rebuild{index, table, 0};
    // The spool starts zeroed with no descriptor, so the open check below skips it when creating
    // the spool fails.
    std::memset(&r.spool, 0, sizeof r.spool);
    r.spool.fd = -1;
    // One 64 KiB buffer serves the spool's writer and then its reader, since the writer is flushed
    // before the reader starts.
    std::vector<char> buffer(size_t(64) << 10);
    rc = spoolRenumbered(f, renumber, &r, &buffer);
    if (rc == 0) {
        file4seqReadInit(&r.reader, &r.spool, 0, buffer.data(), int32_t(buffer.size()));
        rc = index4buildSorted(f, nextRenumbered, codeOfRenumbered, &r);
    }
    if (file4isOpen(&r.spool)) {
        // The spool is closed with any pending error set aside. A close error is reported only
        // when nothing else failed.
        const int32_t closed = error4aside(env, [&] { return file4close(&r.spool); });
        if (rc == 0 && closed < 0) rc = closed;
    }
    blankRecord(table);
    // A tag that could not be read this way is made from the records.
    return rc == 1 ? index4reindex(index) : rc;
}

int32_t index4refresh(index4* index) {
    if (index == nullptr) return error4raise(nullptr, e4parmNull, E4LOC(92485));
    if (error4pending(index->env)) return e4codeBase;
    // Most calls find nothing changed: they take no copy of the position.
    const int32_t moved = index4versionCheck(index->indexFile, 0);
    // Zero or an error returns at once.
    if (moved <= 0) return moved;
    tag4* selected = index->table->selectedTag;
    tag4file* t = selected != nullptr && selected->index == index ? selected->tagFile : nullptr;
    std::vector<uint8_t> key;
    // The value -2 marks that no tag of this index is selected, and no position is then restored.
    int32_t record = -2;
    if (t != nullptr) {
        record = tag4recordNumber(t);
        if (const uint8_t* at = tag4key(t)) key.assign(at, at + t->keyLength);
    }
    // Only when the file actually changed (1) is the selected tag repositioned, at its old key and
    // record. A position with no key and record -1 returns to end of file.
    const int32_t changed = index4fileRefresh(index->indexFile);
    if (changed != 1 || t == nullptr || record == -2) return changed < 0 ? changed : 0;
    int32_t rc = 0;
    if (!key.empty())
        rc = tag4seekKeyRecord(t, key.data(), record, 0);
    else if (record == -1)
        rc = tag4goEof(t);
    return rc < 0 ? rc : 0;
}

tag4* index4tag(index4* index, const char* name) {
    if (index == nullptr || name == nullptr) return nullptr;
    // A tag is found by name in the file, then matched to this handle's tag4. A null name or an
    // unknown tag gives null, with no error raised.
    tag4file* wanted = index4fileTag(index->indexFile, name);
    for (auto* tag = static_cast<tag4*>(list4first(&index->tags)); tag != nullptr;
         tag = static_cast<tag4*>(list4next(&index->tags, tag)))
        if (tag->tagFile == wanted) return tag;
    return nullptr;
}

// ---- keys of records ----

int32_t tag4exprKey(tag4* tag, const char** key) {
    if (tag == nullptr || key == nullptr) return error4raise(nullptr, e4parmNull, E4LOC(92490));
    if (error4pending(tag->tagFile->env)) return e4codeBase;
    int32_t rc = bindTag(tag);
    if (rc < 0) return rc;
    char* out = nullptr;
    rc = recordKey(tag, &out);
    if (rc >= 0) *key = out;
    return rc;
}

int32_t tag4addRecord(tag4* tag, int32_t record) {
    if (tag == nullptr) return error4raise(nullptr, e4parmNull, E4LOC(92491));
    tag4file* t = tag->tagFile;
    env4* env = t->env;
    if (error4pending(env)) return e4codeBase;
    int32_t rc = bindTag(tag);
    if (rc < 0) return rc;
    // A record the filter rejects returns 0 and adds nothing; a negative result is the filter's
    // error.
    if (t->filter != nullptr) {
        rc = expr4true(t->filter);
        if (rc <= 0) return rc;
    }
    const int16_t code = tag4uniqueCode(tag);
    // A candidate tag takes no null key. The refuse code returns r4unique, and the error code
    // raises e4unique.
    if ((code == tag4candidateError || code == tag4candidateRefuse) && expr4isNull(t->expr)) {
        if (code == tag4candidateRefuse) return r4unique;
        return error4raiseText(env, e4unique, E4LOC(92492), t->alias, t->indexFile->file.name);
    }
    char* key = nullptr;
    if ((rc = recordKey(tag, &key)) < 0) return rc;
    // tag4addKey receives the handle's duplicate code, so the handle's setting decides what
    // happens to a duplicate.
    return tag4addKey(t, key, record, code);
}

int32_t tag4removeRecord(tag4* tag, int32_t record) {
    if (tag == nullptr) return error4raise(nullptr, e4parmNull, E4LOC(92493));
    if (error4pending(tag->tagFile->env)) return e4codeBase;
    int32_t rc = bindTag(tag);
    if (rc < 0) return rc;
    char* key = nullptr;
    // The entry to remove is found by the key of the record buffer's present contents and the
    // record number.
    if ((rc = recordKey(tag, &key)) < 0) return rc;
    return tag4removeKey(tag->tagFile, key, record);
}
