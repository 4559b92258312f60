#include "shell/music_stream.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "common/log.h"
#include "shell/sound.h"

namespace {

// Decoded music kept ready ahead of playback.
constexpr int64_t kAheadFrames = 4 * kSoundRate;

}  // namespace

std::unique_ptr<MusicStream> MusicStream::Create(const char* fileName, const char* name) {
  if (!fileName || !*fileName) return nullptr;
  if (!SoundRunning()) return nullptr;
  std::unique_ptr<MusicStream> stream = CreateDetached(fileName, name);
  if (stream) {
    SoundAttach(stream.get());
    stream->attached_ = true;
  }
  return stream;
}

std::unique_ptr<MusicStream> MusicStream::CreateDetached(const char* fileName,
                                                         const char* name) {
  if (!fileName || !*fileName) return nullptr;
  auto decoder = std::make_unique<AudioDecoder>();
  std::vector<float> first;
  // The first frames are decoded here, so a file that opens but yields no sound is refused
  // at once rather than playing silence.
  if (!decoder->Open(fileName) || !decoder->Decode(first) || first.empty()) {
    LogMessage("ERR: Can't play music file %s\n", name ? name : fileName);
    return nullptr;
  }
  std::unique_ptr<MusicStream> stream(new MusicStream(std::move(decoder)));
  int64_t frames = std::min<int64_t>(static_cast<int64_t>(first.size()) / kSoundChannels,
                                     stream->capacity_);
  std::memcpy(stream->ring_.data(), first.data(),
              static_cast<size_t>(frames) * kSoundChannels * sizeof(float));
  stream->buffered_ = frames;
  // A first packet larger than the whole ring cannot happen with real codecs (packets are
  // milliseconds long); the rest of such a packet would be lost, never overrun the ring.
  stream->thread_ = std::thread(&MusicStream::DecodeLoop, stream.get());
  return stream;
}

MusicStream::MusicStream(std::unique_ptr<AudioDecoder> decoder)
    : decoder_(std::move(decoder)),
      ring_(static_cast<size_t>(kAheadFrames) * kSoundChannels),
      capacity_(kAheadFrames) {}

MusicStream::~MusicStream() {
  if (attached_) SoundDetach(this);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  spaceAvailable_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void MusicStream::DecodeLoop() {
  std::vector<float> chunk;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (quit_) return;
      if (rewindRequested_) {
        rewindRequested_ = false;
        lock.unlock();
        bool reopened = decoder_->Rewind();
        lock.lock();
        // A rewind requested meanwhile is taken on the next round.
        if (!reopened && !rewindRequested_) {
          decodeFinished_ = true;
          framesAvailable_.notify_all();
        }
        continue;
      }
      if (decodeFinished_) {
        spaceAvailable_.wait(lock, [this] { return quit_ || rewindRequested_; });
        continue;
      }
    }

    chunk.clear();
    bool more = decoder_->Decode(chunk);
    int64_t frames = static_cast<int64_t>(chunk.size()) / kSoundChannels;
    int64_t offset = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    while (offset < frames) {
      spaceAvailable_.wait(lock, [this] {
        return quit_ || rewindRequested_ || buffered_ < capacity_;
      });
      if (quit_ || rewindRequested_) break;
      if (buffered_ == 0 && skipDebt_ > 0) {
        // Music owed to the clock (a start or a seek far into the file, an underrun) is
        // dropped here as it is decoded, rather than a device buffer at a time.
        const int64_t dropped = std::min(skipDebt_, frames - offset);
        skipDebt_ -= dropped;
        offset += dropped;
        atStart_ = false;
        continue;
      }
      int64_t write = (readIndex_ + buffered_) % capacity_;
      int64_t count = std::min({frames - offset, capacity_ - buffered_, capacity_ - write});
      std::memcpy(&ring_[static_cast<size_t>(write) * kSoundChannels],
                  &chunk[static_cast<size_t>(offset) * kSoundChannels],
                  static_cast<size_t>(count) * kSoundChannels * sizeof(float));
      buffered_ += count;
      offset += count;
      framesAvailable_.notify_all();
    }
    if (!more && !quit_ && !rewindRequested_) {
      decodeFinished_ = true;
      framesAvailable_.notify_all();
    }
  }
}

void MusicStream::RequestRewind() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    readIndex_ = 0;
    buffered_ = 0;
    atStart_ = true;
    rewindRequested_ = true;
    decodeFinished_ = false;
  }
  spaceAvailable_.notify_all();
}

int64_t MusicStream::TakeFrames(float* dest, int64_t count) {
  int64_t taken = 0;
  int64_t drop = 0;
  bool finished = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    drop = std::min(skipDebt_, buffered_);
    readIndex_ = (readIndex_ + drop) % capacity_;
    buffered_ -= drop;
    skipDebt_ -= drop;
    if (drop > 0) atStart_ = false;
    while (taken < count && buffered_ > 0) {
      int64_t n = std::min({count - taken, buffered_, capacity_ - readIndex_});
      std::memcpy(dest + taken * kSoundChannels, &ring_[static_cast<size_t>(readIndex_) * kSoundChannels],
                  static_cast<size_t>(n) * kSoundChannels * sizeof(float));
      readIndex_ = (readIndex_ + n) % capacity_;
      buffered_ -= n;
      taken += n;
      atStart_ = false;
    }
    finished = decodeFinished_.load() && buffered_ == 0;
  }
  // Frames dropped free room as taken ones do: a decoder waiting for room must hear of it,
  // or a ring emptied by dropping alone would stay empty.
  if (taken > 0 || drop > 0) spaceAvailable_.notify_one();
  std::memset(dest + taken * kSoundChannels, 0,
              static_cast<size_t>(count - taken) * kSoundChannels * sizeof(float));
  // Missing frames while the decoder still works are an underrun: they play as silence and
  // are skipped once they arrive, so the music stays where the clock says it should be.
  if (!finished) AddSkipDebt(count - taken);
  return taken;
}

void MusicStream::AddSkipDebt(int64_t frames) {
  std::lock_guard<std::mutex> lock(mutex_);
  skipDebt_ += frames;
}

void MusicStream::Play(bool restart) { Play(restart, SoundClockSeconds()); }

void MusicStream::PlayFrom(double seconds) { Play(true, SoundClockSeconds() - seconds); }

void MusicStream::Play(bool restart, double now) {
  std::lock_guard<std::mutex> state(stateMutex_);
  if (restart || !everPlayed_) {
    bool untouched;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      untouched = atStart_;
      skipDebt_ = 0;
    }
    if (!untouched) RequestRewind();
    started_ = false;
    playStart_ = now;
    resampler_.Reset(0);
    playedSeconds_ = 0.0;
    lastDrift_ = 0.0;
    rateControl_.Reset();
    lastRate_ = 1.0;
    jumps_ = 0;
    waits_ = 0;
    largestJump_ = 0.0;
  } else if (!playing_) {
    // Resuming after a pause: the music's clock does not count the pause.
    playStart_ += now - pausedAt_;
    lastMix_ = now;
  }
  everPlayed_ = true;
  playing_ = true;
}

void MusicStream::Stop() { Stop(SoundClockSeconds()); }

void MusicStream::Stop(double now) {
  std::lock_guard<std::mutex> state(stateMutex_);
  if (!playing_) return;
  pausedAt_ = now;
  playing_ = false;
}

void MusicStream::StartResamplerAt(int64_t frame) {
  // Music already given to the resampler cannot be taken back: a start never lies before it.
  frame = std::max(frame, resampler_.NextInput());
  const int64_t from = std::max(resampler_.NextInput(), frame - RateResampler::kFilterReach);
  AddSkipDebt(from - resampler_.NextInput());
  resampler_.Reset(from);
  // The history, and the reach beyond `frame` the filter needs to play it; the history's own
  // output is dropped.
  const int history = static_cast<int>(frame - from);
  const int given = history + RateResampler::kFilterReach;
  input_.resize(static_cast<size_t>(given) * kSoundChannels);
  output_.resize(static_cast<size_t>(history + 1) * kSoundChannels);
  TakeFrames(input_.data(), given);
  resampler_.Convert(input_.data(), given, output_.data(), history);
}

void MusicStream::Mix(float* out, int frames, double now) {
  std::lock_guard<std::mutex> state(stateMutex_);
  if (!playing_ || frames <= 0) return;

  if (!started_) {
    // The device asks for its first buffer a little after Play: start the music at the frame
    // that is due now, so that it begins exactly when the replay clock was restarted.
    started_ = true;
    StartResamplerAt(
        static_cast<int64_t>(std::floor(std::max(0.0, now - playStart_) * kSoundRate)));
    lastMix_ = now;
    rateControl_.Reset();
    timeline_.Reset();
  }

  // The music is compared with the clock at the moment the device will start playing this
  // buffer, which is later than `now` when the device asked for several buffers at once.
  const double due = timeline_.BufferStart(now, frames, kSoundRate) - playStart_;
  double drift = resampler_.Position() / kSoundRate - due;
  switch (PlaybackRateControl::CorrectionFor(drift)) {
    case PlaybackRateControl::Correction::kJump: {
      // The device stalled (its thread was starved, or it lost buffers), or it plays more
      // slowly than the rate may make up. Jump to the music that is due.
      StartResamplerAt(static_cast<int64_t>(std::floor(due * kSoundRate)));
      jumps_.fetch_add(1);
      if (-drift > largestJump_.load()) largestJump_ = -drift;
      drift = resampler_.Position() / kSoundRate - due;
      rateControl_.Rebase(drift);
      break;
    }
    case PlaybackRateControl::Correction::kWait:
      // Ahead (the device played faster than it should): hold the music, the device plays
      // silence, and the clock catches up.
      lastMix_ = now;
      lastDrift_ = drift;
      waits_.fetch_add(1);
      return;
    case PlaybackRateControl::Correction::kPlay:
      break;
  }
  double rate = rateControl_.Update(drift, now - lastMix_);
  lastMix_ = now;
  lastDrift_ = drift;
  lastRate_ = rate;
  resampler_.SetRate(rate);

  output_.resize(static_cast<size_t>(frames) * kSoundChannels);
  int produced = 0;
  while (produced < frames) {
    // The music the rest of the buffer plays, and the filter's reach beyond it.
    const double needed =
        resampler_.Position() + (frames - produced) * rate + RateResampler::kFilterReach;
    const int64_t given =
        std::max<int64_t>(1, static_cast<int64_t>(std::ceil(needed)) - resampler_.NextInput());
    input_.resize(static_cast<size_t>(given) * kSoundChannels);
    TakeFrames(input_.data(), given);
    produced += resampler_.Convert(input_.data(), static_cast<int>(given),
                                   output_.data() + static_cast<size_t>(produced) * kSoundChannels,
                                   frames - produced);
  }
  for (int i = 0; i < frames * kSoundChannels; ++i) out[i] += output_[static_cast<size_t>(i)];
  playedSeconds_ = resampler_.Position() / kSoundRate;
}

double MusicStream::PlayedSeconds() const { return playedSeconds_.load(); }

int64_t MusicStream::BufferedFrames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return buffered_;
}

bool MusicStream::WaitBuffered(int64_t frames, double timeoutSeconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  return framesAvailable_.wait_for(
      lock, std::chrono::duration<double>(timeoutSeconds),
      [&] { return buffered_ >= std::min(frames, capacity_) || decodeFinished_.load(); });
}
