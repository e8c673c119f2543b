#include "testing/kbserver/src/diagrams.h"

#include "testing/kbserver/object_record.h"

namespace zelvo::kbserver {

namespace {

enum class Shape {
  /// The root and what it contains, level by level: objects and the shortcuts (".lnk"
  /// relations) kept in it, with their targets.
  kContents,
  /// The root, what it contains, and the relations of the given classes that leave it,
  /// followed to their child ends.
  kRelationTree,
  /// The root and everything whose parent it is, to three levels (activities, their flows),
  /// with their contents.
  kFlow,
  /// As kFlow, and the flow connections that reach the root with the flows below them: the
  /// flows that enter an activity.
  kActivity,
  /// Every state object.
  kStates,
  /// The root and the relations that leave it or reach it.
  kNeighbours,
  /// The root's own records: the one the state sees and the earlier ones (the service adds
  /// those; the query names the object).
  kHistory,
};

struct DiagramType {
  const char* name;
  Shape shape;
  int loop;
  const char* classes;
};

constexpr DiagramType kTypes[] = {
    {"ZDgmActivity", Shape::kActivity, 3, ".rflw"},
    {"ZDgmComponent", Shape::kRelationTree, -1, ".rcompound"},
    {"ZDgmDesktop", Shape::kContents, 1, ""},
    {"ZDgmExplorer", Shape::kContents, 1, ""},
    {"ZDgmFlowChart", Shape::kFlow, 3, ""},
    {"ZDgmHierDocument", Shape::kRelationTree, -1, ".rcontain"},
    {"ZDgmHierFolder", Shape::kContents, -1, ""},
    {"ZDgmHierProcess", Shape::kRelationTree, -1, ".rcontain"},
    {"ZDgmHierState", Shape::kStates, 1, ".adm;.prj;.hprj;.his"},
    {"ZDgmMenu", Shape::kContents, 1, ""},
    {"ZDgmObjectHistory", Shape::kHistory, 1, ""},
    {"ZDgmOrgChart", Shape::kRelationTree, -1, ".rsupervises;.rcharge;.rmember"},
    {"ZDgmPath", Shape::kNeighbours, 2, ""},
    {"ZDgmRelations", Shape::kNeighbours, 1, ""},
    {"ZDgmResponsability", Shape::kNeighbours, 1, ".rresponsible"},
    {"ZDgmSearch", Shape::kNeighbours, 1, ""},
    {"ZDgmTable", Shape::kRelationTree, 1, ".rinvoke"},
};

const char kNullId[] = "00000000000000000000000000000000";

/// What a diagram's records carry: what the client's own reads ask for (with Description and
/// Keywords) and the lock state, so that a node tells whether its object is locked.
constexpr uint32_t kDiagramFields = ZMASK_ALL_READ_DEFAULT | ZMASK_LOCKSTATE;
const char kReloadSuffix[] = "_reload";

}  // namespace

const char* const kDiagramTypes[17] = {
    "ZDgmActivity",      "ZDgmComponent",  "ZDgmDesktop",     "ZDgmExplorer",  "ZDgmFlowChart",
    "ZDgmHierDocument",  "ZDgmHierFolder", "ZDgmHierProcess", "ZDgmHierState", "ZDgmMenu",
    "ZDgmObjectHistory", "ZDgmOrgChart",   "ZDgmPath",        "ZDgmRelations", "ZDgmResponsability",
    "ZDgmSearch",        "ZDgmTable",
};

bool DiagramQuery(const std::string& type, const ZID& root, const std::shared_ptr<Condition>& filter,
                  Query* query, std::vector<Parameter>* parameters, std::string* error) {
  // "_reload" after a type name asks past the client's cache; the server has none, so it
  // answers as for the type itself. "ZDgmSignature" is the FlowChart of an object without
  // visions.
  std::string_view name = type;
  if (name.ends_with(kReloadSuffix)) name.remove_suffix(std::size(kReloadSuffix) - 1);
  const std::string_view looked_up = name == "ZDgmSignature" ? std::string_view("ZDgmFlowChart") : name;
  const DiagramType* found = nullptr;
  for (const DiagramType& candidate : kTypes) {
    if (looked_up == candidate.name) found = &candidate;
  }
  if (!found) {
    *error = "Tipo de diagrama desconocido: " + type;
    return false;
  }
  const std::string root_text = IdText(root);
  *query = Query{};
  query->name = std::string(name);
  query->fields = kDiagramFields;
  query->loop = found->loop;
  parameters->clear();
  parameters->push_back({"Id", kDirInput, ZMASK_ID, root_text});
  auto is_root = Leaf("Id", kOpEqual, "Id");
  std::shared_ptr<Condition> rest;
  switch (found->shape) {
    case Shape::kContents:
      rest = Join(Leaf("Parent", kOpEqual, "Parent"), kOpAnd,
                  Join(Leaf("Child", kOpEqual, kNullId), kOpOr, Leaf("Class", kOpEqual, ".lnk")));
      parameters->push_back({"Parent", kDirBoth, ZMASK_ID, root_text});
      break;
    case Shape::kRelationTree:
      rest = Join(Leaf("Parent", kOpEqual, "Parent"), kOpAnd,
                  Join(Leaf("Child", kOpEqual, kNullId), kOpOr, Leaf("Class", kOpIn, found->classes)));
      parameters->push_back({"Parent", kDirBoth, ZMASK_ID, root_text});
      break;
    case Shape::kFlow:
    case Shape::kActivity:
      rest = Leaf("Parent", kOpEqual, "Parent");
      parameters->push_back({"Parent", kDirBoth, ZMASK_ID, root_text});
      if (found->shape == Shape::kActivity) {
        rest = Join(rest, kOpOr,
                    Join(Leaf("Child", kOpEqual, "Child"), kOpAnd, Leaf("Class", kOpIn, found->classes)));
        parameters->push_back({"Child", kDirBoth, ZMASK_ID, root_text});
      }
      // Activity documents, grid tables and flow attributes are the contents of these objects.
      query->fields = kDiagramFields | ZMASK_CONTENT;
      break;
    case Shape::kStates:
      rest = Leaf("Class", kOpIn, found->classes);
      break;
    case Shape::kNeighbours:
      rest = Join(Leaf("Parent", kOpEqual, "Parent"), kOpOr, Leaf("Child", kOpEqual, "Child"));
      if (*found->classes) rest = Join(rest, kOpAnd, Leaf("Class", kOpIn, found->classes));
      parameters->push_back({"Parent", kDirBoth, ZMASK_ID, root_text});
      parameters->push_back({"Child", kDirBoth, ZMASK_ID, root_text});
      break;
    case Shape::kHistory:
      query->fields = ZMASK_ALL_READ_DEFAULT | ZMASK_CREATEUSER | ZMASK_UPDATEUSER | ZMASK_DELETEUSER;
      query->where = filter ? Join(is_root, kOpAnd, filter) : is_root;
      return true;
  }
  if (filter) rest = Join(rest, kOpAnd, filter);
  query->where = Join(is_root, kOpOr, rest);
  return true;
}

}  // namespace zelvo::kbserver
