#pragma once

// The data of the ER diagram: one node per schema with its plain columns,
// one edge per association target and per pivot side.

#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "schema/definition.h"

namespace plivex::ui {

struct ERProperty {
  std::string name;
  std::string type;
  bool nullable = false;
  bool primary = false;
  bool unique = false;
};

struct ERNode {
  std::string id;  // the schema name
  std::string kind;
  std::string group;
  std::string table_name;  // object and pivot schemas only
  std::vector<ERProperty> properties;
};

struct EREdge {
  std::string id;  // "e1", "e2", ... numbered over the whole diagram
  std::string source;
  std::string target;
  std::string relation;
  std::string label;
};

struct ERData {
  std::vector<ERNode> nodes;
  std::vector<EREdge> edges;
};

// Nodes in name order; edges schema by schema in name order, a schema's
// association edges (property name order) before its pivot edges.
ERData BuildERData(const schema::SchemaCollection& schemas);

// The named schema's neighbourhood: the edges that touch it and the nodes
// at either end of them (and its own), with the ids of the whole diagram.
ERData FilterERForSchema(const ERData& data, std::string_view name);

// "1:1", "N:1", "morph N", ...; any other relation unchanged.
std::string RelationLabel(std::string_view relation);

// The answer's JSON form: empty lists are null.
json::Value ERDataJson(const ERData& data);

}  // namespace plivex::ui
