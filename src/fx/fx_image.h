#pragma once
// An FX that draws one image file into its render target at a position that can move at a
// constant speed, at natural size or stretched. Its images are sub-objects of class 0, "Image".

#include <string>
#include <vector>

#include "fx/fx.h"

enum ImageStretchMode : int32_t {
  STRETCH_NONE = 0,
  STRETCH_TO_WIDTH = 1,
  STRETCH_TO_HEIGHT = 2,
  STRETCH_FILL = 3,
};

struct ImageRecord {
  TextureId texture;
  int32_t StretchMode = STRETCH_NONE;
  uint8_t WaveXform = 0;  // stored for the user interface; no effect on the picture
  float PosIniX = 0.0f, PosIniY = 0.0f;  // start of the top-left corner, target pixels
  float X = 0.0f, Y = 0.0f;              // current top-left corner
  float SpeedX = 0.0f, SpeedY = 0.0f;    // pixels per second (independent of Speed)
  float XformX = 0.0f, XformY = 0.0f;    // stored; no effect on the picture
};

class FXImage : public FX {
 public:
  ~FXImage() override;
  // Reads `fxfile` (relative to the current directory) and loads it as a texture. Logs
  // "ERR: Image file not specified por an FXImage\n" or "ERR: Can't initialize Image file %s\n".
  bool Load(const XmlElement* element) override;
  void Unload() override;
  // Time = 0 and the current image back to its start position.
  void Reset() override;
  // Moves the current image by dt x its speed (Speed does not apply).
  void Update(const UpdateContext& context) override;
  void Render(RenderContext& device) override;
  // With Clear off the picture is drawn over the previous one.
  bool DrawsOverEarlierPicture() const override { return !ClearEachFrame; }
  const char* GetObjectClassName(int classIndex) override;
  const char* GetObjectName(int classIndex, int index) override;
  // The table of class 0 (whether or not images are loaded); null for other classes.
  const VariableInfo* GetVariableTable(int classIndex) override;

  // The drawn size of the current image in a target of width x height (render-target pixels).
  void DrawSize(float targetWidth, float targetHeight, float* width, float* height) const;

  int32_t ImageCount = 1;
  int32_t CurrentImage = 0;
  std::vector<ImageRecord> Images;
  std::vector<std::string> ImageNames;

 protected:
  // Class 0 only; `index` selects the image. EDIT_BOX values (PosIniX .. SpeedY) are text of at
  // most 4 bytes, as the script hands them over, and read back as the "%f" text of the value,
  // kept by this object.
  VariableTable* Variables(int classIndex, int index) override;

 private:
  ImageRecord* ImageAt(int index);
  // One table per entry of Images, bound to that record.
  void BindImageVariables();
  std::vector<VariableTable> imageVariables;
  const ImageRecord* boundImages = nullptr;  // Images.data() when imageVariables were bound
};
