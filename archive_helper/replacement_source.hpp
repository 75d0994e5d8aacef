// The archive as libzip reads and rewrites it: reads come from the locked
// descriptor; the rewrite goes into a work file beside the archive, which
// libzip's commit flushes, gives the archive's mode and owner, and renames
// over the archive. Where libzip keeps the archive's first bytes as they
// are, the work file shares them with it (a clone) where the file system
// can, so that a write costs what it changes.
#pragma once

#include <zip.h>

#include "archive_update.hpp"

// A libzip source over `update`, which must outlive it.
zip_source_t* make_replacement_source(archive_update& update, zip_error_t* error);
