// A stand-in for the video services that records every call, with its
// arguments and the record as it was handed over.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "kol/video_services.hpp"

struct video_call {
  std::string service;
  std::uint16_t handle = 0;
  VIOMODEINFO mode{};  // GetMode: as passed in; SetMode: as passed in
  char character = 0;
  std::uint16_t count = 0, row = 0, column = 0;
};

class recording_video final : public video_services {
 public:
  // What VioGetMode reports, and the codes each service returns.
  VIOMODEINFO current{};
  std::uint16_t get_result = 0, write_result = 0, set_result = 0;
  std::vector<video_call> calls;

  std::uint16_t VioGetMode(VIOMODEINFO* mode, std::uint16_t handle) override {
    calls.push_back({.service = "VioGetMode", .handle = handle, .mode = *mode});
    if (get_result == 0) *mode = current;
    return get_result;
  }
  std::uint16_t VioWrtNChar(const char* character, std::uint16_t count, std::uint16_t row, std::uint16_t column,
                            std::uint16_t handle) override {
    calls.push_back({.service = "VioWrtNChar",
                     .handle = handle,
                     .mode = {},
                     .character = *character,
                     .count = count,
                     .row = row,
                     .column = column});
    return write_result;
  }
  std::uint16_t VioSetMode(VIOMODEINFO* mode, std::uint16_t handle) override {
    calls.push_back({.service = "VioSetMode", .handle = handle, .mode = *mode});
    return set_result;
  }

  std::vector<std::string> services() const {
    std::vector<std::string> names;
    for (const auto& call : calls) names.push_back(call.service);
    return names;
  }
};

inline bool same_bytes(const VIOMODEINFO& a, const VIOMODEINFO& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
