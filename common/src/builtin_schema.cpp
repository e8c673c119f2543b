/*
 * Turns the constant tables into calls on a schema. CreateBuiltinSchema walks the build steps and
 * sends each row to CreateClass, CreateRule or SetFormat; a class row passes through
 * CreateClassRow, which picks the parent, and CreateBuiltinClass, which builds a temporary record.
 * SetBuiltinFormatEdit is a separate pass over classes the schema can already find, so it has to
 * come after the build. The first failure ends either pass and leaves the earlier rows in place.
 */
#include "common/src/builtin_schema.h"

#include <cstring>
#include <string_view>

#include "common/shared/zpersist.h"
#include "common/src/builtin_tables.h"
#include "interfaces/zcommon/zobject.h"
#include "platform/com/com_ptr.h"

namespace {

// For kNone the pointer stays null, so CreateBuiltinClass leaves ZMASK_PARENT out and the schema
// chooses the parent. Otherwise it points at the argument or into the row, both of which outlive
// the call.
HRESULT CreateClassRow(HANDLE heap, IZSchema* schema, const BuiltinClass& row, REFZID root_parent) {
  const ZID* parent = nullptr;
  switch (row.parent_kind) {
    case BuiltinParent::kNone:
      break;
    case BuiltinParent::kRoot:
      parent = &root_parent;
      break;
    case BuiltinParent::kClass:
      parent = &row.parent;
      break;
  }
  return CreateBuiltinClass(heap, schema, row.id, row.name, row.attributes, parent, row.properties);
}

}  // namespace

HRESULT CreateBuiltinClass(HANDLE heap, IZSchema* schema, REFZID class_id, const char16_t* name,
                           uint32_t attributes, const ZID* parent, const char* properties) {
  if (!schema || !name) return E_INVALIDARG;
  // Sizes are in bytes without the terminator: u"Object" has 6 units and gives 12.
  const auto name_bytes = static_cast<uint32_t>(std::u16string_view(name).size() * sizeof(char16_t));
  const auto properties_bytes = properties ? static_cast<uint32_t>(std::strlen(properties)) : 0u;
  PZPERSIST record = ZPersistAlloc(heap, name_bytes, 0, 0, 0, 0, properties_bytes, 0, 0, 0, 0, 0);
  if (!record) return E_OUTOFMEMORY;

  record->Mask = ZMASK_CLASS | ZMASK_NAME | ZMASK_ATTRIBUTES;
  record->Class = class_id;
  record->State = kAdminStateId;
  record->Attributes = attributes;
  if (parent) {
    record->Mask |= ZMASK_PARENT;
    record->Parent = *parent;
  }
  if (properties) record->Mask |= ZMASK_PROPERTIES;
  ZPersistSetName(record, name, name_bytes);
  if (properties) ZPersistSetProperties(record, properties, properties_bytes);

  HRESULT hr = schema->CreateClass(record);
  // The record was ours whatever CreateClass made of it.
  (void)ZPersistFree(heap, record);
  return hr;
}

HRESULT CreateBuiltinSchema(HANDLE heap, IZSchema* schema, REFZID root_parent) {
  if (!schema) return E_INVALIDARG;
  for (const BuiltinStep& step : kBuiltinSchemaSteps) {
    for (size_t i = step.first; i < step.first + step.count; ++i) {
      HRESULT hr = S_OK;
      switch (step.table) {
        case BuiltinTable::kClasses:
          hr = CreateClassRow(heap, schema, kBuiltinClasses[i], root_parent);
          break;
        case BuiltinTable::kRules: {
          const BuiltinRule& rule = kBuiltinRules[i];
          hr = schema->CreateRule(rule.ruled, rule.parent, rule.child);
          break;
        }
        case BuiltinTable::kFormatPermissions: {
          const BuiltinFormatPermission& permission = kBuiltinFormatPermissions[i];
          hr = schema->SetFormat(permission.class_id, permission.format);
          break;
        }
      }
      // Only failure codes stop the build; another success code such as S_FALSE counts as done and
      // is reported as S_OK.
      if (FAILED(hr)) return hr;
    }
  }
  return S_OK;
}

HRESULT SetFormatEditable(IZSchema* schema, REFZID class_id) {
  if (!schema) return E_INVALIDARG;
  ComPtr<IZObject> class_object;
  HRESULT hr = schema->Find(class_id, class_object.Out());
  if (FAILED(hr)) return hr;
  if (!class_object) return E_UNEXPECTED;
  ComPtr<IZDataObject> data;
  hr = class_object.As(&data);
  if (FAILED(hr)) return hr;
  PZPERSIST record = nullptr;
  hr = data->GetData(nullptr, &record);
  if (FAILED(hr)) return hr;
  if (!record) return E_UNEXPECTED;
  // The bit is set in place through the returned pointer, with no write back, and the other
  // attributes are kept.
  record->Attributes |= ZATTRIBUTES_FORMAT_EDIT;
  return S_OK;
}

HRESULT SetBuiltinFormatEdit(IZSchema* schema) {
  for (const ZID& class_id : kBuiltinFormatEditClasses) {
    HRESULT hr = SetFormatEditable(schema, class_id);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}
