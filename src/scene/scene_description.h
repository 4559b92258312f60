#pragma once
// The readable form of a scene file, as JSON, used by ferrowane-scene and by tests to make
// fixtures. Every member is optional unless said otherwise; unknown members are refused so a
// misspelt name is noticed.
//
//   {
//     "startTime": 0, "endTime": 100, "keyRate": 30,
//     "materials": ["stone.xml", "sky.png"],               // slot 0, 1, ...
//     "objects": [{
//       "name": "Box",                                      // at most 15 characters
//       "colour": 4294967295,                               // stored, has no effect
//       "vertexCount": 3,                                   // needed only without frames
//       "faces": [[0, 1, 2, 0]],                            // corners a, b, c, material slot
//       "uvs": [[0, 0], [1, 0], [0, 1]],                    // one per face corner, 3f + k
//       "frames": [{"time": 0, "vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]]}],
//       "position": [{"time": 0, "value": [0, 0, 0]}],      // key times: whole key-time units
//       "rotation": [{"time": 0, "value": [0, 0, 0, 1]}],   // quaternion x, y, z, w
//       "scale": [{"time": 0, "value": [1, 1, 1]}]
//     }],
//     "cameras": [{"position": [{"time": 0, "value": [0, 0, -100]}],
//                  "target": [{"time": 0, "value": [0, 0, 0]}],
//                  "fov": [{"time": 0, "value": 0.785398}]}],       // radians
//     "lights": [{"colour": [1, 1, 1], "range": 1000,
//                 "position": [{"time": 0, "value": [0, 50, -50]}]}]
//   }

#include <string>

#include "scene/scene_file.h"

namespace scene {

// Reads a description. False with `error` naming the place ("objects[0].faces[2]: vertex 7,
// the object has 3") when the text is not JSON, a member has the wrong type or range, or the
// content could not be written as a scene file (a face naming a missing vertex, frames of
// different sizes, a name too long, a list over 65535 entries).
bool SceneFromDescription(const std::string& json, SceneFile* out, std::string* error);

// The description of `scene`, in the form above.
std::string SceneToDescription(const SceneFile& scene);

}  // namespace scene
