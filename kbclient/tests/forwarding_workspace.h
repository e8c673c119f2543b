// A workspace for tests that hands every call to the workspace it wraps. A test derives from it
// (CRTP, as ComObject wants) and overrides the members it changes, such as a state answered as
// none or a flush refused.
#pragma once

#include "interfaces/zio/zworkspace.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"

namespace kbclient_test {

// Each method passes its arguments unchanged to the same method of inner_ and returns that HRESULT
// as it is, so out-parameters, argument checks and failures are those of the wrapped workspace. An
// override in T changes only calls that arrive through this object. When the wrapped workspace
// calls one of its own methods, it does not come back here: with Flush overridden to fail, Close
// still runs inner_->Close(), and anything that flushes inside it misses the override.
template <class T>
class ForwardingWorkspace : public ComObject<T, IZWorkspace> {
 public:
  // inner must not be null, since the methods below call through it without a check.
  explicit ForwardingWorkspace(IZWorkspace* inner) : inner_(inner) {}

  // The inner workspace writes straight into the caller's pointer. An override that answers none
  // does not reach this line, so it has to set *value to null itself before it returns.
  HRESULT STDMETHODCALLTYPE get_State(IZObject** value) override { return inner_->get_State(value); }
  // The caller gets the inner workspace's own object, not a wrapped one, so calls made on that
  // object bypass the overrides in T.
  HRESULT STDMETHODCALLTYPE get_KnowledgeBase(IZKnowledgeBase** value) override {
    return inner_->get_KnowledgeBase(value);
  }
  HRESULT STDMETHODCALLTYPE get_Schema(IZSchema** value) override { return inner_->get_Schema(value); }
  HRESULT STDMETHODCALLTYPE get_SystemObjects(IZSystemObjects** value) override {
    return inner_->get_SystemObjects(value);
  }
  HRESULT STDMETHODCALLTYPE get_Clone(IZClone** value) override { return inner_->get_Clone(value); }
  HRESULT STDMETHODCALLTYPE get_Search(IZSearch** value) override { return inner_->get_Search(value); }
  HRESULT STDMETHODCALLTYPE get_Username(BSTR format, BSTR* value) override {
    return inner_->get_Username(format, value);
  }
  HRESULT STDMETHODCALLTYPE get_LocalConfig(IZConfig** value) override {
    return inner_->get_LocalConfig(value);
  }
  HRESULT STDMETHODCALLTYPE get_GlobalConfig(IZConfig** value) override {
    return inner_->get_GlobalConfig(value);
  }
  HRESULT STDMETHODCALLTYPE get_CustomConfig(BSTR path, IZConfig** value) override {
    return inner_->get_CustomConfig(path, value);
  }
  HRESULT STDMETHODCALLTYPE get_HtmlMapper(REFZID parent, IUnknown* content, IZHtmlMapper** value) override {
    return inner_->get_HtmlMapper(parent, content, value);
  }
  // The lookups forward independently of each other. A test that hides an object here still lets
  // FindObjectFullName and ReadObjects find it, unless it overrides those too.
  HRESULT STDMETHODCALLTYPE GetCachedObject(REFZID id, IZObject** value) override {
    return inner_->GetCachedObject(id, value);
  }
  HRESULT STDMETHODCALLTYPE FindObjectFullName(BSTR parent, BSTR path, IZProperties* properties,
                                               ZReadOptions options, IZObject** value) override {
    return inner_->FindObjectFullName(parent, path, properties, options, value);
  }
  HRESULT STDMETHODCALLTYPE Close() override { return inner_->Close(); }
  // An override that returns a failure without calling this one leaves the inner workspace
  // unflushed. To fail once and then work, it can count its calls and go on to
  // ForwardingWorkspace<T>::Flush().
  HRESULT STDMETHODCALLTYPE Flush() override { return inner_->Flush(); }
  HRESULT STDMETHODCALLTYPE Abort() override { return inner_->Abort(); }
  HRESULT STDMETHODCALLTYPE ReadObjects(IZQL* zql, IZParameters* parameters, ZReadOptions options,
                                        IZObjects** value) override {
    return inner_->ReadObjects(zql, parameters, options, value);
  }
  HRESULT STDMETHODCALLTYPE ReadDiagram(BSTR diagram, REFZID id, IZQLItem* filter, ZReadOptions options,
                                        IZObjects** value) override {
    return inner_->ReadDiagram(diagram, id, filter, options, value);
  }
  HRESULT STDMETHODCALLTYPE ReadSystemObject(BSTR system_object, IZProperties* properties,
                                             ZReadOptions options, IZObject** value) override {
    return inner_->ReadSystemObject(system_object, properties, options, value);
  }
  HRESULT STDMETHODCALLTYPE CountObjects(IZQL* zql, IZParameters* parameters, LONG* count) override {
    return inner_->CountObjects(zql, parameters, count);
  }
  HRESULT STDMETHODCALLTYPE CreateObject(PZPERSIST record, IZObject** value) override {
    return inner_->CreateObject(record, value);
  }
  HRESULT STDMETHODCALLTYPE UpdateObject(IZObject* object, IZUpdateObject** value) override {
    return inner_->UpdateObject(object, value);
  }
  HRESULT STDMETHODCALLTYPE DestroyObject(IZObject* object) override { return inner_->DestroyObject(object); }
  HRESULT STDMETHODCALLTYPE DestroyObjects(IZObjects* objects) override {
    return inner_->DestroyObjects(objects);
  }
  HRESULT STDMETHODCALLTYPE SortObjects(IZObjects* objects) override { return inner_->SortObjects(objects); }
  HRESULT STDMETHODCALLTYPE ApplyObject(BSTR object, BSTR target) override {
    return inner_->ApplyObject(object, target);
  }
  HRESULT STDMETHODCALLTYPE ExecuteProcedure(BSTR name, BSTR params) override {
    return inner_->ExecuteProcedure(name, params);
  }
  // lock_token and timeout stay the caller's own variables all the way down. An override that
  // hands out a different token must translate it back in ObjectUnlock, because the inner
  // workspace knows only its own.
  HRESULT STDMETHODCALLTYPE ObjectLock(IZObject* object, LONG depth, LONG* lock_token,
                                       LONG* timeout) override {
    return inner_->ObjectLock(object, depth, lock_token, timeout);
  }
  HRESULT STDMETHODCALLTYPE ObjectUnlock(IZObject* object, LONG lock_token) override {
    return inner_->ObjectUnlock(object, lock_token);
  }
  HRESULT STDMETHODCALLTYPE LoadZObjectTypes(IZObjectProperties* properties) override {
    return inner_->LoadZObjectTypes(properties);
  }

 protected:
  // Protected so that an override can reach the wrapped workspace directly: inner_->Flush() skips
  // T's override, while Flush() called on this object runs it.
  ComPtr<IZWorkspace> inner_;
};

}  // namespace kbclient_test
