/*
 * Runs HLSL-to-GLSL translations in forked worker processes, so a crash or hang in the translator
 * costs one job and not the program. Parent and worker exchange length-prefixed strings over a
 * UNIX socket pair: a job goes out through SerialiseJob and Framed, and the answer comes back
 * through SerialiseResult, ReadAnswer and DeserialiseResult. The workers live in a process-wide
 * list that outlives each TranslateInWorkers call. Each worker carries at most one job under a
 * 30-second deadline, and one that dies or overruns is reaped and started afresh.
 */
#include "gfx/hlsl/compiler_pool.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace gfx::hlsl {

// Writes an 8-byte length in host byte order, then the bytes. Both ends run the same program on
// one machine, so the byte order agrees.
void AppendString(std::string* out, const std::string& s) {
  uint64_t size = s.size();
  out->append(reinterpret_cast<const char*>(&size), sizeof(size));
  out->append(s);
}

bool ReadString(const std::string& in, size_t* pos, std::string* s) {
  uint64_t size = 0;
  if (*pos + sizeof(size) > in.size()) return false;
  std::memcpy(&size, in.data() + *pos, sizeof(size));
  *pos += sizeof(size);
  // The length is checked against the bytes that remain rather than added to pos, so a damaged
  // length cannot overflow. On failure, pos has already moved past the length field.
  if (size > in.size() - *pos) return false;
  *s = in.substr(*pos, size);
  *pos += size;
  return true;
}

namespace {

// A request: entry, major version, stage, samplers, HLSL.
std::string SerialiseJob(const TranslationJob& job) {
  std::string out;
  AppendString(&out, job.entry);
  AppendString(&out, std::to_string(job.major));
  AppendString(&out, job.layout.stage == ShaderStage::Vertex ? "v" : "p");
  std::ostringstream samplers;
  // Each sampler becomes one text line of name, stage and dimension; reading back stops at the
  // first line that does not parse.
  for (const SamplerBinding& s : job.layout.samplers)
    samplers << s.name << ' ' << s.stage << ' ' << static_cast<int>(s.dim) << '\n';
  AppendString(&out, samplers.str());
  AppendString(&out, job.hlsl);
  return out;
}

bool DeserialiseJob(const std::string& in, TranslationJob* job) {
  size_t pos = 0;
  std::string major, stage, samplers;
  if (!ReadString(in, &pos, &job->entry) || !ReadString(in, &pos, &major) ||
      !ReadString(in, &pos, &stage) || !ReadString(in, &pos, &samplers) ||
      !ReadString(in, &pos, &job->hlsl))
    return false;
  job->major = std::atoi(major.c_str());
  job->layout.stage = stage == "v" ? ShaderStage::Vertex : ShaderStage::Pixel;
  std::istringstream lines(samplers);
  SamplerBinding binding;
  int dim = 0;
  while (lines >> binding.name >> binding.stage >> dim) {
    binding.dim = static_cast<SamplerDim>(dim);
    job->layout.samplers.push_back(binding);
  }
  return true;
}

// MSG_NOSIGNAL: a worker that died makes the send fail instead of raising SIGPIPE.
bool WriteAll(int fd, const std::string& data) {
  size_t written = 0;
  while (written < data.size()) {
    ssize_t n = send(fd, data.data() + written, data.size() - written, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<size_t>(n);
  }
  return true;
}

bool ReadExactly(int fd, size_t size, std::string* out) {
  out->resize(size);
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, out->data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

std::string Framed(const std::string& payload) {
  std::string out;
  AppendString(&out, payload);
  return out;
}

struct Worker {
  pid_t pid = -1;
  int socket = -1;  // the parent's end: requests out, answers in
  std::string received;
  int job = -1;  // index of the job in flight, -1 when idle
  std::chrono::steady_clock::time_point deadline;
};

// A function-local static, so the workers survive between calls.
std::vector<Worker>& Workers() {
  static std::vector<Worker> workers;
  return workers;
}

[[noreturn]] void ServeRequests(int socket) {
  for (;;) {
    std::string size, payload;
    // A failed read means the parent closed its end. _exit leaves without running the forked
    // copy's atexit handlers or static destructors.
    if (!ReadExactly(socket, sizeof(uint64_t), &size)) _exit(0);
    uint64_t length = 0;
    std::memcpy(&length, size.data(), sizeof(length));
    if (!ReadExactly(socket, length, &payload)) _exit(0);
    TranslationJob job;
    TranslateResult result;
    if (DeserialiseJob(payload, &job)) {
      result = TranslateHlslToGlsl(job.hlsl, job.entry, job.major, job.layout);
    } else {
      // A request that cannot be read still gets an answer, so the parent does not wait out the
      // deadline.
      result.error = "internal: a request the compiler process cannot read";
    }
    if (!WriteAll(socket, Framed(SerialiseResult(result)))) _exit(0);
  }
}

bool StartWorker(Worker* worker) {
  InitializeTranslator();  // built once here, so every child starts with glslang's tables
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) {
    close(ends[0]);
    close(ends[1]);
    return false;
  }
  if (pid == 0) {
    // The other workers' sockets must not stay open here, or they would never see their end.
    for (const Worker& other : Workers()) {
      if (other.socket >= 0) close(other.socket);
    }
    close(ends[0]);
    // The worker exists to contain the compiler's crashes: a crash must end it by its signal,
    // which the parent reports as such, even where a sanitizer's handler would turn it into an
    // ordinary exit.
    for (int crash : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) signal(crash, SIG_DFL);
    ServeRequests(ends[1]);
  }
  // The parent drops the child's end, so the parent's socket reads end-of-stream once the worker
  // exits; ReadAnswer reports this as `ended`.
  close(ends[1]);
  worker->pid = pid;
  worker->socket = ends[0];
  worker->received.clear();
  worker->job = -1;
  return true;
}

// Ends a worker (killing it when it still runs) and says how it ended.
std::string StopWorker(Worker* worker, bool kill) {
  // Closing first lets a worker blocked in ReadExactly see end-of-stream and exit by itself.
  // waitpid then reaps it, retrying when interrupted.
  close(worker->socket);
  if (kill) ::kill(worker->pid, SIGKILL);
  int status = 0;
  while (waitpid(worker->pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::string why = "the shader compiler stopped without an answer";
  if (kill)
    why = "the shader compiler did not finish";
  else if (WIFSIGNALED(status))
    why = "the shader compiler crashed (signal " + std::to_string(WTERMSIG(status)) + ")";
  *worker = Worker();
  return why;
}

// Reads what the worker sent; true when a whole answer arrived (or the pipe ended: `ended`).
bool ReadAnswer(Worker* worker, bool* ended, std::string* answer) {
  char buffer[65536];
  for (;;) {
    // Drains the socket without blocking until it would block. A zero-length read, or any error
    // other than EAGAIN or EINTR, means the worker is gone.
    ssize_t n = recv(worker->socket, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      *ended = true;
      return false;
    }
    worker->received.append(buffer, static_cast<size_t>(n));
  }
  size_t pos = 0;
  // Bytes beyond one whole answer stay in `received` for the next call. A partial answer returns
  // false and waits for more.
  if (!ReadString(worker->received, &pos, answer)) return false;
  worker->received.erase(0, pos);
  return true;
}

}  // namespace

std::string SerialiseResult(const TranslateResult& r) {
  std::string out;
  // Two flag characters come first, then the numbers as decimal text, the strings, and the lists
  // as newline-separated text, each length-prefixed.
  out += r.ok ? '1' : '0';
  out += r.writesPointSize ? '1' : '0';
  AppendString(&out, std::to_string(r.errorLine));
  AppendString(&out, std::to_string(r.hlslToSpirvSeconds));
  AppendString(&out, std::to_string(r.spirvToGlslSeconds));
  AppendString(&out, r.glsl);
  AppendString(&out, r.error);
  std::string varyings;
  for (const std::string& v : r.varyings) varyings += v + '\n';
  AppendString(&out, varyings);
  std::string truncations;
  for (int line : r.truncationLines) truncations += std::to_string(line) + '\n';
  AppendString(&out, truncations);
  return out;
}

bool DeserialiseResult(const std::string& in, TranslateResult* r) {
  if (in.size() < 2) return false;
  r->ok = in[0] == '1';
  r->writesPointSize = in[1] == '1';
  size_t pos = 2;
  std::string line, toSpirv, toGlsl;
  if (!ReadString(in, &pos, &line) || !ReadString(in, &pos, &toSpirv) ||
      !ReadString(in, &pos, &toGlsl) || !ReadString(in, &pos, &r->glsl) ||
      !ReadString(in, &pos, &r->error))
    return false;
  r->hlslToSpirvSeconds = std::atof(toSpirv.c_str());
  r->spirvToGlslSeconds = std::atof(toGlsl.c_str());
  std::string varyings;
  if (!ReadString(in, &pos, &varyings)) return false;
  std::istringstream lines(varyings);
  for (std::string v; std::getline(lines, v);) r->varyings.push_back(v);
  std::string truncations;
  if (!ReadString(in, &pos, &truncations)) return false;
  std::istringstream truncationLines(truncations);
  for (std::string v; std::getline(truncationLines, v);)
    r->truncationLines.push_back(std::atoi(v.c_str()));
  r->errorLine = std::atoi(line.c_str());
  // Trailing bytes after the last field make the answer unreadable.
  return pos == in.size();
}

void TranslateInWorkers(std::vector<TranslationJob>* jobs, int workers) {
  std::vector<Worker>& pool = Workers();
  // The pool grows to the requested size but never shrinks, and only the first `used` workers take
  // jobs in this call.
  if (static_cast<int>(pool.size()) < std::max(1, workers)) pool.resize(std::max(1, workers));
  size_t next = 0, done = 0;
  const int used = std::max(1, workers);
  while (done < jobs->size()) {
    for (int w = 0; w < used && next < jobs->size(); ++w) {
      Worker& worker = pool[w];
      if (worker.job >= 0) continue;
      // When no worker process can be started, the job is translated in this process instead.
      if (worker.pid < 0 && !StartWorker(&worker)) {
        TranslationJob& job = (*jobs)[next++];
        job.result = TranslateHlslToGlsl(job.hlsl, job.entry, job.major, job.layout);
        ++done;
        continue;
      }
      // A failed send means the worker died after its last job. It is reaped, and because `next`
      // did not move, the same job goes out on a later pass.
      if (!WriteAll(worker.socket, Framed(SerialiseJob((*jobs)[next])))) {
        StopWorker(&worker, true);  // gone since its last job: start a new one
        continue;
      }
      worker.job = static_cast<int>(next++);
      worker.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    }
    std::vector<pollfd> fds;
    std::vector<int> polled;
    auto now = std::chrono::steady_clock::now();
    // Polls for at most one second, and for less when a deadline is nearer: a job due in 250 ms
    // gives 250, and an overdue one gives 0.
    int timeout = 1000;
    for (int w = 0; w < used; ++w) {
      if (pool[w].job < 0) continue;
      fds.push_back({pool[w].socket, POLLIN, 0});
      polled.push_back(w);
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(pool[w].deadline - now);
      timeout = std::min<int>(timeout, static_cast<int>(std::max<int64_t>(0, left.count())));
    }
    // Nothing is in flight when every job of this pass was translated in-process, so dispatching
    // simply starts again.
    if (fds.empty()) continue;
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
    now = std::chrono::steady_clock::now();
    for (size_t k = 0; k < fds.size(); ++k) {
      Worker& worker = pool[polled[k]];
      TranslationJob& job = (*jobs)[worker.job];
      bool ended = false;
      std::string answer;
      if (fds[k].revents && ReadAnswer(&worker, &ended, &answer)) {
        // An answer that cannot be decoded becomes an error result. Either way the worker is idle
        // again, while a partly arrived answer waits for later polls.
        if (!DeserialiseResult(answer, &job.result)) {
          job.result = TranslateResult();
          job.result.error = "the shader compiler stopped without an answer";
        }
        worker.job = -1;
        ++done;
      } else if (ended || now >= worker.deadline) {
        job.result = TranslateResult();
        job.result.error = StopWorker(&worker, !ended);
        ++done;
      }
    }
  }
}

}  // namespace gfx::hlsl
