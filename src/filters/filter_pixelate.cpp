#include "filters/filter_pixelate.h"

#include "fx/fx.h"
#include "render/post_passes.h"
#include "render/render_context.h"
#include "render/resource_manager.h"
#include "render/screen_quads.h"
#include "render/shader_constants.h"

namespace {

const VariableInfo kPixelateVariables[] = {
    {CHECK_BOX, 0, "Wireframe", 1, 0, {}},
    {SLIDER, 1, "Intens", 1, 0, {}},
    {VAR_END, 0, "", 0, 0, {}},
};

}  // namespace

FilterPixelate::FilterPixelate() {
  variables = VariableTable(kPixelateVariables);
  variables.Bind(0, &Wireframe);
  variables.Bind(1, &Intens);
}

bool FilterPixelate::Load(const XmlElement* element) {
  const bool loaded = Filter::Load(element);
  Wireframe = false;
  Intens = 0.5f;
  return loaded;
}

float FilterPixelate::ScaleFactor() const { return (1.0f - Intens) * (1.0f - Intens); }

void FilterPixelate::Composite(RenderContext& device, const FX& source, float alpha) {
  // The shader constant carries this filter's own fade, not the instance's crossfade.
  const float level = FadeLevel * Opacity;
  device.Constants().SetConstant(CONST_ALPHA, &level);

  float u = 0.0f, v = 0.0f;
  // The shrunken copy keeps the size it has at 640 x 480, so the blocks grow with the picture.
  const TextureId shrunk =
      Downscale(device, source.RenderTarget, ScaleFactor() / source.TargetScale(), &u, &v);

  const float uv0[2] = {u * source.TexRect[0], v * source.TexRect[1]};
  const float uv1[2] = {u * source.TexRect[2], v * source.TexRect[3]};
  BackBufferQuad quad;
  quad.texture = shrunk;
  quad.compositeAlphaOnly = true;
  quad.linearFiltering = false;
  quad.uv0 = uv0;
  quad.uv1 = uv1;
  DrawOnBackBuffer(device, source, alpha, quad);
}
