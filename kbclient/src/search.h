// The search object of a workspace: criteria of a full-text search turned into a property
// bag, sent as the server's Search and SearchCount actions; the records that come back become
// objects of the workspace's factory.
#pragma once

#include <map>
#include <string>

#include "interfaces/zcommon/zfactory.h"
#include "interfaces/zio/zsearch.h"
#include "kbclient/src/server_access.h"
#include "platform/com/com_object.h"

namespace zelvo::zio {

class CZSearch final : public ComObject<CZSearch, IZSearch> {
 public:
  /// A search over access's connection and state (held by the search, so it stays usable
  /// while the caller keeps it) whose results factory loads.
  static HRESULT Make(IZObjectFactory* factory, const CZServerAccess& access, IZSearch** out);

  HRESULT STDMETHODCALLTYPE get_BooleanQuery(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_BooleanQuery(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_AllWords(BSTR* value) override { return Out(all_words_, value); }
  HRESULT STDMETHODCALLTYPE put_AllWords(BSTR value) override { return In(value, &all_words_); }
  HRESULT STDMETHODCALLTYPE get_ExactPhrase(BSTR* value) override { return Out(exact_phrase_, value); }
  HRESULT STDMETHODCALLTYPE put_ExactPhrase(BSTR value) override { return In(value, &exact_phrase_); }
  HRESULT STDMETHODCALLTYPE get_AnyWords(BSTR* value) override { return Out(any_words_, value); }
  HRESULT STDMETHODCALLTYPE put_AnyWords(BSTR value) override { return In(value, &any_words_); }
  HRESULT STDMETHODCALLTYPE get_NotWords(BSTR* value) override { return Out(not_words_, value); }
  HRESULT STDMETHODCALLTYPE put_NotWords(BSTR value) override { return In(value, &not_words_); }
  HRESULT STDMETHODCALLTYPE get_SearchText(BSTR type, BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_SearchText(BSTR type, BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_Class(IZObjects** value) override { return Out(class_, value); }
  HRESULT STDMETHODCALLTYPE putref_Class(IZObjects* value) override;
  HRESULT STDMETHODCALLTYPE get_Format(IZObjects** value) override { return Out(format_, value); }
  HRESULT STDMETHODCALLTYPE putref_Format(IZObjects* value) override;
  HRESULT STDMETHODCALLTYPE get_Parent(IZObject** value) override { return Out(parent_, value); }
  HRESULT STDMETHODCALLTYPE putref_Parent(IZObject* value) override;
  HRESULT STDMETHODCALLTYPE get_FromDate(BSTR type, DATE* value) override;
  HRESULT STDMETHODCALLTYPE put_FromDate(BSTR type, DATE value) override;
  HRESULT STDMETHODCALLTYPE get_ToDate(BSTR type, DATE* value) override;
  HRESULT STDMETHODCALLTYPE put_ToDate(BSTR type, DATE value) override;
  HRESULT STDMETHODCALLTYPE get_Filter(IZQLItem** value) override { return Out(filter_, value); }
  HRESULT STDMETHODCALLTYPE putref_Filter(IZQLItem* value) override;
  HRESULT STDMETHODCALLTYPE QueryToSelect(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE SearchCount(LONG* value) override;
  HRESULT STDMETHODCALLTYPE Search(LONG from, LONG to, IZObjects** value) override;

  /// The property bag the server is sent for the criteria as they stand.
  HRESULT BuildProperties(IZProperties** out);

 private:
  static HRESULT Out(const std::u16string& text, BSTR* value);
  static HRESULT In(BSTR text, std::u16string* stored);
  template <class I>
  static HRESULT Out(const ComPtr<I>& held, I** value) {
    if (!value) return E_POINTER;
    *value = nullptr;
    if (held) held.CopyTo(value);
    return S_OK;
  }
  static HRESULT GetDate(const std::map<std::u16string, DATE>& dates, BSTR type, HRESULT unset, DATE* value);

  ComPtr<IZObjectFactory> factory_;
  CZServerAccess access_;
  std::u16string all_words_, exact_phrase_, any_words_, not_words_;
  ComPtr<IZQLItem> filter_;
  ComPtr<IZObjects> class_, format_;
  ComPtr<IZObject> parent_;
  std::map<std::u16string, bool> search_text_;
  std::map<std::u16string, DATE> from_date_, to_date_;
};

}  // namespace zelvo::zio
