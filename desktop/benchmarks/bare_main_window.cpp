// A bare Qt main window with what the desktop program's main window shows when it starts: a
// menu bar of six menus with their entries, the three tool bars shown (their buttons drawn from
// the program's button strips, the state and zoom combo boxes), an MDI area and a status bar of
// five panes, at the program's first size (four fifths of the screen). It prints
// "bare: first frame painted" on standard output once its first paint reached the screen, and
// ends: the floor of the start benchmark (start_benchmark.cpp).
//   bare_main_window BITMAPS_FOLDER
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <cstdio>

namespace {

struct Menu {
  const char* title;
  int entries;
};
constexpr Menu kMenus[] = {{"&Archivo", 12}, {"&Ver", 9}, {"&Diagrama", 13}, {"&Objeto", 3},
                           {"V&entana", 2},  {"Ay&uda", 2}};

struct Bar {
  const char* strip;  // the button strip's file
  int buttons;
  int combo_at;  // the button a combo box stands in place of; -1: none
};
constexpr Bar kBars[] = {{"116.png", 8, 0}, {"303.png", 10, 7}, {"300.png", 12, -1}};

// Ends the program once the first paint of the window has been flushed: the timer runs when the
// queue is next idle, after Qt handed the painted frame to the screen.
class FirstPaint final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !seen_) {
      seen_ = true;
      QTimer::singleShot(0, [] {
        std::printf("bare: first frame painted\n");
        std::fflush(stdout);
        QApplication::quit();
      });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool seen_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString bitmaps = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  QMainWindow window;
  window.setWindowTitle("ZELVO Darlix");
  for (const Menu& menu : kMenus) {
    QMenu* shown = window.menuBar()->addMenu(menu.title);
    for (int i = 0; i < menu.entries; ++i) shown->addAction(QString("Entrada %1").arg(i + 1));
  }
  for (const Bar& bar : kBars) {
    QToolBar* tools = window.addToolBar(bar.strip);
    const QPixmap strip(bitmaps + "/" + bar.strip);
    for (int i = 0; i < bar.buttons; ++i) {
      if (i == bar.combo_at) {
        auto* combo = new QComboBox;
        combo->addItem("100%");
        tools->addWidget(combo);
        continue;
      }
      tools->addAction(QIcon(strip.copy(i * 16, 0, 16, 15)), QString("Botón %1").arg(i + 1));
    }
  }
  window.setCentralWidget(new QMdiArea);
  for (const char* pane : {"Objetos: 0", "Seleccionados: 0", "MAY", "NUM"})
    window.statusBar()->addPermanentWidget(new QLabel(pane));
  window.statusBar()->showMessage("Listo");
  const QRect work = window.screen()->availableGeometry();
  window.resize(work.width() * 4 / 5, work.height() * 4 / 5);
  FirstPaint watch;
  window.installEventFilter(&watch);
  window.show();
  return app.exec();
}
