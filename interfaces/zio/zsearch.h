// ZIOLib: the search object a workspace hands out. It collects the criteria of a full-text
// search (words, a phrase, fields, classes, formats, a folder, date ranges, an extra
// condition) and asks the server for the number of matching objects or one page of them.
#pragma once

#include "interfaces/zcommon/zobjects.h"
#include "interfaces/zcommon/zql.h"
#include "platform/com/dispatch_table.h"

/// A field name that was never given to SearchText, FromDate or ToDate (the name is the
/// message's argument).
constexpr HRESULT ZIO_E_SEARCH_TEXT_UNSET = static_cast<HRESULT>(0xC0400034u);
constexpr HRESULT ZIO_E_SEARCH_FROM_UNSET = static_cast<HRESULT>(0xC0400035u);
constexpr HRESULT ZIO_E_SEARCH_TO_UNSET = static_cast<HRESULT>(0xC0400036u);

/// The search. Dual; DISPIDs 1 to 15 in member order. Null result pointers give E_POINTER;
/// every new search has empty criteria.
struct IZSearch : IDispatch {
  /// The four word criteria as one expression: all words, the any-words joined with " OR ",
  /// the phrase in double quotation marks, and each not-word after "-". Null when all are
  /// empty. put reads such an expression back; a criterion it finds no words for keeps its
  /// value.
  virtual HRESULT STDMETHODCALLTYPE get_BooleanQuery(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_BooleanQuery(BSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AllWords(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AllWords(BSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ExactPhrase(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ExactPhrase(BSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AnyWords(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AnyWords(BSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NotWords(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_NotWords(BSTR value) = 0;
  /// Whether the field (Name, Description, Keywords, Content, Properties) is searched. put
  /// stores true only when the low 16 bits of value are -1; get answers -1 or 0, and
  /// 0xC0400034 for a field never stored.
  virtual HRESULT STDMETHODCALLTYPE get_SearchText(BSTR type, BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_SearchText(BSTR type, BOOL value) = 0;
  /// The classes searched in (any of them); null when none is set.
  virtual HRESULT STDMETHODCALLTYPE get_Class(IZObjects** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE putref_Class(IZObjects* value) = 0;
  /// The formats searched in (any of them); null when none is set.
  virtual HRESULT STDMETHODCALLTYPE get_Format(IZObjects** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE putref_Format(IZObjects* value) = 0;
  /// The folder searched in (its descendants); null when none is set.
  virtual HRESULT STDMETHODCALLTYPE get_Parent(IZObject** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE putref_Parent(IZObject* value) = 0;
  /// The lower and upper bounds of a date field (CreateDate, UpdateDate, DeleteDate,
  /// BeginDate, EndDate); get of a field never stored gives 0 and 0xC0400035 (0xC0400036).
  virtual HRESULT STDMETHODCALLTYPE get_FromDate(BSTR type, DATE* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_FromDate(BSTR type, DATE value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ToDate(BSTR type, DATE* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ToDate(BSTR type, DATE value) = 0;
  /// An extra condition the results must meet; null when none is set.
  virtual HRESULT STDMETHODCALLTYPE get_Filter(IZQLItem** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE putref_Filter(IZQLItem* value) = 0;
  /// The word criteria as a select list: " word " for each of all words and any words (" wor"
  /// for "wor*"), and the phrase, joined with ","; null when there are none.
  virtual HRESULT STDMETHODCALLTYPE QueryToSelect(BSTR* value) = 0;
  /// The number of matching objects.
  virtual HRESULT STDMETHODCALLTYPE SearchCount(LONG* value) = 0;
  /// The matching objects of rows from to to (0-based, both included), loaded through the
  /// workspace's object cache.
  virtual HRESULT STDMETHODCALLTYPE Search(LONG from, LONG to, IZObjects** value) = 0;
};
ZELVO_IID(IZSearch, "D0CC2563-0011-4E54-AB01-B5FD281CA737");

template <>
struct DispatchTableOf<IZSearch> {
  static std::span<const DispMember> Members() {
    static constexpr DispMember kMembers[] = {
        {u"BooleanQuery", 1, DISPATCH_PROPERTYGET, DispGet<&IZSearch::get_BooleanQuery>},
        {u"BooleanQuery", 1, DISPATCH_PROPERTYPUT, DispPut<&IZSearch::put_BooleanQuery>},
        {u"AllWords", 2, DISPATCH_PROPERTYGET, DispGet<&IZSearch::get_AllWords>},
        {u"AllWords", 2, DISPATCH_PROPERTYPUT, DispPut<&IZSearch::put_AllWords>},
        {u"ExactPhrase", 3, DISPATCH_PROPERTYGET, DispGet<&IZSearch::get_ExactPhrase>},
        {u"ExactPhrase", 3, DISPATCH_PROPERTYPUT, DispPut<&IZSearch::put_ExactPhrase>},
        {u"AnyWords", 4, DISPATCH_PROPERTYGET, DispGet<&IZSearch::get_AnyWords>},
        {u"AnyWords", 4, DISPATCH_PROPERTYPUT, DispPut<&IZSearch::put_AnyWords>},
        {u"NotWords", 5, DISPATCH_PROPERTYGET, DispGet<&IZSearch::get_NotWords>},
        {u"NotWords", 5, DISPATCH_PROPERTYPUT, DispPut<&IZSearch::put_NotWords>},
        {u"SearchText", 6, DISPATCH_PROPERTYGET, DispGet<&IZSearch::get_SearchText, VT_BOOL>},
        {u"SearchText", 6, DISPATCH_PROPERTYPUT, DispPut<&IZSearch::put_SearchText>},
        {u"Class", 7, DISPATCH_PROPERTYGET, DispGet<&IZSearch::get_Class>},
        {u"Class", 7, DISPATCH_PROPERTYPUTREF, DispPut<&IZSearch::putref_Class>},
        {u"Format", 8, DISPATCH_PROPERTYGET, DispGet<&IZSearch::get_Format>},
        {u"Format", 8, DISPATCH_PROPERTYPUTREF, DispPut<&IZSearch::putref_Format>},
        {u"Parent", 9, DISPATCH_PROPERTYGET, DispGet<&IZSearch::get_Parent>},
        {u"Parent", 9, DISPATCH_PROPERTYPUTREF, DispPut<&IZSearch::putref_Parent>},
        {u"FromDate", 10, DISPATCH_PROPERTYGET, DispGet<&IZSearch::get_FromDate, VT_DATE>},
        {u"FromDate", 10, DISPATCH_PROPERTYPUT, DispPut<&IZSearch::put_FromDate>},
        {u"ToDate", 11, DISPATCH_PROPERTYGET, DispGet<&IZSearch::get_ToDate, VT_DATE>},
        {u"ToDate", 11, DISPATCH_PROPERTYPUT, DispPut<&IZSearch::put_ToDate>},
        {u"Filter", 12, DISPATCH_PROPERTYGET, DispGet<&IZSearch::get_Filter>},
        {u"Filter", 12, DISPATCH_PROPERTYPUTREF, DispPut<&IZSearch::putref_Filter>},
        {u"QueryToSelect", 13, DISPATCH_METHOD, DispMethodRetVal<&IZSearch::QueryToSelect>},
        {u"SearchCount", 14, DISPATCH_METHOD, DispMethodRetVal<&IZSearch::SearchCount>},
        {u"Search", 15, DISPATCH_METHOD, DispMethodRetVal<&IZSearch::Search>},
    };
    return kMembers;
  }
};
