#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "schema/vocabulary.h"
#include "validation/context.h"

namespace plivex::validation {
namespace {

// A collection with a very dense web of cascading keys can hold more simple
// cycles than anyone could read; the search stops after this many.
constexpr std::size_t kMaxCycles = 1000;

struct Edge {
  int to;
  std::string label;  // "Schema.property"
};

// Only foreign keys that delete in cascade can lie on an all-cascade cycle,
// so the graph holds those alone: nodes are indexed in byte order of their
// names, edges in property-map order.
struct CascadeGraph {
  std::vector<std::string> names;
  std::vector<std::vector<Edge>> edges;
};

bool GivesCascadeEdge(std::string_view schema_name, const schema::PropertyDefinition& property) {
  return property.Type() == schema::PropertyType::kAssociation &&
         (property.RelationKind() == schema::Relation::kManyToOne ||
          property.RelationKind() == schema::Relation::kOneToOne) &&
         property.mapped_by.empty() && !property.target.empty() && property.target != schema_name &&
         schema::ReferentialActionOf(property.on_delete) == schema::ReferentialAction::kCascade;
}

bool HoldsForeignKeys(const schema::LoadedSchema& schema) {
  const schema::SchemaKind kind = schema.Kind();
  return kind != schema::SchemaKind::kEnum && kind != schema::SchemaKind::kPartial &&
         !schema::IsExternallyManaged(schema.options);
}

struct RawEdge {
  std::string_view from;
  std::string_view prop;
  std::string_view to;
};

// The schema's cascading keys, in property-map order.
void AddEdges(std::string_view name, const schema::LoadedSchema& schema, std::vector<RawEdge>& raw) {
  if (!HoldsForeignKeys(schema)) return;
  for (const auto& [prop, property] : schema.properties) {
    if (GivesCascadeEdge(name, property)) raw.push_back({name, prop, property.target.str()});
  }
}

CascadeGraph GraphOf(const std::vector<RawEdge>& raw) {
  std::map<std::string_view, int> index;
  for (const RawEdge& edge : raw) {
    index.emplace(edge.from, 0);
    index.emplace(edge.to, 0);
  }
  CascadeGraph graph;
  for (auto& [name, i] : index) {
    i = static_cast<int>(graph.names.size());
    graph.names.emplace_back(name);
  }
  graph.edges.resize(graph.names.size());
  for (const RawEdge& edge : raw) {
    graph.edges[index[edge.from]].push_back({index[edge.to], fmt::format("{}.{}", edge.from, edge.prop)});
  }
  return graph;
}

CascadeGraph BuildGraph(const SchemaSet& schemas) {
  std::vector<RawEdge> raw;
  schemas.ForEach([&](const std::string& name, const schema::LoadedSchema& schema) { AddEdges(name, schema, raw); });
  return GraphOf(raw);
}

// Johnson's enumeration of elementary cycles. Each cycle is found once, from
// its smallest node, so it reads from the schema that comes first in byte
// order. The work is linear in the size of the graph per cycle found: the
// strongly connected components are recomputed only after a start that had
// cycles, and the blocking keeps a walk from re-entering dead ends. Walks are
// iterative, so that a long chain of keys cannot exhaust the stack.
class CycleSearch {
 public:
  CycleSearch(const CascadeGraph& graph, std::vector<ValidationError>& out)
      : graph_(graph),
        out_(out),
        order_(graph.names.size(), -1),
        low_(graph.names.size(), 0),
        on_stack_(graph.names.size(), false),
        scope_(graph.names.size(), 0),
        circuit_scope_(graph.names.size(), 0),
        blocked_(graph.names.size(), false),
        blocked_by_(graph.names.size()) {}

  void Run() {
    std::vector<int> all(graph_.names.size());
    for (std::size_t v = 0; v < all.size(); ++v) all[v] = static_cast<int>(v);
    for (const std::vector<int>& component : Components(all)) Search(component);
  }

 private:
  // The cycles of one strongly connected component, start by start.
  void Search(std::vector<int> remaining) {
    while (!remaining.empty() && found_ < kMaxCycles) {
      const std::vector<std::vector<int>> components = Components(remaining);
      if (components.empty()) return;
      const std::vector<int>& component =
          *std::ranges::min_element(components, {}, [](const std::vector<int>& c) { return c.front(); });
      start_ = component.front();
      ++circuit_stamp_;
      for (int v : component) {
        circuit_scope_[v] = circuit_stamp_;
        blocked_[v] = false;
        blocked_by_[v].clear();
      }
      Circuits();
      std::erase_if(remaining, [&](int v) { return v <= start_; });
    }
  }

  // Tarjan's algorithm over the nodes given (sorted), ignoring edges that
  // leave them. Returns the components of two or more nodes, each sorted;
  // only those can hold a cycle, since the graph has no self-references.
  std::vector<std::vector<int>> Components(const std::vector<int>& nodes) {
    ++stamp_;
    for (int v : nodes) {
      scope_[v] = stamp_;
      order_[v] = -1;
    }
    std::vector<std::vector<int>> components;
    std::vector<int> members;
    struct Frame {
      int v;
      std::size_t next;
    };
    std::vector<Frame> frames;
    int counter = 0;
    auto enter = [&](int v) {
      order_[v] = low_[v] = counter++;
      members.push_back(v);
      on_stack_[v] = true;
      frames.push_back({v, 0});
    };
    for (int root : nodes) {
      if (order_[root] >= 0) continue;
      enter(root);
      while (!frames.empty()) {
        const int v = frames.back().v;
        if (frames.back().next < graph_.edges[v].size()) {
          const int w = graph_.edges[v][frames.back().next++].to;
          if (scope_[w] != stamp_) continue;
          if (order_[w] < 0) {
            enter(w);
          } else if (on_stack_[w]) {
            low_[v] = std::min(low_[v], order_[w]);
          }
          continue;
        }
        frames.pop_back();
        if (!frames.empty()) low_[frames.back().v] = std::min(low_[frames.back().v], low_[v]);
        if (low_[v] != order_[v]) continue;
        std::vector<int> component;
        int w = -1;
        do {
          w = members.back();
          members.pop_back();
          on_stack_[w] = false;
          component.push_back(w);
        } while (w != v);
        if (component.size() < 2) continue;
        std::ranges::sort(component);
        components.push_back(std::move(component));
      }
    }
    return components;
  }

  bool Allowed(int v) const { return circuit_scope_[v] == circuit_stamp_; }

  // Every cycle through the start within its component.
  void Circuits() {
    struct Frame {
      int v;
      std::size_t next;
      bool closed;
    };
    std::vector<Frame> frames = {{start_, 0, false}};
    blocked_[start_] = true;
    while (!frames.empty()) {
      if (found_ >= kMaxCycles) return;
      const int v = frames.back().v;
      if (frames.back().next < graph_.edges[v].size()) {
        const Edge& edge = graph_.edges[v][frames.back().next++];
        if (!Allowed(edge.to)) continue;
        if (edge.to == start_) {
          path_.push_back(&edge);
          Report();
          path_.pop_back();
          frames.back().closed = true;
        } else if (!blocked_[edge.to]) {
          path_.push_back(&edge);
          blocked_[edge.to] = true;
          frames.push_back({edge.to, 0, false});
        }
        continue;
      }
      const bool closed = frames.back().closed;
      if (closed) {
        Unblock(v);
      } else {
        for (const Edge& edge : graph_.edges[v]) {
          if (Allowed(edge.to)) blocked_by_[edge.to].insert(v);
        }
      }
      frames.pop_back();
      if (frames.empty()) break;
      path_.pop_back();
      if (closed) frames.back().closed = true;
    }
  }

  void Unblock(int node) {
    std::vector<int> work = {node};
    while (!work.empty()) {
      const int v = work.back();
      work.pop_back();
      if (!blocked_[v]) continue;
      blocked_[v] = false;
      work.insert(work.end(), blocked_by_[v].begin(), blocked_by_[v].end());
      blocked_by_[v].clear();
    }
  }

  void Report() {
    std::vector<std::string_view> labels;
    for (const Edge* edge : path_) labels.push_back(edge->label);
    out_.push_back({graph_.names[start_], "",
                    fmt::format("circular cascade: every FK on the cycle [{}] uses onDelete: CASCADE — MySQL accepts "
                                "the CREATE but DELETE behaviour is undefined and can hit error 1452. Switch at least "
                                "one onDelete to RESTRICT or SET NULL to break the cascade chain.",
                                fmt::join(labels, " → "))});
    ++found_;
  }

  const CascadeGraph& graph_;
  std::vector<ValidationError>& out_;
  // Tarjan's state; a node takes part in a pass when its scope_ is stamp_.
  std::vector<int> order_, low_;
  std::vector<bool> on_stack_;
  std::vector<int> scope_;
  int stamp_ = 0;
  // The component a circuit walk may use: circuit_scope_ is circuit_stamp_.
  std::vector<int> circuit_scope_;
  int circuit_stamp_ = 0;
  std::vector<bool> blocked_;
  std::vector<std::unordered_set<int>> blocked_by_;
  std::vector<const Edge*> path_;
  int start_ = 0;
  std::size_t found_ = 0;
};

}  // namespace

void CheckCascadeCycles(const Context& ctx, std::vector<ValidationError>& out) {
  const CascadeGraph graph = BuildGraph(ctx.schemas);
  CycleSearch(graph, out).Run();
}

void CheckCascadeCyclesOf(const Context& ctx, std::string_view schema_name, std::vector<ValidationError>& out) {
  // A cycle is reported on its first schema by name, so the cycles of this
  // schema run through schemas named after it alone: the walk follows
  // cascading keys from it through those, and the rest of the collection
  // is never looked at.
  std::vector<RawEdge> raw;
  std::set<std::string_view> seen = {schema_name};
  std::vector<std::string_view> walk = {schema_name};
  while (!walk.empty()) {
    const std::string_view from = walk.back();
    walk.pop_back();
    const schema::LoadedSchema* schema = ctx.FindSchema(from);
    if (schema == nullptr) continue;
    const std::size_t first = raw.size();
    AddEdges(from, *schema, raw);
    for (std::size_t i = first; i < raw.size(); ++i) {
      if (raw[i].to > schema_name && seen.insert(raw[i].to).second) walk.push_back(raw[i].to);
    }
  }
  std::vector<ValidationError> cycles;
  CycleSearch(GraphOf(raw), cycles).Run();
  for (ValidationError& cycle : cycles) {
    if (cycle.schema == schema_name) out.push_back(std::move(cycle));
  }
}

}  // namespace plivex::validation
