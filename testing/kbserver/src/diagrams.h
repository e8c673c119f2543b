// The query behind each diagram type: what ReadDiagram runs for a root object and hands back
// with the records, so that the client can follow the diagram's later changes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "testing/kbserver/src/query.h"

namespace zelvo::kbserver {

/// The diagram types the server knows.
extern const char* const kDiagramTypes[17];

/// The query and parameter list of a diagram of type (exact name; also "ZDgmSignature" and any
/// name followed by "_reload") for root, the filter (may be null) joined to what the diagram
/// takes beside its root. False with *error for a type the server does not know.
bool DiagramQuery(const std::string& type, const ZID& root, const std::shared_ptr<Condition>& filter,
                  Query* query, std::vector<Parameter>* parameters, std::string* error);

}  // namespace zelvo::kbserver
