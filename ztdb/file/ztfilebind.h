#pragma once
// The binding of index files to their tables (ztfilebind.cpp), as ZTFile's own code uses it.
#include "xbase/xbase.h"

// An index just made from a table that names a change counter and carries a stamp takes that
// counter as its own, so that its binding needs no write to the table (a table restored from a
// backup keeps its bytes). False, with nothing changed, for a table that names none.
bool ztTakeTableCounter(table4* table, index4* index);
