// ZCOMMONLib: named parameters of queries and server procedures (ZParameters, and the
// parameters it holds), with the direction enumeration and the operators of query
// conditions, which parameters and the query model (zql.h) share.
//
// A list keys its parameters by name with the locale-aware comparison of the process locale
// taken when the list is made, case counting (Id and id are two parameters); enumerations
// and saved documents follow that collation. The XML form:
//
//   <Parameters><Parameter name="Clase" direction="in" attributes="Id" value="..."/></Parameters>
//
// Values read back from XML are always strings. Texts handed out are new BSTRs the caller
// frees; objects handed out carry a reference for the caller.
#pragma once

#include "interfaces/zcommon/zcommon_types.h"
#include "interfaces/zcommon/zobject.h"
#include "platform/com/bstr.h"
#include "platform/com/enumerators.h"
#include "platform/com/variant.h"

/// Whether a parameter's value goes to the server, comes back from it, or both.
enum ZQLDirection : LONG {
  zqlDirInput = 1,
  zqlDirOutput = 2,
  zqlDirBoth = 3,
};

/// Operators of query conditions. The comparison codes are bit sets (1 less, 2 greater,
/// 4 equal); each negated operator is the bitwise complement of its positive form.
enum ZQLOperator : LONG {
  zqlOpLess = 1,
  zqlOpGreater = 2,
  zqlOpNotEqual = 3,
  zqlOpEqual = 4,
  zqlOpLessEqual = 5,
  zqlOpGreaterEqual = 6,
  zqlOpAnd = 8,
  zqlOpOr = 9,
  zqlOpContains = 16,
  zqlOpLike = 32,
  zqlOpIn = 64,
  zqlOpIsChildOf = 128,
  zqlOpIsChildLevel1Of = 129,
  zqlOpIsChildLevel2Of = 130,
  zqlOpIsChildLevel3Of = 131,
  zqlOpIsChildLevel4Of = 132,
  zqlOpIsChildLevel5Of = 133,
  zqlOpIsChildLevel6Of = 134,
  zqlOpNotContains = -17,
  zqlOpAndNot = -9,
  zqlOpOrNot = -10,
  zqlOpNotIn = -65,
};

constexpr CLSID CLSID_ZParameters = MakeGuid("F15DC866-5F2D-4D6D-9B21-F3C7CFF89B04");

/// One parameter: a name, a value, a field mask (ZMASK bits naming the object fields the
/// value stands for) and a direction. A new parameter has a null name, VT_EMPTY, attributes 0
/// and zqlDirInput.
struct IZParameter : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Value(VARIANT* value) = 0;
  /// Keeps a copy (a value held by reference is copied as the value it refers to).
  virtual HRESULT STDMETHODCALLTYPE put_Value(VARIANT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Attributes(LONG* attributes) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Attributes(LONG attributes) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Direction(ZQLDirection* direction) = 0;
  /// Any number is kept.
  virtual HRESULT STDMETHODCALLTYPE put_Direction(ZQLDirection direction) = 0;
  /// Whether value satisfies the parameter under op: VARIANT_TRUE for a parameter that is
  /// not zqlDirInput or whose value is a query (an object answering IZQL); otherwise the
  /// answer of the condition [Name op Value] tested on value (a plain value is compared with
  /// the parameter's value, an object is tested on the field the name names).
  virtual HRESULT STDMETHODCALLTYPE IsValid(VARIANT value, ZQLOperator op, VARIANT_BOOL* result) = 0;
  /// A new parameter with copies of the name, value, direction and attributes.
  virtual HRESULT STDMETHODCALLTYPE Clone(IZParameter** clone) = 0;
};
ZELVO_IID(IZParameter, "7D7EA8D0-C1C3-4145-9AC8-B03DFD06ED58");

/// The parameter list.
struct IZParameters : IUnknown {
  /// An enumerator over a snapshot of the parameters (VT_UNKNOWN each), in name order.
  virtual HRESULT STDMETHODCALLTYPE GetEnum(IEnumVARIANT** parameters) = 0;
  /// The named parameter; E_INVALIDARG, without error information, when there is none.
  virtual HRESULT STDMETHODCALLTYPE GetParameter(BSTR name, IZParameter** parameter) = 0;
  /// A new parameter with that name, kept in the list. A name already present raises
  /// 0xC0400001. A null name is the empty name.
  virtual HRESULT STDMETHODCALLTYPE CreateParameter(BSTR name, IZParameter** parameter) = 0;
  /// CreateParameter, then sets the value, the attributes and the direction; the first
  /// failure is returned (the parameter stays in the list).
  virtual HRESULT STDMETHODCALLTYPE CreateParameter2(BSTR name, VARIANT value, LONG attributes,
                                                     ZQLDirection direction) = 0;
  /// CreateParameter2 with the text the object gives for mask (IZObject::GetString; the
  /// identifier's text form for ZMASK_ID) as the value. E_INVALIDARG for a null object;
  /// a failing GetString is returned before anything is made.
  virtual HRESULT STDMETHODCALLTYPE CreateParameterFromObject(BSTR name, IZObject* object, ULONG mask,
                                                              LONG attributes, ZQLDirection direction) = 0;
  /// A new list with a copy of every parameter.
  virtual HRESULT STDMETHODCALLTYPE Clone(IZParameters** clone) = 0;
};
ZELVO_IID(IZParameters, "29C50F09-EF14-4731-B4EB-C86993B4D464");
