#pragma once
// A filter driven by its definition file: it composites the FX's render target through a shader
// (a shader definition or effect file), once per pass, with up to three extra textures on stages
// 1-3, and writes the values of its vars into global shader constants before every composite.
//
// File items beyond the base ones: `shader` (required), up to three `texture` elements with a
// `file` attribute, and any number of `var` elements (attribute `varclass`; children `name`,
// `register`, `value`). Var j is variable j of SetVariable and GetVariable. Only SLIDER vars whose
// `register` names a constant other than slot 0 are bound; every other var still takes its place
// in the numbering, with a table row and an unbound value.

#include <cstdint>
#include <vector>

#include "filters/filter.h"

// The value a var feeds into a shader constant.
struct ShaderBinding {
  int32_t ValueType = 0;     // 2: float (the only type vars produce); 0: unbound var
  int32_t ConstantSlot = 0;  // index of a global shader constant; 0 means not bound
  float Value = 0.0f;        // written into the constant at every composite
};

constexpr int32_t kBindingFloat = 2;
constexpr int kShaderFilterTextures = 3;

class FilterShader : public Filter {
 public:
  ~FilterShader() override;

  // Base items, then the shader, textures and vars. Fails (and unloads) when `shader` is missing
  // or cannot be loaded. Logs "ERR: Can't load Shader %s from Filter %s\n",
  // "WAR: FilterShader %s specified more than 3 textures, discarding rest\n",
  // "ERR: Texture file not specified from FilterShader %s\n" and
  // "ERR: Can't load texture %s from FilterShader %s\n".
  bool Load(const XmlElement* element) override;
  // If Loaded: releases the textures and the shader, drops the vars, then the base Unload.
  void Unload() override;
  // Writes the bound vars into their constants, then draws the source once per shader pass with
  // the source on stage 0 and the filter's textures on stages 1-3. Keeps the render target.
  void Composite(RenderContext& device, const FX& source, float alpha) override;
  // Variables: var j copies 4 bytes into Bindings[j].Value, whatever its row's kind, and answers
  // its address; an index outside the vars is ignored. The table is one row per var, then the
  // end row (the empty table when not loaded).

  ShaderId Shader;
  TextureId Textures[kShaderFilterTextures];
  std::vector<ShaderBinding> Bindings;
  std::vector<VariableInfo> Variables;  // Bindings.size() rows + the end row

 private:
  void LoadTextures(const XmlElement* element);
  void LoadVars(const XmlElement* element);
};
