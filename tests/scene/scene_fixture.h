#pragma once
// Scene fixtures made the way users make them: a JSON description turned into file bytes by the
// code behind ferrowane-scene.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "scene/scene_description.h"
#include "scene/scene_file.h"

namespace scene_test {

// Bytes of the scene that `json` describes; fails the test when the description is refused.
inline std::vector<uint8_t> BuildScene(const std::string& json) {
  scene::SceneFile file;
  std::string error;
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(scene::SceneFromDescription(json, &file, &error)) << error;
  EXPECT_TRUE(scene::WriteSceneFile(file, &bytes, &error)) << error;
  return bytes;
}

// Two materials; object "Tri" with a real face, a face in a slot outside the table, a
// degenerate face and a vertex no face uses, two vertex frames, an unnormalized rotation key;
// object "Still" without frames or keys; three cameras; two lights.
inline const char* kFixtureScene = R"({
  "startTime": 10, "endTime": 110, "keyRate": 30,
  "materials": ["stone.xml", "sky.png"],
  "objects": [
    {
      "name": "Tri",
      "colour": 255,
      "faces": [[0, 1, 2, 0], [0, 1, 2, 5], [0, 0, 1, 1]],
      "uvs": [[0, 0], [1, 0], [0, 1], [0, 0], [1, 0], [0, 1], [0.5, 0.5], [0.5, 0.5], [1, 1]],
      "frames": [
        {"time": 0, "vertices": [[0, 0, 0], [0, 1, 0], [1, 0, 0], [5, 5, 5]]},
        {"time": 120, "vertices": [[2, 0, 0], [2, 1, 0], [3, 0, 0], [5, 5, 5]]}
      ],
      "position": [{"time": 0, "value": [1, 2, 3]}],
      "rotation": [{"time": 0, "value": [0, 0, 2, 0]}],
      "scale": [{"time": 0, "value": [1, 1, 1]}]
    },
    {"name": "Still", "vertexCount": 2}
  ],
  "cameras": [
    {"position": [{"time": 0, "value": [0, 0, -100]}, {"time": 60, "value": [0, 0, -40]}],
     "target": [{"time": 0, "value": [0, 0, 0]}],
     "fov": [{"time": 0, "value": 0.5}, {"time": 60, "value": 1.5}]},
    {"position": [{"time": 0, "value": [10, 0, 0]}]},
    {}
  ],
  "lights": [
    {"colour": [1, 0.5, 0.25], "range": 100, "position": [{"time": 0, "value": [0, 50, -50]}]},
    {"colour": [0, 0, 1], "range": 10}
  ]
})";

}  // namespace scene_test
