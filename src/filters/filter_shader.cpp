#include "filters/filter_shader.h"

#include <cstdlib>
#include <cstring>

#include "common/compare.h"
#include "common/xml.h"
#include "fx/fx.h"
#include "render/render_context.h"
#include "render/resource_manager.h"
#include "render/screen_quads.h"
#include "render/shader_constants.h"
#include "render/shader_resource.h"
#include "common/log.h"

namespace {

const char* NameOf(const std::optional<std::string>& name) {
  return name ? name->c_str() : "Unnamed";
}

// Table kinds by their `varclass` word; VAR_END for a word that names none.
int32_t KindFromWord(const char* word) {
  if (!word) return VAR_END;
  if (EqualsNoCase(word, "CHECK_BOX")) return CHECK_BOX;
  if (EqualsNoCase(word, "EDIT_BOX")) return EDIT_BOX;
  if (EqualsNoCase(word, "COMBO_BOX")) return COMBO_BOX;
  if (EqualsNoCase(word, "SLIDER")) return SLIDER;
  return VAR_END;
}

}  // namespace

FilterShader::~FilterShader() { FilterShader::Unload(); }

bool FilterShader::Load(const XmlElement* element) {
  Filter::Load(element);
  Shader = ShaderId::None();
  for (TextureId& texture : Textures) texture = TextureId::None();
  variables = VariableTable(EmptyVariableTable());
  Bindings.clear();
  Variables.clear();

  const char* shaderFile = XmlChildText(element, "shader", nullptr);
  if (shaderFile) {
    Shader = Resources ? Resources->LoadShader(Folder, shaderFile) : ShaderId::None();
    if (!Shader.Valid()) {
      LogMessage("ERR: Can't load Shader %s from Filter %s\n", shaderFile, NameOf(Name));
      Loaded = false;
    }
  } else {
    Loaded = false;
  }

  if (Loaded) {
    LoadTextures(element);
    LoadVars(element);
  }
  if (!Loaded) {
    // Unload only acts on a loaded filter; release what this attempt took all the same.
    Loaded = true;
    Unload();
  }
  return Loaded;
}

void FilterShader::LoadTextures(const XmlElement* element) {
  if (XmlCountChildren(element, "texture") > kShaderFilterTextures) {
    LogMessage("WAR: FilterShader %s specified more than 3 textures, discarding rest\n",
               NameOf(Name));
  }
  const XmlNode* node = nullptr;
  for (int stage = 0; stage < kShaderFilterTextures; ++stage) {
    node = node ? XmlNextSibling(node, "texture") : XmlFirstChild(element, "texture");
    if (!node) break;
    const XmlElement* texture = node->ToElement();
    const char* file = texture ? texture->Attribute("file") : nullptr;
    if (!file) {
      LogMessage("ERR: Texture file not specified from FilterShader %s\n", NameOf(Name));
      continue;
    }
    Textures[stage] = Resources ? Resources->LoadTexture(Folder, file, 0) : TextureId::None();
    if (!Textures[stage].Valid()) {
      LogMessage("ERR: Can't load texture %s from FilterShader %s\n", file, NameOf(Name));
    }
  }
}

void FilterShader::LoadVars(const XmlElement* element) {
  const int count = XmlCountChildren(element, "var");
  Bindings.assign(count, ShaderBinding{});
  Variables.assign(count + 1, VariableInfo{});

  const XmlNode* node = nullptr;
  for (int j = 0; j < count; ++j) {
    node = node ? XmlNextSibling(node, "var") : XmlFirstChild(element, "var");
    const XmlElement* var = node ? node->ToElement() : nullptr;
    const char* word = var ? var->Attribute("varclass") : nullptr;
    const int32_t kind = KindFromWord(word);

    // Every var keeps its number and a readable row, so the table never ends early; only a SLIDER
    // feeds a constant. Other kinds (or none) keep their row's kind, or EDIT_BOX when the word is
    // unknown, and stay unbound.
    VariableInfo& row = Variables[j];
    row.Kind = kind == VAR_END ? EDIT_BOX : kind;
    row.Index = j;
    row.Flag = 1;
    row.OptionCount = 0;
    // The row's name field holds 15 characters and the terminator; longer names are cut.
    std::strncpy(row.Name, XmlChildText(var, "name", "Unnamed"), sizeof(row.Name) - 1);
    row.Name[sizeof(row.Name) - 1] = '\0';

    if (kind != SLIDER) continue;
    ShaderBinding& binding = Bindings[j];
    binding.ValueType = kBindingFloat;
    // A register that names no constant answers -1; it is kept unbound like slot 0 rather than
    // being rejected by the constant table at every composite.
    const int slot = FindConstant(XmlChildText(var, "register", "V_Var1"));
    binding.ConstantSlot = slot > 0 ? slot : 0;
    binding.Value = XmlChildFloat(var, "value", 0.0f);
  }
  Variables[count].Kind = VAR_END;
  variables = VariableTable(Variables.data());
  for (int j = 0; j < count; ++j) variables.Bind(j, &Bindings[j].Value);
}

void FilterShader::Unload() {
  if (!Loaded) return;
  if (Resources) {
    for (TextureId& texture : Textures) {
      Resources->ReleaseTexture(texture);
      texture = TextureId::None();
    }
    Resources->ReleaseShader(Shader);
  }
  Shader = ShaderId::None();
  variables = VariableTable(EmptyVariableTable());
  Bindings.clear();
  Variables.clear();
  Filter::Unload();
}

void FilterShader::Composite(RenderContext& device, const FX& source, float alpha) {
  for (const ShaderBinding& binding : Bindings) {
    if (binding.ConstantSlot != 0) device.Constants().SetConstant(binding.ConstantSlot, &binding.Value);
  }
  device.RestoreDefaultStates();

  ResourceManager& resources = device.Resources();
  ShaderResource* shader = resources.FindShader(Shader);
  if (!shader) return;
  const float uv0[2] = {source.TexRect[0], source.TexRect[1]};
  const float uv1[2] = {source.TexRect[2], source.TexRect[3]};
  const unsigned passes = shader->Begin();
  for (unsigned pass = 0; pass < passes; ++pass) {
    resources.BindTexture(source.RenderTarget, 0);
    for (int stage = 0; stage < kShaderFilterTextures; ++stage) {
      resources.BindTexture(Textures[stage], stage + 1);
    }
    shader->BeginPass(pass);
    // After the pass's own states, so the filter's alpha and blend mode win.
    ApplyBlendStates(device, source, alpha);
    DrawViewportQuadUV(device, uv0, uv1);
    shader->EndPass();
  }
  shader->End();
}
