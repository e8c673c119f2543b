// The window class "ZHtmlEdit": a control over the engine's view, its commands by the MSHTML
// numbers, the text's persistence in Windows-1252, and the element handles.
#include "platform/ui/html_edit.h"

#include <errno.h>

#include <QChildEvent>
#include <QJsonDocument>
#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/com/safearray.h"
#include "platform/sys/files.h"
#include "platform/sys/text.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls/src/control_base.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/html/src/html_engine.h"
#include "platform/ui/print.h"
#include "platform/ui/print/src/print_internal.h"

namespace zelvo::ui::html {
namespace {

// Installs the control's input watch on the widgets the engine adds to its view later (its
// render widget comes with the first load).
class ChildWatch final : public QObject {
 public:
  // The filter keeps the window handle, not a Control pointer, and looks the control up at each
  // event, so a control that is gone is met as null.
  ChildWatch(HWND handle, QObject* parent) : QObject(parent), handle_(handle) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::ChildAdded) {
      // ChildAdded comes for any QObject child, timers and filters included; the cast gives null
      // for those that are not widgets, and they are passed over.
      auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child());
      if (Control* control = ControlOf(handle_); control && child) control->WatchInput(child);
    }
    // False lets the event go on to the view: this filter only looks.
    return false;
  }

 private:
  HWND handle_;
};

// The engine hands the keys it did not use to the view's parent widget. The window layer would
// take them as new input for the window with the focus, the control itself, which hands them to
// the engine again: a key typed once would repeat without end. While the control has the focus
// such keys are dropped at the parent.
class ReturnedKeys final : public QObject {
 public:
  ReturnedKeys(HWND handle, QObject* parent) : QObject(parent), handle_(handle) {}
  bool eventFilter(QObject*, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
      return false;
    // True swallows the key. With the focus elsewhere the key is let through, since it cannot come
    // back to this control.
    return GetFocus() == handle_;
  }

 private:
  HWND handle_;
};

class HtmlEdit final : public Control {
 public:
  // The engine is made before the base class is built, because Control needs the engine's view in
  // its constructor, when engine_ does not exist yet; the private constructor then takes ownership
  // of the raw pointer.
  HtmlEdit(Window* window, QWidget* parent) : HtmlEdit(window->handle, new Engine(parent)) {}

  // Answers only WM_GETDLGCODE itself; for other messages it clears *handled to say that they were
  // not dealt with here.
  LRESULT Handle(UINT message, WPARAM, LPARAM, bool* handled) override {
    if (message == WM_GETDLGCODE) return DLGC_WANTALLKEYS;
    *handled = false;
    return 0;
  }
  // DLGC_WANTALLKEYS keeps a dialog from using Tab, Enter, Escape and the arrows for its own
  // navigation, so that they reach the text.
  LRESULT DialogCode(const MSG*) override { return DLGC_WANTALLKEYS; }

  Engine& engine() { return *engine_; }

 private:
  // Wires the engine to the window. The callbacks set here capture the handle and not this, and
  // look the control up when they run, because they can be called from the event loop at a time
  // when the control no longer exists.
  HtmlEdit(HWND handle, Engine* engine) : Control(handle, engine->view()), engine_(engine) {
    QWebEngineView* view = engine->view();
    view->installEventFilter(new ChildWatch(handle, view));
    // The filter watches the parent but belongs to the view: it is deleted with the view, and Qt
    // then drops it from the parent, which may live longer.
    if (QWidget* parent = view->parentWidget()) parent->installEventFilter(new ReturnedKeys(handle, view));
    engine->page()->on_update = [handle] { ScheduleUpdate(handle); };
    // Sends the marker through Forward as a key message. The script's capturing listeners catch it
    // before the text sees it and report it with a running count, which shows that the input ahead
    // of it has arrived.
    engine->send_marker_key = [handle](bool down) {
      // The function keys have consecutive codes, so F24 is 23 after F1: 112 + 23 = 135.
      constexpr int kF24 = VK_F1 + 23;
      if (Control* control = ControlOf(handle)) control->Forward(down ? WM_KEYDOWN : WM_KEYUP, kF24, 0);
    };
    QObject::connect(view, &QWidget::customContextMenuRequested, view, [handle](const QPoint& at) {
      POINT point{at.x(), at.y()};
      // Qt gives the point relative to the view, while WM_CONTEXTMENU carries screen coordinates.
      // They are packed as 16-bit halves, so a receiver must read them as signed: -5, on a screen
      // left of the main one, travels as 0xFFFB.
      ClientToScreen(handle, &point);
      if (HWND parent = GetParent(handle))
        PostMessageW(parent, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(handle),
                     MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y)));
    });
  }

  // One post of HEN_UPDATEUI for what happened in one pass of the event loop.
  static void ScheduleUpdate(HWND handle) {
    // The cast is unchecked: the handle has to be that of an HtmlEdit, which holds for the
    // callback set in the constructor.
    auto* self = static_cast<HtmlEdit*>(ControlOf(handle));
    // While a post is pending further changes add nothing: typing that brings both a mutation and
    // a selection change in one pass gives one notification.
    if (!self || self->update_pending_) return;
    self->update_pending_ = true;
    // A timer of zero runs when control is back in the event loop. With the widget as its context,
    // Qt drops the call if the widget is destroyed first.
    QTimer::singleShot(0, self->widget(), [handle] {
      auto* edit = static_cast<HtmlEdit*>(ControlOf(handle));
      if (!edit) return;
      // Cleared before the post, so that a change made while the parent handles the notification
      // schedules a new one.
      edit->update_pending_ = false;
      // The message has the form of an ordinary control notification: the control's id in the low
      // word, the code in the high word and the handle in lParam.
      if (HWND parent = GetParent(handle))
        PostMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(handle)), HEN_UPDATEUI),
                     reinterpret_cast<LPARAM>(handle));
    });
  }

  // Owned here and destroyed before the Control base, as members go before bases.
  std::unique_ptr<Engine> engine_;
  // True from the scheduling of a notification until its timer runs.
  bool update_pending_ = false;
};

// The checked cast lets the public functions take any window handle: one of another kind of
// control gives null, which the callers turn into an error.
Engine* EngineOf(HWND handle) {
  auto* edit = dynamic_cast<HtmlEdit*>(ControlOf(handle));
  return edit ? &edit->engine() : nullptr;
}

// Takes the length from the view, so a zero character inside the text does not end it.
QString Q(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
std::u16string U(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

// Borrows the string's storage without a copy: the QString must outlive the view and stay
// unchanged meanwhile.
std::u16string_view View(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.constData()), static_cast<size_t>(text.size())};
}

/// Writes the numeric character reference "&#n;" of a code point at to; answers its end.
char* WriteReference(char* to, char32_t code) {
  // Ten digits hold any 32-bit value. They come out lowest first and are written back in reverse:
  // 937 is stored as 7, 3, 9 and gives "&#937;".
  char digits[10];
  size_t count = 0;
  // The test stands at the end so that a code of zero still gets its one digit.
  do {
    digits[count++] = static_cast<char>('0' + code % 10);
    code /= 10;
  } while (code != 0);
  *to++ = '&';
  *to++ = '#';
  while (count != 0) *to++ = digits[--count];
  *to++ = ';';
  return to;
}

/// Appends text as Windows-1252 bytes (see ToWindows1252). The bytes are written into storage
/// sized for one byte a unit, which is exact for a text the code page holds; ASCII goes over in
/// steps of eight units, and only a reference makes the storage grow.
void AppendWindows1252(std::u16string_view text, std::string* out) {
  constexpr size_t kStep = 8;
  // Each 16-bit lane of the mask is 0xFF80, so a lane stays nonzero for a unit of 0x80 or more.
  // Both words are joined first, which tests eight units at once.
  constexpr uint64_t kNotAscii = 0xFF80FF80FF80FF80ull;  // four units to a word
  constexpr size_t kLongestReference = 10;               // "&#1114111;"
  const char16_t* const units = text.data();
  const size_t n = text.size();
  size_t at = out->size();
  // Text already in out is kept, and writing starts behind it. From here on the storage has at
  // least one byte for each unit not yet taken; the single-byte writes below rely on that and
  // check nothing.
  out->resize(at + n);
  char* bytes = out->data();
  size_t i = 0;
  // Each pass copies whole ASCII steps, then takes up to eight units singly. With 20 units and the
  // first non-ASCII one at 10, units 0 to 7 are copied, 8 to 15 go singly, and the last four go
  // singly as well because no full step is left.
  while (i < n) {
    for (; i + kStep <= n; i += kStep, at += kStep) {
      uint64_t words[2];
      // memcpy reads the units without asking for eight-byte alignment and without breaking the
      // aliasing rules.
      std::memcpy(words, units + i, sizeof words);
      if ((words[0] | words[1]) & kNotAscii) break;
      for (size_t k = 0; k < kStep; ++k) bytes[at + k] = static_cast<char>(units[i + k]);
    }
    // Only one step goes the slow way before the fast copy is tried again, so a lone accented
    // letter does not slow down the rest of a long text.
    const size_t stop = std::min(n, i + kStep);
    for (; i < stop; ++i) {
      const char16_t c = units[i];
      if (c < 0x80) {
        bytes[at++] = static_cast<char>(c);
        continue;
      }
      // A negative answer means that the code page has no byte for the unit; only then is a
      // reference written.
      if (const int byte = AnsiByteOf(c); byte >= 0) {
        bytes[at++] = static_cast<char>(byte);
        continue;
      }
      char32_t code = c;
      // A high surrogate counts as half of a pair only when a low one follows within the text; a
      // lone one is written by its own number, 0xD800 as "&#55296;".
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
        // For the pair D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written
        // "&#128512;".
        code = 0x10000 + ((code - 0xD800) << 10) + (units[i + 1] - 0xDC00);
        // Skips the low half. This may carry i one past stop, which is harmless: the inner loop
        // ends and the outer one goes on from i, still at most n.
        ++i;
      }
      // Room for the reference and a byte for each unit still to come.
      const size_t need = at + kLongestReference + (n - i - 1);
      if (need > out->size()) {
        // Growing by at least an eighth keeps a text full of references from resizing at each one.
        out->resize(std::max(need, out->size() + out->size() / 8));
        // The resize may have moved the storage, so the pointer is taken anew.
        bytes = out->data();
      }
      // Advances by the length really written, which is often less than the ten bytes reserved.
      at = static_cast<size_t>(WriteReference(bytes + at, code) - bytes);
    }
  }
  // Cuts off what was reserved but not used, such as the second byte of a surrogate pair's room.
  out->resize(at);
}

// An element handle as the script takes it.
QVariant H(HTMLELEM element) {
  return QVariant(static_cast<qlonglong>(element));
}

// The way from a window handle to a script method for most of the functions below: E_INVALIDARG
// when the handle is not an HTML editor, otherwise the engine's own result.
HRESULT CallFor(HWND handle, const char* name, const QVariantList& args, QVariant* value = nullptr) {
  Engine* engine = EngineOf(handle);
  if (!engine) return E_INVALIDARG;
  return engine->Call(name, args, value);
}

HRESULT TextOf(HWND handle, const char* name, const QVariantList& args, std::u16string* out) {
  if (!out) return E_POINTER;
  out->clear();
  QVariant value;
  HRESULT hr = CallFor(handle, name, args, &value);
  if (FAILED(hr)) return hr;
  // A null from the script is kept apart from an empty text: getAttr of a missing attribute gives
  // S_FALSE, while an attribute that is there but empty gives S_OK. In both cases *out is empty.
  if (value.isNull()) return S_FALSE;
  *out = U(value.toString());
  return S_OK;
}

HRESULT HandleOf(HWND handle, const char* name, const QVariantList& args, HTMLELEM* out) {
  if (!out) return E_POINTER;
  *out = 0;
  QVariant value;
  HRESULT hr = CallFor(handle, name, args, &value);
  if (FAILED(hr)) return hr;
  *out = value.toLongLong();
  // The script answers 0 for no element. S_FALSE counts as success for SUCCEEDED, so callers have
  // to look at the handle or compare with S_OK.
  return *out ? S_OK : S_FALSE;
}

HRESULT HandlesOf(HWND handle, const char* name, const QVariantList& args, std::vector<HTMLELEM>* out) {
  if (!out) return E_POINTER;
  out->clear();
  QVariant value;
  HRESULT hr = CallFor(handle, name, args, &value);
  if (FAILED(hr)) return hr;
  for (const QVariant& item : value.toList()) out->push_back(item.toLongLong());
  return S_OK;
}

// Leaves -1 on failure. The DOM itself also gives -1 for a row or cell that stands in no table or
// row, and that comes back with S_OK.
HRESULT IndexOf(HWND handle, const char* name, HTMLELEM element, LONG* out) {
  if (!out) return E_POINTER;
  *out = -1;
  QVariant value;
  HRESULT hr = CallFor(handle, name, {H(element)}, &value);
  if (FAILED(hr)) return hr;
  *out = static_cast<LONG>(value.toLongLong());
  return S_OK;
}

// A row inserted into a table or a cell into a row; *made (when given) is the new element.
HRESULT InsertChild(HWND handle, const char* name, HTMLELEM into, LONG index, HTMLELEM* made) {
  // A local takes the handle because HandleOf refuses a null pointer, while callers here may pass
  // null for made.
  HTMLELEM child = 0;
  HRESULT hr = HandleOf(handle, name, {H(into), static_cast<qint64>(index)}, &child);
  if (made) *made = child;
  // Folds S_FALSE into S_OK: the insertion itself went through.
  return FAILED(hr) ? hr : S_OK;
}

// ---------------------------------------------------------------------------------------------
// Persistence.

HRESULT LoadText(HWND edit, std::string_view bytes, bool design) {
  Engine* engine = EngineOf(edit);
  if (!engine) return E_INVALIDARG;
  // The bytes are copied into the QByteArray, so the caller's view need not outlive the call.
  HRESULT hr = engine->Load(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())), design);
  if (FAILED(hr)) return hr;
  // In a new text nothing has the focus, even with the control focused: typed keys would go
  // nowhere until a click. The focused control hands the focus on to the text's body.
  if (GetFocus() == edit)
    return engine->Run(QStringLiteral("window.focus(); if (document.body) document.body.focus(); true"),
                       nullptr);
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Commands.

enum class Kind {
  kAction,  // the engine's own edit action (clipboard, undo, select all)
  kToggle,  // an editing command with a latched state
  kPlain,   // an editing command without one
  kValue,   // an editing command with a value in and out
  kHyperlink,
  kImage,
  // Answered from kBlockFormats, without asking the engine for a state.
  kBlockFormats,
  // Translates between the display names and the tags of kBlockFormats.
  kBlockFormat,
  kAbsolute,
  // Opens the font dialog and carries its choices out as several editing commands.
  kFont,
};

struct CommandRow {
  DWORD id;
  Kind kind;
  // Null for the kinds that do not pass a name on; a row of any kind that reaches the default
  // branch of StateOf needs one.
  const char* name;  // the engine's command, or the action's
};

// IDM_FONT borrows "fontName" so that its state brings the current face for the dialog. For cut,
// copy and paste the name is not used: they go by their ids to the engine's page actions.
constexpr CommandRow kCommands[] = {
    {IDM_CUT, Kind::kAction, "cut"},
    {IDM_COPY, Kind::kAction, "copy"},
    {IDM_PASTE, Kind::kAction, "paste"},
    {IDM_UNDO, Kind::kAction, "undo"},
    {IDM_SELECTALL, Kind::kAction, "selectAll"},
    {IDM_BOLD, Kind::kToggle, "bold"},
    {IDM_ITALIC, Kind::kToggle, "italic"},
    {IDM_UNDERLINE, Kind::kToggle, "underline"},
    {IDM_JUSTIFYLEFT, Kind::kToggle, "justifyLeft"},
    {IDM_JUSTIFYCENTER, Kind::kToggle, "justifyCenter"},
    {IDM_JUSTIFYRIGHT, Kind::kToggle, "justifyRight"},
    {IDM_ORDERLIST, Kind::kToggle, "insertOrderedList"},
    {IDM_UNORDERLIST, Kind::kToggle, "insertUnorderedList"},
    {IDM_INDENT, Kind::kPlain, "indent"},
    {IDM_OUTDENT, Kind::kPlain, "outdent"},
    {IDM_FONTNAME, Kind::kValue, "fontName"},
    {IDM_FONTSIZE, Kind::kValue, "fontSize"},
    {IDM_FORECOLOR, Kind::kValue, "foreColor"},
    {IDM_HYPERLINK, Kind::kHyperlink, "createLink"},
    {IDM_IMAGE, Kind::kImage, "insertImage"},
    {IDM_GETBLOCKFMTS, Kind::kBlockFormats, nullptr},
    {IDM_BLOCKFMT, Kind::kBlockFormat, "formatBlock"},
    {IDM_ABSOLUTE_POSITION, Kind::kAbsolute, nullptr},
    {IDM_FONT, Kind::kFont, "fontName"},
};

struct BlockFormat {
  const char16_t* name;
  const char* tag;
};
// The order is the one callers get from HtmlEditBlockFormats, and the first entry is also what
// ValueOut reports for a tag not listed, so it has to stay first.
constexpr BlockFormat kBlockFormats[] = {
    {u"Normal", "p"},     {u"Formatted", "pre"},      {u"Address", "address"}, {u"Heading 1", "h1"},
    {u"Heading 2", "h2"}, {u"Heading 3", "h3"},       {u"Heading 4", "h4"},    {u"Heading 5", "h5"},
    {u"Heading 6", "h6"}, {u"Definition Term", "dt"}, {u"Definition", "dd"},
};

const CommandRow* FindCommand(DWORD id) {
  for (const CommandRow& row : kCommands)
    if (row.id == id) return &row;
  return nullptr;
}

// Starts as disabled, so a branch of StateOf that returns early with S_OK reports an unavailable
// command.
struct State {
  bool enabled = false;
  bool latched = false;
  QVariant value;
};

// Works out whether a command can run now, whether it is latched, and on request its value. A
// failed call returns its error; a disabled command is S_OK with enabled false.
HRESULT StateOf(Engine& engine, const CommandRow& row, bool with_value, State* state) {
  QVariant answer;
  HRESULT hr = S_OK;
  switch (row.kind) {
    case Kind::kAction: {
      if (row.id == IDM_SELECTALL) {
        state->enabled = true;
        return S_OK;
      }
      if (row.id == IDM_COPY || row.id == IDM_CUT) {
        // Both need a selection that is not collapsed. For copy that is enough, so it works in a
        // read-only text too; cut must also pass the editability test below.
        hr = engine.Call("hasSelection", {}, &answer);
        if (FAILED(hr)) return hr;
        if (!answer.toBool()) return S_OK;
        if (row.id == IDM_COPY) {
          state->enabled = true;
          return S_OK;
        }
      }
      // Cut, paste and undo change the text: only where it can be edited.
      hr = engine.Call("state", {row.id == IDM_UNDO ? "undo" : "bold", false}, &answer);
      if (FAILED(hr)) return hr;
      // For cut and paste the state asked for is that of "bold", which is enabled only where the
      // selection can be edited. value(0) is false if the list came back empty.
      state->enabled = answer.toList().value(0).toBool();
      return S_OK;
    }
    case Kind::kBlockFormats:
      state->enabled = true;
      return S_OK;
    case Kind::kAbsolute:
      hr = engine.Call("positioned", {}, &answer);
      if (FAILED(hr)) return hr;
      // The script answers null when the selection is in no element or in the body itself, which
      // cannot be positioned; false and true both mean enabled, and true also means latched.
      state->enabled = !answer.isNull();
      state->latched = answer.toBool();
      return S_OK;
    default: {
      hr = engine.Call("state", {row.name, with_value}, &answer);
      if (FAILED(hr)) return hr;
      const QVariantList list = answer.toList();
      state->enabled = list.value(0).toBool();
      // The engine's state is taken for toggles only, so a value command is not reported as
      // latched.
      state->latched = row.kind == Kind::kToggle && list.value(1).toBool();
      state->value = list.value(2);
      return S_OK;
    }
  }
}

// Turns the engine's colour text into a COLORREF, whose lowest byte is red: "rgb(255, 0, 128)"
// gives 0x008000FF. An alpha part is ignored, and text of another form gives 0, black.
COLORREF ColorFromCss(const QString& css) {
  // "rgb(r, g, b)" or "rgba(r, g, b, a)".
  const int open = css.indexOf(u'('), close = css.indexOf(u')');
  if (open < 0 || close < open) return 0;
  const QStringList parts = css.mid(open + 1, close - open - 1).split(u',');
  if (parts.size() < 3) return 0;
  // A part that is no whole number becomes 0, and the clamp keeps the value from wrapping when it
  // is cut to a byte.
  auto channel = [&](int i) { return static_cast<BYTE>(std::clamp(parts[i].trimmed().toInt(), 0, 255)); };
  return RGB(channel(0), channel(1), channel(2));
}

// The value a command's input VARIANT gives the engine; false when it is of no usable kind.
bool InputText(DWORD id, const VARIANT* in, QString* out) {
  if (!in) return false;
  // A number is a COLORREF and has to be turned round into the order of CSS: 0x000000FF, which is
  // red, becomes "#ff0000".
  if (id == IDM_FORECOLOR && (in->vt == VT_I4 || in->vt == VT_INT)) {
    const COLORREF color = static_cast<COLORREF>(in->lVal);
    *out = QStringLiteral("#%1%2%3")
               .arg(GetRValue(color), 2, 16, QLatin1Char('0'))
               .arg(GetGValue(color), 2, 16, QLatin1Char('0'))
               .arg(GetBValue(color), 2, 16, QLatin1Char('0'));
    return true;
  }
  Variant text;
  if (FAILED(VariantChangeType(text.Out(), in, 0, VT_BSTR)) || !text.bstrVal) return false;
  *out = Q(std::u16string_view(text.bstrVal, SysStringLen(text.bstrVal)));
  // Lets a caller give the six digits without the sign: "ff0000" becomes "#ff0000".
  if (id == IDM_FORECOLOR && !out->startsWith(u'#')) out->prepend(u'#');
  // The fontSize command takes the HTML sizes 1 to 7 and not points, so a value such as "12" is
  // refused here.
  if (id == IDM_FONTSIZE) {
    bool ok = false;
    const int size = out->toInt(&ok);
    if (!ok || size < 1 || size > 7) return false;
  }
  return true;
}

HRESULT ValueOut(const CommandRow& row, const QVariant& value, VARIANT* out) {
  // A caller that does not want the value may pass null.
  if (!out) return S_OK;
  // Owns what it holds until Detach hands it over; from then on the caller has to clear the
  // VARIANT.
  Variant result;
  const QString text = value.toString();
  switch (row.id) {
    case IDM_FONTSIZE:
      result = Variant(static_cast<LONG>(text.toInt()));
      break;
    case IDM_FORECOLOR:
      result = Variant(static_cast<LONG>(ColorFromCss(text)));
      break;
    case IDM_FONTNAME: {
      QString face = text;
      // A face with blanks may come back quoted; one matching pair of quotes is taken off, so that
      // "Times New Roman" is given out bare.
      if (face.size() >= 2 && (face.startsWith(u'"') || face.startsWith(u'\'')) &&
          face.back() == face.front())
        face = face.mid(1, face.size() - 2);
      result = Variant(std::u16string_view(U(face)));
      break;
    }
    case IDM_BLOCKFMT: {
      // "h2" is reported as "Heading 2"; a tag missing from the table keeps this first name.
      std::u16string name = kBlockFormats[0].name;
      for (const BlockFormat& format : kBlockFormats)
        if (text == QLatin1String(format.tag)) name = format.name;
      result = Variant(std::u16string_view(name));
      break;
    }
    default:
      break;
  }
  *out = result.Detach();
  return S_OK;
}

HRESULT BlockFormatList(VARIANT* out) {
  if (!out) return E_POINTER;
  const std::vector<std::u16string>& names = HtmlEditBlockFormats();
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(names.size()));
  if (!array) return E_OUTOFMEMORY;
  for (LONG i = 0; i < static_cast<LONG>(names.size()); ++i) {
    Bstr name(names[static_cast<size_t>(i)].c_str());
    // SafeArrayPutElement stores a copy of the string, so name can free its own at the end of each
    // turn.
    HRESULT hr = SafeArrayPutElement(array, &i, name.Get());
    if (FAILED(hr)) {
      SafeArrayDestroy(array);
      return hr;
    }
  }
  // *out is written only once the array is complete; a failure above leaves it as it was.
  VariantInit(out);
  out->vt = VT_ARRAY | VT_BSTR;
  out->parray = array;
  return S_OK;
}

// The HTML font size (1 to 7) nearest above a size in points.
int HtmlSizeOf(int points) {
  // Takes the first step that is not smaller: 11 points gives 12, which is size 3, and anything
  // above 24 gives 7.
  constexpr int kPoints[] = {8, 10, 12, 14, 18, 24, 36};
  for (int i = 0; i < 7; ++i)
    if (points <= kPoints[i]) return i + 1;
  return 7;
}

// Shows the font dialog with the current face and applies the choice command by command. The first
// failure ends it, and the commands already carried out stay in effect.
HRESULT ExecFont(HWND handle, const State& current) {
  LOGFONTW font{};
  QString face = current.value.toString().remove(u'"').remove(u'\'');
  // One character fewer than the field holds: font is zeroed, so the last place remains as the
  // terminator.
  const std::u16string wide = U(face.left(LF_FACESIZE - 1));
  std::copy(wide.begin(), wide.end(), font.lfFaceName);
  // A negative height asks for a character height, not a cell height.
  font.lfHeight = -16;
  CHOOSEFONTW choose{};
  choose.lStructSize = sizeof choose;
  choose.hwndOwner = GetParent(handle);
  choose.lpLogFont = &font;
  choose.Flags = CF_SCREENFONTS | CF_EFFECTS | CF_INITTOLOGFONTSTRUCT;
  // Cancelling the dialog changes nothing and is reported as S_FALSE.
  if (!ChooseFontW(&choose)) return S_FALSE;
  // The dialog's loop dispatches messages: the control may have been destroyed meanwhile.
  Engine* engine = EngineOf(handle);
  // The engine is looked up again by handle because the reference the caller used may be dead by
  // now.
  if (!engine) return E_FAIL;
  auto exec = [&](const char* name, const QVariant& value) {
    return engine->Call("exec", {name, value}, nullptr);
  };
  HRESULT hr = exec("fontName", Q(std::u16string_view(font.lfFaceName)));
  if (FAILED(hr)) return hr;
  // The dialog gives tenths of a point: 120 is 12 points and becomes size 3. At zero the size in
  // the text is left alone.
  if (choose.iPointSize > 0) {
    hr = exec("fontSize", QString::number(HtmlSizeOf(choose.iPointSize / 10)));
    if (FAILED(hr)) return hr;
  }
  struct Toggle {
    const char* name;
    bool wanted;
  };
  const Toggle toggles[] = {{"bold", font.lfWeight >= FW_BOLD},
                            {"italic", font.lfItalic != 0},
                            {"underline", font.lfUnderline != 0},
                            {"strikeThrough", font.lfStrikeOut != 0}};
  for (const Toggle& toggle : toggles) {
    QVariant state;
    hr = engine->Call("state", {toggle.name, false}, &state);
    if (FAILED(hr)) return hr;
    // These commands flip their state, so one is sent only when the present state differs from the
    // wanted one; sending "bold" to text that is already bold would take it off.
    if (state.toList().value(1).toBool() == toggle.wanted) continue;
    hr = exec(toggle.name, QVariant());
    if (FAILED(hr)) return hr;
  }
  // A LONG takes the numeric branch of InputText, which writes the COLORREF as "#rrggbb".
  Variant color(static_cast<LONG>(choose.rgbColors));
  QString css;
  if (InputText(IDM_FORECOLOR, &color, &css)) hr = exec("foreColor", css);
  return hr;
}

}  // namespace
}  // namespace zelvo::ui::html

using namespace zelvo::ui::html;
using zelvo::ui::Control;
using zelvo::ui::Window;
using zelvo::ui::IsWritablePdfPath;
using zelvo::ui::PageSizeOf;
using zelvo::ui::PrinterSettings;
using zelvo::ui::ReadDevMode;

std::string ToWindows1252(std::u16string_view text) {
  std::string out;
  AppendWindows1252(text, &out);
  return out;
}

BOOL RegisterHtmlEditClass() {
  // The engine keeps its buffers in POSIX shared memory; without a writable /dev/shm it aborts
  // the program deep inside its own start, so it is not started at all, and the user is told.
  static const std::string problem = SharedMemoryProblem();
  // The check runs once and its answer holds for the life of the process: registration refused
  // once stays refused.
  if (!problem.empty()) {
    // The static makes the message appear once, however often registration is tried.
    static const bool said = [] {
      std::fprintf(stderr, "%s: the HTML editor needs a writable /dev/shm, and %s: HTML texts are not opened\n",
                   program_invocation_short_name, problem.c_str());
      return true;
    }();
    (void)said;
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  // Runs at the first call only, and prepares the engine before the class exists, so no control
  // can be created ahead of that preparation.
  static const bool registered = [] {
    PrepareEngine();
    zelvo::ui::RegisterControlClass(kHtmlEditClass,
                                    [](Window* w, QWidget* p) -> Control* { return new HtmlEdit(w, p); });
    return true;
  }();
  return registered ? TRUE : FALSE;
}

// Loads with design on, which makes the script switch designMode on; the read-only form leaves it
// off.
HRESULT HtmlEditLoad(HWND edit, std::string_view bytes) {
  return LoadText(edit, bytes, true);
}

HRESULT HtmlEditLoadReadOnly(HWND edit, std::string_view bytes) {
  return LoadText(edit, bytes, false);
}

HRESULT HtmlEditSave(HWND edit, std::string* bytes) {
  if (!bytes) return E_POINTER;
  bytes->clear();
  QVariant value;
  HRESULT hr = CallFor(edit, "save", {}, &value);
  if (FAILED(hr)) return hr;
  // Encoded from the engine's strings as they stand: a text of megabytes is not copied on the way.
  const QVariantList parts = value.toList();
  const QString doctype = parts.value(0).toString();
  const QString root = parts.value(1).toString();
  // One byte for each unit and two for the line end: enough unless characters outside the code
  // page need references, for which the string grows.
  bytes->reserve(static_cast<size_t>(doctype.size()) + 2 + static_cast<size_t>(root.size()));
  // Without a doctype no line end is written either, so the output starts with the root element.
  if (!doctype.isEmpty()) {
    AppendWindows1252(View(doctype), bytes);
    bytes->append("\r\n");
  }
  AppendWindows1252(View(root), bytes);
  return S_OK;
}

HRESULT HtmlEditPrint(HWND edit, const char16_t* device, const char16_t* port, const DEVMODEW* settings) {
  Engine* engine = EngineOf(edit);
  if (!engine) return E_INVALIDARG;
  if (!device) return HRESULT_FROM_WIN32(ERROR_INVALID_PRINTER_NAME);
  // Without settings the size is given as 0, so that nothing is read through the null pointer.
  const PrinterSettings chosen = ReadDevMode(settings, settings ? sizeof(DEVMODEW) : 0);
  const QPageLayout layout(PageSizeOf(chosen),
                           chosen.orientation == DMORIENT_LANDSCAPE ? QPageLayout::Landscape : QPageLayout::Portrait,
                           QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
  const std::u16string_view name(device);
  // For the PDF printer the port names the file to write. A missing port counts as an empty path,
  // and the path is checked before the engine is asked to print.
  if (name == kPdfPrinterName) {
    const std::u16string_view file = port ? std::u16string_view(port) : std::u16string_view();
    if (!IsWritablePdfPath(file)) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    return engine->PrintToPdf(Q(file), layout);
  }
  const QPrinterInfo info = QPrinterInfo::printerInfo(Q(name));
  if (info.isNull()) return HRESULT_FROM_WIN32(ERROR_INVALID_PRINTER_NAME);
  auto printer = std::make_shared<QPrinter>(info, QPrinter::HighResolution);
  printer->setPageLayout(layout);
  printer->setCopyCount(chosen.copies);
  return engine->Print(std::move(printer));
}

// S_OK means changed and S_FALSE unchanged. Both are success codes, so a caller has to compare
// with S_OK.
HRESULT HtmlEditIsDirty(HWND edit) {
  QVariant value;
  HRESULT hr = CallFor(edit, "isDirty", {}, &value);
  if (FAILED(hr)) return hr;
  return value.toBool() ? S_OK : S_FALSE;
}

HRESULT HtmlEditSetClean(HWND edit) {
  return CallFor(edit, "setClean", {});
}

HRESULT HtmlEditQueryStatus(HWND edit, DWORD command, DWORD* flags) {
  if (!flags) return E_POINTER;
  *flags = 0;
  Engine* engine = EngineOf(edit);
  if (!engine) return E_INVALIDARG;
  const CommandRow* row = FindCommand(command);
  // An unknown command is an error of its own, unlike a known one that cannot run now, which gives
  // S_OK without the enabled flag.
  if (!row) return OLECMDERR_E_NOTSUPPORTED;
  // The value is not asked for, as the flags do not need it.
  State state;
  HRESULT hr = StateOf(*engine, *row, false, &state);
  if (FAILED(hr)) return hr;
  *flags = OLECMDF_SUPPORTED | (state.enabled ? OLECMDF_ENABLED : 0) | (state.latched ? OLECMDF_LATCHED : 0);
  return S_OK;
}

// Runs a command or, for those with a value and no input, reads its present value. The unnamed
// option argument is ignored, so asking for a prompt has no effect: a missing link or image
// address is refused and no dialog is shown.
HRESULT HtmlEditExec(HWND edit, DWORD command, DWORD, const VARIANT* in, VARIANT* out) {
  Engine* engine = EngineOf(edit);
  if (!engine) return E_INVALIDARG;
  const CommandRow* row = FindCommand(command);
  if (!row) return OLECMDERR_E_NOTSUPPORTED;
  // Only initialises and frees nothing: a VARIANT that already holds a string must be cleared by
  // the caller first.
  if (out) VariantInit(out);
  if (row->kind == Kind::kBlockFormats) return BlockFormatList(out);
  State state;
  HRESULT hr = StateOf(
      *engine, *row, row->kind == Kind::kValue || row->kind == Kind::kBlockFormat || row->kind == Kind::kFont,
      &state);
  if (FAILED(hr)) return hr;
  // This comes before the input is looked at, so reading a value, such as the font name, also
  // answers disabled where the command is not enabled.
  if (!state.enabled) return OLECMDERR_E_DISABLED;
  QString text;
  switch (row->kind) {
    case Kind::kAction: {
      // The clipboard is the engine's own action's to reach; the rest are editing commands.
      static const std::pair<DWORD, QWebEnginePage::WebAction> kClipboard[] = {
          {IDM_CUT, QWebEnginePage::Cut},
          {IDM_COPY, QWebEnginePage::Copy},
          {IDM_PASTE, QWebEnginePage::Paste}};
      for (const auto& [id, action] : kClipboard) {
        if (id != command) continue;
        engine->page()->triggerAction(action);
        // The action travels to the engine as the calls do: a call after it sees its effect.
        return engine->Call("hasSelection", {}, nullptr);
      }
      // Reached by undo and select all, the actions not in the clipboard table.
      return engine->Call("exec", {row->name, QVariant()}, nullptr);
    }
    case Kind::kToggle:
    case Kind::kPlain:
      return engine->Call("exec", {row->name, QVariant()}, nullptr);
    case Kind::kValue:
      // No input, or an empty VARIANT, means that the caller wants the present value.
      if (in && in->vt != VT_EMPTY) {
        if (!InputText(command, in, &text)) return E_INVALIDARG;
        return engine->Call("exec", {row->name, text}, nullptr);
      }
      return ValueOut(*row, state.value, out);
    case Kind::kHyperlink:
      if (!InputText(command, in, &text) || text.isEmpty()) return E_INVALIDARG;
      return engine->Call("exec", {row->name, text}, nullptr);
    case Kind::kImage:
      if (!InputText(command, in, &text) || text.isEmpty()) return E_INVALIDARG;
      // Goes to the script's own insertImage: a selected image only gets the new source, while
      // otherwise one is inserted and then selected.
      return engine->Call("insertImage", {text}, nullptr);
    case Kind::kBlockFormat: {
      if (!in || in->vt == VT_EMPTY) return ValueOut(*row, state.value, out);
      if (!InputText(command, in, &text)) return E_INVALIDARG;
      // The name must match exactly: "Heading 2" is sent as "h2", while "heading 2" is refused.
      for (const BlockFormat& format : kBlockFormats)
        if (text == Q(format.name))
          return engine->Call("exec", {row->name, QLatin1String(format.tag)}, nullptr);
      return E_INVALIDARG;
    }
    case Kind::kAbsolute: {
      Variant flag;
      // The caller has to say on or off; the command does not flip the state by itself.
      if (!in || FAILED(VariantChangeType(flag.Out(), in, 0, VT_BOOL))) return E_INVALIDARG;
      return engine->Call("position", {flag.boolVal != VARIANT_FALSE}, nullptr);
    }
    case Kind::kFont:
      return ExecFont(edit, state);
    // Answered before the state was asked for; the case is here so that the switch names each
    // kind.
    case Kind::kBlockFormats:
      break;
  }
  return E_UNEXPECTED;
}

// Built on first use and kept for the life of the process, so the reference stays valid.
const std::vector<std::u16string>& HtmlEditBlockFormats() {
  static const std::vector<std::u16string> names = [] {
    std::vector<std::u16string> list;
    for (const BlockFormat& format : kBlockFormats) list.emplace_back(format.name);
    return list;
  }();
  return names;
}

HRESULT HtmlEditSelectionType(HWND edit, std::u16string* type) {
  return TextOf(edit, "selType", {}, type);
}

// With no tag the script gives the selected control or the innermost element at the selection;
// with one it climbs from there, starting with that element itself.
HRESULT HtmlEditEnclosingElement(HWND edit, const char16_t* tag, HTMLELEM* element) {
  return HandleOf(edit, "enclosing", {tag ? Q(tag) : QString()}, element);
}

// The element has to have a parent: selectNode throws for one fresh from HtmlEditCreateElement
// that has not been placed.
HRESULT HtmlEditSelectElement(HWND edit, HTMLELEM element) {
  return CallFor(edit, "selectEl", {H(element)});
}

// The offset runs over the element's text nodes together: with "abc" and "de", offset 4 falls
// after the "d" and offset 3 at the end of "abc". Below zero counts as zero, and past the end
// means the end.
HRESULT HtmlEditSetCaret(HWND edit, HTMLELEM element, LONG offset) {
  return CallFor(edit, "caret", {H(element), static_cast<qint64>(offset)});
}

// In "one  two" offset 4 lies on a blank, so the word found is "two", characters 5 to 8. S_FALSE
// means that only blanks or nothing followed, and the selection is left as it was.
HRESULT HtmlEditSelectWord(HWND edit, HTMLELEM element, LONG offset) {
  QVariant found;
  HRESULT hr = CallFor(edit, "selectWord", {H(element), static_cast<qint64>(offset)}, &found);
  if (FAILED(hr)) return hr;
  return found.toBool() ? S_OK : S_FALSE;
}

HRESULT HtmlEditFindElement(HWND edit, const char16_t* tag, HTMLELEM* element) {
  if (!tag) return E_INVALIDARG;
  return HandleOf(edit, "find", {Q(tag)}, element);
}

HRESULT HtmlEditCreateElement(HWND edit, const char16_t* tag, HTMLELEM* element) {
  if (!tag || !*tag) return E_INVALIDARG;
  return HandleOf(edit, "create", {Q(tag)}, element);
}

// Replaces the selection and leaves the caret after the last node put in; with no selection at all
// the markup goes to the end of the body.
HRESULT HtmlEditInsertHtml(HWND edit, std::u16string_view html) {
  return CallFor(edit, "insertHtml", {Q(html)});
}

HRESULT HtmlEditUnlink(HWND edit) {
  return CallFor(edit, "unlink", {});
}

HRESULT HtmlElementTag(HWND edit, HTMLELEM element, std::u16string* tag) {
  return TextOf(edit, "tag", {H(element)}, tag);
}

HRESULT HtmlElementParent(HWND edit, HTMLELEM element, HTMLELEM* parent) {
  return HandleOf(edit, "parent", {H(element)}, parent);
}

HRESULT HtmlElementGetAttribute(HWND edit, HTMLELEM element, std::u16string_view name,
                                std::u16string* value) {
  return TextOf(edit, "getAttr", {H(element), Q(name)}, value);
}

HRESULT HtmlElementSetAttribute(HWND edit, HTMLELEM element, std::u16string_view name,
                                std::u16string_view value) {
  return CallFor(edit, "setAttr", {H(element), Q(name), Q(value)});
}

HRESULT HtmlElementRemoveAttribute(HWND edit, HTMLELEM element, std::u16string_view name) {
  return CallFor(edit, "removeAttr", {H(element), Q(name)});
}

HRESULT HtmlElementOuterHtml(HWND edit, HTMLELEM element, std::u16string* html) {
  return TextOf(edit, "outerHtml", {H(element)}, html);
}

// Empty markup removes the element. Other markup puts new elements in its place, and the old
// handle goes on naming the one taken out of the text.
HRESULT HtmlElementSetOuterHtml(HWND edit, HTMLELEM element, std::u16string_view html) {
  return CallFor(edit, "setOuterHtml", {H(element), Q(html)});
}

HRESULT HtmlElementOuterText(HWND edit, HTMLELEM element, std::u16string* text) {
  return TextOf(edit, "outerText", {H(element)}, text);
}

HRESULT HtmlEditElements(HWND edit, const std::vector<std::u16string>& full_tags,
                         std::vector<HtmlElementInfo>* elements) {
  return HtmlEditElements(edit, full_tags, {}, elements);
}

// Lists the elements in document order. Those whose tag is in full_tags also bring markup, text
// and attributes, the others just handle and tag. Nested wanted elements repeat their content, and
// past the script's cap the call throws instead of giving a partial list.
HRESULT HtmlEditElements(HWND edit, const std::vector<std::u16string>& full_tags,
                         const std::vector<std::u16string>& attributes,
                         std::vector<HtmlElementInfo>* elements) {
  if (!elements) return E_POINTER;
  elements->clear();
  QStringList tags, names;
  for (const std::u16string& tag : full_tags) tags << Q(tag);
  for (const std::u16string& name : attributes) names << Q(name);
  QVariant value;
  HRESULT hr = CallFor(edit, "elements", {tags, names}, &value);
  if (FAILED(hr)) return hr;
  const QVariantList list = value.toList();
  elements->reserve(static_cast<size_t>(list.size()));
  for (const QVariant& item : list) {
    // An element not asked for in full has two fields; value() gives an empty one beyond the end,
    // so its markup, text and attributes stay empty.
    const QVariantList fields = item.toList();
    HtmlElementInfo info;
    info.element = fields.value(0).toLongLong();
    info.tag = U(fields.value(1).toString());
    info.outer_html = U(fields.value(2).toString());
    info.outer_text = U(fields.value(3).toString());
    // The values come in the order of the names asked for, with a missing attribute as an empty
    // text, so both vectors can be read by the same index.
    for (const QVariant& attribute : fields.value(4).toList())
      info.attributes.push_back(U(attribute.toString()));
    elements->push_back(std::move(info));
  }
  return S_OK;
}

// Takes the table's own rows, not those of tables nested in its cells; the DOM lists header rows
// first and footer rows last.
HRESULT HtmlTableRows(HWND edit, HTMLELEM table, std::vector<HTMLELEM>* rows) {
  return HandlesOf(edit, "rows", {H(table)}, rows);
}

HRESULT HtmlRowCells(HWND edit, HTMLELEM row, std::vector<HTMLELEM>* cells) {
  return HandlesOf(edit, "cells", {H(row)}, cells);
}

// An index of -1 appends, as in the DOM, and one beyond the number of rows makes the script throw.
HRESULT HtmlTableInsertRow(HWND edit, HTMLELEM table, LONG index, HTMLELEM* row) {
  return InsertChild(edit, "insertRow", table, index, row);
}

HRESULT HtmlTableDeleteRow(HWND edit, HTMLELEM table, LONG index) {
  return CallFor(edit, "deleteRow", {H(table), static_cast<qint64>(index)});
}

HRESULT HtmlRowInsertCell(HWND edit, HTMLELEM row, LONG index, HTMLELEM* cell) {
  return InsertChild(edit, "insertCell", row, index, cell);
}

HRESULT HtmlRowDeleteCell(HWND edit, HTMLELEM row, LONG index) {
  return CallFor(edit, "deleteCell", {H(row), static_cast<qint64>(index)});
}

HRESULT HtmlRowIndex(HWND edit, HTMLELEM row, LONG* index) {
  return IndexOf(edit, "rowIndex", row, index);
}

// Counts cells, not columns: after a cell that spans two columns the next one has index 1.
HRESULT HtmlCellIndex(HWND edit, HTMLELEM cell, LONG* index) {
  return IndexOf(edit, "cellIndex", cell, index);
}

HRESULT HtmlEditInsertTable(HWND edit, LONG rows, LONG columns,
                            const std::vector<HtmlAttribute>& table_attributes,
                            const std::vector<HtmlAttribute>& cell_attributes, HTMLELEM* table) {
  if (table) *table = 0;
  // Makes a list of two-element lists, the form the script takes apart as name and value.
  auto pairs = [](const std::vector<HtmlAttribute>& attributes) {
    QVariantList list;
    for (const HtmlAttribute& attribute : attributes)
      list.append(QVariant(QVariantList{Q(attribute.name), Q(attribute.value)}));
    return list;
  };
  HTMLELEM made = 0;
  HRESULT hr = HandleOf(edit, "insertTable",
                        {static_cast<qint64>(rows), static_cast<qint64>(columns), pairs(table_attributes),
                         pairs(cell_attributes), static_cast<qint64>(kHtmlTableMaxCells)},
                        &made);
  if (FAILED(hr)) return hr;
  // The caret goes after the table without holding this call up while the engine lays it out.
  if (Engine* engine = EngineOf(edit)) engine->Post(QStringLiteral("window.__zh.settle()"));
  if (table) *table = made;
  // A table was asked for, so a handle of 0 is a failure here and not the S_FALSE of HandleOf.
  return made ? S_OK : E_FAIL;
}

void SetHtmlEditCallBoundForTesting(int milliseconds) {
  SetCallBound(milliseconds);
}

HRESULT HtmlEditEvalForTesting(HWND edit, std::u16string_view script, std::u16string* result) {
  if (!result) return E_POINTER;
  result->clear();
  Engine* engine = EngineOf(edit);
  if (!engine) return E_INVALIDARG;
  QVariant value;
  HRESULT hr = engine->Run(Q(script), &value);
  if (FAILED(hr)) return hr;
  // Lists and objects have no plain text form in QVariant, so they go out as compact JSON; a
  // number or a string goes out as its own text.
  if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QVariantMap)
    *result = U(QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact)));
  else
    *result = U(value.toString());
  return S_OK;
}

DWORD HtmlEditRendererProcessForTesting(HWND edit) {
  Engine* engine = EngineOf(edit);
  return engine ? static_cast<DWORD>(engine->page()->renderProcessPid()) : 0;
}
