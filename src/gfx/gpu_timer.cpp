/*
 * Hands out tickets that index a growing pool of OpenGL time-elapsed query objects. Begin reuses
 * the first slot whose result has been read, or creates a new query. Read frees the slot once it
 * returns a result. Only one query runs at a time, and running_ records which one.
 */
#include "gfx/gpu_timer.h"

#include <epoxy/gl.h>

#include "gfx/device.h"

namespace gfx {

std::unique_ptr<GpuTimer> GpuTimer::Create(Device* device) {
  if (!device) return nullptr;
  device->MakeCurrent();
  // epoxy reports the version as major*10+minor, so 33 means OpenGL 3.3.
  if (epoxy_gl_version() < 33 && !epoxy_has_gl_extension("GL_ARB_timer_query")) return nullptr;
  return std::unique_ptr<GpuTimer>(new GpuTimer());
}

GpuTimer::~GpuTimer() {
  // A query still running is ended before the queries are deleted.
  if (running_ >= 0) glEndQuery(GL_TIME_ELAPSED);
  if (!queries_.empty()) glDeleteQueries(static_cast<GLsizei>(queries_.size()), queries_.data());
}

int GpuTimer::Begin() {
  if (running_ >= 0) return -1;
  int ticket = -1;
  for (size_t i = 0; i < inUse_.size(); ++i) {
    if (!inUse_[i]) {
      ticket = static_cast<int>(i);
      break;
    }
  }
  if (ticket < 0) {
    GLuint query = 0;
    glGenQueries(1, &query);
    // A name of 0 means no query was created, so nothing is added to the pool.
    if (query == 0) return -1;
    queries_.push_back(query);
    inUse_.push_back(false);
    ticket = static_cast<int>(queries_.size() - 1);
  }
  glBeginQuery(GL_TIME_ELAPSED, queries_[ticket]);
  inUse_[ticket] = true;
  running_ = ticket;
  return ticket;
}

void GpuTimer::End() {
  if (running_ < 0) return;
  glEndQuery(GL_TIME_ELAPSED);
  running_ = -1;
}

bool GpuTimer::Read(int ticket, uint64_t& nanoseconds, bool wait) {
  if (ticket < 0 || ticket >= static_cast<int>(queries_.size()) || !inUse_[ticket] ||
      ticket == running_)
    return false;
  const GLuint query = queries_[ticket];
  if (!wait) {
    GLuint available = 0;
    glGetQueryObjectuiv(query, GL_QUERY_RESULT_AVAILABLE, &available);
    if (!available) return false;
  }
  GLuint64 result = 0;
  glGetQueryObjectui64v(query, GL_QUERY_RESULT, &result);
  nanoseconds = result;
  inUse_[ticket] = false;
  return true;
}

}  // namespace gfx
