// The one table of the functions a query may call: name, arity, whether it aggregates, the
// type of its result and how it is written in SQL.
#pragma once

#include <string>

#include "engine/value_type.h"

namespace lorvex::engine {

enum class FunctionForm {
  Call,        // NAME(argument), DISTINCT kept
  Collect,     // a JSON array of the group's values
  TypeColumn,  // the relation's type column
  Labels,      // a JSON array of the node's one type
  Keys,        // a JSON array of the names of a node's or relation's stored properties
  Properties,  // the JSON object of a node's or relation's stored properties
  Written,     // written by sql_functions.cpp by its name
  // Paths
  PathLength,     // its number of relations
  PathNodes,      // a JSON array of its nodes
  PathRelations,  // a JSON array of its relations
};

struct Function {
  const char* Name;     // upper-cased
  const char* SQLName;  // for FunctionForm::Call
  int Arity;
  bool Aggregate;
  ValueType Result;
  FunctionForm Form;
  int MaxArity = 0;  // above Arity when some arguments may be left out
  // The answer is the value in its own JSON type (false for the functions older than that).
  bool TypedAnswer = false;
};

// The function of an upper-cased name, or null for a name no query may call.
const Function* FindFunction(const std::string& upperCasedName);

// Upper-cases a function name by the Unicode simple case mapping (ASCII when no UTF-8 locale).
std::string UpperCaseFunctionName(const std::string& name);

}  // namespace lorvex::engine
