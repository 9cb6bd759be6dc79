// make-contacts FOLDER: the sample database FOLDER/Contacts, unless it is there already.
#include <cstdio>
#include <string>

#include "tools/contacts_sample.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-contacts FOLDER\n");
        return 2;
    }
    std::string error;
    if (!qv::sample::makeContacts(argv[1], &error)) {
        std::fprintf(stderr, "make-contacts: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
