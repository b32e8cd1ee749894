/*
 * Turns a collection of schemas into the plan for a Prisma schema file: which enums, models and
 * pivot models get a block, what they are called, and which relation fields stand at both ends of
 * an association. BuildRelationPlan runs a Planner, whose steps fill one shared plan and a few
 * private indexes in a fixed order: blocks, names, owning associations, inverses, relation names,
 * fields. Fields that schemas declare are planned before back fields are inferred, so inference
 * adds only the ends still lacking. The id helpers also decide which models are marked as ignored.
 */
#include "generator/prisma/relations.h"

#include <algorithm>

#include "generator/prisma/names.h"
#include "schema/rules.h"

namespace plivex::generator::prisma {
namespace {

using schema::LoadedSchema;
using schema::PropertyDefinition;
using schema::SchemaCollection;
using NameSet = std::set<std::string, std::less<>>;
using Pair = std::pair<std::string, std::string>;

// A many-to-one or one-to-one association that holds the foreign key. Here,
// as everywhere in this file, an association without a target has no model
// to relate to and gets no relation field.
bool IsOwning(const PropertyDefinition& p) {
  return schema::IsAssociation(p) && !p.target.empty() &&
         (p.RelationKind() == schema::Relation::kManyToOne || p.RelationKind() == schema::Relation::kOneToOne) &&
         p.mapped_by.empty();
}

// Gives both directions one map key: ("Tag", "Post") and ("Post", "Tag") both become ("Post",
// "Tag").
Pair Unordered(const std::string& a, const std::string& b) { return a <= b ? Pair(a, b) : Pair(b, a); }

bool HasUniqueField(const LoadedSchema& schema) {
  for (const auto& [name, property] : schema.properties) {
    if (property.Type() == schema::PropertyType::kAssociation) {
      // An owning one-to-one puts a unique foreign key on its own model, so it counts as a unique
      // field whether or not its target is among the schemas.
      if (IsOwning(property) && property.RelationKind() == schema::Relation::kOneToOne) return true;
    } else if (property.Type() != schema::PropertyType::kFile && property.IsUnique()) {
      return true;
    }
  }
  return false;
}

// One owning association and the inverse paired with it.
struct Owning {
  std::string source = {};  // schema name
  std::string property = {};
  std::string target = {};
  bool one_to_one = false;
  std::string inverse = {};  // the target's property that declares the other end, or ""
  std::string relation_name = {};
  bool long_name = false;  // the back field takes the property's name too
};

// Holds the state of one planning run. The steps read plan_ while they fill it, through IsModel
// and TypeName.
class Planner {
 public:
  Planner(const SchemaCollection& schemas, const PrismaGenerateOptions& options)
      : schemas_(schemas), options_(options) {}

  // Each step needs what earlier ones stored: type names need the chosen blocks, pairing needs the
  // full list of owning associations, and inference needs the declared ends. The plan is moved out
  // at the end, so a Planner serves for one call.
  RelationPlan Build() {
    ChooseBlocks();
    NameBlocks();
    CollectOwning();
    PairInverses();
    NameRelations();
    PlanForwardLines();
    InferBackFields();
    return std::move(plan_);
  }

 private:
  // Names from plan_.models can be dereferenced without a null check, since that set is filled
  // from the keys of schemas_.
  const LoadedSchema* Find(const std::string& name) const {
    auto found = schemas_.find(name);
    return found == schemas_.end() ? nullptr : &found->second;
  }
  bool IsModel(const std::string& name) const { return plan_.models.contains(name); }
  const std::string& TypeName(const std::string& name) const { return plan_.TypeName(name); }

  void ChooseBlocks() {
    for (const auto& [name, schema] : schemas_) {
      const schema::SchemaKind kind = schema.Kind();
      if (kind == schema::SchemaKind::kEnum && !schema.values.empty() && options_.enum_strategy != "string") {
        plan_.enums.insert(name);
      }
      if (kind == schema::SchemaKind::kObject && !schema::IsExternallyManaged(schema.options)) {
        plan_.models.insert(name);
        if (!HasModelId(schema) && !HasUniqueField(schema)) plan_.ignored.insert(name);
      }
    }
    // A second loop, because a pivot can come before its ends in the collection and the set of
    // models must be complete before IsModel is asked.
    for (const auto& [name, schema] : schemas_) {
      if (schema.Kind() != schema::SchemaKind::kPivot || schema::IsExternallyManaged(schema.options)) continue;
      if (schema.pivot_for.size() != 2) continue;
      const std::string& a = schema.pivot_for[0];
      const std::string& b = schema.pivot_for[1];
      // A pivot of a schema with itself would need two keys of one name.
      if (a == b || !IsModel(a) || !IsModel(b)) continue;
      plan_.pivots.emplace(name, PivotEnds{a, b});
      // Two pivots of one pair: the one named after the pair serves the
      // many-to-many fields, else the first by name.
      auto [it, inserted] = pivot_of_pair_.try_emplace(Unordered(a, b), name);
      if (!inserted && name == PivotSchemaNameFor(a, b)) it->second = name;
    }
  }

  void NameBlocks() {
    // One set of taken names spans all blocks, because enums and models share a namespace in a
    // Prisma file. Translation models come last, as their names build on the parent's finished
    // type name: Post gives PostTranslation.
    NameSet taken;
    auto name_all = [&](const auto& names) {
      for (const auto& entry : names) {
        const std::string& name = NameOf(entry);
        plan_.type_names[name] = Unique(ToTypeName(name), taken);
      }
    };
    name_all(plan_.enums);
    name_all(plan_.models);
    name_all(plan_.pivots);
    if (options_.translatable != "sidecar") return;
    for (const std::string& name : plan_.models) {
      const LoadedSchema& schema = *Find(name);
      bool translatable =
          std::ranges::any_of(schema.properties, [](const auto& p) { return p.second.IsTranslatable(); });
      if (translatable) plan_.translation_names[name] = Unique(TypeName(name) + "Translation", taken);
    }
  }
  static const std::string& NameOf(const std::string& name) { return name; }
  static const std::string& NameOf(const std::pair<const std::string, PivotEnds>& entry) { return entry.first; }

  void CollectOwning() {
    for (const std::string& source : plan_.models) {
      const LoadedSchema& schema = *Find(source);
      for (const std::string& name : schema.OrderedProperties()) {
        const PropertyDefinition& p = schema.properties.at(name);
        if (!schema::IsAssociation(p) || p.target.empty()) continue;
        // Every association toward a model may be the other end of one of
        // that model's owning associations.
        inverse_candidates_[{source, p.target}].push_back(name);
        if (!IsOwning(p) || !IsModel(p.target)) continue;
        // The size before push_back is the position the new entry gets. The index stores positions
        // because growth of the vector would invalidate pointers.
        owning_index_.emplace(Pair(source, name), owning_.size());
        owning_.push_back({.source = source,
                           .property = name,
                           .target = p.target,
                           .one_to_one = p.RelationKind() == schema::Relation::kOneToOne});
      }
    }
  }

  // Whether `q` of the target can be the other end of `o`.
  static bool CanPair(const Owning& o, const PropertyDefinition& q) {
    // A one-to-one without `mappedBy` holds a foreign key itself, so it cannot be an inverse. A
    // one-to-many holds no key here and qualifies even without `mappedBy`.
    return o.one_to_one ? q.RelationKind() == schema::Relation::kOneToOne && !q.mapped_by.empty()
                        : q.RelationKind() == schema::Relation::kOneToMany;
  }

  // Whether `mapped_by` names an owning association like `o` (same ends and
  // kind) of o's schema.
  bool NamesOwning(const Owning& o, const std::string& mapped_by) const {
    // An empty `mappedBy`, or one that names no owning association, misses the index and counts as
    // naming none, which leaves the inverse free for the second pass.
    auto found = owning_index_.find({o.source, mapped_by});
    if (found == owning_index_.end()) return false;
    const Owning& other = owning_[found->second];
    return other.target == o.target && other.one_to_one == o.one_to_one;
  }

  // An inverse naming its owning property by `mappedBy` pairs with it;
  // one that names none pairs with the first owning association left.
  void PairInverses() {
    // Exact matches go first, so that a loose match cannot take an inverse meant for another
    // association. With Post.author and Post.editor toward User, and User.posts mapped by editor,
    // the first pass skips author and pairs editor with posts. In the second, author finds posts
    // taken and stays without an inverse, so it later gets an inferred back field.
    for (int pass = 0; pass < 2; ++pass) {
      for (Owning& o : owning_) {
        if (!o.inverse.empty()) continue;
        auto candidates = inverse_candidates_.find({o.target, o.source});
        if (candidates == inverse_candidates_.end()) continue;
        const LoadedSchema& target = *Find(o.target);
        for (const std::string& name : candidates->second) {
          const PropertyDefinition& q = target.properties.at(name);
          if (!CanPair(o, q) || paired_.contains({o.target, name})) continue;
          const bool fits = pass == 0 ? q.mapped_by == o.property : !NamesOwning(o, q.mapped_by);
          if (!fits) continue;
          o.inverse = name;
          paired_.insert({o.target, name});
          break;
        }
      }
    }
  }

  void NameRelations() {
    std::map<Pair, int> count;
    // Direction does not matter: User.favorite toward Post and Post.author toward User count as
    // two relations of one pair, so both get names, User_favorite and Post_author. A lone
    // self-relation is named too, but its count of 1 leaves long_name false.
    for (const Owning& o : owning_) ++count[Unordered(o.source, o.target)];
    for (Owning& o : owning_) {
      const int shared = count[Unordered(o.source, o.target)];
      o.long_name = shared > 1;
      if (shared > 1 || o.source == o.target) o.relation_name = TypeName(o.source) + "_" + o.property;
    }
  }

  ForwardRelation& ForwardOf(const std::string& source, const std::string& property) {
    return plan_.forward[{source, property}];
  }

  void PlanForwardLines() {
    for (const Owning& o : owning_) {
      // `ignored` describes the model a field points at, so the two ends of one relation look up
      // different schemas.
      const bool ignored = plan_.ignored.contains(o.target);
      ForwardOf(o.source, o.property) = {
          .write = true, .type_name = TypeName(o.target), .relation_name = o.relation_name, .ignored = ignored};
      if (o.inverse.empty()) continue;
      ForwardOf(o.target, o.inverse) = {.write = true,
                                        .type_name = TypeName(o.source),
                                        .relation_name = o.relation_name,
                                        .ignored = plan_.ignored.contains(o.source)};
    }
    for (const std::string& source : plan_.models) {
      const LoadedSchema& schema = *Find(source);
      for (const std::string& name : schema.OrderedProperties()) {
        const PropertyDefinition& p = schema.properties.at(name);
        if (p.Type() != schema::PropertyType::kAssociation || p.RelationKind() != schema::Relation::kManyToMany ||
            p.target.empty()) {
          continue;
        }
        // A many-to-many toward its own schema finds nothing here, since ChooseBlocks admits no
        // pivot with two equal ends.
        auto pivot = pivot_of_pair_.find(Unordered(source, p.target));
        if (pivot == pivot_of_pair_.end()) continue;
        // Several many-to-many fields toward one pair share the one pivot
        // model; only the first can hold its relation.
        if (!covered_.insert({source, pivot->second}).second) continue;
        // The field lists pivot rows, not target models: Post.tags becomes PostTag[] under the
        // relation name PostTag_to_Post.
        ForwardOf(source, name) = {.write = true,
                                   .type_name = TypeName(pivot->second),
                                   .relation_name = TypeName(pivot->second) + "_to_" + TypeName(source)};
      }
    }
  }

  void AddBack(const std::string& model, ReverseRelField field) { plan_.reverse[model].push_back(std::move(field)); }

  // Must run after PlanForwardLines, whose entries in covered_ mark the list fields already
  // declared. Without them, a declared end would get a second list for the same relation.
  void InferBackFields() {
    for (const std::string& source : plan_.models) {
      const LoadedSchema& schema = *Find(source);
      for (const std::string& name : schema.OrderedProperties()) {
        const PropertyDefinition& p = schema.properties.at(name);
        if (IsOwning(p)) {
          InferOwningBack(source, name);
        } else if (schema::IsAssociation(p) && !p.target.empty() && p.RelationKind() == schema::Relation::kManyToMany) {
          InferPivotBack(source, p.target);
        }
      }
    }
    // Pivots that no many-to-many field declares still need both ends.
    for (const auto& [pivot, ends] : plan_.pivots) {
      AddPivotBack(ends.first, ends.second, pivot);
      AddPivotBack(ends.second, ends.first, pivot);
    }
  }

  void InferOwningBack(const std::string& source, const std::string& property) {
    auto found = owning_index_.find({source, property});
    // No entry means that the target has no model block and so no place for a back field.
    if (found == owning_index_.end()) return;
    const Owning* o = &owning_[found->second];
    if (!o->inverse.empty()) return;
    const std::string& s = TypeName(source);
    // From Post, the field is `posts` when the pair has one relation, and `authorPosts` for
    // property author when it has several. A one-to-one from Profile gives `profile`. The plural
    // is a bare "s", so Category gives `categorys`. The name is not compared here with the
    // target's own properties.
    std::string field = o->one_to_one  ? LowerFirst(s)
                        : o->long_name ? ToCamelCase(property) + UpperFirst(s) + "s"
                                       : LowerFirst(s) + "s";
    AddBack(o->target, {.field_name = std::move(field),
                        .source_model = s,
                        .is_array = !o->one_to_one,
                        .relation_name = o->relation_name,
                        .ignored = plan_.ignored.contains(source)});
  }

  void InferPivotBack(const std::string& source, const std::string& target) {
    auto pivot = pivot_of_pair_.find(Unordered(source, target));
    // When the target declares its own many-to-many, its end is already in covered_ and
    // AddPivotBack adds nothing.
    if (pivot == pivot_of_pair_.end() || !covered_.contains({source, pivot->second})) return;
    AddPivotBack(target, source, pivot->second);
  }

  // The list field of `end` toward the pivot, unless `end` has one.
  void AddPivotBack(const std::string& end, const std::string& other, const std::string& pivot) {
    // The insert both tests and records the end, so the closing loop over all pivots repeats none.
    // For end Tag, other Post and pivot PostTag, the result is `posts`, a PostTag[] named
    // PostTag_to_Tag. `ignored` keeps its false default, as only object models enter
    // plan_.ignored.
    if (!covered_.insert({end, pivot}).second) return;
    AddBack(end, {.field_name = LowerFirst(TypeName(other)) + "s",
                  .source_model = TypeName(pivot),
                  .is_array = true,
                  .relation_name = TypeName(pivot) + "_to_" + TypeName(end)});
  }

  // Both referenced objects must outlive the Planner. The finished plan holds its own strings and
  // does not point back into them.
  const SchemaCollection& schemas_;
  const PrismaGenerateOptions& options_;
  RelationPlan plan_;
  std::map<Pair, std::string> pivot_of_pair_;  // unordered pair of ends -> pivot schema
  std::vector<Owning> owning_;
  std::map<Pair, std::size_t> owning_index_;                 // (schema, property) -> index in owning_
  std::map<Pair, std::vector<std::string>> inverse_candidates_;  // (schema, target) -> its associations
  std::set<Pair> paired_;   // (schema, property) of inverses paired so far
  std::set<Pair> covered_;  // (model, pivot) pairs whose list field exists
};

}  // namespace

// Without an entry the result refers to the argument itself, so it lasts only as long as the
// caller's string; do not keep it from a temporary.
const std::string& RelationPlan::TypeName(const std::string& schema_name) const {
  auto found = type_names.find(schema_name);
  return found == type_names.end() ? schema_name : found->second;
}

// Null means that no relation field was planned for the property, as for an inverse without an
// owning side. Otherwise the pointer refers into the plan and must not outlive it.
const ForwardRelation* RelationPlan::Forward(const std::string& schema_name, const std::string& property) const {
  auto found = forward.find({schema_name, property});
  return found == forward.end() ? nullptr : &found->second;
}

std::vector<std::string> CompositeIdColumns(const LoadedSchema& schema) {
  std::vector<std::string> columns = schema::GetPrimaryKeyColumns(schema.options);
  // "key" is a fallback only: when the option yields columns, they win even if such a property
  // exists.
  if (columns.empty() && schema.properties.contains("key")) columns.push_back("key");
  return columns;
}

bool HasModelId(const LoadedSchema& schema) {
  return schema::HasAutoID(schema.options) || !CompositeIdColumns(schema).empty();
}

RelationPlan BuildRelationPlan(const SchemaCollection& schemas, const PrismaGenerateOptions& options) {
  return Planner(schemas, options).Build();
}

}  // namespace plivex::generator::prisma
