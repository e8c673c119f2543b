// Points and rectangles as text, so that the flow tests compare and print geometry at once.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/ui_types.h"

namespace zgraphic_test {

inline std::string Text(POINT p) {
  return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
}

inline std::string Text(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

inline std::string Text(const std::vector<POINT>& points) {
  std::string all;
  for (POINT p : points) all += Text(p);
  return all;
}

}  // namespace zgraphic_test
