// CZPropertyPage: what the library's property pages share. The frame gives a page its site and
// the property objects; the page makes its window from its template when activated, fills it,
// tells the site when it becomes dirty or clean, and writes one object back on Apply.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "interfaces/zcontrol/zproperty_object.h"
#include "platform/com/com_object.h"
#include "platform/ui/controls.h"
#include "platform/ui/ole.h"

namespace zelvo::zcontrol {

/// A page's template, its title string and its help context.
struct PageInfo {
  int template_id;
  UINT title_string;
  DWORD help_context;
};

/// The help file of the library's pages: the running program's file name (without folder)
/// with its extension replaced by "chm" (added when it has none).
std::u16string ZPageHelpFile();

/// Reads the object whose identifier text is id with the fields of mask into the workspace
/// (ZQL [Id = id], ReadObjects without parameters and with zlvReadDefault). answer may be
/// null when only the workspace's cached copy matters.
HRESULT ZReadObjectById(IZWorkspace* workspace, BSTR id, ULONG mask, IZObjects** answer);

class CZPropertyPage : public IPropertyPage {
 public:
  /// Keeps the site; a second site while one is set gives E_UNEXPECTED, a null site lets go.
  HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) override;
  /// Makes the page window from the template inside parent at rect (once), then Fill; the
  /// failure to make the window, else Fill's result. A window made by this call is destroyed
  /// again when Fill fails.
  HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL modal) override;
  HRESULT STDMETHODCALLTYPE Deactivate() override;
  /// The template's size in pixels, the title string, the help file and context.
  HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override;
  /// Keeps its own reference to each object, letting go of the previous set; E_POINTER for a
  /// null array with a count.
  HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) override;
  HRESULT STDMETHODCALLTYPE Show(UINT command) override;
  HRESULT STDMETHODCALLTYPE Move(LPCRECT rect) override;
  HRESULT STDMETHODCALLTYPE IsPageDirty() override { return dirty_ ? S_OK : S_FALSE; }
  /// With exactly one object and a dirty page: ApplyChanges; its failure is shown over the
  /// page and answered with the page left dirty. Otherwise the page only becomes clean.
  HRESULT STDMETHODCALLTYPE Apply() override;
  /// HTML Help at the page's context, in folder (when given) or beside the program.
  HRESULT STDMETHODCALLTYPE Help(LPCOLESTR folder) override;
  /// Key and mouse messages go through the page's dialog manager (S_OK when it took them).
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* msg) override;

 protected:
  CZPropertyPage() = default;
  virtual ~CZPropertyPage();

  /// The page's template, title and help context.
  virtual PageInfo Info() const = 0;
  /// Fills the new page window; its result is Activate's.
  virtual HRESULT Fill(HWND parent) = 0;
  /// Writes the one object back; called by Apply only for one object and a dirty page.
  virtual HRESULT ApplyChanges() = 0;
  /// WM_COMMAND of a control.
  virtual void OnCommand(int id, WORD code);
  /// WM_NOTIFY of a control; set *handled to answer with the value returned.
  virtual LRESULT OnNotify(NMHDR* header, bool* handled);
  /// Called before the window goes away.
  virtual void OnDestroyWindow() {}
  /// Any other message of the page window (owner-drawn items, control colours), also those
  /// that arrive while the window is being made (window() is then still null). Answer true
  /// with *answer set to take it (the message's result: a brush for a control colour, else
  /// TRUE or a value); false leaves it to the dialog manager.
  virtual bool OnMessage(UINT message, WPARAM wparam, LPARAM lparam, INT_PTR* answer);

  /// Sets the dirty flag; a change tells the site (dirty and validate, or 0).
  void SetDirty(bool dirty);
  /// Marks the page dirty once it is filled; before that changes are the filling's own.
  void MarkDirty() {
    if (filled_) SetDirty(true);
  }
  void SetFilled() { filled_ = true; }
  bool filled() const { return filled_; }

  HWND window() const { return window_; }
  size_t object_count() const { return objects_.size(); }
  IUnknown* object(size_t index) const { return index < objects_.size() ? objects_[index].Get() : nullptr; }
  /// The property object and diagram object of object index; E_UNEXPECTED for a null
  /// object, the query's failure otherwise (an object without a diagram object gives S_FALSE
  /// and a null *dgm).
  HRESULT DgmObjectOf(size_t index, ComPtr<IZPropertyObject>* property, ComPtr<IZDgmObject>* dgm) const;
  /// The first object's property object and its diagram object; E_UNEXPECTED when either is
  /// missing.
  HRESULT FirstDgmObject(ComPtr<IZPropertyObject>* property, ComPtr<IZDgmObject>* dgm) const;
  /// Writes the first object through its diagram node: write gets the update object of the
  /// node's knowledge base object; then the node's workspace is flushed (its result is the
  /// answer), or aborted when write failed.
  HRESULT WriteFirstObject(const std::function<HRESULT(IZDgmObject*, IZUpdateObject*)>& write) const;
  /// The dirty flag, for pages that apply on their own terms.
  bool dirty() const { return dirty_; }

 private:
  static INT_PTR PageProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
  static INT_PTR AnswerMessage(CZPropertyPage* page, HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

  ComPtr<IPropertyPageSite> site_;
  std::vector<ComPtr<IUnknown>> objects_;
  HWND window_ = nullptr;
  bool dirty_ = false;
  bool filled_ = false;
};

}  // namespace zelvo::zcontrol

/// The pages answer IPropertyPage through their shared base.
#define ZCONTROL_PROPERTY_PAGE(Class)                             \
  namespace zelvo::zcontrol {                                     \
  class Class;                                                    \
  }                                                               \
  template <>                                                     \
  struct InterfaceImplOf<zelvo::zcontrol::Class, IPropertyPage> { \
    using type = zelvo::zcontrol::CZPropertyPage;                 \
  }
