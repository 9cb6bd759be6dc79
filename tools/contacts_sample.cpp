/*
 * Builds the sample Contacts database through the engine's own calls and moves it into the given
 * folder. makeContacts makes a hidden work folder, runs a Builder there, then renames the files
 * into place with the ".ZT" file last and removes the work folder. Builder::make creates and opens
 * the file, adds the fields, gives one field its formula, and makes the two sets and the trash
 * set. It then writes the place records and then the person records. Each step runs only while
 * error_ is empty, and fail keeps the first message.
 */
#include "tools/contacts_sample.h"

#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <iterator>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/ansi_text.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/file/ztids.h"
#include "ztdb/records/ztname.h"
#include "ztdb/records/ztrecord.h"

namespace qv::sample {

namespace {

namespace fs = std::filesystem;

struct Place {
    const char* town;
    const char* country;
};

// Sized by the header's kPlaceCount; person picks a town from places_, which keeps these entries'
// record numbers in this order.
constexpr Place kPlacesList[kPlaceCount] = {
    {"Besançon", "France"},    {"Orléans", "France"},     {"Nîmes", "France"},
    {"Zürich", "Switzerland"}, {"Genève", "Switzerland"}, {"Málaga", "Spain"},
    {"A Coruña", "Spain"},     {"Córdoba", "Spain"},      {"Göteborg", "Sweden"},
    {"Malmö", "Sweden"},       {"Århus", "Denmark"},      {"Tromsø", "Norway"},
    {"München", "Germany"},    {"Düsseldorf", "Germany"}, {"Köln", "Germany"},
    {"Kraków", "Poland"},      {"São Paulo", "Brazil"},   {"Brasília", "Brazil"},
    {"Reykjavík", "Iceland"},  {"Montréal", "Canada"},    {"Québec", "Canada"},
    {"Coimbra", "Portugal"},   {"Liège", "Belgium"},      {"Pécs", "Hungary"},
};

constexpr const char* kFirstNames[] = {
    "Zoé",   "Chloé", "François", "Hélène", "José",    "Inés",   "Jürgen", "Björn",
    "Søren", "Åsa",   "Noël",     "Renée",  "Raphaël", "Maëlle", "Ángel",  "Joël",
    "Ana",   "Tomás", "Märta",    "Léa",    "Óscar",   "Zoë",    "Jérôme", "Dagný",
};

constexpr const char* kLastNames[] = {
    "Lefèvre",   "Müller",   "Åberg",   "Núñez",   "Dubois",  "Østergård", "Gonçalves", "Schäfer",
    "Lindqvist", "Peña",     "Moreau",  "Jónsson", "Côté",    "Bergström", "Fernández", "Weiß",
    "Faure",     "Sørensen", "Mercier", "Ibáñez",  "Krüger",  "Löfgren",   "Roussel",   "Conceição",
    "Hansen",    "Gómez",    "Brühl",   "Leclère", "Nyström",
};

// Both counts are used with a modulo in person, so any index wraps around its list.
constexpr size_t kFirstCount = std::size(kFirstNames);
constexpr size_t kLastCount = std::size(kLastNames);

// The plain letters of a name in lower case, for the mail addresses.
std::string plain(const std::string& utf8) {
    // The accented letters of Windows-1252 from 0xC0 on, without their marks.
    static const char kBase[] = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTsaaaaaaaceeeeiiiidnooooo/ouuuuyty";
    std::string out;
    // A name that cannot be converted gives an empty string, and its part of the mail address is
    // then empty.
    for (unsigned char c : utf8ToAnsi(utf8).value_or(std::string())) {
        // This byte expands to two letters, so "Weiß" gives "weiss".
        if (c == 0xDF) {
            out += "ss";
            continue;
        }
        // Bytes from 0xC0 up are looked up in kBase by their offset; the rest pass through. Only
        // letters are kept, so spaces and other marks drop out.
        const unsigned char letter = c >= 0xC0 ? static_cast<unsigned char>(kBase[c - 0xC0]) : c;
        if (std::isalpha(letter)) out += char(std::tolower(letter));
    }
    return out;
}

// One ZTFile is opened on the base path for the Builder's whole life. The field IDs are filled in
// by make, and places_ collects the place records for person's links.
class Builder {
  public:
    explicit Builder(const std::string& base) : file_(base.c_str()) {}
    ~Builder() { file_.close(); }

    bool make(std::string* error);

  private:
    // Always returns false, so a caller can end with return fail(...). A later failure keeps the
    // first message.
    bool fail(const std::string& what) {
        if (error_.empty())
            error_ = what + " failed (engine error " + std::to_string(file_.getLastError()) + ")";
        return false;
    }
    // Stored text of a UTF-8 literal of this file.
    std::string ansi(const std::string& utf8) {
        std::optional<std::string> text = utf8ToAnsi(utf8);
        // The failure is recorded but an empty text is returned, so the caller goes on and error_
        // stops the later steps.
        if (!text) fail("the text \"" + utf8 + "\"");
        return text.value_or(std::string());
    }
    uint32_t field(const char* name);
    uint32_t set(const char* name, const std::vector<uint32_t>& fields);
    bool addValue(ZTRecord& r, uint32_t fieldID, const std::string& utf8);
    uint32_t record(const std::vector<std::pair<uint32_t, std::string>>& values);
    bool person(int i, uint32_t setID);

    ZTFile file_;
    std::string error_;
    uint32_t name_ = 0, phone_ = 0, email_ = 0, born_ = 0, town_ = 0, country_ = 0, capitals_ = 0;
    std::vector<uint32_t> places_;
};

uint32_t Builder::field(const char* name) {
    const uint32_t id = file_.addField(ansi(name).c_str());
    // Returns the ID even when it is 0; the caller relies on error_ rather than the value.
    if (id == 0) fail(std::string("field ") + name);
    return id;
}

// Each failing step is recorded, and the steps still run through to the write. Fields join the set
// in the order given.
uint32_t Builder::set(const char* name, const std::vector<uint32_t>& fields) {
    ZTSetDef def(&file_, file_.getFieldCache());
    def.clear();
    if (def.setName(ansi(name).c_str()) == 0) fail(std::string("set name ") + name);
    for (uint32_t f : fields)
        if (!def.appendField(f)) fail(std::string("a field of set ") + name);
    if (def.write(nullptr) == 0) fail(std::string("set ") + name);
    return def.getRecordNumber();
}

bool Builder::addValue(ZTRecord& r, uint32_t fieldID, const std::string& utf8) {
    const int at = r.insertValue(ZTRecord::kNoIndex, fieldID, 0);
    // A negative index means the insert failed, and then no text is set.
    return at >= 0 && r.setText(uint32_t(at), ansi(utf8).c_str());
}

// Values are added in pair order; several pairs for one field give that field several values.
// Callers treat a record number of 0 as a failure.
uint32_t Builder::record(const std::vector<std::pair<uint32_t, std::string>>& values) {
    ZTRecord r(&file_, nullptr, file_.getFieldCache(), nullptr);
    r.clear(true);
    for (const auto& [f, text] : values)
        if (!addValue(r, f, text)) fail("value " + text);
    if (r.write(nullptr) == 0) fail("record");
    return r.getRecordNumber();
}

bool Builder::person(int i, uint32_t setID) {
    const std::string first = kFirstNames[size_t(i) % kFirstCount];
    // For example, i = 25 gives first name 25 % 24 = 1, "Chloé", and last name (175 + 1) % 29 = 2,
    // "Åberg".
    const std::string last = kLastNames[size_t(i * 7 + i / int(kFirstCount)) % kLastCount];
    const std::string name = first + " " + last;
    std::vector<std::pair<uint32_t, std::string>> values{{name_, name}};
    // One to three phone numbers, none to two addresses: fields hold several values.
    for (int k = 0; k <= i % 3; ++k)
        values.emplace_back(phone_, "+" + std::to_string(30 + (i + k) % 20) + " " +
                                        std::to_string(600000 + (i * 7919 + k * 104729) % 400000));
    const std::string mail = plain(first) + "." + plain(last);
    // i % 4 decides the addresses: 0 gives none, 1 and 2 give one, 3 gives two. So i = 25 has one
    // address.
    if (i % 4 != 0) values.emplace_back(email_, mail + "@example.org");
    if (i % 4 == 3) values.emplace_back(email_, mail + "@mail.example.net");
    // For i = 25 the date is 1940 + 325 % 65 = 1940, month 1 + 1 padded to "02", and day 26,
    // giving "1940/02/26".
    values.emplace_back(born_, std::to_string(1940 + (i * 13) % 65) + "/" +
                                   (i % 12 < 9 ? "0" : "") + std::to_string(1 + i % 12) + "/" +
                                   (i % 28 < 9 ? "0" : "") + std::to_string(1 + i % 28));
    const uint32_t id = record(values);
    if (id == 0) return false;

    // The town links to the place's record; the formula field is worked out from the name.
    ZTRecord r(&file_, nullptr, file_.getFieldCache(), nullptr);
    // The plain values are written first. The record is then read back to add the link, the
    // formula value, the recompute, the write and the set membership.
    r.read(id);
    const int town = r.insertValue(ZTRecord::kNoIndex, town_, 0);
    if (town < 0 ||
        r.setLink(uint32_t(town), places_[size_t(i * 5) % places_.size()], town_, 0, nullptr) == 0)
        return fail("link of " + name);
    // The value is inserted empty; recomputeAll fills it from the field's formula.
    if (r.insertValue(ZTRecord::kNoIndex, capitals_, 0) < 0) return fail("value of " + name);
    if (!r.recomputeAll()) return fail("formula of " + name);
    if (r.write(nullptr) == 0) return fail("record " + name);
    if (!r.attachToSet(setID, nullptr)) return fail("membership of " + name);
    return true;
}

bool Builder::make(std::string* error) {
    if (!file_.create(3, 30, 30)) fail("create");
    // Opening must report mode 3 back, or the build stops.
    if (error_.empty() && file_.open(3, false) != 3) fail("open");
    if (error_.empty()) {
        name_ = field(kName);
        phone_ = field(kPhone);
        email_ = field(kEmail);
        born_ = field(kBorn);
        town_ = field(kTown);
        country_ = field(kCountry);
        capitals_ = field(kCapitals);
    }
    if (error_.empty()) {
        // A field's formula is its attribute, a value of the field's own record.
        ZTRecord def(&file_, nullptr, file_.getFieldCache(), nullptr);
        // The formula is written before any person, so each person's recomputeAll has it to work
        // from.
        def.read(capitals_);
        if (!addValue(def, ztid::kAttrFormula, kCapitalsFormula) || def.write(nullptr) == 0)
            fail("formula");
    }
    uint32_t people = 0, places = 0, trash = 0;
    if (error_.empty()) {
        people = set(kPeople, {name_, phone_, email_, town_, born_, capitals_});
        places = set(kPlaces, {town_, country_});
        ZTSetDef def(&file_, file_.getFieldCache());
        def.read(people);
        // The trash set is asked of the People set's definition under its own name; 0 counts as a
        // failure.
        trash = def.getTrashID(true, ansi(kPeopleTrash).c_str(), nullptr);
        if (trash == 0) fail("trash set");
    }
    // Each place is written and joined to Places in list order, so places_ matches kPlacesList
    // index for index.
    for (const Place& p : kPlacesList) {
        if (!error_.empty()) break;
        const uint32_t id = record({{town_, p.town}, {country_, p.country}});
        ZTRecord r(&file_, nullptr, file_.getFieldCache(), nullptr);
        r.read(id);
        if (id == 0 || !r.attachToSet(places, nullptr)) fail(std::string("place ") + p.town);
        places_.push_back(id);
    }
    // People 0 to 169 go to People and the last six to the trash set. The bool result is dropped
    // because a failure already sits in error_.
    for (int i = 0; error_.empty() && i < kPersonCount + kTrashedCount; ++i)
        (void)person(i, i < kPersonCount ? people : trash);
    // The file is closed before make returns, so its files are whole before makeContacts moves
    // them.
    file_.close();
    if (!error_.empty()) *error = error_;
    return error_.empty();
}

}  // namespace

bool makeContacts(const std::string& folder, std::string* error) {
    std::error_code ec;
    // An existing Contacts.ZT counts as success and nothing in the folder is touched.
    if (fs::exists(fs::path(folder) / "Contacts.ZT", ec)) return true;
    std::string pattern = (fs::path(folder) / ".Contacts-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in the string itself. The work folder lies inside the target
    // folder, so the renames stay on one file system.
    if (::mkdtemp(pattern.data()) == nullptr) {
        *error = "cannot make a folder in " + folder;
        return false;
    }
    const fs::path work = pattern;
    bool made = Builder((work / "Contacts").string()).make(error);
    if (made) {
        std::vector<fs::path> files, last;
        for (const fs::directory_entry& entry : fs::directory_iterator(work, ec))
            (entry.path().extension() == ".ZT" ? last : files).push_back(entry.path());
        files.insert(files.end(), last.begin(), last.end());
        for (const fs::path& file : files) {
            fs::rename(file, fs::path(folder) / file.filename(), ec);
            // Stops at the first failed move; the files already moved stay in the target folder.
            if (ec) {
                *error = "cannot move " + file.string() + ": " + ec.message();
                made = false;
                break;
            }
        }
    }
    // The work folder goes whether or not the build succeeded. Its error is not reported.
    fs::remove_all(work, ec);
    return made;
}

}  // namespace qv::sample
