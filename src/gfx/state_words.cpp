/*
 * Builds one compile-time table of every render, sampler and texture-stage state name. Each entry
 * ties a name to its group, its numeric id, the kind of value it takes and the span of words its
 * value may be spelled with. Word tables are shared by states that take the same values. Lookups
 * by enum index go straight into the table at a fixed offset per group, while lookups by text scan
 * it linearly without regard to case. The table's layout is checked at compile time, so NameOf's
 * arithmetic cannot silently land on the wrong entry.
 */
#include "gfx/state_words.h"

#include <array>
#include <cstddef>

#include "common/compare.h"

namespace gfx {

namespace {

// Bool states spell their value TRUE or FALSE and store 1 or 0; kZWords reuses the two words for
// the ZBuffer values and adds USEW for 2.
constexpr StateWord kBoolWords[] = {{"TRUE", 1}, {"FALSE", 0}};
constexpr StateWord kZWords[] = {
    {"TRUE", kZBufferTrue}, {"FALSE", kZBufferFalse}, {"USEW", kZBufferUseW}};
// Fill, shade and cull values start at 1, so a stored 0 is never produced by any of these words.
constexpr StateWord kFillWords[] = {
    {"POINT", kFillPoint}, {"WIREFRAME", kFillWireframe}, {"SOLID", kFillSolid}};
// Phong shading is Direct3D's 3, which the device draws as Gouraud.
constexpr StateWord kShadeWords[] = {{"FLAT", kShadeFlat}, {"GOURAUD", kShadeGouraud}, {"PHONG", 3}};
constexpr StateWord kCullWords[] = {
    {"NONE", kCullNone}, {"CW", kCullClockwise}, {"CCW", kCullCounterClockwise}};
// Shared by ZFunc and AlphaFunc; the values run 1 to 8, the numbers files store.
constexpr StateWord kCompareWords[] = {
    {"NEVER", kCompareNever},     {"LESS", kCompareLess},
    {"EQUAL", kCompareEqual},     {"LESSEQUAL", kCompareLessEqual},
    {"GREATER", kCompareGreater}, {"NOTEQUAL", kCompareNotEqual},
    {"GREATEREQUAL", kCompareGreaterEqual}, {"ALWAYS", kCompareAlways}};
// Shared by SrcBlend, DestBlend, SrcBlendAlpha and DestBlendAlpha, just as BlendOp and
// BlendOpAlpha share kBlendOpWords.
constexpr StateWord kBlendWords[] = {{"ZERO", kBlendZero},
                                     {"ONE", kBlendOne},
                                     {"SRCCOLOR", kBlendSrcColor},
                                     {"INVSRCCOLOR", kBlendInvSrcColor},
                                     {"SRCALPHA", kBlendSrcAlpha},
                                     {"INVSRCALPHA", kBlendInvSrcAlpha},
                                     {"DESTALPHA", kBlendDestAlpha},
                                     {"INVDESTALPHA", kBlendInvDestAlpha},
                                     {"DESTCOLOR", kBlendDestColor},
                                     {"INVDESTCOLOR", kBlendInvDestColor},
                                     {"SRCALPHASAT", kBlendSrcAlphaSat},
                                     {"BOTHSRCALPHA", kBlendBothSrcAlpha},
                                     {"BOTHINVSRCALPHA", kBlendBothInvSrcAlpha},
                                     {"BLENDFACTOR", kBlendBlendFactor},
                                     {"INVBLENDFACTOR", kBlendInvBlendFactor}};
constexpr StateWord kBlendOpWords[] = {{"ADD", kBlendOpAdd},
                                       {"SUBTRACT", kBlendOpSubtract},
                                       {"REVSUBTRACT", kBlendOpRevSubtract},
                                       {"MIN", kBlendOpMin},
                                       {"MAX", kBlendOpMax}};
// Shared by the four material-source states; unlike most tables here the values start at 0, which
// is MATERIAL.
constexpr StateWord kMaterialWords[] = {{"MATERIAL", kMaterialSourceMaterial},
                                        {"COLOR1", kMaterialSourceColor1},
                                        {"COLOR2", kMaterialSourceColor2}};
// Each word is one bit of ColorWriteEnable, so RED|GREEN|ALPHA, once its words are ORed, comes to
// 1 + 2 + 8 = 11.
constexpr StateWord kColorWriteWords[] = {{"RED", 1}, {"GREEN", 2}, {"BLUE", 4}, {"ALPHA", 8}};
// Shared by AddressU, AddressV and AddressW.
constexpr StateWord kAddressWords[] = {{"WRAP", kAddressWrap},
                                       {"MIRROR", kAddressMirror},
                                       {"CLAMP", kAddressClamp},
                                       {"BORDER", kAddressBorder},
                                       {"MIRRORONCE", kAddressMirrorOnce}};
// The two quad filters are drawn as linear.
constexpr StateWord kFilterWords[] = {{"NONE", kFilterNone},
                                      {"POINT", kFilterPoint},
                                      {"LINEAR", kFilterLinear},
                                      {"ANISOTROPIC", kFilterAnisotropic},
                                      {"PYRAMIDALQUAD", kFilterLinear},
                                      {"GAUSSIANQUAD", kFilterLinear}};
// The words follow TextureOp's numbering 1 to 26, but FindStateWord matches by text, so the order
// here only decides which entry wins if a word were listed twice.
constexpr StateWord kOpWords[] = {{"DISABLE", kOpDisable},
                                  {"SELECTARG1", kOpSelectArg1},
                                  {"SELECTARG2", kOpSelectArg2},
                                  {"MODULATE", kOpModulate},
                                  {"MODULATE2X", kOpModulate2x},
                                  {"MODULATE4X", kOpModulate4x},
                                  {"ADD", kOpAdd},
                                  {"ADDSIGNED", kOpAddSigned},
                                  {"ADDSIGNED2X", kOpAddSigned2x},
                                  {"SUBTRACT", kOpSubtract},
                                  {"ADDSMOOTH", kOpAddSmooth},
                                  {"BLENDDIFFUSEALPHA", kOpBlendDiffuseAlpha},
                                  {"BLENDTEXTUREALPHA", kOpBlendTextureAlpha},
                                  {"BLENDFACTORALPHA", kOpBlendFactorAlpha},
                                  {"BLENDTEXTUREALPHAPM", kOpBlendTextureAlphaPM},
                                  {"BLENDCURRENTALPHA", kOpBlendCurrentAlpha},
                                  {"PREMODULATE", kOpPremodulate},
                                  {"MODULATEALPHA_ADDCOLOR", kOpModulateAlphaAddColor},
                                  {"MODULATECOLOR_ADDALPHA", kOpModulateColorAddAlpha},
                                  {"MODULATEINVALPHA_ADDCOLOR", kOpModulateInvAlphaAddColor},
                                  {"MODULATEINVCOLOR_ADDALPHA", kOpModulateInvColorAddAlpha},
                                  {"BUMPENVMAP", kOpBumpEnvMap},
                                  {"BUMPENVMAPLUMINANCE", kOpBumpEnvMapLuminance},
                                  {"DOTPRODUCT3", kOpDotProduct3},
                                  {"MULTIPLYADD", kOpMultiplyAdd},
                                  {"LERP", kOpLerp}};
// The base arguments first: StageArgumentBaseWords is the list without the last two.
constexpr StateWord kArgWords[] = {{"DIFFUSE", kArgDiffuse},
                                   {"CURRENT", kArgCurrent},
                                   {"TEXTURE", kArgTexture},
                                   {"TFACTOR", kArgTFactor},
                                   {"SPECULAR", kArgSpecular},
                                   {"TEMP", kArgTemp},
                                   {"CONSTANT", kArgConstant},
                                   {"SELECTMASK", kArgSelectMask},
                                   {"COMPLEMENT", kArgComplement},
                                   {"ALPHAREPLICATE", kArgAlphaReplicate}};
// How many trailing modifier entries of kArgWords StageArgumentBaseWords cuts off; a new modifier
// word at the end needs this raised, and a new source word must go before the modifiers.
constexpr size_t kArgModifierCount = 2;
// Where a stage takes its texture coordinates besides a vertex set.
constexpr StateWord kTexCoordWords[] = {{"PASSTHRU", 0},
                                        {"CAMERASPACENORMAL", 0x10000},
                                        {"CAMERASPACEPOSITION", 0x20000},
                                        {"CAMERASPACEREFLECTIONVECTOR", 0x30000},
                                        {"SPHEREMAP", 0x40000}};

using K = StateValueKind;

// Builds one render-group entry with the enum converted to its uint32_t id; a state given no words
// gets an empty span, on which every FindStateWord returns none. Sampler and Stage do the same for
// their groups.
constexpr StateName Render(RenderState state, const char* name, K kind, StateWords words = {}) {
  return {name, StateGroup::kRender, static_cast<uint32_t>(state), kind, words};
}
constexpr StateName Sampler(SamplerState state, const char* name, K kind, StateWords words = {}) {
  return {name, StateGroup::kSampler, static_cast<uint32_t>(state), kind, words};
}
constexpr StateName Stage(StageState state, const char* name, K kind, StateWords words = {}) {
  return {name, StateGroup::kStage, static_cast<uint32_t>(state), kind, words};
}

// Group sizes from each enum's kCount: 42 render, 10 sampler and 17 stage states, 69 entries in
// all.
constexpr size_t kRenderCount = static_cast<size_t>(RenderState::kCount);
constexpr size_t kSamplerCount = static_cast<size_t>(SamplerState::kCount);
constexpr size_t kStageCount = static_cast<size_t>(StageState::kCount);

using RS = RenderState;
using SS = SamplerState;
using TS = StageState;

// Each group in the order of its enum, which NameOf relies on (checked below).
constexpr std::array<StateName, kRenderCount + kSamplerCount + kStageCount> kNames = {{
    Render(RS::kZEnable, "ZEnable", K::kEnum, kZWords),
    Render(RS::kFillMode, "FillMode", K::kEnum, kFillWords),
    Render(RS::kShadeMode, "ShadeMode", K::kEnum, kShadeWords),
    Render(RS::kZWriteEnable, "ZWriteEnable", K::kBool, kBoolWords),
    Render(RS::kAlphaTestEnable, "AlphaTestEnable", K::kBool, kBoolWords),
    Render(RS::kSrcBlend, "SrcBlend", K::kEnum, kBlendWords),
    Render(RS::kDestBlend, "DestBlend", K::kEnum, kBlendWords),
    Render(RS::kCullMode, "CullMode", K::kEnum, kCullWords),
    Render(RS::kZFunc, "ZFunc", K::kEnum, kCompareWords),
    Render(RS::kAlphaRef, "AlphaRef", K::kDword),
    Render(RS::kAlphaFunc, "AlphaFunc", K::kEnum, kCompareWords),
    Render(RS::kAlphaBlendEnable, "AlphaBlendEnable", K::kBool, kBoolWords),
    Render(RS::kTextureFactor, "TextureFactor", K::kDword),
    Render(RS::kClipping, "Clipping", K::kBool, kBoolWords),
    Render(RS::kLighting, "Lighting", K::kBool, kBoolWords),
    Render(RS::kAmbient, "Ambient", K::kDword),
    Render(RS::kColorVertex, "ColorVertex", K::kBool, kBoolWords),
    Render(RS::kNormalizeNormals, "NormalizeNormals", K::kBool, kBoolWords),
    Render(RS::kDiffuseMaterialSource, "DiffuseMaterialSource", K::kEnum, kMaterialWords),
    Render(RS::kSpecularMaterialSource, "SpecularMaterialSource", K::kEnum, kMaterialWords),
    Render(RS::kAmbientMaterialSource, "AmbientMaterialSource", K::kEnum, kMaterialWords),
    Render(RS::kEmissiveMaterialSource, "EmissiveMaterialSource", K::kEnum, kMaterialWords),
    Render(RS::kPointSize, "PointSize", K::kFloat),
    Render(RS::kPointSizeMin, "PointSize_Min", K::kFloat),
    Render(RS::kPointSizeMax, "PointSize_Max", K::kFloat),
    Render(RS::kPointSpriteEnable, "PointSpriteEnable", K::kBool, kBoolWords),
    Render(RS::kPointScaleEnable, "PointScaleEnable", K::kBool, kBoolWords),
    Render(RS::kPointScaleA, "PointScale_A", K::kFloat),
    Render(RS::kPointScaleB, "PointScale_B", K::kFloat),
    Render(RS::kPointScaleC, "PointScale_C", K::kFloat),
    Render(RS::kColorWriteEnable, "ColorWriteEnable", K::kDword, kColorWriteWords),
    Render(RS::kBlendOp, "BlendOp", K::kEnum, kBlendOpWords),
    Render(RS::kScissorTestEnable, "ScissorTestEnable", K::kBool, kBoolWords),
    Render(RS::kBlendFactor, "BlendFactor", K::kDword),
    Render(RS::kSeparateAlphaBlendEnable, "SeparateAlphaBlendEnable", K::kBool, kBoolWords),
    Render(RS::kSrcBlendAlpha, "SrcBlendAlpha", K::kEnum, kBlendWords),
    Render(RS::kDestBlendAlpha, "DestBlendAlpha", K::kEnum, kBlendWords),
    Render(RS::kBlendOpAlpha, "BlendOpAlpha", K::kEnum, kBlendOpWords),
    Render(RS::kSpecularEnable, "SpecularEnable", K::kBool, kBoolWords),
    Render(RS::kFogEnable, "FogEnable", K::kBool, kBoolWords),
    Render(RS::kStencilEnable, "StencilEnable", K::kBool, kBoolWords),
    Render(RS::kDitherEnable, "DitherEnable", K::kBool, kBoolWords),

    Sampler(SS::kAddressU, "AddressU", K::kEnum, kAddressWords),
    Sampler(SS::kAddressV, "AddressV", K::kEnum, kAddressWords),
    Sampler(SS::kAddressW, "AddressW", K::kEnum, kAddressWords),
    Sampler(SS::kBorderColor, "BorderColor", K::kDword),
    Sampler(SS::kMagFilter, "MagFilter", K::kEnum, kFilterWords),
    Sampler(SS::kMinFilter, "MinFilter", K::kEnum, kFilterWords),
    Sampler(SS::kMipFilter, "MipFilter", K::kEnum, kFilterWords),
    Sampler(SS::kMipMapLodBias, "MipMapLodBias", K::kFloat),
    Sampler(SS::kMaxMipLevel, "MaxMipLevel", K::kDword),
    Sampler(SS::kMaxAnisotropy, "MaxAnisotropy", K::kDword),

    Stage(TS::kColorOp, "ColorOp", K::kEnum, kOpWords),
    Stage(TS::kColorArg1, "ColorArg1", K::kDword, kArgWords),
    Stage(TS::kColorArg2, "ColorArg2", K::kDword, kArgWords),
    Stage(TS::kColorArg0, "ColorArg0", K::kDword, kArgWords),
    Stage(TS::kAlphaOp, "AlphaOp", K::kEnum, kOpWords),
    Stage(TS::kAlphaArg1, "AlphaArg1", K::kDword, kArgWords),
    Stage(TS::kAlphaArg2, "AlphaArg2", K::kDword, kArgWords),
    Stage(TS::kAlphaArg0, "AlphaArg0", K::kDword, kArgWords),
    Stage(TS::kResultArg, "ResultArg", K::kDword, kArgWords),
    Stage(TS::kConstant, "Constant", K::kDword),
    Stage(TS::kTexCoordIndex, "TexCoordIndex", K::kDword, kTexCoordWords),
    Stage(TS::kBumpEnvMat00, "BumpEnvMat00", K::kFloat),
    Stage(TS::kBumpEnvMat01, "BumpEnvMat01", K::kFloat),
    Stage(TS::kBumpEnvMat10, "BumpEnvMat10", K::kFloat),
    Stage(TS::kBumpEnvMat11, "BumpEnvMat11", K::kFloat),
    Stage(TS::kBumpEnvLScale, "BumpEnvLScale", K::kFloat),
    Stage(TS::kBumpEnvLOffset, "BumpEnvLOffset", K::kFloat),
}};

// For each table position, works out the group it must belong to and the id it must carry; e.g.
// position 47 is past the 42 render entries and below 52, so it must be the sampler state with id
// 5, MinFilter.
constexpr bool InEnumOrder() {
  for (size_t i = 0; i < kNames.size(); ++i) {
    const size_t index = i < kRenderCount                   ? i
                         : i < kRenderCount + kSamplerCount ? i - kRenderCount
                                                            : i - kRenderCount - kSamplerCount;
    const StateGroup group = i < kRenderCount                   ? StateGroup::kRender
                             : i < kRenderCount + kSamplerCount ? StateGroup::kSampler
                                                                : StateGroup::kStage;
    // A missing entry shifts the later ones and leaves a default-built element at the end of the
    // std::array (render group, id 0), so this comparison fails; a misplaced or mistagged entry
    // fails the same way.
    if (kNames[i].group != group || kNames[i].id != index) return false;
  }
  return true;
}
// Turns any mismatch between table and enums into a build error rather than NameOf returning the
// wrong name at run time.
static_assert(InEnumOrder(), "every state has its name, at the place of its enum value");

}  // namespace

// Indexes by enum value with no search; render states fill the table's first kRenderCount places,
// so kZFunc (8) gives entry 8.
const StateName& NameOf(RenderState state) { return kNames[static_cast<size_t>(state)]; }
// Sampler states start after the render entries: kMinFilter (5) gives entry 42 + 5 = 47.
const StateName& NameOf(SamplerState state) {
  return kNames[kRenderCount + static_cast<size_t>(state)];
}
// Stage states follow both other groups: kColorArg0 (3) gives entry 42 + 10 + 3 = 55.
const StateName& NameOf(StageState state) {
  return kNames[kRenderCount + kSamplerCount + static_cast<size_t>(state)];
}

// The span views the static table, so it stays valid for the whole program.
std::span<const StateName> StateNames() { return kNames; }

// Scans all entries in table order and returns the first whose name matches ignoring case, so
// "zfunc" finds ZFunc; the pointer refers into the static table.
const StateName* FindStateName(std::string_view name) {
  for (const StateName& state : kNames) {
    if (EqualsNoCase(state.name, name)) return &state;
  }
  return nullptr;
}

// Scans `words` in order and returns the value of the first matching entry, so a duplicated word
// would yield its first value; an empty span, as kDword states without words have, always gives
// none. Different words may share a value: in kFilterWords "GaussianQuad" yields kFilterLinear,
// the same as LINEAR.
std::optional<uint32_t> FindStateWord(StateWords words, std::string_view word) {
  for (const StateWord& entry : words) {
    if (EqualsNoCase(entry.word, word)) return entry.value;
  }
  return std::nullopt;
}

// Returns a subspan of the static array from DIFFUSE through SELECTMASK, the first eight of the
// ten argument words, leaving out the last kArgModifierCount entries.
StateWords StageArgumentBaseWords() {
  return StateWords(kArgWords).first(std::size(kArgWords) - kArgModifierCount);
}

}  // namespace gfx
