#include "model/asset.h"

namespace lorvex::model {

std::string AssetWithID::String() const {
  return "Asset{id:" + ID + ", type:" + Asset.Type + ", value:" + Asset.Key + "}";
}

std::string RelationWithID::String() const {
  return "Relation{id:" + ID + ", from:" + From + ", to:" + To + ", type:" + Type + "}";
}

std::string FormatValue(const Asset& asset) { return "{" + asset.Type + " " + asset.Key + "}"; }

std::string FormatValue(const AssetKey& key) { return "{" + key.Type + " " + key.Key + "}"; }

std::string FormatValue(const Relation& relation) {
  return "{" + relation.Type + " " + FormatValue(relation.From) + " " + FormatValue(relation.To) + "}";
}

}  // namespace lorvex::model
