#pragma once
// An FX that plays an animated 3D scene loaded from its `fxfile` (a scene file relative to the
// FX's content folder). The scene's clock follows the FX: Reset and "SetTime" set it, Update
// advances it by the same scaled step as Time, so the two stay equal unless a "SetTime" or the
// scene itself moves one of them. Every update hands the scene the music levels (WAVE,
// WAVEFREQ1-5) of its update context; Reset and "SetTime" keep the levels of the last update.
// The scene is only moved in time here; it takes its pose when it is drawn (Scene3D::MoveTo,
// Scene3D::Pose), so steps that are not drawn cost no vertex work.
//
// Sub-objects: class 0 "3DObject" (the scene's objects, by index, with the 3DObject variables),
// class 1 "3DLight" (its lights, with the 3DLight variables). The FX itself (class -1) has one
// variable, 0 "Clear" (check box): with it off, each frame is drawn over the previous picture
// and only the depth is cleared.
//
// Loading installs the scene material maker, so the resource manager makes scene materials, and
// resolves the scene's materials in the content folder. Messages: "ERR: FXFile not specified for
// a 3DScene\n", "ERR: Can't load 3DScene from FXFile %s\n" (after any of the scene loader's).
// Commands besides "SetTime": "SetNextCamera", "SetPrevCamera", "SetRandCamera".

#include <memory>

#include "fx/fx.h"
#include "scene/scene3d.h"

class FXEscena3D : public FX {
 public:
  FXEscena3D();
  ~FXEscena3D() override;

  // Loads the scene; on success Length = scene end time - start time. Resets in both cases.
  bool Load(const XmlElement* element) override;
  void Unload() override;
  // Time = 0 and scene time 0.
  void Reset() override;
  void ExecuteCommand(const Command& command) override;
  void Update(const UpdateContext& context) override;
  // TIME and SINTIME from the FX's own clock, the render target selected, cleared (colour and
  // depth when Clear is on or a clear is pending, else depth only), then the scene drawn.
  void Render(RenderContext& device) override;
  // With Clear off the picture is drawn over the previous one.
  bool DrawsOverEarlierPicture() const override { return !ClearEachFrame; }

  const char* GetObjectClassName(int classIndex) override;
  const char* GetObjectName(int classIndex, int index) override;
  void SetVariable(int classIndex, int index, int variable, const void* value) override;
  const void* GetVariable(int classIndex, int index, int variable) override;
  const VariableInfo* GetVariableTable(int classIndex) override;

  // The scene, or null while the FX is not loaded.
  scene::Scene3D* Scene() { return scene_.get(); }

 protected:
  VariableTable* Variables(int classIndex, int index) override;

 private:
  std::unique_ptr<scene::Scene3D> scene_;
};
