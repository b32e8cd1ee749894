#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "generator/prisma/options.h"
#include "schema/definition.h"

// Which blocks the Prisma schema file holds and how their relations pair up.
//
// The schema language wants both ends of every relation declared, and a name
// on both ends wherever two models share more than one relation or a model
// relates to itself. A schema of this system usually declares only the
// owning side, so the plan pairs each owning association (a many-to-one or
// one-to-one without `mappedBy`) with the inverse its target declares, when
// it declares one, and otherwise infers a back-relation field on the target.
// A declared inverse whose owning side does not exist, and a many-to-many
// association without a pivot model, have no relation in the database and
// give no field.

namespace plivex::generator::prisma {

// One inferred back-relation field on a model.
struct ReverseRelField {
  std::string field_name = {};
  std::string source_model = {};   // the type name of the model it points at
  bool is_array = false;           // a list field; else an optional single one
  std::string relation_name = {};  // "" for none
  bool ignored = false;            // it points at a model the client leaves out
};

// What the file does with one association property.
struct ForwardRelation {
  bool write = false;              // whether the relation field is written
  std::string type_name = {};      // the model the field points at
  std::string relation_name = {};  // "" for none
  bool ignored = false;            // it points at a model the client leaves out
};

struct PivotEnds {
  std::string first = {};  // schema names, as `pivotFor` lists them
  std::string second = {};
};

// Built once per file from the whole collection; read-only afterwards.
struct RelationPlan {
  // Every block's name in the file, by schema name: enums, models and pivot
  // models. Valid names stay as they are.
  std::map<std::string, std::string, std::less<>> type_names;
  // The translation model's name, by the schema name of its parent.
  std::map<std::string, std::string, std::less<>> translation_names;
  // Enum schemas with a block in the file.
  std::set<std::string, std::less<>> enums;
  // Object schemas with a model block.
  std::set<std::string, std::less<>> models;
  // Pivot schemas with a model block, with their two ends.
  std::map<std::string, PivotEnds, std::less<>> pivots;
  // Models without an id or unique field, which the client must leave out.
  std::set<std::string, std::less<>> ignored;
  // Back-relation fields by the schema name of the model they go into, in
  // the order found: schemas in byte order, then property order.
  std::map<std::string, std::vector<ReverseRelField>, std::less<>> reverse;
  // Association properties by (schema name, property name).
  std::map<std::pair<std::string, std::string>, ForwardRelation> forward;

  const std::string& TypeName(const std::string& schema_name) const;
  const ForwardRelation* Forward(const std::string& schema_name, const std::string& property) const;
};

// `options` must have its defaults filled in.
RelationPlan BuildRelationPlan(const schema::SchemaCollection& schemas, const PrismaGenerateOptions& options);

// Whether the schema's model has an id: the automatic one or a composite of
// the primary-key columns (or a property named key).
bool HasModelId(const schema::LoadedSchema& schema);

// The primary-key columns of a schema without an automatic id: the
// `primaryKey` option, else "key" when such a property exists.
std::vector<std::string> CompositeIdColumns(const schema::LoadedSchema& schema);

}  // namespace plivex::generator::prisma
