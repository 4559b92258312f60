/*
 * Wraps a Scene3D as an FX. Load creates the scene from `fxfile` and sets Length from the scene's
 * time span. Update and ExecuteCommand move the scene clock, and Render sets the time shader
 * constants, clears and draws. Sub-object calls for class 0 and class 1 go by index to the scene's
 * objects and lights, and class -1 goes to the FX's own table. scene_ is null whenever loading
 * failed, so every method that touches the scene checks it first.
 */
#include "fx/fx_escena3d.h"

#include <cmath>
#include <cstdlib>

#include "common/compare.h"
#include "common/log.h"
#include "common/xml.h"
#include "render/render_context.h"
#include "render/resource_manager.h"
#include "render/shader_constants.h"

namespace {

const VariableInfo kEscena3DVariables[] = {
    {CHECK_BOX, 0, "Clear", 1, 0, {}},
    {VAR_END, 0, "", 0, 0, {}},
};

enum SubObjectClass { kObjectClass = 0, kLightClass = 1 };

}  // namespace

FXEscena3D::FXEscena3D() {
  variables = VariableTable(kEscena3DVariables);
  variables.Bind(0, &ClearEachFrame);
}

FXEscena3D::~FXEscena3D() { FXEscena3D::Unload(); }

bool FXEscena3D::Load(const XmlElement* element) {
  const char* file = XmlChildText(element, "fxfile", nullptr);
  scene_ = std::make_unique<scene::Scene3D>();
  // The base Load runs only after the scene file has loaded. On failure the scene is dropped and
  // Loaded is forced false.
  if (file && scene_->Load(Folder.Resolve(file))) {
    FX::Load(element);
    Length = scene_->EndTime() - scene_->StartTime();
    if (Resources) scene_->ResolveMaterials(*Resources, Folder);
  } else {
    scene_.reset();
    if (file) {
      LogMessage("ERR: Can't load 3DScene from FXFile %s\n", file);
    } else {
      LogMessage("ERR: FXFile not specified for a 3DScene\n");
    }
    Loaded = false;
  }
  // Reset runs on both paths; with no scene it only resets the base, and a failed load then also
  // goes through Unload.
  Reset();
  if (!Loaded) Unload();
  return Loaded;
}

void FXEscena3D::Unload() {
  // After a failed Load, scene_ is already null, so only a loaded scene needs dropping here.
  if (Loaded) scene_.reset();
  FX::Unload();
}

void FXEscena3D::Reset() {
  FX::Reset();
  if (!scene_) return;
  scene_->MoveTo(0.0f);
}

void FXEscena3D::ExecuteCommand(const Command& command) {
  FX::ExecuteCommand(command);
  if (!scene_) return;
  // The base sees the command first. The verbs below, each compared without regard to case, act
  // only when a scene exists. For example, "SetTime 2.5" moves the scene to 2.5 seconds, and
  // non-numeric text reads as 0.
  if (EqualsNoCase(command.Verb, "SetTime")) {
    // Without an argument the clock stays where it is, as Time does.
    if (const char* text = command.Arg(0)) {
      scene_->MoveTo(static_cast<float>(std::atof(text)));
    }
  } else if (EqualsNoCase(command.Verb, "SetNextCamera")) {
    scene_->NextCamera();
  } else if (EqualsNoCase(command.Verb, "SetPrevCamera")) {
    scene_->PrevCamera();
  } else if (EqualsNoCase(command.Verb, "SetRandCamera")) {
    scene_->RandomCamera();
  }
}

void FXEscena3D::Update(const UpdateContext& context) {
  FX::Update(context);
  if (!scene_) return;
  scene::MusicLevels levels;
  // All six levels are copied on every update, so the scene always has those of the latest step.
  for (int i = 0; i < 6; ++i) levels.level[i] = context.musicLevels[i];
  scene_->SetMusicLevels(levels);
  // The scene clock advances from its own time, not from Time. For example, dt 0.02 at Speed 2
  // moves it 0.04 seconds further.
  scene_->MoveTo(scene_->GetTime() + context.dt * Speed);
}

void FXEscena3D::Render(RenderContext& device) {
  AdoptPixelScale(device);
  // Time is copied into locals because SetConstant takes their addresses; SINTIME is the sine of
  // Time read as radians.
  const float time = Time;
  const float sinTime = std::sin(Time);
  device.Constants().SetConstant(CONST_TIME, &time);
  device.Constants().SetConstant(CONST_SINTIME, &sinTime);
  device.SelectTarget(RenderTarget);
  // A pending clear forces one full clear even with Clear off, then is dropped, so later frames
  // draw over the picture again; depth is cleared every frame either way.
  if (ClearEachFrame || NeedsClear) {
    device.Clear(true, true, 0x00000000u, 1.0f);
    NeedsClear = false;
  } else {
    device.Clear(false, true, 0x00000000u, 1.0f);
  }
  // Without a resource manager the target is still cleared but nothing is drawn.
  if (scene_ && Resources) scene_->Render(device, *Resources);
}

const char* FXEscena3D::GetObjectClassName(int classIndex) {
  switch (classIndex) {
    case kObjectClass:
      return "3DObject";
    case kLightClass:
      return "3DLight";
    default:
      return nullptr;
  }
}

const char* FXEscena3D::GetObjectName(int classIndex, int index) {
  // A negative index is rejected before the cast to size_t, which would otherwise wrap it to a
  // huge value.
  if (!scene_ || index < 0) return nullptr;
  const size_t i = static_cast<size_t>(index);
  if (classIndex == kObjectClass && i < scene_->Objects().size()) {
    // The pointer refers to the scene's own string, so it is only usable while the scene and its
    // name list last.
    return scene_->ObjectNames()[i].c_str();
  }
  if (classIndex == kLightClass && i < scene_->Lights().size()) {
    return scene_->LightNames()[i].c_str();
  }
  return nullptr;
}

VariableTable* FXEscena3D::Variables(int classIndex, int) {
  // Only class -1 has a table that the base can bind through; the index is ignored.
  return classIndex == -1 ? &variables : nullptr;
}

void FXEscena3D::SetVariable(int classIndex, int index, int variable, const void* value) {
  if (classIndex == -1) {
    FX::SetVariable(classIndex, index, variable, value);
    return;
  }
  if (!scene_ || index < 0) return;
  const size_t i = static_cast<size_t>(index);
  if (classIndex == kObjectClass && i < scene_->Objects().size()) {
    // The scene is posed before an object's variable is written; light variables are written
    // without posing.
    scene_->Pose();
    scene_->Objects()[i].SetVariable(variable, value);
  } else if (classIndex == kLightClass && i < scene_->Lights().size()) {
    scene_->Lights()[i].SetVariable(variable, value);
  }
}

const void* FXEscena3D::GetVariable(int classIndex, int index, int variable) {
  if (classIndex == -1) return FX::GetVariable(classIndex, index, variable);
  if (!scene_ || index < 0) return nullptr;
  const size_t i = static_cast<size_t>(index);
  if (classIndex == kObjectClass && i < scene_->Objects().size()) {
    return scene_->Objects()[i].GetVariable(variable);
  }
  if (classIndex == kLightClass && i < scene_->Lights().size()) {
    return scene_->Lights()[i].GetVariable(variable);
  }
  return nullptr;
}

// Classes 0 and 1 use the scene module's shared tables, which are returned even when no scene is
// loaded.
const VariableInfo* FXEscena3D::GetVariableTable(int classIndex) {
  switch (classIndex) {
    case -1:
      return variables.Rows();
    case kObjectClass:
      return scene::ObjectVariableTable();
    case kLightClass:
      return scene::LightVariableTable();
    default:
      return nullptr;
  }
}
