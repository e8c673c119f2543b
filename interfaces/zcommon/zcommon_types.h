// ZCOMMONLib: identifiers, the object record and its masks, status and attribute bits.
#pragma once

#include <cstddef>

#include "platform/com/guid.h"
#include "platform/com/oledate.h"
#include "platform/com/unknown.h"

/// Object identifier: 16 bytes with the layout of a GUID.
using ZID = GUID;
using REFZID = const ZID&;

constexpr GUID LIBID_ZCOMMONLib = MakeGuid("199A8986-0477-11D3-9CAF-00002148F361");

/// Which fields and parts of a record carry data.
enum ZMASK : uint32_t {
  ZMASK_NOTHING = 0,
  ZMASK_ID = 0x1,
  ZMASK_STATE = 0x2,
  ZMASK_PARENT = 0x4,
  ZMASK_CHILD = 0x8,
  ZMASK_CLASS = 0x10,
  ZMASK_FORMAT = 0x20,
  ZMASK_NAME = 0x40,
  ZMASK_DESCRIPTION = 0x80,
  ZMASK_KEYWORDS = 0x100,
  ZMASK_CONTENT = 0x200,
  ZMASK_ATTRIBUTES = 0x400,
  ZMASK_SECURITY = 0x800,
  ZMASK_CREATEDATE = 0x1000,
  ZMASK_UPDATEDATE = 0x2000,
  ZMASK_DELETEDATE = 0x4000,
  ZMASK_LOCKSTATE = 0x8000,
  ZMASK_BEGINDATE = 0x10000,
  ZMASK_ENDDATE = 0x20000,
  ZMASK_CONTENTLEN = 0x40000,
  ZMASK_PROPERTIES = 0x80000,
  ZMASK_CREATEUSER = 0x100000,
  ZMASK_UPDATEUSER = 0x200000,
  ZMASK_DELETEUSER = 0x400000,
  ZMASK_SIGNATURES = 0x800000,
  ZMASK_PROPERTIESLEN = 0x1000000,
  ZMASK_SIGNATURESLEN = 0x2000000,
  ZMASK_AUDIT = 0x4000000,
  ZMASK_AUDITLEN = 0x8000000,
  ZMASK_ALL_ID = 0x3F,
  ZMASK_ALL_AUDITDATE = 0x7000,
  ZMASK_ALL_DATE = 0x37000,
  ZMASK_ALL_REQUIRED = 0x3747F,
  ZMASK_ALL_READ_DEFAULT = 0x375FF,
  ZMASK_ALL = 0xFFFFFFFF,
};

/// Selectors of IZObject::GetId, GetObject and GetLong beside the record's fields.
enum ZMASKEX : uint32_t {
  ZMASKEX_ENDUSER = 0x10000000,
  ZMASKEX_OWNER = 0x20000000,
  ZMASKEX_MASK = 0x40000000,
};

enum ZSTATUS : uint32_t {
  ZSTATUS_NOTHING = 0,
  ZSTATUS_LAYER = 1,
  ZSTATUS_DEPENDENCY = 2,
  ZSTATUS_LOADSKIPPED = 4,
  ZSTATUS_ALL = 0xFFFFFFFF,
};

enum ZATTRIBUTES : uint32_t {
  ZATTRIBUTES_NOTHING = 0,
  ZATTRIBUTES_READONLY = 1,
  ZATTRIBUTES_SYSTEM = 2,
  ZATTRIBUTES_HIDDEN = 4,
  ZATTRIBUTES_LINKED = 8,
  ZATTRIBUTES_NOINDEX = 16,
  ZATTRIBUTES_ALL = 0xFFFFFFFF,
};

/// Attributes of classes, in the high half of the Attributes field.
enum ZATTRIBUTES_CLASS : uint32_t {
  ZATTRIBUTES_ONECHILD = 0x10000,
  ZATTRIBUTES_ONEPARENT = 0x20000,
  ZATTRIBUTES_NOLOCK = 0x40000,
  ZATTRIBUTES_FORMAT_EDIT = 0x80000,
  ZATTRIBUTES_STANDARD = 0x100000,
  ZATTRIBUTES_ASSOCIATION = 0x200000,
  ZATTRIBUTES_ABSTRACT = 0x400000,
  ZATTRIBUTES_SYSTEM_CLASS = 0x800000,
  ZATTRIBUTES_EXTERNAL = 0x1000000,
  ZATTRIBUTES_UNIQUEATTRIBUTE = 0x110000,
  ZATTRIBUTES_FORMAT_CLASS = 0x500000,
  ZATTRIBUTES_ONETOONE = 0x230000,
  ZATTRIBUTES_ONETOMANY = 0x220000,
  ZATTRIBUTES_MANYTOONE = 0x210000,
  ZATTRIBUTES_MANYTOMANY = 0x200000,
  ZATTRIBUTES_ALL_CLASS = 0xFFF0000,
};

/// The object record: a 224-byte header, eleven variable-length parts in the order of their
/// lengths, and a 4-byte trailer equal to CheckSum. All integers little-endian. This is also
/// the wire form of records, so the layout is fixed to the byte.
struct ZPERSIST {
  uint32_t CheckSumSizeOf;  // 4
  uint32_t CheckSum;        // sum of the eleven lengths, modulo 2^32
  uint32_t SizeOf;          // 224: where the first part starts
  uint32_t Mask;
  uint32_t Status;
  uint32_t Attributes;
  ZID Id;
  ZID State;
  ZID Parent;
  ZID Child;
  ZID Class;
  ZID Format;
  ZID LockState;
  DATE BeginDate;
  DATE EndDate;
  DATE CreateDate;
  DATE UpdateDate;
  DATE DeleteDate;
  uint32_t NameLen;
  uint32_t DescriptionLen;
  uint32_t KeywordsLen;
  uint32_t SecurityLen;
  uint32_t ContentLen;
  uint32_t PropertiesLen;
  uint32_t CreateUserLen;
  uint32_t UpdateUserLen;
  uint32_t DeleteUserLen;
  uint32_t SignaturesLen;
  uint32_t AuditLen;
  uint32_t Reserved;
};
using PZPERSIST = ZPERSIST*;

static_assert(sizeof(ZPERSIST) == 224);
static_assert(offsetof(ZPERSIST, Id) == 24);
static_assert(offsetof(ZPERSIST, LockState) == 120);
static_assert(offsetof(ZPERSIST, BeginDate) == 136);
static_assert(offsetof(ZPERSIST, DeleteDate) == 168);
static_assert(offsetof(ZPERSIST, NameLen) == 176);
static_assert(offsetof(ZPERSIST, AuditLen) == 216);

/// Enumerator of object records (the records stay the enumerator's or its buffer's).
struct IEnumZPERSIST : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG celt, PZPERSIST* items, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG celt) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumZPERSIST** clone) = 0;
};
ZELVO_IID(IEnumZPERSIST, "F1BA357D-8F15-47D8-9071-30752241745D");

struct ISAXContentHandler;

/// An object with an XML form sends it as SAX events into the caller's content handler,
/// without start or end of document. E_INVALIDARG for a null handler; the first failing
/// handler call ends the save and its code is returned.
struct IZXMLWriter : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Save(ISAXContentHandler* handler) = 0;
};
ZELVO_IID(IZXMLWriter, "532CD107-49F2-4C1F-920B-5082B60C73D9");
