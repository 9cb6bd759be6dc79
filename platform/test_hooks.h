#pragma once
// The platform's test hooks, all in one place: calls that only tests make, to put a fault where
// a real one would be hard to cause at the right moment. Each is off until a test arms it and
// costs the program one test of a flag while off.

namespace qv {

class DocumentOpener;

// Faults of replaceFileAtomically (atomic_file.h), the one way files are replaced.
enum class ReplaceFault {
    none,
    failHalfway,       // writes the first half of the new bytes, then fails as a full disk does
    exitHalfway,       // writes the first half, then ends the process (kFaultExitCode)
    exitBeforeRename,  // writes and syncs everything, then ends the process before the rename
};
constexpr int kFaultExitCode = 86;

// The nth replacement from now (1: the next) meets the fault; only that one. none disarms.
void injectReplaceFault(int nth, ReplaceFault fault);

// Puts an opener of documents in force for the engine in place of the desktop's (null: the
// desktop's again); returns the one it replaces, or null when that was the desktop's.
DocumentOpener* setDocumentOpener(DocumentOpener* opener);

}  // namespace qv
