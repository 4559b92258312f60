#pragma once
// The Engine's layers and the FX instances they show. The stack owns every loaded instance (an
// FX paired with the Filter that composites it), gives ids in load order, places instances on
// layers, crossfades them, and advances them one step at a time.
//
// Layers: index 0 is composited first; the last layer is the screen layer, whose FX work on the
// composed picture. A layer shows one current instance and, during a crossfade, one fading-out
// instance; alphas move at kCrossfadeRate per second. Layer slots only refer to instances; the
// instance list owns them.

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "filters/filter.h"
#include "fx/fx.h"
#include "fx/update_context.h"

// Crossfade speed in alpha per second: a full fade takes 0.4 s.
inline constexpr float kCrossfadeRate = 2.5f;

struct FxInstance {
  int32_t id = -1;
  float alpha = 0.0f;  // fade level 0..1, multiplied into the composite alpha
  std::unique_ptr<FX> fx;
  std::unique_ptr<Filter> filter;
};

struct LayerSlot {
  FxInstance* current = nullptr;    // the instance shown on the layer
  FxInstance* fadingOut = nullptr;  // the instance leaving the layer
  // RAND1..RAND3 of the next composite of each, drawn by Advance for the instances the next
  // frame composites (in composite order), so that the shared sequence advances whether or not
  // the frame is drawn.
  float currentRandom[3] = {};
  float fadingOutRandom[3] = {};
};

class LayerStack {
 public:
  LayerStack() = default;
  ~LayerStack() { Clear(); }
  LayerStack(const LayerStack&) = delete;
  LayerStack& operator=(const LayerStack&) = delete;

  // `count` empty layers (none for a count below 1), no instances, ids from 0.
  void Init(int count);
  // Destroys every instance (filter, then FX, oldest first) and the layers.
  void Clear();
  // Ids from 0 again, the time of the last step 0, and the ordinary layers emptied, giving back
  // their instances' render targets. The screen layer is left as it is.
  void Reset();

  // Appends an instance of the FX and filter with the next id; returns the id.
  int32_t Add(std::unique_ptr<FX> fx, std::unique_ptr<Filter> filter);
  // Destroys the instance (FX, then filter) after clearing every layer slot that refers to it.
  void Remove(int32_t id);
  // The oldest instance with the id, or null.
  FxInstance* Find(int32_t id);
  // Makes the instance current on the layer, restarting it (its fresh render target is made
  // when it is first drawn: FX::PrepareLater); the previous current instance fades out from 1.
  // Requests naming an unknown id or layer do nothing.
  void Place(int layer, int32_t id);
  // Starts fading out the layer's current instance from 1.
  void FadeOut(int layer);

  // One step to `now`: crossfades and every current and fading-out instance by now - the last
  // step's time (each FX and filter gets `context` with that step), then the RAND values and
  // the filters' own draws of every composite the next frame will draw, in composite order.
  void Advance(float now, UpdateContext context);
  // Whether frame composition draws the instance: present, with an FX and a filter, enabled.
  static bool Shown(const FxInstance* instance);
  // Whether a layer shows an instance whose FX draws over its previous picture
  // (FX::DrawsOverEarlierPicture).
  bool FeedsOnEarlierPictures() const;

  int Count() const { return static_cast<int>(layers_.size()); }
  const LayerSlot& Slot(int layer) const { return layers_[static_cast<size_t>(layer)]; }
  const std::list<FxInstance>& Instances() const { return instances_; }
  // The time handed to the last Advance (0 after Reset).
  float LastStepTime() const { return lastStepTime_; }
  // The id the next Add gives.
  int32_t NextId() const { return nextId_; }

 private:
  void ReleaseSlot(FxInstance*& slot);
  void DrawCompositeRandoms(RandomGenerator& sequence);

  std::vector<LayerSlot> layers_;
  std::list<FxInstance> instances_;  // load order; addresses stay valid while listed
  int32_t nextId_ = 0;
  float lastStepTime_ = 0.0f;
};
