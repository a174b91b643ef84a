// The answer of /api/schema: the merged schema's types and, per asset type and relation type, the
// property names with the kinds the sources stored and declared, and the declared descriptions.
#pragma once

#include <httplib.h>

#include <map>
#include <set>
#include <string>

#include "model/property.h"
#include "model/schema.h"

namespace lorvex::server {

class PropertyListing {
 public:
  // An empty description adds none; of several, the first one stays.
  void Add(bool onAsset, const std::string& type, const std::string& name, model::PropertyKind kind,
           const std::string& description);

  struct Listed {
    std::set<model::PropertyKind> Kinds;
    std::string Description;
  };
  // Type to property name to what is known of it, both sorted.
  using ByType = std::map<std::string, std::map<std::string, Listed>>;
  const ByType& Assets() const { return assets_; }
  const ByType& Relations() const { return relations_; }

 private:
  ByType assets_;
  ByType relations_;
};

// 200 with {"vertices","edges"} and, when there are any, "asset_properties" and
// "relation_properties": {"host":[{"name":"os","kinds":["string"],"description":"..."}]}.
void replyWithSchemaListing(httplib::Response& response, const model::SchemaGraph& schema,
                            const PropertyListing& listing);

}  // namespace lorvex::server
