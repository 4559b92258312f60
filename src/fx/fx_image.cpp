/*
 * Draws one image texture as a quad that drifts at the image's own per-second speed. A successful
 * Load leaves Images and ImageNames with exactly one entry. Reset puts the current image at its
 * start position, and Update moves it. Render sizes the image with DrawSize and draws it scaled by
 * TargetScale. Each image record is a class-0 sub-object whose variable table is bound to that
 * record's fields. The tables are rebuilt whenever the Images vector has moved or changed size.
 */
#include "fx/fx_image.h"

#include "common/xml.h"
#include "render/render_context.h"
#include "render/resource_manager.h"
#include "render/screen_quads.h"
#include "common/log.h"

namespace {

const VariableInfo kImageVariables[] = {
    {COMBO_BOX, 0, "StretchMode", 0, 4, {"None", "ToWidth", "ToHeight", "Fill"}},
    {EDIT_BOX, 1, "PosIniX", 0, 0, {}},
    {EDIT_BOX, 2, "PosIniY", 0, 0, {}},
    {EDIT_BOX, 3, "SpeedX", 0, 0, {}},
    {EDIT_BOX, 4, "SpeedY", 0, 0, {}},
    {CHECK_BOX, 5, "WaveXform", 0, 0, {}},
    {SLIDER, 6, "XformX", 0, 0, {}},
    {SLIDER, 7, "XformY", 0, 0, {}},
    {VAR_END, 0, "", 0, 0, {}},
};

}  // namespace

FXImage::~FXImage() { FXImage::Unload(); }

bool FXImage::Load(const XmlElement* element) {
  ImageCount = 1;
  CurrentImage = 0;
  FX::Load(element);
  // The record and name slot exist before the file is checked, so the branches below can fill
  // index 0 directly.
  Images.assign(1, ImageRecord());
  ImageNames.assign(1, std::string());

  const char* file = XmlChildText(element, "fxfile", nullptr);
  if (!file || !*file) {
    LogMessage("ERR: Image file not specified por an FXImage\n");
    Loaded = false;
  } else {
    // Without a resource manager the texture stays None, and the load fails with the "Can't
    // initialize" message.
    Images[0].texture = Resources ? Resources->LoadTexture(Folder, file, 0) : TextureId::None();
    if (!Images[0].texture.Valid()) {
      LogMessage("ERR: Can't initialize Image file %s\n", file);
      Loaded = false;
    }
    ImageNames[0] = file;
  }
  // Both lists are emptied here because Unload only clears them while Loaded is true, and it is
  // false on this path.
  if (!Loaded) {
    Images.clear();
    ImageNames.clear();
    Unload();
  }
  return Loaded;
}

void FXImage::BindImageVariables() {
  // The data pointer is kept so that Variables can later tell when the vector has reallocated and
  // the bindings point at old records.
  boundImages = Images.data();
  imageVariables.clear();
  imageVariables.reserve(Images.size());
  for (ImageRecord& image : Images) {
    VariableTable& table = imageVariables.emplace_back(kImageVariables);
    table.Bind(0, &image.StretchMode);
    table.BindText(1, &image.PosIniX);
    table.BindText(2, &image.PosIniY);
    table.BindText(3, &image.SpeedX);
    table.BindText(4, &image.SpeedY);
    table.Bind(5, &image.WaveXform);
    table.Bind(6, &image.XformX);
    table.Bind(7, &image.XformY);
  }
}

void FXImage::Unload() {
  if (Loaded) {
    if (Resources) {
      for (const ImageRecord& image : Images) Resources->ReleaseTexture(image.texture);
    }
    Images.clear();
    ImageNames.clear();
  }
  FX::Unload();
}

ImageRecord* FXImage::ImageAt(int index) {
  // For example, with one image only index 0 passes; -1 and 1 give null.
  if (index < 0 || index >= static_cast<int>(Images.size())) return nullptr;
  return &Images[index];
}

void FXImage::Reset() {
  FX::Reset();
  if (ImageRecord* image = ImageAt(CurrentImage)) {
    image->X = image->PosIniX;
    image->Y = image->PosIniY;
  }
}

void FXImage::Update(const UpdateContext& context) {
  FX::Update(context);
  const float dt = context.dt;
  if (ImageRecord* image = ImageAt(CurrentImage)) {
    // Speed does not apply: SpeedX 100 with dt 0.5 moves the image 50 pixels whatever Speed is.
    image->X += dt * image->SpeedX;
    image->Y += dt * image->SpeedY;
  }
}

void FXImage::DrawSize(float targetWidth, float targetHeight, float* width,
                       float* height) const {
  *width = *height = 0.0f;
  // With no current image or no texture the size stays 0 x 0, and Render then draws a zero-size
  // quad.
  if (CurrentImage < 0 || CurrentImage >= static_cast<int>(Images.size())) return;
  const ImageRecord& image = Images[CurrentImage];
  TextureResource* texture =
      Resources ? Resources->FindTexture(image.texture) : nullptr;
  if (!texture) return;
  const float w = static_cast<float>(texture->width);
  const float h = static_cast<float>(texture->height);
  // Fill ignores the texture's aspect ratio.
  if (image.StretchMode == STRETCH_FILL) {
    *width = targetWidth;
    *height = targetHeight;
    return;
  }
  // For example, a 320 x 240 texture in a 640 x 480 target: ToWidth gives k = 640 / 320 = 2 and a
  // 640 x 480 size, ToHeight gives k = 480 / 240 = 2, and None keeps k = 1 at 320 x 240.
  float k = 1.0f;
  if (image.StretchMode == STRETCH_TO_WIDTH) k = targetWidth / w;
  if (image.StretchMode == STRETCH_TO_HEIGHT) k = targetHeight / h;
  *width = w * k;
  *height = h * k;
}

void FXImage::Render(RenderContext& device) {
  AdoptPixelScale(device);
  device.SelectTarget(RenderTarget);
  // With Clear off and no clear pending, neither colour nor depth is cleared, and the quad lands
  // on the previous picture.
  if (ClearEachFrame || NeedsClear) {
    device.Clear(true, true, 0x00000000u, 1.0f);
    NeedsClear = false;
  }
  ImageRecord* image = ImageAt(CurrentImage);
  if (!image) return;
  // Positions, speeds and the natural size are pixels of the target at 640 x 480: the size is
  // worked out in those and the quad drawn `scale` times larger.
  const float scale = TargetScale();
  // For example, a 1280 x 960 viewport with a scale of 2 gives DrawSize a 640 x 480 target; a Fill
  // image then comes back as 640 x 480 and is drawn over 1280 x 960 pixels.
  float width, height;
  DrawSize(static_cast<float>(device.ViewportWidth()) / scale,
           static_cast<float>(device.ViewportHeight()) / scale, &width, &height);
  device.Resources().BindTexture(image->texture, 0);
  device.RestoreDefaultStates();
  const float c0[2] = {image->X * scale, image->Y * scale};
  const float c1[2] = {(image->X + width) * scale, (image->Y + height) * scale};
  DrawQuad(device, c0, c1);
}

const char* FXImage::GetObjectClassName(int classIndex) {
  return classIndex == 0 ? "Image" : nullptr;
}

const char* FXImage::GetObjectName(int classIndex, int index) {
  // Both ImageCount and the length of the name list bound the index, so neither can run past the
  // other.
  if (classIndex != 0 || index < 0 || index >= ImageCount ||
      index >= static_cast<int>(ImageNames.size())) {
    return nullptr;
  }
  return ImageNames[index].c_str();
}

VariableTable* FXImage::Variables(int classIndex, int index) {
  if (classIndex != 0 || !ImageAt(index)) return nullptr;
  // Images is public: bind again whenever its records have moved or changed in number.
  if (boundImages != Images.data() || imageVariables.size() != Images.size()) {
    BindImageVariables();
  }
  return &imageVariables[index];
}

const VariableInfo* FXImage::GetVariableTable(int classIndex) {
  // The static table is returned whether or not any image is loaded.
  return classIndex == 0 ? kImageVariables : nullptr;
}
