// CZQL: the query (class ZQL): its properties and order, the builders of the standard queries,
// the security field, the client-side test, the copy, and the query document ("ZQL" element)
// it writes and reads.
#pragma once

#include <cstdint>
#include <vector>

#include "common/src/xml_reader_base.h"
#include "interfaces/zcommon/zql.h"
#include "platform/com/com_object.h"

inline constexpr HRESULT kZqlParserError = static_cast<HRESULT>(0xC100002Du);
inline constexpr HRESULT kZqlParserFatalError = static_cast<HRESULT>(0xC100002Eu);
inline constexpr HRESULT kZqlParserWarning = static_cast<HRESULT>(0xC100002Fu);

class CZQL final
    : public SaxErrorHandlerRaising<
          SaxContentHandlerDefaults<ComObject<CZQL, IZQL, ISAXContentHandler, ISAXErrorHandler, IZXMLWriter>>,
          kZqlParserError, kZqlParserFatalError, kZqlParserWarning> {
 public:
  /// The class factory's creator; aggregation is refused.
  static HRESULT CreateObject(IUnknown* outer, REFIID riid, void** out) {
    return CreateInstance(outer, riid, out);
  }
  /// A new query with the defaults, for the library's own use (reader, Clone).
  static HRESULT Make(ComPtr<CZQL>* out) { return Create(out); }

  ~CZQL() override;
  /// Aggregates the free-threaded marshaler, which answers IMarshal.
  static constexpr bool kFreeThreadedMarshaler = true;

  // IZQL
  HRESULT STDMETHODCALLTYPE get_Name(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_Name(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_FieldsMask(ULONG* value) override;
  HRESULT STDMETHODCALLTYPE put_FieldsMask(ULONG value) override;
  HRESULT STDMETHODCALLTYPE get_AccessCheck(ULONG* value) override;
  HRESULT STDMETHODCALLTYPE put_AccessCheck(ULONG value) override;
  HRESULT STDMETHODCALLTYPE get_LoopLevel(LONG* value) override;
  HRESULT STDMETHODCALLTYPE put_LoopLevel(LONG value) override;
  HRESULT STDMETHODCALLTYPE get_Result(IZParameter** value) override;
  HRESULT STDMETHODCALLTYPE get_Item(IZQLItem** value) override;
  HRESULT STDMETHODCALLTYPE putref_Item(IZQLItem* value) override;
  HRESULT STDMETHODCALLTYPE get_Parent(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_Parent(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_ParentDeep(SHORT* value) override;
  HRESULT STDMETHODCALLTYPE put_ParentDeep(SHORT value) override;
  HRESULT STDMETHODCALLTYPE get_FullText(VARIANT* value) override;
  HRESULT STDMETHODCALLTYPE put_FullText(VARIANT value) override;
  HRESULT STDMETHODCALLTYPE get_FullTextFieldsMask(ULONG* value) override;
  HRESULT STDMETHODCALLTYPE put_FullTextFieldsMask(ULONG value) override;
  HRESULT STDMETHODCALLTYPE get_From(LONG* value) override;
  HRESULT STDMETHODCALLTYPE put_From(LONG value) override;
  HRESULT STDMETHODCALLTYPE get_To(LONG* value) override;
  HRESULT STDMETHODCALLTYPE put_To(LONG value) override;
  HRESULT STDMETHODCALLTYPE get_Order(SHORT index, BOOL* ascendant, ULONG* mask) override;
  HRESULT STDMETHODCALLTYPE put_Order(SHORT index, BOOL* ascendant, ULONG mask) override;
  HRESULT STDMETHODCALLTYPE get_OrderCount(LONG* value) override;
  HRESULT STDMETHODCALLTYPE get_OrderString(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_OrderString(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_SubZQL(IZQL** value) override;
  HRESULT STDMETHODCALLTYPE putref_SubZQL(IZQL* value) override;
  HRESULT STDMETHODCALLTYPE AddFields(ULONG mask) override;
  HRESULT STDMETHODCALLTYPE RemoveFields(ULONG mask) override;
  HRESULT STDMETHODCALLTYPE AddFullTextFields(ULONG mask) override;
  HRESULT STDMETHODCALLTYPE RemoveFullTextFields(ULONG mask) override;
  HRESULT STDMETHODCALLTYPE OrderClear() override;
  HRESULT STDMETHODCALLTYPE Clear() override;
  HRESULT STDMETHODCALLTYPE CreateItem(IZQLItem** value) override;
  HRESULT STDMETHODCALLTYPE CreateResult(IZParameter** value) override;
  HRESULT STDMETHODCALLTYPE IsValid(VARIANT value, IZParameters* parameters, BOOL* result) override;
  HRESULT STDMETHODCALLTYPE Condition(BSTR left, SHORT op, VARIANT right) override;
  HRESULT STDMETHODCALLTYPE FindObject(IZObject* object, ULONG mask) override;
  HRESULT STDMETHODCALLTYPE FindRelations(VARIANT relations, VARIANT parents, VARIANT children,
                                          IZParameters* parameters) override;
  HRESULT STDMETHODCALLTYPE CheckCardinality(IZObject* class_object, VARIANT parent, VARIANT child) override;
  HRESULT STDMETHODCALLTYPE ReadStates(REFZID class_id, REFZID parent) override;
  HRESULT STDMETHODCALLTYPE ReadChildren(VARIANT parents, VARIANT relations, BOOL recursive,
                                         IZParameters* parameters, LONG attributes) override;
  HRESULT STDMETHODCALLTYPE ReadDependencies(IUnknown* unknown, IZObjects* relations,
                                             BOOL recursive) override;
  HRESULT STDMETHODCALLTYPE ReadRoots(REFZID state) override;
  HRESULT STDMETHODCALLTYPE ExistLayer(IZObject* object, PZPERSIST record) override;
  HRESULT STDMETHODCALLTYPE FilterDeleted(BOOL recursive) override;
  HRESULT STDMETHODCALLTYPE Clone(IZQL** value) override;
  HRESULT STDMETHODCALLTYPE AddSecurity() override;
  HRESULT STDMETHODCALLTYPE RestoreSecurity() override;

  // IZXMLWriter: the "ZQL" element.
  HRESULT STDMETHODCALLTYPE Save(ISAXContentHandler* handler) override;

  // ISAXContentHandler: reads a "ZQL" element into this new query.
  HRESULT STDMETHODCALLTYPE startElement(const char16_t* uri, int uri_length, const char16_t* local_name,
                                         int local_name_length, const char16_t* qname, int qname_length,
                                         ISAXAttributes* attributes) override;
  HRESULT STDMETHODCALLTYPE endElement(const char16_t* uri, int uri_length, const char16_t* local_name,
                                       int local_name_length, const char16_t* qname,
                                       int qname_length) override;
  HRESULT STDMETHODCALLTYPE characters(const char16_t* chars, int length) override;

 private:
  struct OrderEntry {
    ULONG mask = 0;
    bool ascending = true;
  };
  enum class TextTarget { kNone, kParent, kFullText };

  // The query's fields back to their defaults (the security state and reading state stay).
  void ResetFields();
  // A new node, not attached.
  HRESULT NewItem(ComPtr<IZQLItem>* out);
  // A new node [left op right], right given as text.
  HRESULT NewLeaf(const char16_t* left, LONG op, const VARIANT& right, ComPtr<IZQLItem>* out);
  HRESULT NewLeaf(const char16_t* left, LONG op, const char16_t* right, ComPtr<IZQLItem>* out);
  HRESULT NewLeaf(const char16_t* left, LONG op, REFZID right, ComPtr<IZQLItem>* out);
  // Drops the root condition.
  void ReleaseItem();

  HRESULT ReadRootAttributes(ISAXAttributes* attributes);
  HRESULT WriteFullText(ISAXContentHandler* handler, IMXAttributes* list, ISAXAttributes* view);

  Bstr name_;
  ULONG fields_mask_ = ZMASK_ALL_REQUIRED;
  ULONG full_text_fields_mask_ = 0;
  ULONG access_check_ = 0;
  uint8_t security_state_ = 0;
  LONG loop_level_ = 1;
  LONG from_ = 0;
  LONG to_ = -1;
  SHORT parent_deep_ = -1;
  Bstr parent_;
  ComPtr<IZQLItem> item_;
  Variant full_text_;
  ComPtr<IZQL> sub_;
  ComPtr<IZParameter> result_;
  std::vector<OrderEntry> order_;

  // Reading state: depth of the open elements at the query's own level (-1 before its
  // element), the nested object being read, elements skipped, and the element whose first
  // text becomes Parent or FullText.
  int read_depth_ = -1;
  NestedXmlReader nested_{this};
  int skip_ = 0;
  TextTarget text_target_ = TextTarget::kNone;
  int text_depth_ = -1;
  bool text_seen_ = false;
  int full_text_depth_ = -1;
};
