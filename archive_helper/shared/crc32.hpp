// The CRC-32 of ZIP (and zlib), computed here so that vexa loads no library
// for the few short strings that need it: a Unicode Path field's name, the
// names of the files a writer keeps beside an archive, a rollback record.
#pragma once

#include <cstdint>
#include <string_view>

// The CRC of `bytes`, continued from `crc`, the CRC of what came before.
std::uint32_t crc32_of(std::string_view bytes, std::uint32_t crc = 0);
