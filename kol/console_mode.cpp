#include "console_mode.hpp"

namespace {

constexpr std::uint16_t default_handle = 0;

}  // namespace

std::uint16_t set_console_size(video_services& video, std::int32_t columns, std::int32_t lines) {
  VIOMODEINFO mode{};
  mode.cb = sizeof mode;
  const char blank = ' ';

  // After a failed query the record holds nothing the console said, so
  // there is no geometry to blank and no mode to hand back.
  if (const std::uint16_t code = video.VioGetMode(&mode, default_handle); code != 0) return code;

  // The count is 16 bits wide on the console's side: 256 by 256 gives 0.
  const auto cells = static_cast<std::uint16_t>(mode.row * mode.col);
  video.VioWrtNChar(&blank, cells, 0, 0, default_handle);

  mode.col = static_cast<std::uint16_t>(columns);
  mode.row = static_cast<std::uint16_t>(lines);
  return video.VioSetMode(&mode, default_handle);
}
