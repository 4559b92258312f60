// Video files through the AVI reader (FFmpeg): open, then decode and copy the first, a middle
// and the last frame, and step back to the first again.
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "video/avi_reader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteTempFile("clip.avi", data, size);
  AviReader reader;
  if (!reader.Open(path.c_str(), 32, "clip.avi")) return 0;
  if (reader.Width() <= 0 || reader.Height() <= 0 || reader.FrameCount() <= 0) std::abort();
  reader.Duration();
  reader.FrameAtTime(0.5f);
  if (reader.Width() > 4096 || reader.Height() > 4096) return 0;
  std::vector<uint8_t> pixels(static_cast<size_t>(reader.Width()) * reader.Height() * 4);
  gfx::LockedRect target;
  target.bits = pixels.data();
  target.pitch = reader.Width() * 4;
  target.width = reader.Width();
  target.height = reader.Height();
  target.format = gfx::Format::kX8R8G8B8;
  const int last = reader.FrameCount() - 1;
  for (int frame : {0, last / 2, last, 0}) reader.CopyFrame(frame, target);
  return 0;
}
