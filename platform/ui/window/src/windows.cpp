// Window classes, the handle table, creation and destruction, geometry, text, window longs and
// the default procedure.
#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <algorithm>
#include <cstring>

#include "platform/sys/text.h"
#include "platform/sys/win_errors.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/draw/src/gdi_internal.h"
#include "platform/ui/draw/src/icons_internal.h"
#include "platform/ui/window/src/window_internal.h"

namespace zelvo::ui {
namespace {

// Handles are (generation << 16) | slot; a slot's generation grows each time it is freed, so an
// old handle never names the window that takes the slot next.
struct Slot {
  // Starting at 1 keeps the upper half of a handle from being 0; FreeSlot keeps to the same rule
  // when the count wraps.
  uint16_t generation = 1;
  // Null while the slot is free. This is the table's own reference, the one that keeps a window
  // alive between calls.
  std::shared_ptr<Window> window;
};

struct WindowTable {
  std::vector<Slot> entries{1};  // slot 0 is never used: no handle is 0
  // Slots given back by FreeSlot; CreateWindowExW takes the last one returned before it lets the
  // table grow.
  std::vector<uint16_t> free;
  std::vector<HWND> order;  // live windows in creation order
  // Held by pointer so that a class keeps its address while the vector grows: windows point
  // straight at their class. Records are not removed, even when a class is unregistered.
  std::vector<std::unique_ptr<WindowClass>> classes;
  ATOM next_atom = 0xC000;
  InputState input;
};

// Allocated once and not deleted, so windows that go late in the process's exit still find their
// table.
WindowTable& Table() {
  static auto* table = new WindowTable();
  return *table;
}

// Slot 3 at generation 2 makes the handle 0x20003.
HWND MakeHandle(uint16_t slot, uint16_t generation) {
  return reinterpret_cast<HWND>(static_cast<uintptr_t>((static_cast<uint32_t>(generation) << 16) | slot));
}

// Takes a name or an atom packed into the pointer. The null test comes first because null would
// read as atom 0, which is what UnregisterClassW leaves on a class that is gone.
WindowClass* ClassByName(LPCWSTR name) {
  if (!name) return nullptr;
  WindowTable& table = Table();
  if (IS_INTRESOURCE(name)) {
    auto atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
    for (auto& c : table.classes)
      if (c->atom == atom) return c.get();
    return nullptr;
  }
  return FindClass(name);
}

// The lookup for public calls that must report a bad handle: a miss also sets the last error,
// which LookupWindow alone does not do.
Window* Checked(HWND handle) {
  Window* window = LookupWindow(handle);
  if (!window) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return window;
}

// True when window is ancestor or lies inside it.
bool Descends(HWND window, HWND ancestor) {
  if (!window) return false;
  // Only parent links are followed, not owners: a popup does not lie inside the window that owns
  // it.
  for (Window* w = LookupWindow(window); w; w = LookupWindow(w->parent))
    if (w->handle == ancestor) return true;
  return false;
}

// After this the old handle finds nothing and the slot may be taken again, so it must be the last
// step of a window's end.
void FreeSlot(Window* window) {
  WindowTable& table = Table();
  auto slot = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(window->handle) & 0xFFFF);
  Slot& s = table.entries[slot];
  // The slot is emptied now, while this reference keeps the record alive to the end of the
  // function, since window is still read below.
  std::shared_ptr<Window> held = std::move(s.window);
  // The generation has 16 bits: after 0xFFFF it would become 0, and is set to 1 instead.
  if (++s.generation == 0) s.generation = 1;
  table.free.push_back(slot);
  table.order.erase(std::remove(table.order.begin(), table.order.end(), window->handle), table.order.end());
  // This count is what UnregisterClassW asks before it lets a class go.
  if (window->cls) --window->cls->windows;
  // The record itself goes when the last procedure call on it returns.
}

// WM_DESTROY runs from the top down, so a parent's handler still finds its children alive. The
// child list is copied after that message and each handle looked up again, since handlers may
// destroy windows on the way.
void SendDestroy(Window* window) {
  SendMessageW(window->handle, WM_DESTROY, 0, 0);
  std::vector<HWND> children = window->children;
  for (HWND child : children)
    if (Window* c = LookupWindow(child)) {
      // Set before the child hears WM_DESTROY, so that a DestroyWindow on it from its own handler
      // returns at once instead of tearing it down twice.
      c->destroying = true;
      SendDestroy(c);
    }
}

// The second pass runs from the bottom up: a window hears WM_NCDESTROY after its children are
// gone. Its handle still resolves during the message, and it leaves its parent's list before the
// slot is freed.
void SendNcDestroy(Window* window) {
  std::vector<HWND> children = window->children;
  for (HWND child : children)
    if (Window* c = LookupWindow(child)) SendNcDestroy(c);
  // FreeSlot lets go of the table's reference; this one keeps the record readable through the
  // message and the steps after it.
  std::shared_ptr<Window> hold = HoldWindow(window);
  SendMessageW(window->handle, WM_NCDESTROY, 0, 0);
  ForgetWindowMessages(window->handle);
  if (Window* parent = LookupWindow(window->parent)) {
    auto& siblings = parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), window->handle), siblings.end());
  }
  if (window->widget && !GuiApplicationEnded()) {
    window->widget->hide();
    DeleteWidgetLater(window->widget);
  }
  FreeSlot(window);
}

// These two messages close a creation. Later changes of place send their own from PlaceWindow, and
// only for what changed.
void SendSizeAndMove(Window* window) {
  QSize client = ClientSize(window);
  SendMessageW(window->handle, WM_SIZE, SIZE_RESTORED,
               MAKELPARAM(static_cast<WORD>(client.width()), static_cast<WORD>(client.height())));
  SendMessageW(window->handle, WM_MOVE, 0,
               MAKELPARAM(static_cast<WORD>(window->rect.x()), static_cast<WORD>(window->rect.y())));
}

// A top-level window's icons (WM_SETICON) are its widget's window icon.
void ShowWindowIcon(Window* window) {
  // A child has no icon of its own to show. The images of both handles go into one QIcon, from
  // which Qt picks by size.
  if (window->parent || !window->widget) return;
  QIcon icon;
  for (HICON handle : {window->icon_small, window->icon_big})
    if (IconObject* found = LookupIcon(handle))
      for (const auto& [size, image] : found->images) icon.addPixmap(QPixmap::fromImage(image));
  window->widget->setWindowIcon(icon);
}

// The styles the platform adds to those a window is made with: a window that is not a plain
// child clips its siblings, and an overlapped one has a caption.
DWORD StyleAtCreation(DWORD style) {
  // A style of 0 comes out as WS_CLIPSIBLINGS | WS_CAPTION, WS_POPUP gains only WS_CLIPSIBLINGS,
  // and a plain WS_CHILD stays as it is.
  if ((style & (WS_CHILD | WS_POPUP)) != WS_CHILD) {
    style |= WS_CLIPSIBLINGS;
    if (!(style & WS_POPUP)) style |= WS_CAPTION;
  }
  return style;
}

// A frame that stands out (a modal dialog's, a dialog frame or a sizing frame) has the raised
// window edge; a child or popup with a static edge keeps that instead.
DWORD ExStyleAtCreation(DWORD style, DWORD ex_style) {
  if (ex_style & WS_EX_DLGMODALFRAME) return ex_style | WS_EX_WINDOWEDGE;
  // WS_CAPTION contains WS_DLGFRAME, so an overlapped window, which StyleAtCreation has just given
  // a caption, passes the first test. Being neither child nor popup, it gets the window edge even
  // when WS_EX_STATICEDGE is set.
  if ((style & (WS_DLGFRAME | WS_THICKFRAME)) && !((ex_style & WS_EX_STATICEDGE) && (style & (WS_CHILD | WS_POPUP))))
    return ex_style | WS_EX_WINDOWEDGE;
  return ex_style & ~WS_EX_WINDOWEDGE;
}

// The same rule for styles set later: any static edge keeps the window edge off.
DWORD ExStyleOnChange(DWORD style, DWORD ex_style) {
  // The difference shows on an overlapped window with a caption and WS_EX_STATICEDGE: it has the
  // window edge when created, and loses it the next time either style is set.
  if ((ex_style & WS_EX_DLGMODALFRAME) || (!(ex_style & WS_EX_STATICEDGE) && (style & (WS_DLGFRAME | WS_THICKFRAME))))
    return ex_style | WS_EX_WINDOWEDGE;
  return ex_style & ~WS_EX_WINDOWEDGE;
}

// A child keeps its own WS_VISIBLE bit while its parent is hidden, so the whole chain of parents
// has to be asked.
bool Visible(const Window* window) {
  for (const Window* w = window; w; w = LookupWindow(w->parent))
    if (!(w->style & WS_VISIBLE)) return false;
  return true;
}

}  // namespace

Window::~Window() {
  if (widget && !GuiApplicationEnded()) {
    widget->hide();
    DeleteWidgetLater(widget);
  }
}

// The pointer is borrowed from the table. Any message sent may destroy the window, so a caller
// that goes on using the pointer afterwards must have taken HoldWindow first or look the handle up
// again.
Window* LookupWindow(HWND handle) {
  auto value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
  // Tested on the full pointer, because the value above is cut to 32 bits and a larger handle
  // could otherwise match a live window.
  if (reinterpret_cast<uintptr_t>(handle) > 0xFFFFFFFFu) return nullptr;
  uint16_t slot = value & 0xFFFF;
  WindowTable& table = Table();
  if (slot == 0 || slot >= table.entries.size()) return nullptr;
  const Slot& s = table.entries[slot];
  // For 0x20003 this asks slot 3 for generation 2. Once that window has been freed the slot stands
  // at 3, and the old handle finds nothing.
  if (s.generation != (value >> 16) || !s.window) return nullptr;
  return s.window.get();
}

// Turns a borrowed pointer into a shared reference through the window's weak link to itself. It
// keeps the record readable across messages but not the window alive: the handle can still go
// stale, so IsWindow must be asked as well.
std::shared_ptr<Window> HoldWindow(Window* window) {
  return window ? window->self.lock() : nullptr;
}

// A copy in creation order, so a caller may create or destroy windows while walking it. Each
// handle must be looked up again, as it may have gone since.
std::vector<HWND> AllWindows() {
  return Table().order;
}

InputState& Input() {
  return Table().input;
}

// Names match without regard to case. UnregisterClassW clears the folded name, which frees the
// name for a new registration.
WindowClass* FindClass(std::u16string_view name) {
  std::u16string folded = FoldCase(name);
  for (auto& c : Table().classes)
    if (c->folded == folded) return c.get();
  return nullptr;
}

ATOM RegisterBuiltinClass(const std::u16string& name, UINT style, WNDPROC proc, HBRUSH background,
                          WidgetFactory factory) {
  // A second registration of a name gives the first one's atom and ignores the other arguments, so
  // this may be called repeatedly.
  if (WindowClass* found = FindClass(name)) return found->atom;
  auto c = std::make_unique<WindowClass>();
  c->name = name;
  c->folded = FoldCase(name);
  c->atom = Table().next_atom++;
  c->style = style | CS_GLOBALCLASS;
  c->proc = proc;
  c->background = background;
  // The factory makes the control's widget in CreateWindowExW. Its presence also marks a class
  // that UnregisterClassW refuses to remove.
  c->widget_factory = std::move(factory);
  Table().classes.push_back(std::move(c));
  return Table().classes.back()->atom;
}

// Adds up each window's corner and client offset up to the top, which gives screen coordinates. A
// top-level window at (100, 50) with a client offset of (4, 23), holding a child at (10, 10)
// without a frame, gives (114, 83) for the child.
QPoint ClientOrigin(const Window* window) {
  QPoint origin;
  for (const Window* w = window; w; w = LookupWindow(w->parent)) origin += w->rect.topLeft() + ClientOffset(w);
  return origin;
}

QSize ClientSize(const Window* window) {
  // A window smaller than its frame would get a negative size here, so both sides stop at 0.
  return window->rect.marginsRemoved(window->frame).size().expandedTo(QSize(0, 0));
}

// Settles what a child of a font-lending parent shows. A control made as a font item keeps the
// font its widget has, and font_lent notes that for SetParent; other children are set to the
// application's font for their kind of widget.
void SettleLentFont(Window* window) {
  Window* parent = LookupWindow(window->parent);
  window->font_lent = false;
  if (!parent || !parent->lends_font || !window->widget) return;
  // Only a control (a window with an extension of its own) shows the font WM_SETFONT gives.
  if (window->font_item && window->extension) {
    window->font_lent = true;
    return;
  }
  window->widget->setFont(QApplication::font(window->widget));
}

void SyncWidgetGeometry(Window* window) {
  if (!window->widget) return;
  QRect place = window->rect;
  if (Window* parent = LookupWindow(window->parent)) {
    // The rect counts from the parent's client area, but Qt places a widget from the parent
    // widget's corner, frame included. A child at (10, 10) in a parent with a client offset of (4,
    // 23) has its widget at (14, 33).
    place.translate(ClientOffset(parent));
  } else {
    AllowWidgetSize(window, place.size());
  }
  window->widget->setGeometry(place);
}

}  // namespace zelvo::ui

using namespace zelvo::ui;

// ---------------------------------------------------------------------------------------------
// Classes.

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
  // The extra sizes are checked before they are used: a negative one would turn into a huge size_t
  // when the buffers are made.
  if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || wc->cbWndExtra < 0 || wc->cbWndExtra > 256 ||
      wc->cbClsExtra < 0 || wc->cbClsExtra > 256) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!IS_INTRESOURCE(wc->lpszClassName) && FindClass(wc->lpszClassName)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  // Classes are registered by string only; an atom in place of the name is refused. Atoms serve to
  // find a class afterwards.
  if (IS_INTRESOURCE(wc->lpszClassName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  EnsureGuiApplication();
  auto c = std::make_unique<WindowClass>();
  c->name = wc->lpszClassName;
  c->folded = FoldCase(c->name);
  c->atom = Table().next_atom++;
  c->style = wc->style;
  c->proc = wc->lpfnWndProc;
  // Only the size is kept here: each window gets its own zeroed bytes when it is created, while
  // the class bytes below exist once for the class.
  c->wnd_extra = wc->cbWndExtra;
  c->class_extra.assign(static_cast<size_t>(wc->cbClsExtra), 0);
  c->instance = wc->hInstance;
  c->icon = wc->hIcon;
  c->icon_small = wc->hIconSm;
  c->cursor = wc->hCursor;
  c->background = wc->hbrBackground;
  Table().classes.push_back(std::move(c));
  return Table().classes.back()->atom;
}

ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (!wc) return 0;
  WNDCLASSEXW ex{sizeof(WNDCLASSEXW), wc->style,        wc->lpfnWndProc,   wc->cbClsExtra,
                 wc->cbWndExtra,      wc->hInstance,    wc->hIcon,         wc->hCursor,
                 wc->hbrBackground,   wc->lpszMenuName, wc->lpszClassName, nullptr};
  return RegisterClassExW(&ex);
}

BOOL UnregisterClassW(LPCWSTR class_name, HINSTANCE) {
  WindowClass* c = ClassByName(class_name);
  // A class with a widget factory is refused even when it has no windows, and reports the same
  // error as one still in use.
  if (!c || c->windows > 0 || c->widget_factory) {
    SetLastError(c ? ERROR_CLASS_HAS_WINDOWS : ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // The record stays (windows being torn down may still point at it); only its name goes.
  c->folded.clear();
  c->atom = 0;
  return TRUE;
}

BOOL GetClassInfoExW(HINSTANCE, LPCWSTR class_name, WNDCLASSEXW* wc) {
  // The same preparation as in CreateWindowExW, so a program can ask for a built-in class before
  // it has made any window, for instance to register one of its own based on it.
  EnsureControlClasses();
  EnsureDialogClass();
  WindowClass* c = ClassByName(class_name);
  if (!c || !wc) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  *wc =
      WNDCLASSEXW{sizeof(WNDCLASSEXW), c->style,    c->proc,         static_cast<int>(c->class_extra.size()),
                  c->wnd_extra,        c->instance, c->icon,         c->cursor,
                  c->background,       nullptr,     c->name.c_str(), c->icon_small};
  // The name handed out points into the class record, which stays allocated, so it remains good
  // after the call. The menu name is not kept and comes back null.
  return c->atom;
}

BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR class_name, WNDCLASSW* wc) {
  WNDCLASSEXW ex{};
  if (!wc || !GetClassInfoExW(instance, class_name, &ex)) return FALSE;
  *wc = WNDCLASSW{ex.style,    ex.lpfnWndProc, ex.cbClsExtra,    ex.cbWndExtra,  ex.hInstance,
                  ex.hIcon,    ex.hCursor,     ex.hbrBackground, ex.lpszMenuName, ex.lpszClassName};
  return TRUE;
}

ULONG_PTR GetClassLongPtrW(HWND window, int index) {
  Window* w = Checked(window);
  if (!w) return 0;
  switch (index) {
    case GCLP_HCURSOR:
      return reinterpret_cast<ULONG_PTR>(w->cls->cursor);
    case GCLP_HBRBACKGROUND:
      return reinterpret_cast<ULONG_PTR>(w->cls->background);
    case GCL_STYLE:
      return w->cls->style;
  }
  return 0;
}

// The change is made on the class, so it reaches every window of it. Nothing is repainted here: a
// new cursor or background takes effect when the default procedure next handles WM_SETCURSOR or
// WM_ERASEBKGND.
ULONG_PTR SetClassLongPtrW(HWND window, int index, LONG_PTR value) {
  Window* w = Checked(window);
  if (!w) return 0;
  ULONG_PTR previous = GetClassLongPtrW(window, index);
  switch (index) {
    case GCLP_HCURSOR:
      w->cls->cursor = reinterpret_cast<HCURSOR>(value);
      break;
    case GCLP_HBRBACKGROUND:
      w->cls->background = reinterpret_cast<HBRUSH>(value);
      break;
    case GCL_STYLE:
      w->cls->style = static_cast<UINT>(value);
      break;
    default:
      return 0;
  }
  return previous;
}

int GetClassNameW(HWND window, LPWSTR name, int size) {
  Window* w = Checked(window);
  if (!w || !name || size <= 0) return 0;
  // The size counts the terminator: a name of six characters into a buffer of 4 gives three
  // characters and a zero, and returns 3.
  int n = std::min(static_cast<int>(w->cls->name.size()), size - 1);
  std::copy_n(w->cls->name.data(), n, name);
  name[n] = 0;
  return n;
}

// ---------------------------------------------------------------------------------------------
// Creation and destruction.

HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR window_name, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  EnsureGuiApplication();
  EnsureControlClasses();
  EnsureDialogClass();
  WindowClass* cls = ClassByName(class_name);
  if (!cls) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  Window* parent_window = nullptr;
  // A parent handle must be live even when it is meant only as the owner of a top-level window.
  // Without one, WS_CHILD is refused.
  if (parent) {
    parent_window = Checked(parent);
    if (!parent_window) return nullptr;
  } else if (style & WS_CHILD) {
    SetLastError(ERROR_TLW_WITH_WSCHILD);
    return nullptr;
  }
  EnsureGuiApplication();
  // A default x also discards the y given, and a default width the height given.
  if (x == CW_USEDEFAULT) x = y = 0;
  if (width == CW_USEDEFAULT) {
    width = 640;
    height = 480;
  }
  WindowTable& table = Table();
  uint16_t slot;
  if (!table.free.empty()) {
    slot = table.free.back();
    table.free.pop_back();
  } else {
    // A slot number has to fit the lower 16 bits of a handle, so the table stops growing at 0xFFFF
    // entries, the highest slot being 0xFFFE.
    if (table.entries.size() >= 0xFFFF) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    slot = static_cast<uint16_t>(table.entries.size());
    table.entries.emplace_back();
  }
  auto window = std::make_shared<Window>();
  window->self = window;
  window->handle = MakeHandle(slot, table.entries[slot].generation);
  window->cls = cls;
  window->proc = cls->proc;
  // WS_VISIBLE is held back until the end. If it were set now, the ShowWindow below would take the
  // window as already shown and return without WM_SHOWWINDOW or showing the widget.
  window->style = StyleAtCreation(style) & ~WS_VISIBLE;
  window->ex_style = ExStyleAtCreation(window->style, ex_style);
  window->instance = instance;
  window->extra.assign(static_cast<size_t>(cls->wnd_extra), 0);
  window->rect = QRect(x, y, std::max(width, 0), std::max(height, 0));
  if (style & WS_CHILD) {
    window->parent = parent;
    // For a child the menu argument carries the control's id, the one GetDlgItem looks for.
    window->id = static_cast<LONG_PTR>(reinterpret_cast<intptr_t>(menu));
  } else {
    // A top-level window's owner is the top-level window of what was given.
    window->owner = parent ? GetAncestor(parent, GA_ROOT) : nullptr;
    window->menu = menu;
  }
  // From here the handle resolves, which code that looks the window up during widget creation and
  // the messages below depends on.
  table.entries[slot].window = window;
  table.order.push_back(window->handle);
  ++cls->windows;
  if (parent_window && (style & WS_CHILD)) parent_window->children.push_back(window->handle);

  // Only a child gets a Qt parent. An owned popup keeps its owner in the record alone.
  QWidget* parent_widget = (style & WS_CHILD) && parent_window ? parent_window->widget.data() : nullptr;
  // item_next is a mark for one child: reading it clears it, so the next child does not count as a
  // font item unless the mark is set again.
  if (parent_widget) window->font_item = std::exchange(parent_window->item_next, false);
  window->widget = cls->widget_factory ? cls->widget_factory(window.get(), parent_widget) : nullptr;
  // A factory may decline by returning null; the window then gets the plain widget.
  if (!window->widget) window->widget = CreateWindowWidget(window.get(), parent_widget);
  SettleLentFont(window.get());
  // The frame has to be known before the steps that depend on the client size, which ClientSize
  // works out by taking the frame off.
  window->frame = FrameOf(window.get());
  SyncWidgetGeometry(window.get());
  ResizeSurface(window.get());

  // Any message from here on may destroy the window. The handle is tested after the steps that
  // send messages, while the local shared reference keeps the record readable.
  HWND handle = window->handle;
  // The procedure sees the styles as the caller passed them, not as adjusted above, but the
  // position and size with the defaults already filled in.
  CREATESTRUCTW create{
      param,       instance,   menu,    parent, height, width, y, x, static_cast<LONG>(style),
      window_name, class_name, ex_style};
  // As on the platform, this comes before WM_NCCREATE, so a procedure must cope with it before it
  // has set up any state of its own.
  if (!(style & WS_CHILD)) AskMinMaxInfo(window.get());
  // Zero refuses the window. DefWindowProcW answers TRUE and stores the title, so a procedure that
  // handles this message itself must return nonzero and do without that title.
  if (!SendMessageW(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
    DestroyWindow(handle);
    return nullptr;
  }
  if (!IsWindow(handle)) return nullptr;
  QSize client_size = ClientSize(window.get());
  RECT client{0, 0, client_size.width(), client_size.height()};
  // The procedure is told, but the rectangle it may change is not read back: the client area
  // follows from the frame.
  SendMessageW(handle, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&client));
  // Only -1 cancels the creation; any other answer lets it go on.
  if (SendMessageW(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(handle);
    return nullptr;
  }
  if (!IsWindow(handle)) return nullptr;
  SendSizeAndMove(window.get());
  if ((style & WS_CHILD) && parent_window && !(ex_style & WS_EX_NOPARENTNOTIFY))
    SendMessageW(parent, WM_PARENTNOTIFY,
                 MAKEWPARAM(static_cast<WORD>(WM_CREATE), static_cast<WORD>(window->id)),
                 reinterpret_cast<LPARAM>(handle));
  if (style & WS_VISIBLE) {
    ShowWindow(handle, SW_SHOW);
  } else if (Window* made = LookupWindow(handle); made && (style & WS_CHILD) && made->widget) {
    // A child made hidden stays hidden when its parent is shown, until ShowWindow shows it.
    made->widget->hide();
  }
  // Showing the window or telling the parent may have ended it too, and a stale handle must not be
  // returned.
  return IsWindow(handle) ? handle : nullptr;
}

// The order matters: the parent is told, owned windows go, the window is hidden and gives up its
// input, WM_DESTROY goes down the tree, and only then does WM_NCDESTROY come up it and free the
// slots.
BOOL DestroyWindow(HWND handle) {
  Window* window = Checked(handle);
  if (!window) return FALSE;
  // A second call from one of the handlers below finds the work under way and reports success
  // without doing anything.
  if (window->destroying) return TRUE;
  std::shared_ptr<Window> hold = HoldWindow(window);
  window->destroying = true;
  // The parent hears of a child that goes, as of one that came.
  if (window->IsChildStyle() && LookupWindow(window->parent) && !(window->ex_style & WS_EX_NOPARENTNOTIFY))
    SendMessageW(window->parent, WM_PARENTNOTIFY,
                 MAKEWPARAM(static_cast<WORD>(WM_DESTROY), static_cast<WORD>(window->id)),
                 reinterpret_cast<LPARAM>(handle));
  // Owned windows go first.
  for (HWND other : AllWindows()) {
    // Destroying one owned window can take others with it, so each handle from the copied list is
    // looked up again.
    Window* w = LookupWindow(other);
    if (w && w->owner == handle && !w->destroying) DestroyWindow(other);
  }
  if (window->style & WS_VISIBLE) {
    // The bit is cleared directly rather than through ShowWindow, so a window being destroyed gets
    // no WM_SHOWWINDOW.
    window->style &= ~WS_VISIBLE;
    if (window->widget && !GuiApplicationEnded()) window->widget->hide();
  }
  // The activation and the focus leave the window before it hears WM_DESTROY.
  HandOverInput(handle);
  SendDestroy(window);
  InputState& input = Input();
  // Handlers of WM_DESTROY may have taken the capture or the focus again. This has to come before
  // SendNcDestroy, because Descends follows handles that stop resolving there.
  if (Descends(input.capture, handle)) ReleaseCapture();
  if (Descends(input.focus, handle)) input.focus = nullptr;
  if (input.active == handle) input.active = nullptr;
  SendNcDestroy(window);
  return TRUE;
}

BOOL IsWindow(HWND window) {
  return LookupWindow(window) != nullptr;
}

// Counts controls and other children as well as top-level windows; a window being destroyed counts
// until its slot is freed.
int WindowCount() {
  return static_cast<int>(Table().order.size());
}

// ---------------------------------------------------------------------------------------------
// Visibility and geometry.

BOOL ShowWindow(HWND handle, int command) {
  Window* window = Checked(handle);
  if (!window) return FALSE;
  std::shared_ptr<Window> hold = HoldWindow(window);
  // The result tells whether the window was shown before, not whether the call worked.
  bool was_visible = (window->style & WS_VISIBLE) != 0;
  bool show = command != SW_HIDE;
  if (show) {
    // Done before the test for an unchanged visibility, so a window that is already shown can
    // still be maximised, minimised or restored.
    ApplyShowCommand(window, command);
    if (!IsWindow(handle)) return was_visible;
  }
  bool activate = show && !window->IsChildStyle() && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE &&
                  command != SW_SHOWMINNOACTIVE && command != SW_MINIMIZE && command != SW_SHOWMINIMIZED;
  // Nothing to show or hide: no WM_SHOWWINDOW, no repaint and no activation follow.
  if (show == was_visible) return was_visible;
  // Sent while the style still holds the old state, so a handler that asks IsWindowVisible learns
  // what was so before the change.
  SendMessageW(handle, WM_SHOWWINDOW, show, 0);
  if (!IsWindow(handle)) return was_visible;
  if (show) {
    window->style |= WS_VISIBLE;
    InvalidateRect(handle, nullptr, TRUE);
    if (window->widget) {
      if (!window->parent) PrepareTopLevelShow(window);
      window->widget->show();
    }
    if (activate) {
      SetActiveWindow(handle);
      // Already the layer's active window (it took the focus while hidden): the manager still
      // gives it the keyboard now that it is there.
      RequestActivation(window);
    }
  } else {
    window->style &= ~WS_VISIBLE;
    if (window->widget) window->widget->hide();
    HandOverInput(handle);
  }
  return was_visible;
}

BOOL IsWindowVisible(HWND handle) {
  Window* window = LookupWindow(handle);
  return window && Visible(window);
}

BOOL EnableWindow(HWND handle, BOOL enable) {
  Window* window = Checked(handle);
  if (!window) return FALSE;
  bool was_disabled = (window->style & WS_DISABLED) != 0;
  // Enabling a window that is already enabled compares false with false and leaves without a
  // message. The result is the earlier disabled state, not success.
  if (was_disabled == !enable) return was_disabled;
  if (enable) {
    window->style &= ~WS_DISABLED;
  } else {
    window->style |= WS_DISABLED;
    // Only the focus window itself loses the focus: a child of a disabled window keeps it.
    if (Input().focus == handle) SetFocus(nullptr);
  }
  // Qt disables the child widgets along with this one, but the children's own WS_DISABLED bits do
  // not change.
  if (window->widget) window->widget->setEnabled(enable);
  SendMessageW(handle, WM_ENABLE, enable, 0);
  return was_disabled;
}

// Only the window's own bit counts: a child of a disabled parent still answers TRUE.
BOOL IsWindowEnabled(HWND handle) {
  Window* window = LookupWindow(handle);
  return window && !(window->style & WS_DISABLED);
}

// Carries out a change of place for SetWindowPos and for places the window manager gives; placing
// tells which. Coordinates are the parent's client ones, or the screen's for a top-level window.
// Messages go out along the way, and the handle is tested after each before more work is done.
BOOL zelvo::ui::PlaceWindow(HWND handle, HWND insert_after, int x, int y, int width, int height, UINT flags,
                            const Placing& placing) {
  Window* window = Checked(handle);
  if (!window) return FALSE;
  std::shared_ptr<Window> hold = HoldWindow(window);
  QRect old = window->rect;
  QSize old_client = ClientSize(window);
  WINDOWPOS pos{handle, insert_after, x, y, width, height, flags};
  // Arguments the flags tell it to ignore are replaced by the current values, so the handler of
  // WM_WINDOWPOSCHANGING sees a complete place.
  if (flags & SWP_NOMOVE) {
    pos.x = old.x();
    pos.y = old.y();
  }
  if (flags & SWP_NOSIZE) {
    pos.cx = old.width();
    pos.cy = old.height();
  }
  // Kept so that a change made by the handler can be told from the place that was asked for.
  const WINDOWPOS asked = pos;
  SendMessageW(handle, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
  if (!IsWindow(handle)) return FALSE;
  // What the handler left in pos is what counts. Negative sizes become 0.
  window->rect = QRect(pos.x, pos.y, std::max(pos.cx, 0), std::max(pos.cy, 0));
  QMargins old_frame = window->frame;
  // The border is worked out again only on request: after a style change through
  // SetWindowLongPtrW, a call with SWP_FRAMECHANGED makes it show.
  if (flags & SWP_FRAMECHANGED) window->frame = FrameOf(window);
  QSize client = ClientSize(window);
  bool moved = window->rect.topLeft() != old.topLeft();
  // Measured on the client area, not the outer size: a window of 200 by 100 that gains a frame of
  // 2 on each side is sized, as its client area becomes 196 by 96.
  bool sized = client != old_client;
  if (window->frame != old_frame) {
    // The children's rects stay the same, but their widgets are placed past this window's frame
    // and have to shift with it.
    for (HWND child : window->children)
      if (Window* c = LookupWindow(child)) SyncWidgetGeometry(c);
    if (window->widget) window->widget->update();
  }
  // A place the window manager gave stays the widget's, unless the window asked for another.
  bool changed_by_window = pos.x != asked.x || pos.y != asked.y || pos.cx != asked.cx || pos.cy != asked.cy;
  // The last test catches an outer size that changed while the client area did not, as when the
  // frame grew by the same amount.
  if (moved || sized || window->rect.size() != old.size()) {
    if (placing.move_widget || changed_by_window) SyncWidgetGeometry(window);
    if (sized) {
      ResizeSurface(window);
      if (window->cls->style & (CS_HREDRAW | CS_VREDRAW)) {
        InvalidateRect(handle, nullptr, TRUE);
      } else {
        // Without a redraw style only the newly uncovered part is repainted: growing from 100 by
        // 50 to 120 by 50 invalidates x from 100 to 119, and shrinking invalidates nothing.
        QRegion uncovered = QRegion(QRect(QPoint(0, 0), client)) - QRect(QPoint(0, 0), old_client);
        window->invalid += uncovered;
        if (!uncovered.isEmpty()) window->erase_pending = true;
      }
    }
  }
  // HWND_TOP is null, so a call that passes null and leaves out SWP_NOZORDER raises the window.
  if (!(flags & SWP_NOZORDER)) {
    if (window->widget) {
      if (insert_after == HWND_BOTTOM)
        window->widget->lower();
      else if (insert_after == HWND_TOP || insert_after == HWND_TOPMOST)
        window->widget->raise();
    }
    // GetWindow walks a parent's children in this order, topmost first: the order follows.
    if (Window* parent = LookupWindow(window->parent)) {
      std::vector<HWND>& siblings = parent->children;
      // The rotation moves this one entry and keeps the order of the others: with A, B, C,
      // bringing C to the top gives C, A, B, and sending A to the bottom gives B, C, A.
      auto at = std::find(siblings.begin(), siblings.end(), handle);
      if (at != siblings.end() && (insert_after == HWND_TOP || insert_after == HWND_TOPMOST))
        std::rotate(siblings.begin(), at, at + 1);
      else if (at != siblings.end() && insert_after == HWND_BOTTOM)
        std::rotate(at, at + 1, siblings.end());
    }
  }
  SendMessageW(handle, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
  if (!IsWindow(handle)) return TRUE;
  // A change of state is told even when the client area kept its size.
  if (sized || placing.state_changed) {
    // A minimised window's client area is nothing.
    LPARAM size = placing.size_kind == SIZE_MINIMIZED
                      ? 0
                      : MAKELPARAM(static_cast<WORD>(client.width()), static_cast<WORD>(client.height()));
    SendMessageW(handle, WM_SIZE, placing.size_kind, size);
  }
  if (moved && IsWindow(handle))
    SendMessageW(handle, WM_MOVE, 0,
                 MAKELPARAM(static_cast<WORD>(window->rect.x()), static_cast<WORD>(window->rect.y())));
  if ((flags & SWP_SHOWWINDOW) && IsWindow(handle))
    ShowWindow(handle, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  // Showing and hiding come last, when the new place is settled and its messages are sent.
  if ((flags & SWP_HIDEWINDOW) && IsWindow(handle)) ShowWindow(handle, SW_HIDE);
  return TRUE;
}

BOOL SetWindowPos(HWND handle, HWND insert_after, int x, int y, int width, int height, UINT flags) {
  Window* window = Checked(handle);
  if (!window) return FALSE;
  // A size set while maximised or minimised is the window's own: the state stays, as the
  // platform keeps it, and WM_SIZE tells it.
  WPARAM kind = (window->style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : SIZE_RESTORED;
  return PlaceWindow(handle, insert_after, x, y, width, height, flags, Placing{kind, false, true});
}

BOOL MoveWindow(HWND handle, int x, int y, int width, int height, BOOL repaint) {
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW);
  return SetWindowPos(handle, nullptr, x, y, width, height, flags);
}

BOOL GetWindowRect(HWND handle, RECT* rect) {
  Window* window = Checked(handle);
  if (!window || !rect) return FALSE;
  // ClientOrigin includes the window's own client offset; taking it off gives the outer corner on
  // the screen. A window of 300 by 200 at (100, 50) gives 100, 50, 400, 250, right and bottom
  // being just outside.
  QPoint origin = ClientOrigin(window) - ClientOffset(window);
  *rect = RECT{origin.x(), origin.y(), origin.x() + window->rect.width(), origin.y() + window->rect.height()};
  return TRUE;
}

BOOL GetClientRect(HWND handle, RECT* rect) {
  Window* window = Checked(handle);
  if (!window || !rect) return FALSE;
  QSize client = ClientSize(window);
  *rect = RECT{0, 0, client.width(), client.height()};
  return TRUE;
}

BOOL ClientToScreen(HWND handle, POINT* point) {
  Window* window = Checked(handle);
  if (!window || !point) return FALSE;
  QPoint origin = ClientOrigin(window);
  point->x += origin.x();
  point->y += origin.y();
  return TRUE;
}

BOOL ScreenToClient(HWND handle, POINT* point) {
  Window* window = Checked(handle);
  if (!window || !point) return FALSE;
  QPoint origin = ClientOrigin(window);
  point->x -= origin.x();
  point->y -= origin.y();
  return TRUE;
}

// Null for either window stands for the screen. With client origins of (114, 83) for from and
// (104, 73) for to, each point moves by (10, 10).
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
  QPoint offset;
  if (from) {
    Window* w = Checked(from);
    if (!w) return 0;
    offset += ClientOrigin(w);
  }
  if (to) {
    Window* w = Checked(to);
    if (!w) return 0;
    offset -= ClientOrigin(w);
  }
  for (UINT i = 0; points && i < count; ++i) {
    points[i].x += offset.x();
    points[i].y += offset.y();
  }
  // The offset is returned even when points is null. Zero comes back for a bad handle, but also
  // for two windows with the same client origin.
  return MAKELONG(static_cast<WORD>(offset.x()), static_cast<WORD>(offset.y()));
}

BOOL CenterWindow(HWND handle, HWND over) {
  Window* window = Checked(handle);
  if (!window) return FALSE;
  if (!over) over = window->IsChildStyle() ? window->parent : window->owner;
  Window* parent = LookupWindow(window->parent);
  // A top-level window without a shown window to go over (none, hidden or minimised) is centred
  // on the screen's work area, and stays inside it (the top left winning when it is larger), as
  // the platform's boxes do.
  const QRect placeable = parent ? QRect() : PlaceableArea(window);
  QRect area = placeable;
  if (Window* o = LookupWindow(over); o && (parent || (IsWindowVisible(over) && !IsIconic(over))))
    area = QRect(ClientOrigin(o), o->rect.size());
  // QRect::center() rounds down: an area 800 wide starting at 0 has its centre at 399. The added 1
  // makes it 400, so a window 200 wide goes to 300, with 300 free on each side.
  QPoint target = area.center() - QPoint(window->rect.width() / 2, window->rect.height() / 2) + QPoint(1, 1);
  if (!placeable.isEmpty()) {
    // The low bound is applied last. For a window 1000 wide in an area from 0 to 800 the high
    // bound is -200, and the result is 0.
    auto keep_in = [](int at, int low, int high) { return std::max(std::min(at, high), low); };
    target.setX(keep_in(target.x(), placeable.left(), placeable.right() + 1 - window->rect.width()));
    target.setY(keep_in(target.y(), placeable.top(), placeable.bottom() + 1 - window->rect.height()));
  }
  // Up to here the target is in screen coordinates; a child's place counts from its parent's
  // client area.
  if (parent) target -= ClientOrigin(parent);
  return SetWindowPos(handle, nullptr, target.x(), target.y(), 0, 0,
                      SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---------------------------------------------------------------------------------------------
// Relations.

HWND GetParent(HWND handle) {
  Window* window = Checked(handle);
  if (!window) return nullptr;
  // The style decides which link is given: a window that is not a child answers with its owner,
  // unlike GetAncestor with GA_PARENT, which gives only the parent.
  return window->IsChildStyle() ? window->parent : window->owner;
}

// A null parent makes the window top-level. The styles are left alone, so a caller that turns a
// child into a popup or back must set WS_CHILD itself. Null is returned on failure, but also when
// there was no parent before.
HWND SetParent(HWND handle, HWND parent) {
  Window* window = Checked(handle);
  if (!window) return nullptr;
  Window* new_parent = parent ? Checked(parent) : nullptr;
  // A window must not go into itself or anything inside it: the parent links would form a ring,
  // and walks such as Descends and ClientOrigin would not end.
  if (parent && (!new_parent || parent == handle || Descends(parent, handle))) return nullptr;
  HWND previous = window->parent;
  if (Window* old = LookupWindow(previous)) {
    auto& siblings = old->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), handle), siblings.end());
  }
  window->parent = parent;
  if (new_parent) new_parent->children.push_back(handle);
  if (window->widget) {
    bool shown = (window->style & WS_VISIBLE) != 0;
    // A control showing its dialog's font keeps it wherever it goes, as a font set on it would.
    if (std::exchange(window->font_lent, false)) window->widget->setFont(window->widget->font());
    window->widget->setParent(new_parent ? new_parent->widget.data() : nullptr);
    // The rect keeps its numbers and now counts from the new parent: a window at (10, 10) is at
    // (10, 10) there.
    SyncWidgetGeometry(window);
    // QWidget::setParent hides the widget, so that of a visible window has to be shown again.
    if (shown) window->widget->show();
  }
  return previous;
}

HWND GetWindow(HWND handle, UINT relation) {
  Window* window = Checked(handle);
  if (!window) return nullptr;
  if (relation == GW_OWNER) return window->owner;
  if (relation == GW_CHILD) return window->children.empty() ? nullptr : window->children.front();
  std::vector<HWND> siblings;
  if (Window* parent = LookupWindow(window->parent)) {
    siblings = parent->children;
  } else {
    // Top-level windows are in no parent's list, so their siblings are gathered from the table in
    // creation order.
    for (HWND h : AllWindows())
      if (Window* w = LookupWindow(h); w && !w->parent) siblings.push_back(h);
  }
  auto at = std::find(siblings.begin(), siblings.end(), handle);
  switch (relation) {
    case GW_HWNDFIRST:
      return siblings.front();
    case GW_HWNDLAST:
      return siblings.back();
    case GW_HWNDNEXT:
      // The ends do not wrap round: past the last sibling, as before the first, the answer is
      // null.
      return at + 1 < siblings.end() ? *(at + 1) : nullptr;
    case GW_HWNDPREV:
      return at > siblings.begin() ? *(at - 1) : nullptr;
  }
  return nullptr;
}

HWND GetAncestor(HWND handle, UINT kind) {
  Window* window = Checked(handle);
  if (!window) return nullptr;
  if (kind == GA_PARENT) return window->parent;
  while (Window* parent = LookupWindow(window->parent)) window = parent;
  // Goes on from the root through the owners. For a button in a dialog owned by a main window,
  // GA_ROOT gives the dialog and GA_ROOTOWNER the main window.
  if (kind == GA_ROOTOWNER)
    while (Window* owner = LookupWindow(window->owner)) window = owner;
  return window->handle;
}

BOOL IsChild(HWND parent, HWND handle) {
  // Descends counts a window as lying inside itself, so equal handles are ruled out first. Any
  // depth counts.
  return handle != parent && LookupWindow(parent) && Descends(handle, parent);
}

HWND GetDlgItem(HWND parent, int id) {
  Window* window = Checked(parent);
  if (!window) return nullptr;
  // Only direct children are searched, and with duplicate ids the first in the list wins.
  for (HWND child : window->children)
    if (Window* c = LookupWindow(child); c && c->id == id) return child;
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

int GetDlgCtrlID(HWND handle) {
  Window* window = Checked(handle);
  return window && window->IsChildStyle() ? static_cast<int>(window->id) : 0;
}

namespace {
// Visits each child before its own children. The lists are copied, as the callback may create,
// move or destroy windows, and a false answer stops the walk at every level.
bool EnumChildren(Window* window, WNDENUMPROC callback, LPARAM data) {
  std::vector<HWND> children = window->children;
  for (HWND child : children) {
    Window* c = LookupWindow(child);
    if (!c) continue;
    if (!callback(child, data)) return false;
    // The callback may have destroyed the child, so it is looked up again before its own children
    // are visited.
    if ((c = LookupWindow(child)) && !EnumChildren(c, callback, data)) return false;
  }
  return true;
}

HWND ChildAt(Window* window, QPoint point) {
  for (auto it = window->children.rbegin(); it != window->children.rend(); ++it) {
    Window* c = LookupWindow(*it);
    if (!c || !(c->style & WS_VISIBLE) || !c->rect.contains(point)) continue;
    // The point goes from this window's client coordinates to the child's: for a child at (10, 10)
    // without a frame, (25, 30) becomes (15, 20).
    return ChildAt(c, point - c->rect.topLeft() - ClientOffset(c));
  }
  return window->handle;
}
}  // namespace

// TRUE means only that the walk could be made; it is also returned when the callback stopped it
// early.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM data) {
  Window* window = Checked(parent);
  if (!window || !callback) return FALSE;
  EnumChildren(window, callback, data);
  return TRUE;
}

BOOL EnumWindows(WNDENUMPROC callback, LPARAM data) {
  if (!callback) return FALSE;
  for (HWND handle : AllWindows()) {
    Window* w = LookupWindow(handle);
    if (w && !w->IsChildStyle() && !callback(handle, data)) break;
  }
  return TRUE;
}

// Takes a point in client coordinates and looks at direct children only, passing over hidden and
// disabled ones. A point on no child gives the parent itself, and one outside the client area
// gives null.
HWND ChildWindowFromPoint(HWND parent, POINT point) {
  Window* window = Checked(parent);
  if (!window) return nullptr;
  if (!QRect(QPoint(0, 0), ClientSize(window)).contains(QPoint(point.x, point.y))) return nullptr;
  for (auto it = window->children.rbegin(); it != window->children.rend(); ++it) {
    Window* c = LookupWindow(*it);
    if (c && (c->style & WS_VISIBLE) && !(c->style & WS_DISABLED) &&
        c->rect.contains(QPoint(point.x, point.y)))
      return *it;
  }
  return parent;
}

HWND WindowFromPoint(POINT point) {
  std::vector<HWND> all = AllWindows();
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    Window* w = LookupWindow(*it);
    if (!w || w->parent || !(w->style & WS_VISIBLE) || !w->rect.contains(QPoint(point.x, point.y))) continue;
    // A top-level rect is in screen coordinates, so taking off its corner and the client offset
    // gives the client point ChildAt expects.
    return ChildAt(w, QPoint(point.x, point.y) - w->rect.topLeft() - ClientOffset(w));
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Text.

BOOL SetWindowTextW(HWND window, LPCWSTR text) {
  if (!Checked(window)) return FALSE;
  // The text goes through the window's procedure, which may keep it in its own way. Null is sent
  // as an empty string.
  return SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")) != 0;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
  std::u16string wide = AnsiToUtf16(text ? text : "");
  return SetWindowTextW(window, wide.c_str());
}

int GetWindowTextW(HWND window, LPWSTR text, int size) {
  if (!Checked(window) || !text || size <= 0) return 0;
  return static_cast<int>(
      SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(text)));
}

// Fetches the whole text as UTF-16, converts it and only then cuts it to the buffer: "Hello" with
// a size of 4 gives "Hel" and returns 3.
int GetWindowTextA(HWND window, LPSTR text, int size) {
  if (!text || size <= 0) return 0;
  int length = GetWindowTextLengthW(window);
  std::u16string wide(static_cast<size_t>(length) + 1, u'\0');
  // Shortened to what was really copied, as a procedure may deliver less than the length it
  // announced.
  wide.resize(static_cast<size_t>(GetWindowTextW(window, wide.data(), length + 1)));
  std::string ansi = Utf16ToAnsi(wide);
  size_t n = std::min(ansi.size(), static_cast<size_t>(size - 1));
  std::memcpy(text, ansi.data(), n);
  text[n] = 0;
  return static_cast<int>(n);
}

int GetWindowTextLengthW(HWND window) {
  if (!Checked(window)) return 0;
  return static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
}

// ---------------------------------------------------------------------------------------------
// Window longs.

LONG_PTR GetWindowLongPtrW(HWND handle, int index) {
  Window* window = Checked(handle);
  if (!window) return 0;
  switch (index) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(window->proc);
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(window->instance);
    case GWLP_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>(window->IsChildStyle() ? window->parent : window->owner);
    case GWLP_ID:
      return window->id;
    case GWL_STYLE:
      // Going through LONG extends the sign: a style with WS_POPUP, its top bit, comes back
      // negative, as from a 32-bit long.
      return static_cast<LONG_PTR>(static_cast<LONG>(window->style));
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(static_cast<LONG>(window->ex_style));
    case GWLP_USERDATA:
      return window->user_data;
  }
  // From 0 up an index is a byte offset into the window's extra bytes. With 12 of them and an
  // eight-byte LONG_PTR, offsets 0 to 4 read a full value and offset 8 a four-byte one.
  if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > window->extra.size()) {
    // Four-byte values at the end of the extra bytes are read as such.
    if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG) <= window->extra.size()) {
      LONG value;
      std::memcpy(&value, window->extra.data() + index, sizeof value);
      return value;
    }
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  LONG_PTR value;
  // Copied byte by byte because the offset need not be aligned for the type.
  std::memcpy(&value, window->extra.data() + index, sizeof value);
  return value;
}

LONG_PTR SetWindowLongPtrW(HWND handle, int index, LONG_PTR value) {
  Window* window = Checked(handle);
  if (!window) return 0;
  // Read first, since this is what the call returns. A result of 0 can be an earlier value of 0 as
  // well as a failure.
  LONG_PTR previous = GetWindowLongPtrW(handle, index);
  switch (index) {
    case GWLP_WNDPROC:
      if (!value) return 0;
      // This is how a window is subclassed: the caller keeps the procedure returned here and
      // passes on messages to it through CallWindowProcW.
      window->proc = reinterpret_cast<WNDPROC>(value);
      return previous;
    case GWLP_HINSTANCE:
      window->instance = reinterpret_cast<HINSTANCE>(value);
      return previous;
    case GWLP_HWNDPARENT:
      // A child's parent is changed through SetParent, which also keeps the lists of children and
      // the widgets in step.
      if (window->IsChildStyle()) return 0;
      window->owner = reinterpret_cast<HWND>(value);
      return previous;
    case GWLP_ID:
      window->id = value;
      return previous;
    case GWL_STYLE:
    case GWL_EXSTYLE: {
      // Laid out like the platform's STYLESTRUCT, the old style first. A handler of
      // WM_STYLECHANGING may alter the new one, and its version is the one applied.
      struct {
        DWORD old_style;
        DWORD new_style;
      } change{static_cast<DWORD>(previous), static_cast<DWORD>(value)};
      SendMessageW(handle, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&change));
      if (!IsWindow(handle)) return previous;
      if (index == GWL_STYLE) {
        // Visibility changes only through ShowWindow; a top-level window always clips its
        // siblings.
        window->style = (change.new_style & ~WS_VISIBLE) | (window->style & WS_VISIBLE);
        if (!window->IsChildStyle()) window->style |= WS_CLIPSIBLINGS;
      } else {
        window->ex_style = change.new_style;
      }
      // Worked out after either change, because the window edge depends on both styles.
      window->ex_style = ExStyleOnChange(window->style, window->ex_style);
      SendMessageW(handle, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&change));
      return previous;
    }
    case GWLP_USERDATA:
      window->user_data = value;
      return previous;
  }
  // The bounds follow the reading side: a full value where it fits, otherwise the lower four bytes
  // at the end of the buffer.
  if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= window->extra.size()) {
    std::memcpy(window->extra.data() + index, &value, sizeof value);
  } else if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG) <= window->extra.size()) {
    auto narrow = static_cast<LONG>(value);
    std::memcpy(window->extra.data() + index, &narrow, sizeof narrow);
  } else {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  return previous;
}

// ---------------------------------------------------------------------------------------------
// The default procedure.

namespace zelvo::ui {

// The state is kept as a Qt attribute on the top widget, so all controls of a top-level window
// share it.
bool FocusCuesShown(HWND window) {
  Window* root = LookupWindow(GetAncestor(window, GA_ROOT));
  return root && root->widget && root->widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void ShowFocusCues(HWND window) {
  Window* root = LookupWindow(GetAncestor(window, GA_ROOT));
  if (!root || !root->widget || FocusCuesShown(window)) return;
  root->widget->window()->setAttribute(Qt::WA_KeyboardFocusChange, true);
  HWND focus = GetFocus();
  // With the focus in another window there is no cue to redraw now; the attribute is already set
  // for when it comes here.
  if (!focus || GetAncestor(focus, GA_ROOT) != root->handle) return;
  // A control made of several widgets (a list's views, a tab row) draws its cue in one of them.
  if (Window* focused = LookupWindow(focus); focused && focused->widget) {
    focused->widget->update();
    for (QWidget* part : focused->widget->findChildren<QWidget*>()) part->update();
  }
  // A window that paints its own cue (WM_PAINT) is painted again.
  InvalidateRect(focus, nullptr, FALSE);
}

}  // namespace zelvo::ui

// Does the standard work for messages a procedure passes on. Text, font handles, icons, closing
// and focus on activation are handled here, so a procedure that keeps one of these messages to
// itself takes on that work too.
LRESULT DefWindowProcW(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  Window* window = LookupWindow(handle);
  if (!window) return 0;
  switch (message) {
    case WM_NCCREATE: {
      auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      // The title given at creation is stored only here. A resource number in place of a string is
      // passed over and leaves the text empty.
      if (create && create->lpszName && !IS_INTRESOURCE(create->lpszName)) window->text = create->lpszName;
      ShowTitle(window);
      return TRUE;
    }
    case WM_SETTEXT:
      window->text = lparam ? reinterpret_cast<LPCWSTR>(lparam) : u"";
      ShowTitle(window);
      return TRUE;
    case WM_GETTEXT: {
      auto* out = reinterpret_cast<LPWSTR>(lparam);
      if (!out || wparam == 0) return 0;
      // wparam counts the terminator. Zero was turned away above, as taking 1 from it would wrap
      // to a huge length.
      size_t n = std::min(window->text.size(), static_cast<size_t>(wparam) - 1);
      std::copy_n(window->text.data(), n, out);
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(window->text.size());
    case WM_SETFONT:
      // Only the handle is stored, and WM_GETFONT gives the same one back; nothing here deletes
      // it.
      window->font = reinterpret_cast<HFONT>(wparam);
      if (LOWORD(static_cast<uintptr_t>(lparam))) InvalidateRect(handle, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(window->font);
    case WM_SETICON: {
      HICON& slot = wparam == ICON_SMALL ? window->icon_small : window->icon_big;
      // Picking the slot above has changed nothing yet, so an unknown kind leaves both icons as
      // they were.
      if (wparam != ICON_SMALL && wparam != ICON_BIG) return 0;
      HICON previous = std::exchange(slot, reinterpret_cast<HICON>(lparam));
      ShowWindowIcon(window);
      return reinterpret_cast<LRESULT>(previous);
    }
    case WM_GETICON:
      switch (wparam) {
        case ICON_SMALL:
          return reinterpret_cast<LRESULT>(window->icon_small);
        case ICON_BIG:
          return reinterpret_cast<LRESULT>(window->icon_big);
        case ICON_SMALL2:
          return reinterpret_cast<LRESULT>(window->icon_small ? window->icon_small : window->icon_big);
      }
      return 0;
    case WM_CLOSE:
      // The close box arrives here by way of WM_SYSCOMMAND with SC_CLOSE. A procedure that answers
      // WM_CLOSE itself can keep the window open.
      DestroyWindow(handle);
      return 0;
    case WM_QUERYUISTATE:
      // The answer lists what is hidden, so 0 means the focus cues are shown.
      return FocusCuesShown(handle) ? 0 : UISF_HIDEFOCUS;
    case WM_CHANGEUISTATE:
      // Cues once shown stay for the window's life, as Qt keeps its keyboard-focus state.
      if (LOWORD(wparam) == UIS_CLEAR && (HIWORD(wparam) & UISF_HIDEFOCUS)) ShowFocusCues(handle);
      return 0;
    case WM_SYSCOMMAND:
      // The platform uses the low four bits of the command for itself, so they are masked off:
      // 0xF063 is still SC_CLOSE, 0xF060.
      switch (wparam & 0xFFF0) {
        case SC_CLOSE:
          SendMessageW(handle, WM_CLOSE, 0, 0);
          break;
        case SC_MINIMIZE:
          ShowWindow(handle, SW_MINIMIZE);
          break;
        case SC_MAXIMIZE:
          ShowWindow(handle, SW_MAXIMIZE);
          break;
        case SC_RESTORE:
          ShowWindow(handle, SW_RESTORE);
          break;
      }
      return 0;
    case WM_ERASEBKGND: {
      // Zero tells the sender that the background was not erased.
      if (!window->cls->background) return 0;
      QSize size = ClientSize(window);
      RECT client{0, 0, size.width(), size.height()};
      FillRect(reinterpret_cast<HDC>(wparam), &client, window->cls->background);
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // The pair marks the area as painted even though nothing is drawn; without it WM_PAINT would
      // keep coming.
      if (BeginPaint(handle, &paint)) EndPaint(handle, &paint);
      return 0;
    }
    case WM_SETCURSOR:
      // A child's parent decides first; then the client area shows the class cursor, when
      // the class has one.
      if (window->IsChildStyle() && window->parent &&
          SendMessageW(window->parent, WM_SETCURSOR, wparam, lparam))
        return TRUE;
      if (LOWORD(lparam) == HTCLIENT && window->cls->cursor) {
        SetCursor(window->cls->cursor);
        return TRUE;
      }
      return FALSE;
    case WM_RBUTTONUP: {
      // The context menu is asked for where the button came up, in screen coordinates.
      POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      ClientToScreen(handle, &at);
      SendMessageW(handle, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(handle),
                   MAKELPARAM(static_cast<WORD>(at.x), static_cast<WORD>(at.y)));
      return 0;
    }
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
      // The menu key and Shift+F10 ask for it from the keyboard: the point is (-1, -1).
      if ((message == WM_KEYUP && wparam == VK_APPS) ||
          (message == WM_SYSKEYDOWN && wparam == VK_F10 && GetKeyState(VK_SHIFT) < 0))
        PostMessageW(handle, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(handle), -1);
      return 0;
    case WM_MOUSEWHEEL:
    case WM_CONTEXTMENU:
      // Passed up unchanged from parent to parent until one handles it. The points are screen
      // coordinates and need no conversion, and wparam of WM_CONTEXTMENU still names the window
      // first asked.
      if (window->IsChildStyle() && window->parent)
        return SendMessageW(window->parent, message, wparam, lparam);
      return 0;
    case WM_MOUSEACTIVATE:
      if (window->IsChildStyle() && window->parent) {
        // The parents answer first, from the top down, and a nonzero answer from one of them
        // stands.
        LRESULT answer = SendMessageW(window->parent, message, wparam, lparam);
        if (answer) return answer;
      }
      return 1;  // MA_ACTIVATE
    case WM_ACTIVATE: {
      // An activated window gives the focus back to the control that had it, or takes it.
      HWND focus = GetFocus();
      if (LOWORD(wparam) == WA_INACTIVE) {
        // Remembered only when the focus is inside this window, so one that lies elsewhere does
        // not replace what was saved.
        if (Descends(focus, handle)) window->saved_focus = focus;
        return 0;
      }
      if (Descends(focus, handle)) return 0;
      HWND saved = window->saved_focus;
      window->saved_focus = nullptr;
      // The saved control may have been destroyed, moved elsewhere or disabled in the meantime;
      // then the window takes the focus itself.
      SetFocus(Descends(saved, handle) && IsWindowEnabled(saved) ? saved : handle);
      return 0;
    }
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
      DefNonClientButton(handle, wparam, lparam);
      return 0;
    case WM_NCHITTEST: {
      // NonClientHit wants the point from the window's outer corner. For a window at (100, 50)
      // with a client offset of (4, 23), the screen point (110, 60) becomes (10, 10).
      QPoint at = QPoint(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)) - ClientOrigin(window) + ClientOffset(window);
      return static_cast<LRESULT>(NonClientHit(window, at));
    }
    case WM_GETMINMAXINFO:
    case WM_NCCALCSIZE:
    case WM_WINDOWPOSCHANGING:
    case WM_WINDOWPOSCHANGED:
      // No work is left for these here. PlaceWindow sends WM_SIZE and WM_MOVE itself, so they
      // arrive even when a procedure keeps WM_WINDOWPOSCHANGED, unlike on the platform, where the
      // default procedure sends them.
      return 0;
  }
  return 0;
}

LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!procedure) return 0;
  return procedure(window, message, wparam, lparam);
}
