// The video services on a Linux terminal: the controlling terminal stands
// for the console, its window size for the text mode.
#pragma once

#include "lib/unique_fd.hpp"
#include "video_services.hpp"

// Result codes beyond 0, success.
inline constexpr std::uint16_t console_missing = 1;  // no controlling terminal
inline constexpr std::uint16_t console_refused = 2;  // the terminal said no

class linux_console final : public video_services {
 public:
  // Opens /dev/tty, never standard output: that carries only the usage text.
  linux_console();
  ~linux_console() override;
  linux_console(const linux_console&) = delete;
  linux_console& operator=(const linux_console&) = delete;

  // col and row are the window size; hres and vres carry its pixel size, so
  // that handing the record back keeps it. The other fields are 0.
  std::uint16_t VioGetMode(VIOMODEINFO* mode, std::uint16_t handle) override;
  // Saves the cursor, writes row by row from the cell on, addressed from
  // the screen's corner whatever origin mode and scroll region are set,
  // stops at the last row, and restores the cursor.
  std::uint16_t VioWrtNChar(const char* character, std::uint16_t count, std::uint16_t row, std::uint16_t column,
                            std::uint16_t handle) override;
  // On a Linux virtual console, sets its size, which changes its text mode.
  // On any other terminal (an emulator's pseudo-terminal), asks the emulator
  // to resize its window and waits a few hundred milliseconds for it:
  // console_refused when the size is not then the one asked for (many
  // emulators ignore the request). The size is never set from this side.
  std::uint16_t VioSetMode(VIOMODEINFO* mode, std::uint16_t handle) override;

 private:
  unique_fd tty_;
};
