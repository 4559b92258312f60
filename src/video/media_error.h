#pragma once
// Text for FFmpeg's error codes, for log messages.

#include <string>

namespace video {

std::string MediaErrorText(int code);

}  // namespace video
