#include "model/schema.h"

namespace lorvex::model {

AssetType SchemaGraph::AddAsset(std::string type) {
  vertices_.Add(type);
  return type;
}

RelationType SchemaGraph::AddRelation(AssetType from, std::string type, AssetType to) {
  RelationType edge{std::move(from), std::move(type), std::move(to)};
  edges_.Add(edge);
  return edge;
}

void SchemaGraph::Merge(const SchemaGraph& other) {
  vertices_.Merge(other.vertices_);
  edges_.Merge(other.edges_);
}

bool SchemaGraph::Equal(const SchemaGraph& other) const {
  return vertices_.Equal(other.vertices_) && edges_.Equal(other.edges_);
}

}  // namespace lorvex::model
