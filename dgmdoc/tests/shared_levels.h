// A diagram document body whose objects are shared: the tests and the benchmarks of ZXMLDGM
// write it.
#pragma once

#include <string>

namespace zxmldgm_test {

/// The root object of levels levels: level i holds a<i> and b<i>; a<i> holds a<i+1> and
/// b<i+1>, and b<i> links to both, so that every object below level 1 has two parents and the
/// paths from the root double at each level while the objects grow by two.
inline std::string SharedLevels(int levels) {
  std::string xml = "<ZObject Key='r'>";
  for (int i = 1; i <= levels; ++i) xml += "<ZObject Key='a" + std::to_string(i) + "'><Text>A</Text>";
  for (int i = levels; i >= 1; --i) {
    const std::string below = std::to_string(i + 1);
    xml += "</ZObject><ZObject Key='b" + std::to_string(i) + "'><Text>B</Text>";
    if (i < levels) xml += "<ZObject Link='a" + below + "'/><ZObject Link='b" + below + "'/>";
    xml += "</ZObject>";
  }
  return xml + "</ZObject>";
}

}  // namespace zxmldgm_test
