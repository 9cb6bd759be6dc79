/*
 * Lists what the ODBC driver manager reports: the user data sources, then the system ones, and the
 * installed driver names, each through a short-lived environment handle. A shared walk loop
 * supplies fresh buffers and moves from a first fetch direction to SQL_FETCH_NEXT until the
 * listing call fails or runs out.
 */
#include "odbc/osources.h"

#include <sql.h>
#include <sqlext.h>

#include "odbc/oerror.h"

namespace {

// An environment for listing only, freed when the listing ends.
class Environment {
  public:
    Environment() {
        // A failed allocation leaves the handle null, which the listing functions test so they can
        // return an empty list.
        if (!odbcOk(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handle))) handle = nullptr;
        if (handle)
            SQLSetEnvAttr(handle, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                          0);
    }
    ~Environment() {
        if (handle) SQLFreeHandle(SQL_HANDLE_ENV, handle);
    }
    SQLHENV handle = nullptr;
};

template <class Call>
void walk(SQLUSMALLINT first, Call call) {
    SQLUSMALLINT direction = first;
    for (;;) {
        // The buffers are zeroed on every pass, so each call starts from an empty text. The extra
        // byte leaves room for the terminating null.
        SQLCHAR name[SQL_MAX_DSN_LENGTH * 4 + 1] = {};
        SQLCHAR description[1024] = {};
        SQLSMALLINT nameLength = 0, descriptionLength = 0;
        if (!call(direction, name, SQLSMALLINT(sizeof name), &nameLength, description,
                  SQLSMALLINT(sizeof description), &descriptionLength))
            break;
        // Only the first call uses the given direction; every later call continues the same
        // listing.
        direction = SQL_FETCH_NEXT;
    }
}

}  // namespace

std::vector<ODataSource> listDataSources() {
    std::vector<ODataSource> out;
    Environment env;
    if (!env.handle) return out;
    // Two passes, user before system, give the order the header promises. Each entry's system flag
    // comes from the pass that read it.
    for (bool system : {false, true}) {
        walk(system ? SQL_FETCH_FIRST_SYSTEM : SQL_FETCH_FIRST_USER, [&](SQLUSMALLINT direction,
                                                                         SQLCHAR* name,
                                                                         SQLSMALLINT nameSize,
                                                                         SQLSMALLINT* nameLength,
                                                                         SQLCHAR* driver,
                                                                         SQLSMALLINT driverSize,
                                                                         SQLSMALLINT*
                                                                             driverLength) {
            SQLRETURN r = SQLDataSources(env.handle, direction, name, nameSize, nameLength, driver,
                                         driverSize, driverLength);
            // SQL_NO_DATA after the last entry, or any error, ends the pass. Entries already read
            // are kept.
            if (!odbcOk(r)) return false;
            out.push_back({reinterpret_cast<char*>(name), reinterpret_cast<char*>(driver), system});
            return true;
        });
    }
    return out;
}

std::vector<std::string> listDrivers() {
    std::vector<std::string> out;
    Environment env;
    if (!env.handle) return out;
    walk(SQL_FETCH_FIRST,
         [&](SQLUSMALLINT direction, SQLCHAR* name, SQLSMALLINT nameSize, SQLSMALLINT* nameLength,
             SQLCHAR* attributes, SQLSMALLINT attributesSize, SQLSMALLINT* attributesLength) {
             // The attributes buffer is filled but discarded; only the driver name is stored.
             SQLRETURN r = SQLDrivers(env.handle, direction, name, nameSize, nameLength, attributes,
                                      attributesSize, attributesLength);
             if (!odbcOk(r)) return false;
             out.emplace_back(reinterpret_cast<char*>(name));
             return true;
         });
    return out;
}
