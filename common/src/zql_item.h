// CZQLItem: one condition node of a query (ZQLItem), its operations, its test of one value or
// object, and its part of the query document (the "Item" element).
#pragma once

#include <string_view>

#include "common/src/xml_reader_base.h"
#include "interfaces/zcommon/zql.h"
#include "platform/com/com_object.h"

/// Answered by the library's own nodes only (QueryInterface hands out the CZQLItem itself, with
/// a reference), so that long chains are walked without a call per level.
constexpr IID kIidZQLItemImpl = MakeGuid("5C0B7D61-2E43-4F0A-9A1C-7F3E2B9D8A45");

/// What the tree walks answer when a tree nests deeper than kZqlMaxNesting levels outside the
/// left-leaning chains that builders make, or when a chain runs into itself: "recursion too
/// deep" (ERROR_STACK_OVERFLOW).
constexpr HRESULT kZqlTooDeep = HRESULT_FROM_WIN32(1001);
constexpr int kZqlMaxNesting = 1000;

/// Counts nested walks of condition trees and queries on this thread; Exceeded() once the
/// count passes kZqlMaxNesting.
class ZqlNestingGuard {
 public:
  ZqlNestingGuard();
  ~ZqlNestingGuard();
  ZqlNestingGuard(const ZqlNestingGuard&) = delete;
  ZqlNestingGuard& operator=(const ZqlNestingGuard&) = delete;
  bool Exceeded() const;
};

/// Releases what v holds. Objects whose last reference goes while another such release is
/// running on this thread are queued and released by that one, so that freeing a long chain
/// of nodes does not nest one destructor in the next.
void ZqlReleaseDeferred(VARIANT* v);
/// The same for an interface reference.
void ZqlReleaseDeferred(IUnknown* unknown);

class CZQLItem final
    : public SaxContentHandlerDefaults<ComObject<CZQLItem, IZQLItem, IZXMLWriter, ISAXContentHandler>> {
 public:
  /// A new node: Operator zqlOpEqual, both operands empty.
  static HRESULT Make(ComPtr<CZQLItem>* out) { return ComObject::Create(out); }
  ~CZQLItem() override;

  HRESULT QueryInterfaceExtra(REFIID riid, void** out);

  // IZQLItem
  HRESULT STDMETHODCALLTYPE get_Left(VARIANT* value) override;
  HRESULT STDMETHODCALLTYPE put_Left(VARIANT value) override;
  HRESULT STDMETHODCALLTYPE get_Right(VARIANT* value) override;
  HRESULT STDMETHODCALLTYPE put_Right(VARIANT value) override;
  HRESULT STDMETHODCALLTYPE get_Operator(ZQLOperator* value) override;
  HRESULT STDMETHODCALLTYPE put_Operator(ZQLOperator value) override;
  HRESULT STDMETHODCALLTYPE IsValid(VARIANT value, IZParameters* parameters, BOOL* result) override;
  HRESULT STDMETHODCALLTYPE Create(VARIANT left, ZQLOperator op, VARIANT right) override;
  HRESULT STDMETHODCALLTYPE CreateFromDispatch(BSTR property, ZQLOperator op, IDispatch* object) override;
  HRESULT STDMETHODCALLTYPE CreateFromCollection(BSTR property, ZQLOperator op, IDispatch* object) override;
  HRESULT STDMETHODCALLTYPE CreateFromObject(BSTR left, ZQLOperator op, IZObject* object,
                                             ULONG mask_id) override;
  HRESULT STDMETHODCALLTYPE CreateFromObjects(BSTR left, ZQLOperator op, IZObjects* objects,
                                              ULONG mask_id) override;
  HRESULT STDMETHODCALLTYPE SplitToRight(VARIANT left, ZQLOperator op) override;
  HRESULT STDMETHODCALLTYPE SplitToLeft(VARIANT right, ZQLOperator op) override;
  HRESULT STDMETHODCALLTYPE Clone(IZQLItem** value) override;

  // IZXMLWriter: the "Item" element.
  HRESULT STDMETHODCALLTYPE Save(ISAXContentHandler* handler) override;

  // ISAXContentHandler: reads an "Item" element into this new node.
  HRESULT STDMETHODCALLTYPE startElement(const char16_t* uri, int uri_length, const char16_t* local_name,
                                         int local_name_length, const char16_t* qname, int qname_length,
                                         ISAXAttributes* attributes) override;
  HRESULT STDMETHODCALLTYPE endElement(const char16_t* uri, int uri_length, const char16_t* local_name,
                                       int local_name_length, const char16_t* qname,
                                       int qname_length) override;
  HRESULT STDMETHODCALLTYPE characters(const char16_t* chars, int length) override;

 private:
  enum class Operand { kNone, kLeft, kRight };

  // The right-hand side of a test: Right, or the value of the parameter Right names. *decided
  // is set when that parameter makes the node true at once.
  HRESULT RightHandSide(IZParameters* parameters, Variant* r, bool* decided) const;
  // Evaluates the node; left-leaning AND/OR chains of own nodes are walked without nesting.
  HRESULT Evaluate(const VARIANT& value, IZParameters* parameters, bool* result);
  // The test of a leaf (any operator but AND and OR).
  HRESULT Compare(const VARIANT& value, const VARIANT& r, bool* result) const;
  HRESULT CompareObject(IUnknown* object, const VARIANT& r, bool* result) const;

  // Writes the start of this node's element.
  HRESULT StartItem(ISAXContentHandler* handler, IMXAttributes* list, ISAXAttributes* view) const;

  Variant* OperandSlot(Operand which) { return which == Operand::kLeft ? &left_ : &right_; }

  LONG op_ = zqlOpEqual;
  Variant left_;
  Variant right_;

  // Reading state: the nested node or query being read, elements skipped, whether the own
  // "Item" element is open, and the "Value" element whose first text is taken.
  NestedXmlReader nested_{this};
  int skip_ = 0;
  bool own_open_ = false;
  Operand value_target_ = Operand::kNone;
  bool value_seen_ = false;
};

/// A VT_DISPATCH holding object (null stays null) with a reference of its own.
Variant ZqlDispatchOf(IDispatch* object);

/// The node behind v (VT_DISPATCH or VT_UNKNOWN) when it is one of the library's own; else null.
ComPtr<CZQLItem> ZqlOwnItem(const VARIANT& v);

/// True when name (length units) equals the beginning of expected over the name's own length,
/// without regard to case: the way query documents compare element names and operator words.
bool ZqlNameMatches(const char16_t* name, int length, std::u16string_view expected);

/// The word an operator is written with ("#!op!#" for codes without one).
std::u16string_view ZqlOperatorWord(LONG op);
/// The operator of a word as documents spell it (see ZqlNameMatches); false when no word
/// matches.
bool ZqlOperatorFromWord(std::u16string_view word, LONG* op);

/// The element name an event carries: the local name, or the qualified name when the reader
/// reports no local name.
std::u16string_view ZqlElementName(const char16_t* local_name, int local_name_length, const char16_t* qname,
                                   int qname_length);
