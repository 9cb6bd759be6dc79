#pragma once
// What an import reader's preview delivers, collected row by row; apart from the exchange
// fixture, for tests that need no more than the reader's header.
#include <cstdint>
#include <string>
#include <vector>

#include "exchange/ztclientimport.h"

// Collects what a preview delivers: each value in its row, each row end.
struct PreviewRows {
    std::vector<std::vector<std::string>> rows{{}};
    static uint32_t callback(uint32_t code, uintptr_t a, uintptr_t, void* user) {
        auto* self = static_cast<PreviewRows*>(user);
        if (code == ZTClientImport::kPreviewValue)
            self->rows.back().push_back(reinterpret_cast<const char*>(a));
        else
            self->rows.emplace_back();
        return 0;
    }
    std::vector<std::vector<std::string>> done() {
        auto r = rows;
        r.pop_back();  // the row after the last row end
        return r;
    }
};
