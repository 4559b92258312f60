#pragma once
// The part of a material that the resource manager's store uses. What a material holds and how
// its file is read belong to the scene module, which derives from this class; whoever creates
// the resource manager hands it the maker (the player: scene::MakeSceneMaterial).

#include <cstdint>
#include <memory>
#include <string>

class MaterialResource {
 public:
  virtual ~MaterialResource() = default;
  // Reads the material named `name`; false when it cannot be used.
  virtual bool Load(const char* name) = 0;

  std::string name;       // the path it was loaded from: the cache's key
  std::string shownName;  // the name as the file that named it gave it, for messages
};

// Makes an empty material for ResourceManager::LoadMaterial to load.
using MaterialMaker = std::unique_ptr<MaterialResource> (*)();
