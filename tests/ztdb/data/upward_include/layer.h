#pragma once
// A file layer header that names a record-layer type: the include check refuses the second
// include and lets the first and the system header pass.
#include <string>

#include "ztdb/file/ztfile.h"
#include "ztdb/records/ztcache.h"
