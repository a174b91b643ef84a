/*
 * Keeps, for each type, a list of declarations sorted by name and then kind, in which a pair of
 * name and kind occurs once. Declare and Merge share one sorted insert and differ only in which of
 * two equal entries stays. Readers get copies made under a shared lock, so no reference into the
 * guarded map leaves it.
 */
#include "model/declared_properties.h"

#include <algorithm>

namespace lorvex::model {

namespace {

bool before(const DeclaredProperty& a, const DeclaredProperty& b) {
  return a.Name != b.Name ? a.Name < b.Name : a.Kind < b.Kind;
}

// Keeps the list sorted; `keep` says whether an existing entry of the same name and kind stays.
template <class Keep>
void insert(std::vector<DeclaredProperty>& list, DeclaredProperty property, Keep keep) {
  // Finds either the entry equal in name and kind or the place where inserting keeps the order.
  // Descriptions take no part in the comparison.
  auto at = std::lower_bound(list.begin(), list.end(), property, before);
  if (at != list.end() && at->Name == property.Name && at->Kind == property.Kind) {
    if (!keep(*at)) *at = std::move(property);
    return;
  }
  list.insert(at, std::move(property));
}

}  // namespace

void DeclaredPropertySets::Declare(const std::string& type, DeclaredProperty property) {
  std::unique_lock lock(mutex_);
  insert(types_[type], std::move(property), [](const DeclaredProperty&) { return false; });
}

std::vector<DeclaredProperty> DeclaredPropertySets::Of(const std::string& type) const {
  std::shared_lock lock(mutex_);
  auto found = types_.find(type);
  return found == types_.end() ? std::vector<DeclaredProperty>() : found->second;
}

DeclaredPropertySets::ByType DeclaredPropertySets::All() const {
  std::shared_lock lock(mutex_);
  return types_;
}

bool DeclaredPropertySets::Empty() const {
  std::shared_lock lock(mutex_);
  return types_.empty();
}

void DeclaredPropertySets::Merge(const DeclaredPropertySets& other) {
  if (this == &other) return;
  // Copied under the other set's lock, which is released before this set's own is taken: two sets
  // merged into each other at once cannot deadlock.
  ByType theirs = other.All();
  std::unique_lock lock(mutex_);
  for (auto& [type, list] : theirs) {
    auto& mine = types_[type];
    for (auto& property : list) {
      insert(mine, std::move(property), [](const DeclaredProperty& kept) { return !kept.Description.empty(); });
    }
  }
}

bool DeclaredPropertySets::Equal(const DeclaredPropertySets& other) const {
  if (this == &other) return true;
  ByType theirs = other.All();
  std::shared_lock lock(mutex_);
  return types_ == theirs;
}

}  // namespace lorvex::model
