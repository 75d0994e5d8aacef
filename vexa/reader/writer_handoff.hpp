// vexa hands a writing command to its writer, a program of its own that
// links zlib, libattr, nettle, libkeyutils and the decoding libraries
// (libzstd, liblzma, libbz2, ISA-L), so that list and copyout do not pay
// at every start for loading them.
#pragma once

// Replaces the process with the writer, installed at a fixed place beside
// vexa, given `argv` as it stands. Returns only when that failed:
// status::failure.
int exec_writer(char** argv);
