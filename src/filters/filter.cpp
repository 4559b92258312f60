/*
 * Implements the base filter's lifecycle and its fade envelope. Load resets the envelope and
 * rebuilds the command list. ExecuteCommand turns the verbs into a FadeLevel start and a
 * FadeSpeed. Update integrates FadeSpeed into FadeLevel, which CompositeAlpha multiplies with
 * Opacity and the crossfade alpha. The variable accessors forward to the table that the subclass
 * constructor bound.
 */
#include "filters/filter.h"

#include <algorithm>
#include <cstring>

#include "common/compare.h"
#include "common/xml.h"

// The qualified call runs only the base cleanup; subclasses release their own state in their
// destructors.
Filter::~Filter() { Filter::Unload(); }

void Filter::ResetEnvelope() {
  BlendColor = 0xFFFFFFFFu;
  Opacity = 1.0f;
  FadeLevel = 1.0f;
  FadeSpeed = 0.0f;
  Clock = 0.0f;
}

bool Filter::Load(const XmlElement* element) {
  Name.reset();
  // The name and the envelope are reset even for a null element, so a reload never keeps the old
  // fade.
  ResetEnvelope();
  if (element) {
    Name = XmlChildText(element, "name", "Unnamed");
    Commands.clear();
    // The built-ins go first, so FindCommand (first match wins) resolves these names to them even
    // if the definition repeats them.
    Commands.push_back(Command::BuiltIn("FadeIn", "FadeIn"));
    Commands.push_back(Command::BuiltIn("FadeOut", "FadeOut"));
    AppendCommands(XmlFirstChild(element, "commands"), Commands);
  }
  Loaded = true;
  return true;
}

void Filter::Unload() {
  if (!Loaded) return;
  Commands.clear();
  Name.reset();
  Loaded = false;
}

void Filter::ExecuteCommand(const Command& command) {
  if (EqualsNoCase(command.Verb, "Reset")) {
    ResetEnvelope();
  } else if (EqualsNoCase(command.Verb, "FadeIn")) {
    // FadeIn restarts from invisible; at speed 3 per second, full level is reached after 1/3 s.
    FadeLevel = 0.0f;
    FadeSpeed = kFilterFadeSpeed;
  } else if (EqualsNoCase(command.Verb, "FadeOut")) {
    FadeLevel = 1.0f;
    FadeSpeed = -kFilterFadeSpeed;
  }
}

void Filter::PrepareComposite(RandomGenerator&) {}

void Filter::Update(const UpdateContext& context) {
  const float dt = context.dt;
  // Example: level 0, speed 3, dt 0.1 gives 0.3, and four steps give 1.2, clamped to 1. The speed
  // stays nonzero, so the level stays pinned.
  if (FadeSpeed > 0.0f) {
    FadeLevel += FadeSpeed * dt;
    if (FadeLevel > 1.0f) FadeLevel = 1.0f;
  } else if (FadeSpeed < 0.0f) {
    FadeLevel += FadeSpeed * dt;
    if (FadeLevel < 0.0f) FadeLevel = 0.0f;
  }
  Clock += dt;
}

void Filter::SetVariable(int index, const void* value) { variables.Set(index, value); }

const void* Filter::GetVariable(int index) { return variables.Get(index); }

const VariableInfo* Filter::GetVariableTable() { return variables.Rows(); }

Command* Filter::FindCommand(const char* name) { return FindCommandIn(Commands, name); }

void Filter::SetParam(int index, const void* value) {
  // memcpy reads the float without relying on the alignment of `value`.
  if (index != 0 || !value) return;
  float opacity;
  std::memcpy(&opacity, value, sizeof(opacity));
  SetOpacity(opacity);
}

float Filter::CompositeAlpha(float alpha) const {
  // Example: level 0.5, Opacity 0.8, alpha 0.5 gives 0.2.
  return std::clamp(FadeLevel * Opacity * alpha, 0.0f, 1.0f);
}
