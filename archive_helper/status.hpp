// The statuses vexa ends with: its only report to the file manager.
#pragma once

namespace status {

// The request was carried out.
inline constexpr int success = 0;
// rmdir: a member lies under the folder, so nothing was changed.
inline constexpr int folder_not_empty = 1;
// No command word, an unknown one, or the wrong number of arguments.
inline constexpr int usage = 2;
// vexa itself failed: unzip or zip could not be started, the pipe could not
// be read, the listing could not be written, DEST could not be opened;
// when writing, SOURCE could not be read, the archive could not be locked,
// the staging or work folder could not be made, the new archive could not
// be put in place.
inline constexpr int failure = 255;
// A handler's result when unzip or zip could not be started; ends the
// process as 255.
inline constexpr int not_started = -1;
// A child ended by signal N gives signal_base + N, as a shell reports it.
inline constexpr int signal_base = 128;

}  // namespace status
