// What every control over a Qt widget shares: the window record's extension, input taken from
// the widget into the message queue and handed back to it when the message is dispatched, fonts,
// and the notifications to the parent.
#pragma once

#include <QObject>
#include <QPalette>
#include <memory>
#include <QPointer>
#include <QWidget>

#include "platform/ui/controls.h"
#include "platform/ui/window/src/window_internal.h"

namespace zelvo::ui {

class Control : public WindowExtension {
 public:
  Control(HWND handle, QWidget* widget);
  ~Control() override;

  /// True: the widget draws the control's edges and bars, and the client area is the whole
  /// window. The built-in EDIT, STATIC and BUTTON answer false: their borders, client edge and
  /// window scroll bars lie outside the client area, as any window's do (GetClientRect,
  /// ClientToScreen and the mouse messages' points leave them out), while the widget still
  /// covers the whole window. List and tree views answer false too, for their borders and
  /// client edge.
  bool DrawsOwnFrame() const override { return true; }
  HWND handle() const { return handle_; }
  QWidget* widget() const { return widget_; }

  /// The control's own messages; *handled false leaves the message to the shared handling
  /// (input handed to the widget, fonts, focus, DefWindowProc).
  virtual LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) = 0;
  /// WM_GETDLGCODE.
  virtual LRESULT DialogCode(const MSG*) { return 0; }
  /// The control gained or lost the focus (notifications of its own).
  virtual void FocusChanged(bool) {}

  /// Paints over the widget, before it paints itself, what lies outside the client area and
  /// the widget leaves unpainted (nothing by default).
  virtual void PaintOutsideClient(QWidget*) {}

  /// The WM_CTLCOLOR* message the control sends its parent as it paints (0: none).
  virtual UINT ColorMessage() const { return 0; }
  /// Asks the parent for the colours (ColorMessage, wparam a context with the default text
  /// colour, lparam the control) and paints with what it answers: the brush's colour behind the
  /// text and the context's text colour. An answer of 0 keeps the widget's own colours, and a
  /// push button keeps its face and text whatever the answer, as the platform's themed ones.
  void ApplyParentColors();
  /// The colour the parent's brush fills a control other than an edit with (invalid: none).
  QColor fill() const { return fill_; }

  /// The font the control measures with: its widget's, except until the WM_SETFONT of a
  /// control of a dialog's template, which shows the dialog's font from the start (it took it
  /// as it was made) but sizes itself with the application's font, as any control made without
  /// a font does.
  QFont MeasuredFont() const;
  /// True while MeasuredFont is not the widget's font.
  bool MeasuresLentFont() const;

  /// WM_COMMAND to the parent with the control's id and code.
  void Command(WORD code);
  /// WM_NOTIFY to the parent: fills the header and answers the parent's result.
  LRESULT Notify(NMHDR* header, UINT code);

  /// Hands a key or mouse message to the widget (it is not queued again).
  void Forward(UINT message, WPARAM wparam, LPARAM lparam);
  bool forwarding() const { return forwarding_; }
  /// True until WM_CREATE is over: notifications are not sent meanwhile.
  bool creating = true;

  /// Takes the widget's own input into the queue: installed on the widget and on every widget
  /// inside it.
  void WatchInput(QWidget* widget);
  /// Leaves a widget inside the control (and the widgets inside it) to take its own input.
  void Unwatch(QWidget* widget);

 private:
  HWND handle_;
  QWidget* widget_;
  bool forwarding_ = false;
  char16_t high_surrogate_ = 0;  // the first half of a character forwarded in two WM_CHARs
  QObject* filter_ = nullptr;
  QPointer<QWidget> mouse_target_;  // the part that took the last press
  std::unique_ptr<QPalette> own_palette_;  // the widget's colours before any parent's answer
  QColor fill_;
};

/// The control of a window; null for other windows.
Control* ControlOf(HWND window);
/// The procedure of every control class: the control's messages, then the shared handling.
LRESULT ControlProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
/// Registers a control class whose windows get a Control made by make.
using ControlMaker = std::function<Control*(Window* window, QWidget* parent)>;
void RegisterControlClass(const std::u16string& name, ControlMaker make);
/// WM_GETDLGCODE of an edit (of either kind): characters, arrows and the selection, and Enter
/// for a multi-line one with ES_WANTRETURN.
LRESULT EditDialogCode(HWND edit, const MSG* msg);

/// Registers the control classes (once).
void EnsureControlClasses();
// The common controls' classes, each registered by its own file.
void RegisterHeaderClass();
void RegisterListViewClass();
void RegisterComboBoxClasses();
void RegisterTreeViewClass();

// More common controls' classes, each registered by its own file.
void RegisterTabControlClass();
void RegisterUpDownClass();
void RegisterDatePickerClass();
void RegisterRichEditClasses();
void RegisterTooltipClass();
void RegisterAnimationClass();
void RegisterToolbarClass();

/// Text of the Win32 kind ("&File" marks F) as Qt shows it.
QString ToQt(std::u16string_view text);
std::u16string FromQt(const QString& text);
/// Copies text into a WM_GETTEXT buffer: at most size - 1 characters and a terminator.
LRESULT CopyText(const std::u16string& text, WPARAM size, LPARAM buffer);

}  // namespace zelvo::ui
