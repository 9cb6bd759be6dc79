#pragma once

// The engine's utility unit: strings, arrays, dates, folding and hashing of names, memory blocks
// and the clipboard, and the small system services.
#include "ztdb/util/ztarray.h"
#include "ztdb/util/ztassert.h"
#include "ztdb/util/ztclipboard.h"
#include "ztdb/util/ztdatetime.h"
#include "ztdb/util/ztglobalmem.h"
#include "ztdb/util/ztnames.h"
#include "ztdb/util/ztstr.h"
#include "ztdb/util/ztsystem.h"
