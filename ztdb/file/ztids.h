#pragma once
// The predefined IDs of every database. IDs up to 1000 are the engine's: its own records, and
// the fields (types, the B column of a row) and attributes that it gives a meaning. They are
// stored in every database: never renumber one.
//
// An attribute is a value of the attribute's field in a field definition, or an entry of a
// single value's attribute section (ztrecord.h).
#include <cstdint>

namespace ztid {

// Records.
inline constexpr uint32_t kSystemRecord = 51;       // holds the database's counters
inline constexpr uint32_t kThisDatabase = 54;       // as a database reference: this database
inline constexpr uint32_t kFirstUserRecord = 1001;  // the first ID given to a new record

// Fields of the system record.
inline constexpr uint32_t kNextRecordID = 2;  // the next record ID to give; the change counter
inline constexpr uint32_t kBackupCount = 49;  // the change counter at the last automatic backup

// Fields of field and set definitions.
inline constexpr uint32_t kFieldName = 1;       // a field's name; in a set, its field list (links)
inline constexpr uint32_t kSetName = 9;         // a set's name
inline constexpr uint32_t kTitleTemplate = 37;  // a set's title template for its members
inline constexpr uint32_t kSetMarker = 43;      // marks a set for the record's set query
inline constexpr uint32_t kFixedCount = 44;     // a set's number of fixed fields, when not all
inline constexpr uint32_t kTrashSet = 47;       // a set's trash set
inline constexpr uint32_t kTrashOwner = 101;    // on a trash set: the set whose trash it is
inline constexpr uint32_t kAttachedSet = 105;   // the set attached to a field

// Fields of other records.
inline constexpr uint32_t kMacroName = 5;      // a macro's name
inline constexpr uint32_t kUnnamedField = 17;  // values of no field: type 0 repaired, name ""
inline constexpr uint32_t kDatabasePath = 33;  // a database reference's path
inline constexpr uint32_t kTitle = 34;         // a record's title
inline constexpr uint32_t kBackValue = 35;     // the back value of a link from elsewhere
inline constexpr uint32_t kSetLink = 36;       // a link to the record's set
inline constexpr uint32_t kCreated = 38;       // creation time stamp
inline constexpr uint32_t kModified = 39;      // modification time stamp
inline constexpr uint32_t kOwnerText = 121;    // the owner a search may ask for
inline constexpr uint32_t kOwnerMark = 124;    // marks a record whose owner a search tests

// Types of a search.
inline constexpr uint32_t kAllFields = 40;     // all-field conditions ("**") test it and above
inline constexpr uint32_t kRecordOrder = 111;  // as the sorting field: record order

// Attributes.
inline constexpr uint32_t kAttrDocument = 102;       // the value names a document
inline constexpr uint32_t kAttrWebAddress = 103;     // the value is a web address
inline constexpr uint32_t kAttrMailAddress = 104;    // the value is an e-mail address
inline constexpr uint32_t kAttrFormula = 108;        // the formula that computes the value
inline constexpr uint32_t kAttrChoices = 219;        // labels; number 0 takes kAttrChoiceDefault
inline constexpr uint32_t kAttrFlags = 220;          // labels chosen by the bits of the number
inline constexpr uint32_t kAttrChoiceDefault = 223;  // the number a kAttrChoices value 0 takes
inline constexpr uint32_t kAttrNoTitle = 234;        // no text for titles and summaries

}  // namespace ztid
