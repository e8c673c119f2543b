// Fills a schema with the built-in classes, rules and content-format permissions of
// builtin_tables.h.
#pragma once

#include <cstdint>

#include "interfaces/zcommon/zschema.h"

/// Adds the built-in classes, rules and format permissions to schema, in the order of
/// kBuiltinSchemaSteps. The class records are made on heap; root_parent is the parent given to
/// the root class ".system". Stops at the first failure and returns it.
[[nodiscard]] HRESULT CreateBuiltinSchema(HANDLE heap, IZSchema* schema, REFZID root_parent);

/// Makes a class record on heap (Class, Name and Attributes; Parent when parent is not null;
/// Properties when properties is not null), hands it to the schema's CreateClass and frees it.
/// Returns the result of CreateClass, or E_OUTOFMEMORY when the record cannot be allocated.
/// name is UTF-16 and properties Windows-1252, both zero-terminated; neither terminator goes
/// into the record.
[[nodiscard]] HRESULT CreateBuiltinClass(HANDLE heap, IZSchema* schema, REFZID class_id, const char16_t* name,
                                         uint32_t attributes, const ZID* parent, const char* properties);

/// Sets ZATTRIBUTES_FORMAT_EDIT in the record the cached class object holds. Only Attributes
/// changes, which the record's check sum does not cover. Returns the failure of the schema's
/// Find (0xC1000007 for a class that is not cached) or of reading the object's record.
[[nodiscard]] HRESULT SetFormatEditable(IZSchema* schema, REFZID class_id);

/// SetFormatEditable for each of kBuiltinFormatEditClasses, stopping at the first failure.
[[nodiscard]] HRESULT SetBuiltinFormatEdit(IZSchema* schema);
