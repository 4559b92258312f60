/*
 * Keeps the instance list and the layer slots consistent as instances are added, placed, faded and
 * removed, and steps them in time. Slots hold raw pointers into the std::list, so Remove clears
 * every matching slot before destroying an instance. A fading-out slot is emptied once its alpha
 * reaches 0. Each Advance updates alphas and instances by the time since the last step. It then
 * draws each shown composite's three random values and its filter's own values from the shared
 * sequence, in composite order.
 */
#include "player/layer_stack.h"

namespace {

// The RAND constants take the low byte of the shared sequence, scaled to 0..1.
constexpr float kRandomScale = 0.003921569f;

void DrawComposite(FxInstance& instance, float random[3], RandomGenerator& sequence) {
  // The three RAND draws come before the filter's own. Changing the order or the count shifts
  // every later value of the shared sequence.
  for (int i = 0; i < 3; ++i) random[i] = static_cast<float>(sequence.Next() & 0xFF) * kRandomScale;
  instance.filter->PrepareComposite(sequence);
}

}  // namespace

void LayerStack::Init(int count) {
  Clear();
  // A negative count gives no layers.
  layers_.assign(static_cast<size_t>(count > 0 ? count : 0), LayerSlot());
  nextId_ = 0;
  lastStepTime_ = 0.0f;
}

void LayerStack::Clear() {
  // Filters first: a filter may still refer to its FX's render target.
  for (FxInstance& instance : instances_) {
    instance.filter.reset();
    instance.fx.reset();
  }
  layers_.clear();
  instances_.clear();
}

void LayerStack::ReleaseSlot(FxInstance*& slot) {
  if (!slot) return;
  // The target goes back, but the instance stays listed and can be placed again.
  slot->fx->ReleaseRenderTarget();
  slot = nullptr;
}

void LayerStack::Reset() {
  lastStepTime_ = 0.0f;
  nextId_ = 0;
  // i + 1 < Count() leaves out the last layer, the screen layer. With no layers, the loop does not
  // run.
  for (int i = 0; i + 1 < Count(); ++i) {
    ReleaseSlot(layers_[i].current);
    ReleaseSlot(layers_[i].fadingOut);
  }
}

int32_t LayerStack::Add(std::unique_ptr<FX> fx, std::unique_ptr<Filter> filter) {
  FxInstance& instance = instances_.emplace_back();
  instance.fx = std::move(fx);
  instance.filter = std::move(filter);
  instance.id = nextId_++;
  instance.alpha = 0.0f;
  return instance.id;
}

FxInstance* LayerStack::Find(int32_t id) {
  for (FxInstance& instance : instances_) {
    if (instance.id == id) return &instance;
  }
  return nullptr;
}

void LayerStack::Remove(int32_t id) {
  for (auto it = instances_.begin(); it != instances_.end(); ++it) {
    if (it->id != id) continue;
    FxInstance* instance = &*it;
    // Current slots are cleared too: a layer must never refer to a destroyed instance.
    for (LayerSlot& layer : layers_) {
      if (layer.fadingOut == instance) layer.fadingOut = nullptr;
      if (layer.current == instance) layer.current = nullptr;
    }
    instance->fx.reset();
    instance->filter.reset();
    // Erasing from a std::list leaves the other instances' addresses, and the slots pointing at
    // them, valid.
    instances_.erase(it);
    return;
  }
}

void LayerStack::Place(int layer, int32_t id) {
  if (layer < 0 || layer >= Count()) return;
  FxInstance* instance = Find(id);
  if (!instance) return;
  LayerSlot& slot = layers_[layer];
  if (slot.current) {
    // Whatever was fading out here is dropped at once, without giving back its target.
    slot.fadingOut = slot.current;
    slot.current->alpha = 1.0f;
  }
  slot.current = instance;
  instance->fx->PrepareLater();
  instance->fx->Reset();
  bool wasFadingOut = false;
  // An instance that was fading out on any layer, this one included, is taken off that slot and
  // keeps its alpha. At 0.6 it fades back up to 1 in 0.16 s rather than restarting from 0.
  for (LayerSlot& other : layers_) {
    if (other.fadingOut == instance) {
      other.fadingOut = nullptr;
      wasFadingOut = true;
    }
  }
  if (!wasFadingOut) instance->alpha = 0.0f;
}

void LayerStack::FadeOut(int layer) {
  if (layer < 0 || layer >= Count()) return;
  LayerSlot& slot = layers_[layer];
  if (!slot.current) return;
  slot.fadingOut = slot.current;
  slot.fadingOut->alpha = 1.0f;
  slot.current = nullptr;
}

void LayerStack::Advance(float now, UpdateContext context) {
  for (LayerSlot& layer : layers_) {
    // lastStepTime_ changes only after the loop, so every layer gets the same dt. From 0.9 to 1.0,
    // dt is 0.1 and alpha moves by 0.25.
    const float dt = now - lastStepTime_;
    context.dt = dt;
    if (FxInstance* current = layer.current) {
      if (current->alpha < 1.0f) {
        current->alpha += dt * kCrossfadeRate;
        if (current->alpha > 1.0f) current->alpha = 1.0f;
      }
      current->fx->Update(context);
      current->filter->Update(context);
    }
    if (FxInstance* leaving = layer.fadingOut) {
      if (leaving->alpha > 0.0f) {
        leaving->alpha -= dt * kCrossfadeRate;
        if (leaving->alpha < 0.0f) leaving->alpha = 0.0f;
      }
      if (leaving->alpha > 0.0f) {
        leaving->fx->Update(context);
        leaving->filter->Update(context);
      } else {
        // At alpha 0 the target goes back and the slot empties; the instance itself stays in the
        // list.
        ReleaseSlot(layer.fadingOut);
      }
    }
  }
  lastStepTime_ = now;
  // Drawn after the updates, so they follow the instances' Enabled state after this step.
  DrawCompositeRandoms(*context.random);
}

bool LayerStack::Shown(const FxInstance* instance) {
  return instance && instance->fx && instance->filter && instance->fx->Enabled;
}

bool LayerStack::FeedsOnEarlierPictures() const {
  for (const LayerSlot& layer : layers_) {
    for (const FxInstance* instance : {layer.current, layer.fadingOut}) {
      // The fading-out instance is checked too, since it is still composited during the fade.
      if (Shown(instance) && instance->fx->DrawsOverEarlierPicture()) return true;
    }
  }
  return false;
}

void LayerStack::DrawCompositeRandoms(RandomGenerator& sequence) {
  // The order of frame composition: every ordinary layer's fading-out then current instance,
  // then the screen layer's.
  for (LayerSlot& layer : layers_) {
    if (Shown(layer.fadingOut)) DrawComposite(*layer.fadingOut, layer.fadingOutRandom, sequence);
    if (Shown(layer.current)) DrawComposite(*layer.current, layer.currentRandom, sequence);
  }
}
