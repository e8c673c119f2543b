// zelvo on a display of its own with a window manager (run under x11_session), driven as a user
// drives it: the window manager resizes and maximises the main window, a dialog takes the
// keyboard and Enter presses its default button, Ctrl+F4 closes windows, a menu opens under its
// title after the window moved, the status bar follows the window clicked or reached by
// Ctrl+F6, a window's system menu acts, Archivo > Abrir takes a typed name, Tab shows which
// button of a dialog has the focus, F10 reaches the menu bar from a diagram, Ctrl+G stores an
// HTML text and the editor's other shortcuts act as their menu items do, a click into an
// editor's page brings it forward, Ctrl+Tab turns the pages of the sheet of several objects, the
// error box of a click on a sheet's Aceptar or on a menu item closes by Enter and by Esc, the
// program ended with an edited text asks and does what is answered, and closing the editor
// leaves the keyboard with what is left. The program runs a script whose "waitfile" lines wait
// for this test's steps; its "state" lines say where its windows are.
#include <QClipboard>
#include <iterator>

#include "desktop/x11_tests/desktop_x11_fixture.h"

// zelvo opens HTML texts in the engine, which needs a writable /dev/shm: without one every test
// fails at once and says why, instead of after a long wait with only the engine's own line.
static ::testing::Environment* const kSharedMemory = ::testing::AddGlobalTestEnvironment(new SharedMemoryCheck);

namespace zelvo::desktop {
namespace {

// The main window opens at a size that shows its bars; resized by the manager to 1,200 x 760
// and then maximised from its title bar, the frame, the bars and the MDI area fill it.
TEST_F(DesktopWindowManagerTest, MainWindowFollowsResizeAndMaximise) {
  Start("waitfile shown.go\nstate first.txt\nwaitfile resized.go\nstate resized.txt\nwaitfile maximised.go\n"
        "state maximised.txt\nwaitfile end.go\n");
  unsigned long main_window = Shown();
  ASSERT_NE(main_window, 0u);
  State first = WaitState("first.txt");
  x11::Geometry g;
  ASSERT_TRUE(x11::WindowGeometry(main_window, &g));
  EXPECT_GT(g.width, 640);
  EXPECT_GT(g.height, 480);
  ExpectFilled(first, Screen("desktop_x11_first.png"), main_window);

  Xdotool("windowsize --sync " + std::to_string(main_window) + " 1200 760");
  Go("resized.go");
  State resized = WaitState("resized.txt");
  EXPECT_EQ(resized.places["client"].width(), 1200);
  EXPECT_EQ(resized.places["client"].height(), 760);
  ExpectFilled(resized, Screen("desktop_x11_resized.png"), main_window);

  int frame[4] = {};
  ASSERT_TRUE(x11::FrameExtents(main_window, frame));
  ASSERT_TRUE(x11::WindowGeometry(main_window, &g));
  Xdotool("mousemove " + std::to_string(g.x + g.width / 2) + " " + std::to_string(g.y - frame[2] / 2) +
          " click --repeat 2 --delay 80 1");
  // Maximised once the server has the window at the screen's width (the program hears of it
  // before its next script line runs).
  ASSERT_TRUE(x11::WaitUntil(
      [&] {
        return x11::Property(main_window, "_NET_WM_STATE").find("MAXIMIZED_HORZ") != std::string::npos &&
               x11::WindowGeometry(main_window, &g) && g.width > 1500;
      },
      kWaitMs));
  Go("maximised.go");
  State maximised = WaitState("maximised.txt");
  EXPECT_GT(maximised.places["client"].width(), 1500);
  ExpectFilled(maximised, Screen("desktop_x11_maximised.png"), main_window);
  Go("end.go");
  EXPECT_EQ(Stop(), 0);
}

// The address dialog the program shows: its title for the manager, transient for the main
// window, the keyboard its own; the typed address and Enter open the knowledge base, whose
// address becomes the main window's title.
TEST_F(DesktopWindowManagerTest, DialogTakesTheKeyboardAndEnterPressesItsDefault) {
  Start("command 32824\nstate opened.txt\nwaitfile end.go\n");
  unsigned long dialog = x11::FindWindow("Abrir dirección");
  ASSERT_NE(dialog, 0u);
  EXPECT_TRUE(BecomesActive(dialog));
  EXPECT_NE(x11::Property(dialog, "WM_TRANSIENT_FOR").find("window id"), std::string::npos);
  EXPECT_NE(x11::Property(dialog, "_NET_WM_STATE").find("_NET_WM_STATE_MODAL"), std::string::npos);
  int frame[4] = {};
  EXPECT_TRUE(x11::FrameExtents(dialog, frame));
  EXPECT_GT(frame[2], 0) << "no title bar";
  Screen("desktop_x11_dialog.png");
  Xdotool("type --delay 20 " + server_.BaseUrl());
  Xdotool("key Return");
  State opened = WaitState("opened.txt");
  EXPECT_EQ(opened.Title(), server_.BaseUrl());
  // The manager shows the caption the frame composed.
  EXPECT_NE(x11::FindWindow(server_.BaseUrl()), 0u);
  Go("end.go");
  EXPECT_EQ(Stop(), 0);
}

// Ctrl+F4 closes the active diagram window; on an edited text its WM_CLOSE asks whether to
// save, and Esc there keeps the window.
TEST_F(DesktopWindowManagerTest, CtrlF4ClosesTheActiveWindow) {
  Start("open \"Andina Servicios S.A./Procesos\" ZDgmExplorer\nstate diagram.txt\nwaitfile closed.go\n"
        "state closed.txt\nopen \"Andina Servicios S.A./Documentos/Manual de Calidad\" .txt\ntype x\n"
        "state text.txt\nwaitfile asked.go\nstate kept.txt\nwaitfile end.go\nquit\n",
        shortcut_);
  State diagram = WaitState("diagram.txt");
  EXPECT_EQ(diagram.Children(), 1);
  unsigned long main_window = x11::FindWindow(diagram.Title());
  ASSERT_NE(main_window, 0u);
  ASSERT_TRUE(BecomesActive(main_window));
  Xdotool("key ctrl+F4");
  Go("closed.go");
  EXPECT_EQ(WaitState("closed.txt").Children(), 0);

  State text = WaitState("text.txt");
  ASSERT_EQ(text.Children(), 1);
  Xdotool("key ctrl+F4");
  // The question: a box of the program over the main window, with the keyboard.
  unsigned long box = ActiveBoxOver(main_window);
  ASSERT_NE(box, 0u);
  Screen("desktop_x11_close_question.png");
  Xdotool("key Escape");
  Go("asked.go");
  EXPECT_EQ(WaitState("kept.txt").Children(), 1);
  Go("end.go");
  EXPECT_EQ(Stop(), 0);
}

// Ventana > Cerrar todas with an edited HTML text: the editor's save question comes as a box of
// the program over the main window, with the keyboard; Esc (Cancelar) keeps every window open.
TEST_F(DesktopWindowManagerTest, CloseAllAsksAboutAnEditedTextAndEscKeepsEverything) {
  Start("open \"Andina Servicios S.A./Documentos\" ZDgmExplorer\n"
        "open \"Andina Servicios S.A./Documentos/Pol\xC3\xADtica de Precios\" .htm\n"
        "selectword p\ncommand 32821\nstate edited.txt\ncommand 32810\nstate kept.txt\nwaitfile end.go\nquit\n",
        shortcut_);
  State edited = WaitState("edited.txt");
  ASSERT_EQ(edited.Children(), 2);
  unsigned long main_window = x11::FindWindow(edited.Title());
  ASSERT_NE(main_window, 0u);
  unsigned long box = ActiveBoxOver(main_window);
  ASSERT_NE(box, 0u);
  EXPECT_NE(x11::Property(box, "_NET_WM_STATE").find("_NET_WM_STATE_MODAL"), std::string::npos);
  Screen("desktop_x11_close_all_question.png");
  Xdotool("key Escape");
  EXPECT_EQ(WaitState("kept.txt").Children(), 2);
  Go("end.go");
  EXPECT_EQ(Stop(), 0);
}

// After the manager moved the main window, the menu opened from a title's place on the screen
// lies right under that title.
TEST_F(DesktopWindowManagerTest, MenuOpensUnderItsTitleAfterAMove) {
  Start("waitfile shown.go\nwaitfile moved.go\nstate moved.txt\nwaitfile end.go\n");
  unsigned long main_window = Shown();
  ASSERT_NE(main_window, 0u);
  Xdotool("windowsize --sync " + std::to_string(main_window) + " 1100 700");
  Xdotool("windowmove --sync " + std::to_string(main_window) + " 230 170");
  Go("moved.go");
  State moved = WaitState("moved.txt");
  x11::Geometry g;
  ASSERT_TRUE(x11::WindowGeometry(main_window, &g));
  EXPECT_EQ(moved.places["window"].left, g.x);
  EXPECT_EQ(moved.places["window"].top, g.y);
  // A click on the first title ("Archivo") of the menu bar at the frame's top left.
  const int title_x = g.x + 12, title_y = g.y + 8;
  Click(title_x, title_y);
  x11::Geometry p;
  ASSERT_NE(ShownPopup(main_window, &p), 0u);
  Screen("desktop_x11_menu.png");
  // Right under the bar's titles: its left edge at the frame's, its top at the bar's bottom.
  EXPECT_EQ(p.x, g.x);
  EXPECT_GE(p.y, g.y + 15);
  EXPECT_LE(p.y, g.y + 25);
  Xdotool("key Escape");
  Go("end.go");
  EXPECT_EQ(Stop(), 0);
}

constexpr char kOpenFlowAndExplorer[] =
    "open \"Andina Servicios S.A./Procesos/Gesti\xC3\xB3n de Pedidos\" ZDgmFlowChart\nstate flow.txt\n"
    "open \"Andina Servicios S.A./Procesos\" ZDgmExplorer\nstate both.txt\n";

// The status bar counts the objects of the window the user is in: after a click on the lower
// window's caption, after Ctrl+F6 and after the top window's close box, with no click in a view.
TEST_F(DesktopWindowManagerTest, StatusBarCountsFollowTheActiveWindow) {
  Start(std::string(kOpenFlowAndExplorer) +
            "waitfile caption.go\nstate caption.txt\nwaitfile next.go\nstate next.txt\n"
            "waitfile closed.go\nstate closed.txt\nwaitfile end.go\nquit\n",
        shortcut_);
  TwoWindows two;
  ASSERT_NO_FATAL_FAILURE(WaitTwoWindows("flow.txt", "both.txt", &two));
  const State &flow = two.first, &both = two.both;
  const std::string &flow_title = two.first_title, &explorer_title = two.second_title;
  const std::string flow_count = flow.Value("status1"), explorer_count = both.Value("status1");
  ASSERT_NE(flow_count, explorer_count);

  // The lower window's caption, right of its icon, where the top window does not cover it.
  const Child lower = both.Named(flow_title), top = both.Named(explorer_title);
  ASSERT_GT(lower.caption, 0);
  const long x = lower.area.left + 40, y = lower.CaptionY();
  ASSERT_TRUE(y < top.area.top || x < top.area.left) << "the caption is covered";
  Click(x, y);
  Go("caption.go");
  const State caption = WaitState("caption.txt");
  EXPECT_EQ(caption.Active(), flow_title);
  EXPECT_EQ(caption.Value("status1"), flow_count);

  Xdotool("key ctrl+F6");
  Go("next.go");
  const State next = WaitState("next.txt");
  EXPECT_EQ(next.Active(), explorer_title);
  EXPECT_EQ(next.Value("status1"), explorer_count);

  const Child active = next.Named(explorer_title);
  Click(active.CloseX(), active.CaptionY());
  Go("closed.go");
  const State closed = WaitState("closed.txt");
  EXPECT_EQ(closed.Children(), 1);
  EXPECT_EQ(closed.Active(), flow_title);
  EXPECT_EQ(closed.Value("status1"), flow_count);
  Screen("desktop_x11_status_after_close.png");
  Go("end.go");
  EXPECT_EQ(Stop(), 0);
}

// Each item of a window's system menu (its icon at the caption's left, in the menu bar while it
// is maximised) does what it says: Maximizar, Restaurar, Siguiente, Minimizar and Cerrar.
TEST_F(DesktopWindowManagerTest, SystemMenuItemsAct) {
  Start(std::string(kOpenFlowAndExplorer) +
            "waitfile maximised.go\nstate maximised.txt\nwaitfile restored.go\nstate restored.txt\n"
            "waitfile next.go\nstate next.txt\nwaitfile minimised.go\nstate minimised.txt\n"
            "waitfile closed.go\nstate closed.txt\nwaitfile end.go\nquit\n",
        shortcut_);
  TwoWindows two;
  ASSERT_NO_FATAL_FAILURE(WaitTwoWindows("flow.txt", "both.txt", &two));
  const State& both = two.both;
  const std::string &flow_title = two.first_title, &explorer_title = two.second_title;
  const unsigned long main_window = two.main_window;
  const Child explorer = both.Named(explorer_title);
  ASSERT_GT(explorer.caption, 0);

  // Ma&ximizar, chosen by its letter.
  ASSERT_NO_FATAL_FAILURE(ChooseFromSystemMenu(main_window, explorer.IconX(), explorer.CaptionY(), "x"));
  Go("maximised.go");
  const State maximised = WaitState("maximised.txt");
  EXPECT_EQ(maximised.Named(explorer_title).shown, "max");
  Screen("desktop_x11_system_menu_maximised.png");

  // Maximised, the icon stands at the left of the menu bar, across the top of the main window.
  const Rect window = maximised.places.at("window");
  // &Restaurar.
  ASSERT_NO_FATAL_FAILURE(ChooseFromSystemMenu(main_window, window.left + 10, window.top + 9, "r"));
  Go("restored.go");
  const State restored = WaitState("restored.txt");
  EXPECT_EQ(restored.Named(explorer_title).shown, "normal");

  // Mi&nimizar and Siguie&nte share their letter: the second n selects Siguiente, Enter chooses.
  ASSERT_NO_FATAL_FAILURE(
      ChooseFromSystemMenu(main_window, explorer.IconX(), explorer.CaptionY(), "n n Return"));
  Go("next.go");
  const State next = WaitState("next.txt");
  EXPECT_EQ(next.Active(), flow_title);

  // Mi&nimizar: the first n.
  const Child lower = next.Named(flow_title);
  ASSERT_NO_FATAL_FAILURE(ChooseFromSystemMenu(main_window, lower.IconX(), lower.CaptionY(), "n Return"));
  Go("minimised.go");
  const State minimised = WaitState("minimised.txt");
  EXPECT_EQ(minimised.Named(flow_title).shown, "min");

  const Child shown = minimised.Named(explorer_title);
  // &Cerrar.
  ASSERT_NO_FATAL_FAILURE(ChooseFromSystemMenu(main_window, shown.IconX(), shown.CaptionY(), "c"));
  Go("closed.go");
  const State closed = WaitState("closed.txt");
  EXPECT_EQ(closed.Children(), 1);
  EXPECT_EQ(closed.Active(), flow_title);
  Go("end.go");
  EXPECT_EQ(Stop(), 0);
}

// Archivo > Abrir from the menu bar: the name field has the keyboard, and a typed file name with
// Enter opens that knowledge base, whose address becomes the main window's title.
TEST_F(DesktopWindowManagerTest, OpenDialogTakesATypedNameAndEnter) {
  Start("waitfile shown.go\nwaitfile end.go\nquit\n");
  unsigned long main_window = Shown();
  ASSERT_NE(main_window, 0u);
  ASSERT_TRUE(BecomesActive(main_window));
  x11::Geometry g;
  ASSERT_TRUE(x11::WindowGeometry(main_window, &g));
  Click(g.x + 12, g.y + 8);  // Archivo
  x11::Geometry p;
  ASSERT_NE(ShownPopup(main_window, &p), 0u);
  Xdotool("key a");  // &Abrir...
  unsigned long dialog = x11::FindWindow("Abrir");
  ASSERT_NE(dialog, 0u);
  ASSERT_TRUE(BecomesActive(dialog));
  Xdotool("type --delay 20 muestra.zkb");
  Screen("desktop_x11_open_dialog.png");
  Xdotool("key Return");
  EXPECT_NE(x11::FindWindow(server_.BaseUrl()), 0u);
  Go("end.go");
  EXPECT_EQ(Stop(), 0);
}

// Tab walks the address dialog as on any desktop: the button that has the keyboard shows the
// dotted rectangle, and the default border is on it while a button has the focus and back on
// Aceptar when the address field has it; the screen tells which button Space would press.
TEST_F(DesktopWindowManagerTest, TabThroughADialogShowsWhichButtonHasTheFocus) {
  dialog_timeout_ms_ = "600000";  // the walk takes its own time on a loaded machine
  Start("waitfile shown.go\nwaitfile end.go\nquit\n");
  unsigned long main_window = Shown();
  ASSERT_NE(main_window, 0u);
  ASSERT_TRUE(BecomesActive(main_window));
  Xdotool("key ctrl+d");  // Archivo > Abrir dirección...
  unsigned long dialog = x11::FindWindow("Abrir dirección");
  ASSERT_NE(dialog, 0u);
  ASSERT_TRUE(BecomesActive(dialog));
  // Aceptar is enabled once there is an address.
  Xdotool("type --delay 20 " + server_.BaseUrl());
  x11::Geometry g;
  ASSERT_TRUE(x11::WindowGeometry(dialog, &g));
  // The buttons' places in the dialog's units (260 x 62), on the screen.
  auto place = [&](int x, int y, int cx, int cy) {
    const double sx = g.width / 260.0, sy = g.height / 62.0;
    return QRect(g.x + static_cast<int>(x * sx), g.y + static_cast<int>(y * sy), static_cast<int>(cx * sx),
                 static_cast<int>(cy * sy));
  };
  const QRect aceptar = place(148, 41, 50, 14), cancelar = place(203, 41, 50, 14);
  struct Step {
    const char* keys;  // what is typed first (nothing for the dialog as it opens)
    PushButtonLook aceptar, cancelar;
  };
  const Step kSteps[] = {
      {nullptr, {false, true}, {false, false}},       // the address field has the keyboard
      {"Tab", {true, true}, {false, false}},          // Aceptar
      {"Tab", {false, false}, {true, true}},          // Cancelar
      {"Tab", {false, true}, {false, false}},         // the address field again
      {"shift+Tab", {false, false}, {true, true}},    // back to Cancelar
  };
  int shot = 0;
  for (const Step& step : kSteps) {
    SCOPED_TRACE(::testing::Message() << "step " << shot + 1);
    if (step.keys) Xdotool(std::string("key ") + step.keys);
    std::pair<PushButtonLook, PushButtonLook> seen;
    const bool as_expected = x11::WaitUntil(
        [&] {
          QImage screen = x11::Screenshot();
          seen = {LookOfPushButton(screen, aceptar), LookOfPushButton(screen, cancelar)};
          return seen == std::pair(step.aceptar, step.cancelar);
        },
        kWaitMs);
    Screen("desktop_x11_dialog_tab_" + std::to_string(++shot) + ".png");
    EXPECT_TRUE(as_expected) << "Aceptar " << seen.first << ", Cancelar " << seen.second;
  }
  // Space presses the button that shows the cue: Cancelar closes the dialog, nothing opened.
  Xdotool("key space");
  EXPECT_TRUE(BecomesActive(main_window));
  Go("end.go");
  EXPECT_EQ(Stop(), 0);
}

// F10 in a diagram window that has the keyboard puts the menu bar in keyboard mode, as on any
// desktop: Down then opens Archivo under its title, and Esc twice leaves; the same with the
// diagram maximised.
TEST_F(DesktopWindowManagerTest, F10FromADiagramWindowReachesTheMenuBar) {
  Start(
      "open \"Andina Servicios S.A./Procesos/Gesti\xC3\xB3n de Pedidos\" ZDgmFlowChart\nstate flow.txt\n"
      "waitfile maximised.go\nstate maximised.txt\nwaitfile end.go\nquit\n",
      shortcut_);
  const State flow = WaitState("flow.txt");
  ASSERT_EQ(flow.Children(), 1);
  unsigned long main_window = ActiveMain(flow);
  ASSERT_NE(main_window, 0u);
  // A click in the diagram, below its caption, gives it the keyboard as a user does.
  ASSERT_FALSE(flow.children.empty());
  const Child diagram = flow.children.front();
  Click(diagram.area.right - 20, diagram.area.bottom - 20);
  Xdotool("key F10");
  Xdotool("key Down");
  x11::Geometry g, p;
  ASSERT_NE(ShownPopup(main_window, &p), 0u) << "F10 did not reach the menu bar";
  ASSERT_TRUE(x11::WindowGeometry(main_window, &g));
  EXPECT_EQ(p.x, g.x);
  Screen("desktop_x11_f10_menu.png");
  Xdotool("key Escape Escape");
  EXPECT_TRUE(PopupGone(main_window));

  // Maximised by a double click on its caption, the diagram's icon stands first in the menu bar:
  // F10 still reaches the bar's first title.
  Xdotool("mousemove " + std::to_string(diagram.area.left + 60) + " " + std::to_string(diagram.CaptionY()) +
          " click --repeat 2 --delay 80 1");
  Go("maximised.go");
  ASSERT_EQ(WaitState("maximised.txt").Named(diagram.title).shown, "max");
  Xdotool("key F10");
  Xdotool("key Down");
  ASSERT_NE(ShownPopup(main_window, &p), 0u) << "F10 did not reach the menu bar of a maximised diagram";
  Xdotool("key Escape Escape");
  EXPECT_TRUE(PopupGone(main_window));
  Go("end.go");
  EXPECT_EQ(Stop(), 0);
}

// A point of a child's page, below its caption and bars, that a later child does not cover.
bool UncoveredPoint(const Child& under, const Child& over, long* x, long* y) {
  if (under.area.bottom > over.area.bottom + 20) {
    *x = (under.area.left + under.area.right) / 2;
    *y = (over.area.bottom + under.area.bottom) / 2;
    return true;
  }
  if (over.area.left > under.area.left + 8) {
    *x = (under.area.left + over.area.left) / 2;
    *y = under.area.bottom - 30;
    return true;
  }
  return false;
}

// Ctrl+G, which the editor's Archivo menu shows beside Guardar, stores what was typed into the
// page: the shell reads it back from the server.
TEST_F(DesktopWindowManagerTest, CtrlGInTheHtmlEditorStoresTheText) {
  const unsigned long main_window = EditorWithTheKeyboard("waitfile end.go\nquit\n");
  ASSERT_NE(main_window, 0u);
  Xdotool("key ctrl+End");
  Xdotool("type --delay 30 'Guardado con la tecla'");
  Xdotool("key ctrl+g");
  std::string shown;
  EXPECT_TRUE(x11::WaitUntil(
      [&] {
        shown = Zcli(kTypePricePolicy);
        return shown.find("Guardado con la tecla") != std::string::npos;
      },
      kWaitMs))
      << shown;
  Screen("desktop_x11_ctrl_g.png");
  // Stored, the text asks nothing as the program ends.
  Go("end.go");
  EXPECT_EQ(Stop(), 0);
}

// How many times text stands in html.
int Occurrences(const std::string& html, const std::string& text) {
  int count = 0;
  for (size_t at = html.find(text); at != std::string::npos; at = html.find(text, at + text.size())) ++count;
  return count;
}

// The text's first and last sentences, and a word typed into it.
constexpr char kFirstSentence[] = "Los precios de lista", kLastSentence[] = "Las facturas se emiten",
               kTypedWord[] = "Marcador";

// Whether the clipboard comes to hold the whole text, the typed word with it or not.
bool ClipboardHoldsTheText(bool with_typed, std::string* copied) {
  return x11::WaitUntil(
      [&] {
        QCoreApplication::processEvents();
        *copied = QGuiApplication::clipboard()->text().toStdString();
        return Occurrences(*copied, kFirstSentence) == 1 && Occurrences(*copied, kLastSentence) == 1 &&
               Occurrences(*copied, kTypedWord) == (with_typed ? 1 : 0);
      },
      kWaitMs);
}

// The edit shortcuts the HTML editor's Edición menu shows act as its items do, each once: Ctrl+Z
// undoes the typing, Ctrl+C copies the selection (the whole text, selected by Ctrl+A, the
// engine's own key) and Ctrl+X cuts it to the clipboard. After each step the editor's text is read back, and
// the clipboard where it changed. (Ctrl+G, which stores the text, is the test above.)
TEST_F(DesktopWindowManagerTest, TheHtmlEditorsEditShortcutsAct) {
  enum class Clipboard { kNotRead, kWholeTextWithTyped, kWholeTextWithoutTyped };
  struct Step {
    const char* keys;
    const char* typed;  // typed after the keys (null: nothing)
    int text;           // how often the text's first and last sentences stand in it after the step
    int with_typed;     // how often the typed word does
    Clipboard clipboard;
  };
  const Step kSteps[] = {
      {"ctrl+End", " Marcador", 1, 1, Clipboard::kNotRead},
      {"ctrl+z", nullptr, 1, 0, Clipboard::kNotRead},  // the typing undone
      {"ctrl+End", " Marcador", 1, 1, Clipboard::kNotRead},
      {"ctrl+a ctrl+c", nullptr, 1, 1, Clipboard::kWholeTextWithTyped},
      {"ctrl+z", nullptr, 1, 0, Clipboard::kNotRead},  // the typing again: a copy changes nothing
      {"ctrl+a ctrl+x", nullptr, 0, 0, Clipboard::kWholeTextWithoutTyped},
  };
  std::string script;
  for (size_t i = 0; i < std::size(kSteps); ++i)
    script += "waitfile step" + std::to_string(i) + ".go\nhtml step" + std::to_string(i) + ".htm\n";
  ASSERT_NE(EditorWithTheKeyboard(script + "waitfile end.go\nquit\n"), 0u);
  for (size_t i = 0; i < std::size(kSteps); ++i) {
    const Step& step = kSteps[i];
    SCOPED_TRACE(::testing::Message() << "step " << i << ": " << step.keys);
    Xdotool(std::string("key --delay 50 ") + step.keys);
    if (step.typed) Xdotool(std::string("type --delay 30 '") + step.typed + "'");
    Go("step" + std::to_string(i) + ".go");
    const std::string html = WaitText("step" + std::to_string(i) + ".htm");
    EXPECT_EQ(Occurrences(html, kFirstSentence), step.text) << html;
    EXPECT_EQ(Occurrences(html, kLastSentence), step.text) << html;
    EXPECT_EQ(Occurrences(html, kTypedWord), step.with_typed) << html;
    std::string copied;
    if (step.clipboard != Clipboard::kNotRead) {
      EXPECT_TRUE(ClipboardHoldsTheText(step.clipboard == Clipboard::kWholeTextWithTyped, &copied)) << copied;
    }
  }
  Screen("desktop_x11_editor_edit_keys.png");
  Go("end.go");
  EXPECT_EQ(Stop(), 0);
}

// Ctrl+E, which Edición shows beside Seleccionar todo, selects the whole text for the next key,
// after typing as before it: Ctrl+C then copies the text with the typed word.
TEST_F(DesktopWindowManagerTest, CtrlESelectsTheWholeTextForTheNextKey) {
  ASSERT_NE(EditorWithTheKeyboard("waitfile end.go\nquit\n"), 0u);
  Xdotool("key ctrl+End");
  Xdotool(std::string("type --delay 30 ' ") + kTypedWord + "'");
  Xdotool("key --delay 50 ctrl+e ctrl+c");
  std::string copied;
  EXPECT_TRUE(ClipboardHoldsTheText(true, &copied)) << copied;
  Go("end.go");
  EXPECT_EQ(Stop(), 0);
}

// Ctrl+V, which Edición shows beside Pegar, pastes the clipboard once: the whole text cut by
// Ctrl+X comes back once.
TEST_F(DesktopWindowManagerTest, CtrlVInTheHtmlEditorPastesOnce) {
  ASSERT_NE(EditorWithTheKeyboard("waitfile cut.go\nhtml cut.htm\nwaitfile pasted.go\nhtml pasted.htm\n"
                                  "waitfile end.go\nquit\n"),
            0u);
  Xdotool("key --delay 50 ctrl+a ctrl+x");
  Go("cut.go");
  EXPECT_EQ(Occurrences(WaitText("cut.htm"), kFirstSentence), 0);
  Xdotool("key ctrl+v");
  Go("pasted.go");
  const std::string html = WaitText("pasted.htm");
  EXPECT_EQ(Occurrences(html, kFirstSentence), 1) << html;
  EXPECT_EQ(Occurrences(html, kLastSentence), 1) << html;
  Go("end.go");
  EXPECT_EQ(Stop(), 0);
}

// Ctrl+O in the HTML editor opens the Abrir dialog, as Archivo > Abrir does, and F1 opens the
// help or says in a box why it cannot (here there is no help file); Esc closes either, and the
// main window has the keyboard again.
TEST_F(DesktopWindowManagerTest, TheHtmlEditorsDialogShortcutsAct) {
  const unsigned long main_window = EditorWithTheKeyboard("waitfile end.go\nquit\n");
  ASSERT_NE(main_window, 0u);
  for (const auto& [key, title] : {std::pair{"ctrl+o", "Abrir"}, std::pair{"F1", "Ayuda"}}) {
    SCOPED_TRACE(key);
    Xdotool(std::string("key ") + key);
    const unsigned long box = ActiveBoxOver(main_window);
    ASSERT_NE(box, 0u) << "nothing came";
    EXPECT_NE(x11::Property(box, "_NET_WM_NAME").find(std::string("\"") + title + "\""), std::string::npos)
        << x11::Property(box, "_NET_WM_NAME");
    Screen(std::string("desktop_x11_editor_") + key + ".png");
    Xdotool("key Escape");
    EXPECT_TRUE(BecomesActive(main_window));
  }
  Go("end.go");
  EXPECT_EQ(Stop(), 0);
}

// A click into the page of an HTML editor that another window covers in part brings the editor
// forward, as a click into a diagram does.
TEST_F(DesktopWindowManagerTest, AClickIntoAnInactiveEditorsPageBringsItForward) {
  Start(std::string(kOpenPricePolicy) +
            "open \"Andina Servicios S.A./Procesos\" ZDgmExplorer\nstate both.txt\n"
            "waitfile clicked.go\nstate clicked.txt\nwaitfile end.go\nquit\n",
        shortcut_);
  TwoWindows two;
  ASSERT_NO_FATAL_FAILURE(WaitTwoWindows("editor.txt", "both.txt", &two));
  const std::string &editor_title = two.first_title, &explorer_title = two.second_title;
  long x = 0, y = 0;
  ASSERT_TRUE(UncoveredPoint(two.both.Named(editor_title), two.both.Named(explorer_title), &x, &y));
  Click(x, y);
  Go("clicked.go");
  const State clicked = WaitState("clicked.txt");
  Screen("desktop_x11_editor_click.png");
  EXPECT_EQ(clicked.Active(), editor_title);
  Go("end.go");
  EXPECT_EQ(Stop(), 0);
}

constexpr char kOpenProcessExplorer[] = "open \"Andina Servicios S.A./Procesos\" ZDgmExplorer\nstate explorer.txt\n";

// The sheet of several objects turns its pages by Ctrl+Tab and Ctrl+Page Down, as the sheet of
// one object does, though the Alt of Alt+Enter was let go while the sheet opened.
TEST_F(DesktopWindowManagerTest, CtrlTabTurnsThePagesOfTheSheetOfSeveralObjects) {
  Start(std::string(kOpenProcessExplorer) +
            "waitfile sheet.go\nstate sheet.txt\nwaitfile tab.go\nstate tab.txt\nwaitfile page.go\n"
            "state page.txt\nwaitfile end.go\nquit\n",
        shortcut_);
  unsigned long main_window = 0, sheet = 0;
  ASSERT_NO_FATAL_FAILURE(OpenSheetOfSeveralObjects(WaitState("explorer.txt"), &main_window, &sheet));
  Go("sheet.go");
  const State first = WaitState("sheet.txt");
  ASSERT_EQ(first.Value("modal"), "Propiedades");
  EXPECT_EQ(first.Value("modaltab"), "0");
  Screen("desktop_x11_sheet_first.png");
  Xdotool("key ctrl+Tab");
  Go("tab.go");
  EXPECT_EQ(WaitState("tab.txt").Value("modaltab"), "1") << "Ctrl+Tab";
  Xdotool("key ctrl+Next");
  Go("page.go");
  EXPECT_EQ(WaitState("page.txt").Value("modaltab"), "2") << "Ctrl+Page Down";
  Screen("desktop_x11_sheet_turned.png");
  Xdotool("key Escape");
  EXPECT_TRUE(BecomesActive(main_window));
  Go("end.go");
  EXPECT_EQ(Stop(), 0);
}

// With the server gone, a click on the sheet's Aceptar after an edit of Descripción shows the
// failure in a box that takes the keyboard: Enter closes it, and after the next click Esc does.
TEST_F(DesktopWindowManagerTest, TheErrorBoxOfAClickOnAceptarClosesByEnterAndEsc) {
  dialog_timeout_ms_ = "600000";  // the sheet stays open through the steps on a loaded machine
  Start(std::string(kOpenProcessExplorer) + "waitfile end.go\nquit\n", shortcut_);
  const State explorer = WaitState("explorer.txt");
  unsigned long main_window = MainWithOneWindow(explorer);
  ASSERT_NE(main_window, 0u);
  // The first row of the list ("Ciclo Comercial"), below the caption and the column headings.
  const Child diagram = explorer.children.front();
  Click(diagram.area.left + 60, diagram.area.top + diagram.caption + 27);
  Xdotool("key alt+Return");
  unsigned long sheet = x11::FindWindow("Propiedades de Ciclo Comercial");
  ASSERT_NE(sheet, 0u);
  ASSERT_TRUE(BecomesActive(sheet));
  x11::Geometry g;
  ASSERT_TRUE(x11::WindowGeometry(sheet, &g));
  const QRect description(g.x + g.width * 8 / 100, g.y + g.height * 26 / 100, g.width * 70 / 100,
                          g.height * 8 / 100);
  Click(description.center().x(), description.center().y());
  Xdotool("type --delay 30 'Sin servidor'");
  auto written = [&] {
    const QImage screen = x11::Screenshot();
    int dark = 0;
    for (int y = description.top(); y <= description.bottom(); ++y)
      for (int x = description.left(); x <= description.right(); ++x) dark += qGray(screen.pixel(x, y)) < 100;
    return dark > 20;
  };
  ASSERT_TRUE(x11::WaitUntil(written, kWaitMs)) << "nothing typed into Descripción";
  server_.Stop();
  const long aceptar_x = g.x + g.width * 22 / 100, aceptar_y = g.y + g.height * 95 / 100;
  for (const char* key : {"Return", "Escape"}) {
    SCOPED_TRACE(key);
    Click(aceptar_x, aceptar_y);
    unsigned long box = 0;
    ASSERT_TRUE(x11::WaitUntil(
        [&] {
          box = x11::ActiveWindow();
          return box != 0 && box != sheet && box != main_window;
        },
        kWaitMs))
        << "no box after the click";
    Screen(std::string("desktop_x11_error_box_") + key + ".png");
    Xdotool(std::string("key ") + key);
    EXPECT_TRUE(x11::WaitUntil([&] { return x11::ActiveWindow() != box; }, kWaitMs)) << "the box stays";
  }
  Screen("desktop_x11_error_box_closed.png");
  Go("end.go");
}

// The program ended by Alt+F4 or by a close request from another program (wmctrl -c) while an
// HTML text has changes: it asks whether to store them and does what the user answers, Sí
// (Enter) or No (its letter, with Alt or alone), then ends with status 0; the shell reads back what
// is stored.
TEST_F(DesktopWindowManagerTest, EndingWithAnEditedTextAsksAndDoesWhatIsAnswered) {
  struct Case {
    const char* what;
    bool by_wmctrl;      // else Alt+F4
    const char* answer;  // the key pressed in the question
    const char* typed;
    bool stored;
  };
  const Case kCases[] = {
      {"Alt+F4, Sí", false, "Return", "Guardado al salir", true},
      {"wmctrl -c, No", true, "alt+n", "Descartado al salir", false},
      {"Alt+F4, n", false, "n", "Descartado con la letra", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"editor.txt", "typed.go", "typed.htm"}) std::filesystem::remove(File(name));
    const unsigned long main_window =
        EditorWithTheKeyboard("waitfile typed.go\nhtml typed.htm\nwaitfile end.go\nquit\n");
    ASSERT_NE(main_window, 0u);
    Xdotool("key ctrl+End");
    Xdotool(std::string("type --delay 30 '") + c.typed + "'");
    // The editor has the change before the program is asked to end.
    Go("typed.go");
    ASSERT_NE(WaitText("typed.htm").find(c.typed), std::string::npos);
    if (c.by_wmctrl) {
      int status = -1;
      x11::Run("wmctrl -i -c " + std::to_string(main_window), nullptr, &status);
      ASSERT_EQ(status, 0);
    } else {
      Xdotool("key alt+F4");
    }
    const unsigned long box = ActiveBoxOver(main_window);
    ASSERT_NE(box, 0u) << "no question";
    Screen(std::string("desktop_x11_end_question_") + (c.by_wmctrl ? "wmctrl" : "alt_f4") + ".png");
    Xdotool(std::string("key ") + c.answer);
    EXPECT_EQ(Stop(), 0);
    const std::string shown = Zcli(kTypePricePolicy);
    EXPECT_EQ(shown.find(c.typed) != std::string::npos, c.stored) << shown;
  }
}

// Once the HTML editor's window is closed, by Ctrl+F4 or by its close box, the keyboard is the
// window's left under it: Ctrl+E there selects every object of the diagram under it (the status
// bar counts them), and with no window left Ctrl+D opens the main window's address dialog.
TEST_F(DesktopWindowManagerTest, ClosingTheHtmlEditorGivesTheKeyboardToWhatIsLeft) {
  struct Case {
    const char* what;
    bool close_box;  // closed by its close box (else by Ctrl+F4)
    bool diagram;    // a diagram lies under the editor
  };
  const Case kCases[] = {
      {"Ctrl+F4 over a diagram", false, true},
      {"the close box over a diagram", true, true},
      {"Ctrl+F4 alone", false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // The files of the case before.
    for (const char* name : {"both.txt", "closed.go", "closed.txt", "key.go", "key.txt", "end.go"})
      std::filesystem::remove(File(name));
    Start(std::string(c.diagram ? kOpenProcessExplorer : "") + kOpenPricePolicy +
              "state both.txt\nwaitfile closed.go\nstate closed.txt\nwaitfile key.go\nstate key.txt\n"
              "waitfile end.go\nquit\n",
          shortcut_);
    const State both = WaitState("both.txt");
    const unsigned long main_window = ActiveMain(both);
    ASSERT_NE(main_window, 0u);
    ASSERT_EQ(both.Children(), c.diagram ? 2 : 1);
    const Child editor = both.children.front();
    if (c.close_box) {
      Click(editor.CloseX(), editor.CaptionY());
    } else {
      Xdotool("key ctrl+F4");
    }
    Go("closed.go");
    const State closed = WaitState("closed.txt");
    ASSERT_EQ(closed.Children(), c.diagram ? 1 : 0);
    EXPECT_TRUE(BecomesActive(main_window));
    if (c.diagram) {
      Xdotool("key ctrl+e");
      Go("key.go");
      const State selected = WaitState("key.txt");
      const std::string objects = selected.Value("status1");
      ASSERT_EQ(objects.rfind("Objetos: ", 0), 0u) << objects;
      EXPECT_NE(objects, "Objetos: 0");
      EXPECT_EQ(selected.Value("status2"), "Seleccionados: " + objects.substr(9))
          << "Ctrl+E selected nothing";
    } else {
      Xdotool("key ctrl+d");
      const unsigned long dialog = x11::FindWindow("Abrir dirección");
      EXPECT_NE(dialog, 0u) << "Ctrl+D opened nothing";
      EXPECT_TRUE(BecomesActive(dialog));
      Xdotool("key Escape");
      Go("key.go");
    }
    Screen(std::string("desktop_x11_editor_closed_") + (c.close_box ? "box" : "key") +
           (c.diagram ? "" : "_alone") + ".png");
    Go("end.go");
    EXPECT_EQ(Stop(), 0);
  }
}

// With the server stopped, Diagrama > Carpetas clicked with the mouse (it reads the knowledge
// base) shows the failure in a box that takes the keyboard: Enter closes it, and after the same
// clicks again Esc does; then the program still acts on a key (Ctrl+D, its address dialog).
TEST_F(DesktopWindowManagerTest, TheErrorBoxOfAMenuItemClickedClosesByEnterAndEsc) {
  Start("waitfile end.go\nquit\n", shortcut_);
  const unsigned long main_window = x11::FindWindow(server_.BaseUrl());
  ASSERT_NE(main_window, 0u);
  ASSERT_TRUE(BecomesActive(main_window));
  x11::Geometry g, popup;
  ASSERT_TRUE(x11::WindowGeometry(main_window, &g));
  const long title_y = g.y + 8;
  // Where the bar's third title (Diagrama) is: its popup, reached from Archivo, opens under it.
  Click(g.x + 12, title_y);
  ASSERT_NE(ShownPopup(main_window, &popup), 0u);
  Xdotool("key --delay 100 Right Right");
  ASSERT_TRUE(
      x11::WaitUntil([&] { return PopupNow(main_window, &popup) != 0 && popup.x > g.x + 40; }, kWaitMs));
  const long diagram_title_x = popup.x + 12;
  Xdotool("key Escape Escape");
  ASSERT_TRUE(PopupGone(main_window));
  server_.Stop();
  for (const char* key : {"Return", "Escape"}) {
    SCOPED_TRACE(key);
    Click(diagram_title_x, title_y);
    ASSERT_NE(ShownPopup(main_window, &popup), 0u);
    Click(popup.x + 30, popup.y + 12);  // Carpetas, the first item
    const unsigned long box = ActiveBoxOver(main_window);
    ASSERT_NE(box, 0u) << "no box after the click";
    Screen(std::string("desktop_x11_menu_error_box_") + key + ".png");
    Xdotool(std::string("key ") + key);
    EXPECT_TRUE(x11::WaitUntil([&] { return x11::ActiveWindow() == main_window; }, kWaitMs))
        << "the box stays";
  }
  Xdotool("key ctrl+d");
  const unsigned long dialog = x11::FindWindow("Abrir dirección");
  ASSERT_NE(dialog, 0u) << "the program took no key after the boxes";
  EXPECT_TRUE(BecomesActive(dialog));
  Xdotool("key Escape");
  EXPECT_TRUE(BecomesActive(main_window));
  Go("end.go");
  EXPECT_EQ(Stop(), 0);
}

}  // namespace
}  // namespace zelvo::desktop

int main(int argc, char** argv) { return zelvo::desktop::RunDesktopX11Tests(argc, argv); }
