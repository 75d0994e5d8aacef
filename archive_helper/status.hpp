// The statuses vexa ends with: its only report to the file manager.
#pragma once

namespace status {

// The request was carried out.
inline constexpr int success = 0;
// copyin: accepted, but nothing was added to the archive.
inline constexpr int nothing_added = 1;
// No command word, an unknown one, or the wrong number of arguments.
inline constexpr int usage = 2;
// vexa itself failed: unzip could not be started, the pipe could not be
// read, the listing could not be written, DEST could not be opened.
inline constexpr int failure = 255;
// copy_out's result when unzip could not be started; ends the process as 255.
inline constexpr int not_started = -1;
// A child ended by signal N gives signal_base + N, as a shell reports it.
inline constexpr int signal_base = 128;

}  // namespace status
