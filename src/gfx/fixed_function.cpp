/*
 * Emulates a fixed-function pipeline by generating GLSL 330 programs. MakeVertexKey and
 * MakePixelKey reduce a DeviceState to compact keys that hold only what changes the generated
 * code. GenerateVertexProgram and GeneratePixelProgram turn those keys into source text, along
 * with the list of varying semantics each program uses. The vertex program writes fw_v_COLOR0,
 * fw_v_COLOR1 and fw_v_TEXCOORDn and the pixel program reads the same names, and both read fw_ff_*
 * uniforms from FixedFunctionBlockGlsl. WrapPixelProgram and SupplyMissingInputs edit an existing
 * pixel program's text: one adds the alpha test around its main, the other turns inputs that no
 * vertex program supplies into zero constants.
 */
#include "gfx/fixed_function.h"

#include <algorithm>
#include <sstream>

namespace gfx {

namespace {

// Both helpers index the state arrays by the enum's integer value.
uint32_t R(const DeviceState& s, RenderState state) {
  return s.render[static_cast<int>(state)];
}
uint32_t St(const DeviceState& s, int stage, StageState state) {
  return s.stage[stage][static_cast<int>(state)];
}

// Sem("TEXCOORD", 2) gives "TEXCOORD2"; Sem("", i) gives just the number as text.
std::string Sem(const char* base, int index) { return std::string(base) + std::to_string(index); }

// Whether operation `op` on arguments {arg1, arg2, arg0} reads the stage's texture argument.
bool ReadsMissingTexture(uint8_t op, const uint8_t args[3]) {
  // Only the selector bits are compared, so an argument carrying complement or alpha-replicate
  // modifiers still counts as a texture read.
  auto texture = [](uint8_t arg) { return (arg & kArgSelectMask) == kArgTexture; };
  if (op == kOpDisable) return false;
  // args[0] is arg1, read by every operation except SelectArg2; args[1] is arg2, read by every
  // operation except SelectArg1; args[2] is arg0, read only by MultiplyAdd and Lerp. So SelectArg2
  // with arg1 = texture and arg2 = diffuse returns false.
  if (texture(args[0]) && op != kOpSelectArg2) return true;
  if (texture(args[1]) && op != kOpSelectArg1) return true;
  return texture(args[2]) && (op == kOpMultiplyAdd || op == kOpLerp);
}

}  // namespace

// Function code 8 skips the test; 1 never passes; 2 to 7 compare; any other code passes. Alpha is
// rounded to the 0..255 scale of fw_alpharef before the comparison, so 0.5 becomes floor(127.5 +
// 0.5) = 128.
const char* const kAlphaTestGlsl = R"(uniform int fw_alphafunc;
uniform float fw_alpharef;
void fw_alpha_test(float alpha) {
  if (fw_alphafunc == 8) return;
  float v = floor(clamp(alpha, 0.0, 1.0) * 255.0 + 0.5);
  bool pass;
  if (fw_alphafunc == 1) pass = false;
  else if (fw_alphafunc == 2) pass = v < fw_alpharef;
  else if (fw_alphafunc == 3) pass = v == fw_alpharef;
  else if (fw_alphafunc == 4) pass = v <= fw_alpharef;
  else if (fw_alphafunc == 5) pass = v > fw_alpharef;
  else if (fw_alphafunc == 6) pass = v != fw_alpharef;
  else if (fw_alphafunc == 7) pass = v >= fw_alpharef;
  else pass = true;
  if (!pass) discard;
}
)";

VertexKey MakeVertexKey(const DeviceState& s, uint32_t fvf, int texOutputs) {
  VertexKey key;
  key.fvf = fvf;
  uint32_t texCount = (fvf & kFvfTexCountMask) >> kFvfTexCountShift;
  // At most kMaxStages texture coordinate outputs are keyed, whatever the caller asks for.
  key.texOutputs = static_cast<uint8_t>(std::min(kMaxStages, texOutputs));
  for (int i = 0; i < key.texOutputs; ++i) {
    // The low 16 bits pick the source coordinate set. An index past the sets present in the fvf
    // becomes 0xFF, which the vertex program outputs as (0,0,0,1); with two sets present, index 3
    // gives 0xFF.
    uint32_t index = St(s, i, StageState::kTexCoordIndex) & 0xFFFF;
    key.texCoordIndex[i] = static_cast<uint8_t>(index < texCount ? index : 0xFF);
  }
  // Pre-transformed (XYZRHW) vertices skip point scaling and lighting, so those key fields keep
  // VertexKey's initial values.
  bool transformed = (fvf & kFvfPositionMask) == kFvfXyzRhw;
  key.flat = R(s, RenderState::kShadeMode) == kShadeFlat;
  if (!transformed) {
    key.pointScale = R(s, RenderState::kPointScaleEnable) != 0;
    if (R(s, RenderState::kLighting) != 0) {
      key.lighting = 1;
      for (int i = 0; i < kMaxLights; ++i)
        key.lightTypes[i] = s.lightEnabled[i] ? static_cast<uint8_t>(s.lights[i].type) : 0;
      key.normalize = R(s, RenderState::kNormalizeNormals) != 0;
      bool colorVertex = R(s, RenderState::kColorVertex) != 0;
      // Without ColorVertex the material is always used. Colour 1 is used only if the fvf has a
      // diffuse colour and colour 2 only if it has a specular colour; otherwise the source falls
      // back to the material. For example, a diffuse source of colour 2 on an fvf with no specular
      // colour gives the material.
      auto resolve = [&](RenderState state) -> uint8_t {
        uint32_t source = R(s, state);
        if (!colorVertex) return kMaterialSourceMaterial;
        if (source == kMaterialSourceColor1 && (fvf & kFvfDiffuse)) return kMaterialSourceColor1;
        if (source == kMaterialSourceColor2 && (fvf & kFvfSpecular)) return kMaterialSourceColor2;
        return kMaterialSourceMaterial;
      };
      key.diffuseSource = resolve(RenderState::kDiffuseMaterialSource);
      key.ambientSource = resolve(RenderState::kAmbientMaterialSource);
      key.emissiveSource = resolve(RenderState::kEmissiveMaterialSource);
    }
  }
  return key;
}

// Stops at the first stage whose colour operation is disabled or out of range, so stageCount
// counts only the leading enabled stages; any later stage is ignored even if it is set up.
PixelKey MakePixelKey(const DeviceState& s) {
  PixelKey key;
  key.pointSprite = R(s, RenderState::kPointSpriteEnable) != 0;
  key.flat = R(s, RenderState::kShadeMode) == kShadeFlat;
  for (int i = 0; i < kMaxStages; ++i) {
    uint32_t colorOp = St(s, i, StageState::kColorOp);
    if (colorOp == kOpDisable || colorOp < kOpDisable || colorOp > kOpLerp) break;
    PixelStageKey& st = key.stages[i];
    st.colorOp = static_cast<uint8_t>(colorOp);
    uint32_t alphaOp = St(s, i, StageState::kAlphaOp);
    // An out-of-range alpha operation becomes Disable, which the pixel program treats as keeping
    // the incoming alpha.
    st.alphaOp = static_cast<uint8_t>(alphaOp >= kOpDisable && alphaOp <= kOpLerp ? alphaOp
                                                                                  : kOpDisable);
    // The mask 0x3F keeps the selector and modifier bits. The slots are ordered arg1, arg2, arg0
    // to match a1, a2, a0 in OperationGlsl.
    st.colorArg[0] = static_cast<uint8_t>(St(s, i, StageState::kColorArg1) & 0x3F);
    st.colorArg[1] = static_cast<uint8_t>(St(s, i, StageState::kColorArg2) & 0x3F);
    st.colorArg[2] = static_cast<uint8_t>(St(s, i, StageState::kColorArg0) & 0x3F);
    st.alphaArg[0] = static_cast<uint8_t>(St(s, i, StageState::kAlphaArg1) & 0x3F);
    st.alphaArg[1] = static_cast<uint8_t>(St(s, i, StageState::kAlphaArg2) & 0x3F);
    st.alphaArg[2] = static_cast<uint8_t>(St(s, i, StageState::kAlphaArg0) & 0x3F);
    // A stage's result goes to temp only when the result selector is kArgTemp; otherwise it
    // replaces current.
    st.resultTemp = (St(s, i, StageState::kResultArg) & 0xF) == kArgTemp;
    st.textureBound = s.textures[i] != nullptr;
    if (!st.textureBound) {
      // An operation that needs the texture of a stage without one passes the current value
      // through, so untextured geometry keeps its vertex colour and alpha under the default
      // stage states.
      if (ReadsMissingTexture(st.colorOp, st.colorArg)) {
        st.colorOp = kOpSelectArg1;
        st.colorArg[0] = kArgCurrent;
      }
      if (ReadsMissingTexture(st.alphaOp, st.alphaArg)) {
        st.alphaOp = kOpSelectArg1;
        st.alphaArg[0] = kArgCurrent;
      }
    }
    // A textured stage that follows a Premodulate stage multiplies its incoming value by its own
    // texture. The check reads the previous stage's key after that stage's own untextured rewrite
    // has been applied.
    if (i > 0 && st.textureBound) {
      st.premodulateColor = key.stages[i - 1].colorOp == kOpPremodulate;
      st.premodulateAlpha = key.stages[i - 1].alphaOp == kOpPremodulate;
    }
    // Set on every pass through the loop, so after the break it counts the stages that were keyed.
    key.stageCount = static_cast<uint8_t>(i + 1);
  }
  return key;
}

ProgramSource GenerateVertexProgram(const VertexKey& key) {
  ProgramSource out;
  out.stage = ProgramStage::kVertex;
  std::ostringstream g;
  const uint32_t fvf = key.fvf;
  const bool transformed = (fvf & kFvfPositionMask) == kFvfXyzRhw;
  const uint32_t texCount = (fvf & kFvfTexCountMask) >> kFvfTexCountShift;
  const char* flat = key.flat ? "flat " : "";
  g << "#version 330 core\n";
  // Declares each input at its fixed location, under the name AttributeName gives that location.
  auto attribute = [&g](int location, const char* type) {
    g << "layout(location = " << location << ") in " << type << " " << AttributeName(location)
      << ";\n";
  };
  attribute(kAttribPosition, "vec4");
  if (fvf & kFvfNormal) attribute(kAttribNormal, "vec3");
  if (fvf & kFvfDiffuse) attribute(kAttribColor0, "vec4");
  if (fvf & kFvfSpecular) attribute(kAttribColor1, "vec4");
  if (fvf & kFvfPointSize) attribute(kAttribPointSize, "float");
  // One vec2 attribute per coordinate set in the fvf, at consecutive locations starting at
  // kAttribTexCoord0.
  for (uint32_t i = 0; i < texCount; ++i) attribute(kAttribTexCoord0 + static_cast<int>(i), "vec2");
  // The flat qualifier comes from key.flat here and from PixelKey::flat in the pixel program; both
  // read ShadeMode the same way, so the qualifiers match between the two programs.
  g << flat << "out vec4 fw_v_COLOR0;\n" << flat << "out vec4 fw_v_COLOR1;\n";
  out.varyings = {"COLOR0", "COLOR1"};
  for (int i = 0; i < key.texOutputs; ++i) {
    g << "out vec4 fw_v_TEXCOORD" << i << ";\n";
    out.varyings.push_back(Sem("TEXCOORD", i));
  }
  g << "uniform vec4 " << kPositionFixup << ";\n" << FixedFunctionBlockGlsl();
  g << "void main() {\n";
  // A missing diffuse colour defaults to opaque white and a missing specular colour to zero.
  g << "  vec4 diffuse = " << ((fvf & kFvfDiffuse) ? "fw_a_COLOR0" : "vec4(1.0)") << ";\n";
  g << "  vec4 specular = " << ((fvf & kFvfSpecular) ? "fw_a_COLOR1" : "vec4(0.0)") << ";\n";
  g << "  float pointSize = " << ((fvf & kFvfPointSize) ? "fw_a_PSIZE0" : "fw_ff_point.x")
    << ";\n";
  // For example, with a viewport at x = 0 and width 640, pixel x 320 maps to ndc 0 and pixel y at
  // the viewport top maps to ndc 1. Multiplying by w (rhw 0.5 gives w 2) lets the later
  // perspective divide restore these values.
  if (transformed) {
    // Screen coordinates in pixels; w = 1 / rhw, with rhw 0 taken as 1.
    g << "  vec4 p = fw_a_POSITION0;\n"
         "  float w = p.w == 0.0 ? 1.0 : 1.0 / p.w;\n"
         "  vec2 ndc = vec2((p.x - fw_ff_viewport.x) * 2.0 / fw_ff_viewport.z - 1.0,\n"
         "                  1.0 - (p.y - fw_ff_viewport.y) * 2.0 / fw_ff_viewport.w);\n"
         "  gl_Position = vec4(ndc, p.z, 1.0) * w;\n"
         "  fw_v_COLOR0 = diffuse;\n"
         "  fw_v_COLOR1 = specular;\n";
  } else {
    // Untransformed vertices go through world-view and then projection; viewPos stays in view
    // space for the point-scale and lighting terms.
    g << "  vec4 viewPos = fw_ff_worldview * vec4(fw_a_POSITION0.xyz, 1.0);\n"
         "  gl_Position = fw_ff_projection * viewPos;\n";
    if (key.pointScale) {
      // Size = viewport height × size × sqrt(1 / (A + B·De + C·De²)), where De is the eye-space
      // distance. With A = 1 and B = C = 0 this is simply size × height.
      g << "  float De = length(viewPos.xyz);\n"
           "  pointSize = fw_ff_viewport.w * pointSize * sqrt(1.0 / (fw_ff_pointscale.x +\n"
           "      fw_ff_pointscale.y * De + fw_ff_pointscale.z * De * De));\n";
    }
    if (key.lighting) {
      // With no normal in the fvf, N is zero, so diffuse lighting adds nothing and only emissive
      // and ambient terms remain.
      g << "  vec3 n = " << ((fvf & kFvfNormal) ? "fw_a_NORMAL0" : "vec3(0.0)") << ";\n";
      g << "  vec3 N = (fw_ff_normalmatrix * vec4(n, 0.0)).xyz;\n";
      // The length test avoids normalizing a zero vector.
      if (key.normalize) g << "  N = length(N) > 0.0 ? normalize(N) : N;\n";
      auto source = [](uint8_t src, const char* material) -> std::string {
        if (src == kMaterialSourceColor1) return "diffuse";
        if (src == kMaterialSourceColor2) return "specular";
        return material;
      };
      g << "  vec4 matDiffuse = " << source(key.diffuseSource, "fw_ff_material[0]") << ";\n";
      g << "  vec4 matAmbient = " << source(key.ambientSource, "fw_ff_material[1]") << ";\n";
      g << "  vec4 matEmissive = " << source(key.emissiveSource, "fw_ff_material[2]") << ";\n";
      g << "  vec3 ambientSum = vec3(0.0);\n  vec3 diffuseSum = vec3(0.0);\n";
      for (int i = 0; i < kMaxLights; ++i) {
        int type = key.lightTypes[i];
        // Type 0 marks a disabled light, which generates no code.
        if (type == 0) continue;
        g << "  {\n    vec3 L; float att = 1.0;\n";
        if (type == static_cast<int>(LightType::kDirectional)) {
          // A directional light points opposite to its direction and is never attenuated.
          g << "    L = -fw_ff_lightdir[" << i << "].xyz;\n";
        } else {
          // A point or spot light's attenuation is 1 / (a.x + a.y·d + a.z·d²). It is zero beyond
          // the range in a.w and 1 when that denominator is not positive, so a = (1,0,0,range)
          // gives full strength anywhere inside the range.
          g << "    vec3 d = fw_ff_lightpos[" << i << "].xyz - viewPos.xyz;\n"
               "    float dist = length(d);\n"
               "    L = dist > 0.0 ? d / dist : vec3(0.0);\n"
               "    vec4 a = fw_ff_lightatten[" << i << "];\n"
               "    float denom = a.x + a.y * dist + a.z * dist * dist;\n"
               "    att = dist > a.w ? 0.0 : (denom > 0.0 ? 1.0 / denom : 1.0);\n";
          if (type == static_cast<int>(LightType::kSpot)) {
            // rho is the cosine between the light's direction and the direction from the light to
            // the vertex. Above sp.x the light is full, at or below sp.y it is zero, and in
            // between it follows a power curve with exponent sp.z.
            g << "    vec4 sp = fw_ff_lightspot[" << i << "];\n"
                 "    float rho = dot(-L, fw_ff_lightdir[" << i << "].xyz);\n"
                 "    float spot = rho > sp.x ? 1.0 : (rho <= sp.y ? 0.0 :\n"
                 "        pow(max((rho - sp.y) / max(sp.x - sp.y, 1e-6), 0.0), sp.z));\n"
                 "    att *= spot;\n";
          }
        }
        g << "    ambientSum += fw_ff_lightambient[" << i << "].rgb * att;\n"
             "    diffuseSum += fw_ff_lightdiffuse[" << i << "].rgb * max(dot(N, L), 0.0) * att;\n"
             "  }\n";
      }
      // lit = emissive + ambient × (fw_ff_material[3] + the sum of light ambients) + diffuse × the
      // sum of light diffuses. Alpha comes from the diffuse material, and the specular output is
      // zero, so lit vertices carry no specular colour.
      g << "  vec3 lit = matEmissive.rgb + matAmbient.rgb * (fw_ff_material[3].rgb + ambientSum)"
           " + matDiffuse.rgb * diffuseSum;\n"
           "  fw_v_COLOR0 = clamp(vec4(lit, matDiffuse.a), 0.0, 1.0);\n"
           "  fw_v_COLOR1 = vec4(0.0);\n";
    } else {
      // Unlit vertices pass their colours through unchanged.
      g << "  fw_v_COLOR0 = diffuse;\n  fw_v_COLOR1 = specular;\n";
    }
  }
  // Sizes in pixels of the 640 x 480 screen (fw_ff_point.w pixels each); a size scaled by the
  // viewport's height is in pixels already, and its limits scale as the others do.
  if (transformed || !key.pointScale) g << "  pointSize *= fw_ff_point.w;\n";
  // The minimum and maximum sizes are scaled by the same fw_ff_point.w factor as the size itself;
  // with a factor of 2, a size of 1 becomes 2 pixels.
  g << "  gl_PointSize = clamp(pointSize, fw_ff_point.y * fw_ff_point.w,"
       " fw_ff_point.z * fw_ff_point.w);\n";
  // A point of size 0 is not drawn: it goes behind the far plane and is clipped.
  g << "  if (fw_posfixup.z != 0.0 && !(gl_PointSize > 0.0))\n"
       "    gl_Position = vec4(0.0, 0.0, 2.0, 1.0);\n";
  // Each texture coordinate output is the chosen vec2 padded to (s, t, 0, 1), or (0, 0, 0, 1) when
  // the key marked the set as missing.
  for (int i = 0; i < key.texOutputs; ++i) {
    g << "  fw_v_TEXCOORD" << i << " = ";
    if (key.texCoordIndex[i] == 0xFF)
      g << "vec4(0.0, 0.0, 0.0, 1.0);\n";
    else
      g << "vec4(fw_a_TEXCOORD" << int(key.texCoordIndex[i]) << ", 0.0, 1.0);\n";
  }
  // Flips y and adds fw_posfixup.xy scaled by w, so the offset survives the perspective divide
  // unchanged.
  g << "  gl_Position.y = -gl_Position.y;\n"
       "  gl_Position.xy += fw_posfixup.xy * gl_Position.w;\n}\n";
  out.glsl = g.str();
  out.writesPointSize = true;
  out.debugName = "fixed-function vertex stage";
  return out;
}

namespace {

// Only the low four bits select the source; any unlisted selector reads diffuse.
std::string ArgumentGlsl(uint8_t arg, int stage) {
  std::string v;
  switch (arg & 0xF) {
    case kArgDiffuse:
      v = "diffuse";
      break;
    case kArgCurrent:
      v = "cur";
      break;
    case kArgTexture:
      v = "tex";
      break;
    case kArgTFactor:
      v = "fw_ff_tfactor";
      break;
    case kArgSpecular:
      v = "specular";
      break;
    case kArgTemp:
      v = "temp";
      break;
    case kArgConstant:
      // Each stage reads its own constant, indexed by the stage number.
      v = "fw_ff_constant[" + std::to_string(stage) + "]";
      break;
    default:
      v = "diffuse";
      break;
  }
  // The complement comes before the alpha replication.
  if (arg & kArgComplement) v = "(vec4(1.0) - " + v + ")";
  // With both modifiers set, texture becomes ((vec4(1.0) - tex)).aaaa, that is 1 - tex.a in every
  // channel.
  if (arg & kArgAlphaReplicate) v = "(" + v + ").aaaa";
  return v;
}

// The operation on arguments a1, a2, a0 (vec4) restricted to the swizzle `sw` (".rgb" or ".a").
std::string OperationGlsl(uint8_t op, const std::string& sw, bool color) {
  // The code refers to the a1, a2, a0 vectors that GeneratePixelProgram declares just before
  // inserting the expression.
  const std::string a1 = "a1" + sw, a2 = "a2" + sw, a0 = "a0" + sw;
  const std::string one = color ? "vec3(1.0)" : "1.0";
  switch (op) {
    case kOpSelectArg1:
      return a1;
    case kOpSelectArg2:
      return a2;
    case kOpModulate:
      return a1 + " * " + a2;
    case kOpModulate2x:
      return a1 + " * " + a2 + " * 2.0";
    case kOpModulate4x:
      return a1 + " * " + a2 + " * 4.0";
    case kOpAdd:
      return a1 + " + " + a2;
    case kOpAddSigned:
      return a1 + " + " + a2 + " - 0.5";
    case kOpAddSigned2x:
      return "(" + a1 + " + " + a2 + " - 0.5) * 2.0";
    case kOpSubtract:
      return a1 + " - " + a2;
    case kOpAddSmooth:
      return a1 + " + " + a2 + " - " + a1 + " * " + a2;
    case kOpBlendDiffuseAlpha:
      // mix(a2, a1, f) equals a1·f + a2·(1 - f), so a factor of 1 selects arg1 entirely.
      return "mix(" + a2 + ", " + a1 + ", diffuse.a)";
    case kOpBlendTextureAlpha:
      return "mix(" + a2 + ", " + a1 + ", tex.a)";
    case kOpBlendFactorAlpha:
      return "mix(" + a2 + ", " + a1 + ", fw_ff_tfactor.a)";
    case kOpBlendTextureAlphaPM:
      return a1 + " + " + a2 + " * (1.0 - tex.a)";
    case kOpBlendCurrentAlpha:
      return "mix(" + a2 + ", " + a1 + ", cur.a)";
    case kOpModulateAlphaAddColor:
      // These four operations are defined only for colour; used as an alpha operation they yield
      // arg1.
      return color ? "a1.rgb + a1.a * a2.rgb" : a1;
    case kOpModulateColorAddAlpha:
      return color ? "a1.rgb * a2.rgb + vec3(a1.a)" : a1;
    case kOpModulateInvAlphaAddColor:
      return color ? "(1.0 - a1.a) * a2.rgb + a1.rgb" : a1;
    case kOpModulateInvColorAddAlpha:
      return color ? "(vec3(1.0) - a1.rgb) * a2.rgb + vec3(a1.a)" : a1;
    case kOpDotProduct3: {
      // Arguments are biased to -0.5..0.5 and scaled by 4: a1 = a2 = (1,1,1) gives 4 × 0.75 = 3,
      // which the caller clamps to 1.
      std::string d = "4.0 * dot(a1.rgb - vec3(0.5), a2.rgb - vec3(0.5))";
      return color ? "vec3(" + d + ")" : d;
    }
    case kOpMultiplyAdd:
      return a0 + " + " + a1 + " * " + a2;
    case kOpLerp:
      return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    case kOpPremodulate:  // the stage gives arg 1; the next stage does the modulation
      return a1;
    case kOpBumpEnvMap:
    case kOpBumpEnvMapLuminance:  // these stages only perturb the next stage's coordinates
      // Returns the previous stage's result unchanged, through current rather than the stage's
      // premodulated cur.
      return "current" + sw;
    default:
      return a1;
  }
  (void)one;
}

}  // namespace

ProgramSource GeneratePixelProgram(const PixelKey& key) {
  ProgramSource out;
  out.stage = ProgramStage::kPixel;
  std::ostringstream g;
  const char* flat = key.flat ? "flat " : "";
  g << "#version 330 core\n";
  g << flat << "in vec4 fw_v_COLOR0;\n" << flat << "in vec4 fw_v_COLOR1;\n";
  out.varyings = {"COLOR0", "COLOR1"};
  for (int i = 0; i < key.stageCount; ++i) {
    // Point sprites take their coordinates from gl_PointCoord, so they declare no texture
    // coordinate inputs.
    if (!key.pointSprite) {
      g << "in vec4 fw_v_TEXCOORD" << i << ";\n";
      out.varyings.push_back(Sem("TEXCOORD", i));
    }
    if (key.stages[i].textureBound) {
      g << "uniform sampler2D fw_s" << i << ";\n";
      // Each textured stage i binds sampler fw_s<i>, and bit i of samplerMask records it.
      out.samplerMask |= 1u << i;
    }
  }
  g << FixedFunctionBlockGlsl();
  g << "layout(location = 0) out vec4 " << kColorOutput << ";\n";
  g << kAlphaTestGlsl;
  // Before the first stage, current is the interpolated diffuse colour, temp is zero and no bump
  // offset or luminance is pending.
  g << "void main() {\n"
       "  vec4 diffuse = fw_v_COLOR0;\n"
       "  vec4 specular = fw_v_COLOR1;\n"
       "  vec4 current = diffuse;\n"
       "  vec4 temp = vec4(0.0);\n"
       "  vec2 bump = vec2(0.0);\n"
       "  float luminance = 1.0;\n";
  for (int i = 0; i < key.stageCount; ++i) {
    const PixelStageKey& st = key.stages[i];
    g << "  {\n";
    std::string coord = key.pointSprite ? "gl_PointCoord" : "fw_v_TEXCOORD" + Sem("", i) + ".xy";
    // The bump offset left by a preceding bump-map stage shifts this stage's lookup; it and the
    // luminance factor are then reset, so each applies only to the next stage.
    if (st.textureBound)
      g << "    vec4 tex = texture(fw_s" << i << ", " << coord << " + bump);\n";
    else  // only the operations that take the texture's alpha implicitly still see this
      g << "    vec4 tex = vec4(0.0, 0.0, 0.0, 1.0);\n";
    g << "    tex.rgb *= luminance;\n    bump = vec2(0.0);\n    luminance = 1.0;\n";
    // cur is a per-stage copy, so premodulation changes what this stage reads without altering
    // current.
    g << "    vec4 cur = current;\n";
    if (st.premodulateColor) g << "    cur.rgb *= tex.rgb;\n";
    if (st.premodulateAlpha) g << "    cur.a *= tex.a;\n";
    bool colorOnly = false;
    g << "    vec4 a1 = " << ArgumentGlsl(st.colorArg[0], i) << ";\n"
      << "    vec4 a2 = " << ArgumentGlsl(st.colorArg[1], i) << ";\n"
      << "    vec4 a0 = " << ArgumentGlsl(st.colorArg[2], i) << ";\n"
      << "    vec3 rgb = clamp(" << OperationGlsl(st.colorOp, ".rgb", true)
      << ", 0.0, 1.0);\n";
    // DotProduct3 writes the same value to alpha, so the alpha operation is not generated.
    if (st.colorOp == kOpDotProduct3) {
      // The dot product goes to all four channels, whatever the alpha operation says.
      g << "    float alpha = rgb.r;\n";
      colorOnly = true;
    }
    if (!colorOnly) {
      // With alpha disabled, the stage keeps current.a, the incoming alpha before any
      // premodulation.
      if (st.alphaOp == kOpDisable) {
        g << "    float alpha = current.a;\n";
      } else {
        // a1, a2 and a0 are reassigned to the alpha arguments after the colour result has been
        // computed from the colour arguments.
        g << "    a1 = " << ArgumentGlsl(st.alphaArg[0], i) << ";\n"
          << "    a2 = " << ArgumentGlsl(st.alphaArg[1], i) << ";\n"
          << "    a0 = " << ArgumentGlsl(st.alphaArg[2], i) << ";\n"
          << "    float alpha = clamp(" << OperationGlsl(st.alphaOp, ".a", false)
          << ", 0.0, 1.0);\n";
      }
    }
    if (st.colorOp == kOpBumpEnvMap || st.colorOp == kOpBumpEnvMapLuminance) {
      // The texture's red and green channels go through the 2x2 matrix (x, y, z, w) to give the
      // coordinate offset for the next stage.
      g << "    vec4 m = fw_ff_bumpmat[" << i << "];\n"
        << "    bump = vec2(tex.r * m.x + tex.g * m.z, tex.r * m.y + tex.g * m.w);\n";
      if (st.colorOp == kOpBumpEnvMapLuminance)
        g << "    luminance = clamp(tex.b * fw_ff_bumplum[" << i << "].x + fw_ff_bumplum[" << i
          << "].y, 0.0, 1.0);\n";
    }
    // A result written to temp leaves current as it was for the following stages.
    if (st.resultTemp)
      g << "    temp = vec4(rgb, alpha);\n";
    else
      g << "    current = vec4(rgb, alpha);\n";
    g << "  }\n";
  }
  // The last current value is the output colour, and the alpha test runs on its alpha.
  g << "  fw_o_COLOR0 = current;\n"
       "  fw_alpha_test(current.a);\n"
       "}\n";
  out.glsl = g.str();
  out.debugName = "fixed-function pixel stage";
  return out;
}

// Renames the first exact "void main()" to fw_program_main and appends a new main that calls it
// and then alpha-tests fw_o_COLOR0. Returns an empty string when that exact text is absent.
std::string WrapPixelProgram(const std::string& glsl) {
  const std::string entry = "void main()";
  size_t at = glsl.find(entry);
  if (at == std::string::npos) return {};
  std::string out = glsl;
  out.replace(at, entry.size(), "void fw_program_main()");
  out += "\n";
  out += kAlphaTestGlsl;
  out += "void main() {\n  fw_program_main();\n  fw_alpha_test(fw_o_COLOR0.a);\n}\n";
  return out;
}

// For each input semantic the vertex side does not provide, replaces the line declaring
// fw_v_<semantic> with a zero-initialized global, so every use of it in the program reads zero.
std::string SupplyMissingInputs(const std::string& glsl, const std::vector<std::string>& inputs,
                                const std::vector<std::string>& provided) {
  std::string out = glsl;
  for (const std::string& semantic : inputs) {
    // Semantics that are provided keep their declarations.
    if (std::find(provided.begin(), provided.end(), semantic) != provided.end()) continue;
    const std::string name = "fw_v_" + semantic;
    // Find the declaration line "... in vec4 fw_v_X;" and make it a zero constant.
    size_t pos = 0;
    // A line is treated as the declaration when it contains " in " or starts with "in ", contains
    // the name directly followed by ";", and has no parenthesis. Only the first such line is
    // replaced: "flat in vec4 fw_v_TEXCOORD1;" becomes "vec4 fw_v_TEXCOORD1 = vec4(0.0);", and any
    // qualifier on it is dropped.
    while ((pos = out.find(name, pos)) != std::string::npos) {
      size_t lineStart = out.rfind('\n', pos);
      lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
      size_t lineEnd = out.find('\n', pos);
      if (lineEnd == std::string::npos) lineEnd = out.size();
      std::string line = out.substr(lineStart, lineEnd - lineStart);
      bool declaration = line.find(" in ") != std::string::npos || line.rfind("in ", 0) == 0;
      if (declaration && line.find(name + ";") != std::string::npos &&
          line.find('(') == std::string::npos) {
        std::string replacement = "vec4 " + name + " = vec4(0.0);";
        out.replace(lineStart, lineEnd - lineStart, replacement);
        break;
      }
      // Moves past this occurrence so the search continues to later uses of the name.
      pos += name.size();
    }
  }
  return out;
}

}  // namespace gfx
