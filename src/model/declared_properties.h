// The properties a schema declares, per asset type or relation type; safe for concurrent use like
// the schema's sets.
#pragma once

#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "model/property.h"

namespace lorvex::model {

class DeclaredPropertySets {
 public:
  using ByType = std::map<std::string, std::vector<DeclaredProperty>>;

  DeclaredPropertySets() = default;
  DeclaredPropertySets(const DeclaredPropertySets& other) : types_(other.All()) {}
  DeclaredPropertySets(DeclaredPropertySets&& other) noexcept {
    std::unique_lock lock(other.mutex_);
    types_ = std::move(other.types_);
  }
  DeclaredPropertySets& operator=(const DeclaredPropertySets& other) {
    if (this != &other) replace(other.All());
    return *this;
  }
  DeclaredPropertySets& operator=(DeclaredPropertySets&& other) noexcept {
    if (this != &other) {
      ByType taken;
      {
        std::unique_lock lock(other.mutex_);
        taken = std::move(other.types_);
      }
      replace(std::move(taken));
    }
    return *this;
  }

  // Adds the declaration; one of the same name and kind is replaced.
  void Declare(const std::string& type, DeclaredProperty property);
  // A type's declarations sorted by name, then kind; empty for a type without any.
  std::vector<DeclaredProperty> Of(const std::string& type) const;
  ByType All() const;
  bool Empty() const;
  // Unites the declarations: one name may then hold several kinds. Of two with the same name and
  // kind, this set's is kept unless it has no description.
  void Merge(const DeclaredPropertySets& other);
  bool Equal(const DeclaredPropertySets& other) const;

 private:
  void replace(ByType types) {
    std::unique_lock lock(mutex_);
    types_ = std::move(types);
  }

  mutable std::shared_mutex mutex_;
  ByType types_;
};

}  // namespace lorvex::model
