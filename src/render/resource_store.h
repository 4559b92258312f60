#pragma once
// One kind of the resource manager's store: the resources of that kind in the order they were
// made, each with its id and its count of users. The counts live here, not in the resources.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/compare.h"
#include "render/resource_id.h"

template <typename Resource, typename Id>
class ResourceStore {
 public:
  Resource* Find(Id id) const {
    const Entry* entry = EntryOf(id);
    return entry ? entry->resource.get() : nullptr;
  }
  // The oldest entry with that name (any case); none when there is none.
  Id FindByName(const char* name) const {
    if (!name) return Id::None();
    for (const Entry& entry : entries_) {
      if (const std::string* entryName = NameOf(*entry.resource);
          entryName && EqualsNoCase(*entryName, name)) {
        return entry.id;
      }
    }
    return Id::None();
  }
  // Stores a resource that was made and loaded: it takes the next id and its first user.
  Id Add(std::unique_ptr<Resource> resource) {
    const Id id{next_++};
    entries_.push_back(Entry{id, 1, std::move(resource)});
    return id;
  }
  void AddUser(Id id) {
    if (Entry* entry = EntryOf(id)) ++entry->users;
  }
  // One user fewer; the last user's release unlinks the resource and hands it back, so that its
  // destruction may release other ids of the manager.
  std::unique_ptr<Resource> Release(Id id) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [id](const Entry& entry) { return entry.id == id; });
    if (!id.Valid() || it == entries_.end() || --it->users > 0) return nullptr;
    std::unique_ptr<Resource> resource = std::move(it->resource);
    entries_.erase(it);
    return resource;
  }
  // Unlinks the oldest resource whatever its count (null when empty).
  std::unique_ptr<Resource> TakeFirst() {
    if (entries_.empty()) return nullptr;
    std::unique_ptr<Resource> resource = std::move(entries_.front().resource);
    entries_.erase(entries_.begin());
    return resource;
  }
  int32_t Users(Id id) const {
    const Entry* entry = EntryOf(id);
    return entry ? entry->users : 0;
  }
  int Count() const { return static_cast<int>(entries_.size()); }
  // The ids in store order.
  std::vector<Id> Ids() const {
    std::vector<Id> ids;
    for (const Entry& entry : entries_) ids.push_back(entry.id);
    return ids;
  }
  template <typename Visit>
  void ForEach(Visit visit) {
    for (Entry& entry : entries_) visit(*entry.resource);
  }
  // Empties the store and starts the ids at 0 again.
  void Reset() {
    entries_.clear();
    next_ = 0;
  }

 private:
  struct Entry {
    Id id;
    int32_t users = 0;
    std::unique_ptr<Resource> resource;
  };

  static const std::string* NameOf(const Resource& resource) {
    if constexpr (requires { resource.name.get(); }) {
      return resource.name.get();
    } else {
      return &resource.name;
    }
  }
  const Entry* EntryOf(Id id) const {
    if (!id.Valid()) return nullptr;
    for (const Entry& entry : entries_) {
      if (entry.id == id) return &entry;
    }
    return nullptr;
  }
  Entry* EntryOf(Id id) {
    return const_cast<Entry*>(static_cast<const ResourceStore*>(this)->EntryOf(id));
  }

  std::vector<Entry> entries_;
  int32_t next_ = 0;
};
