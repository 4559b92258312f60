#include "fx/fx_image.h"

#include <cstdio>
#include <cstring>

#include <tinyxml.h>

#include "common/xml.h"
#include "render/render_device.h"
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

// Shared by every FXImage, as the text form of its EDIT_BOX variables.
char g_variableText[64];

}  // namespace

FXImage::~FXImage() { FXImage::Unload(); }

bool FXImage::Load(const TiXmlElement* element) {
  ImageCount = 1;
  CurrentImage = 0;
  FX::Load(element);
  Images.assign(1, ImageRecord());
  ImageNames.assign(1, std::string());

  const char* file = XmlChildText(element, "fxfile", nullptr);
  if (!file || !*file) {
    LogMessage("ERR: Image file not specified por an FXImage\n");
    Loaded = false;
  } else {
    Images[0].texture = Resources ? Resources->LoadTexture(Folder, file, 0) : -1;
    if (Images[0].texture < 0) {
      LogMessage("ERR: Can't initialize Image file %s\n", file);
      Loaded = false;
    }
    ImageNames[0] = file;
  }
  if (!Loaded) {
    Images.clear();
    ImageNames.clear();
    Unload();
  }
  return Loaded;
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

void FXImage::Update(float dt) {
  FX::Update(dt);
  if (ImageRecord* image = ImageAt(CurrentImage)) {
    image->X += dt * image->SpeedX;
    image->Y += dt * image->SpeedY;
  }
}

void FXImage::DrawSize(float targetWidth, float targetHeight, float* width,
                       float* height) const {
  *width = *height = 0.0f;
  if (CurrentImage < 0 || CurrentImage >= static_cast<int>(Images.size())) return;
  const ImageRecord& image = Images[CurrentImage];
  TextureResource* texture =
      Resources ? Resources->FindTexture(image.texture) : nullptr;
  if (!texture) return;
  const float w = static_cast<float>(texture->width);
  const float h = static_cast<float>(texture->height);
  if (image.StretchMode == STRETCH_FILL) {
    *width = targetWidth;
    *height = targetHeight;
    return;
  }
  float k = 1.0f;
  if (image.StretchMode == STRETCH_TO_WIDTH) k = targetWidth / w;
  if (image.StretchMode == STRETCH_TO_HEIGHT) k = targetHeight / h;
  *width = w * k;
  *height = h * k;
}

void FXImage::Render(RenderDevice& device) {
  device.SelectTarget(RenderTarget);
  if (ClearEachFrame || NeedsClear) {
    device.Clear(true, true, 0x00000000u, 1.0f);
    NeedsClear = false;
  }
  ImageRecord* image = ImageAt(CurrentImage);
  if (!image) return;
  float width, height;
  DrawSize(static_cast<float>(device.ViewportWidth()), static_cast<float>(device.ViewportHeight()),
           &width, &height);
  device.Resources().BindTexture(image->texture, 0);
  device.RestoreDefaultStates();
  const float c0[2] = {image->X, image->Y};
  const float c1[2] = {image->X + width, image->Y + height};
  DrawQuad(device, c0, c1);
}

const char* FXImage::GetObjectClassName(int classIndex) {
  return classIndex == 0 ? "Image" : nullptr;
}

const char* FXImage::GetObjectName(int classIndex, int index) {
  if (classIndex != 0 || index < 0 || index >= ImageCount ||
      index >= static_cast<int>(ImageNames.size())) {
    return nullptr;
  }
  return ImageNames[index].c_str();
}

void FXImage::SetVariable(int classIndex, int index, int variable, const void* value) {
  if (classIndex != 0 || !value) return;
  ImageRecord* image = ImageAt(index);
  if (!image) return;
  switch (variable) {
    case 0:
      std::memcpy(&image->StretchMode, value, sizeof(int32_t));
      break;
    case 1:
      image->PosIniX = EditBoxNumber(value);
      break;
    case 2:
      image->PosIniY = EditBoxNumber(value);
      break;
    case 3:
      image->SpeedX = EditBoxNumber(value);
      break;
    case 4:
      image->SpeedY = EditBoxNumber(value);
      break;
    case 5:
      image->WaveXform = *static_cast<const uint8_t*>(value);
      break;
    case 6:
      std::memcpy(&image->XformX, value, sizeof(float));
      break;
    case 7:
      std::memcpy(&image->XformY, value, sizeof(float));
      break;
    default:
      break;
  }
}

const void* FXImage::GetVariable(int classIndex, int index, int variable) {
  if (classIndex != 0) return nullptr;
  ImageRecord* image = ImageAt(index);
  if (!image) return nullptr;
  const float* text = nullptr;
  switch (variable) {
    case 0:
      return &image->StretchMode;
    case 1:
      text = &image->PosIniX;
      break;
    case 2:
      text = &image->PosIniY;
      break;
    case 3:
      text = &image->SpeedX;
      break;
    case 4:
      text = &image->SpeedY;
      break;
    case 5:
      return &image->WaveXform;
    case 6:
      return &image->XformX;
    case 7:
      return &image->XformY;
    default:
      return nullptr;
  }
  std::snprintf(g_variableText, sizeof(g_variableText), "%f", static_cast<double>(*text));
  return g_variableText;
}

const VariableInfo* FXImage::GetVariableTable(int classIndex) {
  return classIndex == 0 ? kImageVariables : nullptr;
}
