// zelvo [FILE|ADDRESS] [--exit-after-load [--screenshot FILE]] [--script FILE]
#include "desktop/src/app.h"

int main(int argc, char** argv) {
  zelvo::desktop::CZApp app;
  app.SetCommandLine(argc, argv);
  return AfxRunApp(&app);
}
