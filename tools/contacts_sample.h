#pragma once
// The sample database a newcomer first sees (scripts/run without a file): "Contacts", made
// through the engine's own calls. Sets People and Places, People with its trash set; about 200
// records whose names carry accents, with several phone numbers and addresses each, a town that
// links to its record in Places, and a field worked out by a formula.

#include <string>

namespace qv::sample {

// Field and set names of the sample, as the tests read them back (UTF-8).
inline constexpr const char* kPeople = "People";
inline constexpr const char* kPlaces = "Places";
inline constexpr const char* kPeopleTrash = "People trash";
inline constexpr const char* kName = "Name";
inline constexpr const char* kPhone = "Phone";
inline constexpr const char* kEmail = "Email";
inline constexpr const char* kBorn = "Born";
inline constexpr const char* kTown = "Town";
inline constexpr const char* kCountry = "Country";
inline constexpr const char* kCapitals = "Name in capitals";
inline constexpr const char* kCapitalsFormula = "upper(name)";

inline constexpr int kPlaceCount = 24;
inline constexpr int kPersonCount = 170;
inline constexpr int kTrashedCount = 6;

// Makes `folder`/Contacts.* unless a Contacts.ZT is there already (it may hold the user's
// changes). The files are made beside it under another name and moved in place once whole, the
// ".ZT" last, so that a failed run leaves no half database that a later run would take as made.
// False with a message in *error when it could not be made.
bool makeContacts(const std::string& folder, std::string* error);

}  // namespace qv::sample
