#pragma once
// What the driver manager knows: the data sources defined for this user and for the system, and
// the installed drivers.

#include <string>
#include <vector>

struct ODataSource {
    std::string name;
    std::string driver;  // as the definition names it
    bool system = false;
};

// The user's data sources, then the system's, each in the order the driver manager gives.
std::vector<ODataSource> listDataSources();
std::vector<std::string> listDrivers();
