#pragma once
// Measures how long the graphics implementation spends executing the commands issued between
// Begin and End (OpenGL time-elapsed queries), without stalling the frame: a measurement's
// result is read later, once the implementation has finished those commands.
//
// Measurements may not overlap. All calls are made on the thread where the device's context is
// current, and the timer is destroyed before the device.

#include <cstdint>
#include <memory>
#include <vector>

namespace gfx {

class Device;

class GpuTimer {
 public:
  // Null when the device's OpenGL has no timer queries (OpenGL before 3.3 without
  // GL_ARB_timer_query), or no device is given.
  static std::unique_ptr<GpuTimer> Create(Device* device);
  ~GpuTimer();
  GpuTimer(const GpuTimer&) = delete;
  GpuTimer& operator=(const GpuTimer&) = delete;

  // Starts a measurement and returns its ticket; -1 while another one is running.
  int Begin();
  // Ends the running measurement (nothing when none runs).
  void End();
  // The nanoseconds of an ended measurement. With `wait`, waits for the result; without, false
  // while it is not available yet. A ticket that was read (or is unknown, or still running)
  // reads false afterwards: its query is reused.
  bool Read(int ticket, uint64_t& nanoseconds, bool wait);

 private:
  GpuTimer() = default;
  std::vector<unsigned> queries_;  // one OpenGL query object per ticket
  std::vector<bool> inUse_;        // ticket -> begun and not read yet
  int running_ = -1;
};

}  // namespace gfx
