#pragma once
// The classes a factory can create by name: the built-in classes, searched in their order, and
// classes registered while the program runs (a module that lands later, or a test double).
// Names are compared without regard to ASCII case. Registering a built-in name replaces its
// creator until it is unregistered; a built-in class without a creator is a known name that
// creates nothing.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/compare.h"

template <typename Base>
class ClassRegistry {
 public:
  using Creator = std::function<std::unique_ptr<Base>()>;
  struct BuiltIn {
    const char* name;
    std::unique_ptr<Base> (*create)();  // null: known, but not part of the program
  };

  template <typename Class>
  static std::unique_ptr<Base> New() {
    return std::make_unique<Class>();
  }

  explicit ClassRegistry(std::vector<BuiltIn> builtIns) : builtIns_(std::move(builtIns)) {}

  void Register(const char* name, Creator creator) {
    Unregister(name);
    registered_.push_back({name, std::move(creator)});
  }

  void Unregister(const char* name) {
    std::erase_if(registered_,
                  [&](const Registered& entry) { return EqualsNoCase(entry.name, name); });
  }

  // A new object of the named class, or null for a null, unknown or uncreatable name.
  std::unique_ptr<Base> Create(const char* name) const {
    if (!name) return nullptr;
    for (const BuiltIn& entry : builtIns_) {
      if (!EqualsNoCase(entry.name, name)) continue;
      if (const Creator* creator = FindRegistered(entry.name)) return (*creator)();
      return entry.create ? entry.create() : nullptr;
    }
    if (const Creator* creator = FindRegistered(name)) return (*creator)();
    return nullptr;
  }

 private:
  struct Registered {
    std::string name;
    Creator creator;
  };

  const Creator* FindRegistered(const char* name) const {
    for (const Registered& entry : registered_) {
      if (EqualsNoCase(entry.name, name)) return &entry.creator;
    }
    return nullptr;
  }

  std::vector<BuiltIn> builtIns_;
  std::vector<Registered> registered_;
};
