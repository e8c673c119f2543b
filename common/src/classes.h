// The creators of ZCOMMON's classes, for the library's class table.
#pragma once

#include "platform/com/unknown.h"

// Property bags, parameters and object audits. Each creator makes a new object and asks it
// for riid (outer must be null: none of them can be aggregated).
struct IZObjectProperties;
struct IZObjectAudit;
HRESULT CreateZProperties(IUnknown* outer, REFIID riid, void** out);
HRESULT CreateZObjectProperties(IUnknown* outer, REFIID riid, void** out);
/// A property with no name, an empty value and attributes 0 (not registered).
HRESULT CreateZObjectProperty(IUnknown* outer, REFIID riid, void** out);
/// A new ZObjectProperties read from the bytes of an object's Properties part (an XML
/// Properties document; no bytes give an empty bag). The parser's or a reader's failure is
/// returned and no bag is handed out.
HRESULT ReadZObjectProperties(const void* bytes, ULONG length, IZObjectProperties** out);
HRESULT CreateZParameters(IUnknown* outer, REFIID riid, void** out);
/// A parameter with a null name, VT_EMPTY, attributes 0 and zqlDirInput (not registered).
HRESULT CreateZParameter(IUnknown* outer, REFIID riid, void** out);
/// A new audit filled from the Audit part of a record (length bytes of ANSI text, no
/// terminator; no bytes give an empty audit). A failure while filling is returned and no
/// audit is handed out.
HRESULT CreateZObjectAudit(const char* text, size_t length, IZObjectAudit** out);

// Queries: a new query with the defaults, asked for riid (outer must be null).
HRESULT CreateZQL(IUnknown* outer, REFIID riid, void** out);

// The schema: made only by the object factory's LoadSchema, never through the class table.
struct IZObjectFactory;
struct IZSchema;
/// A schema of the factory (held without a reference: the factory must outlive it, and calls
/// the schema's Clear when it drops it), numbered number and filled with the built-in classes,
/// rules and format permissions. A failure of the build is returned and no schema handed out.
HRESULT CreateZSchema(IZObjectFactory* factory, LONG number, IZSchema** out);

// Collections of live objects and the object factory. Each creator makes a new object and asks
// it for riid (outer must be null: none of them can be aggregated).
HRESULT CreateZObjects(IUnknown* outer, REFIID riid, void** out);
HRESULT CreateZObjectsNoIndex(IUnknown* outer, REFIID riid, void** out);
HRESULT CreateZObjectFactory(IUnknown* outer, REFIID riid, void** out);
