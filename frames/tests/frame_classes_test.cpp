// The four frame classes as the library registers and serves them: their registry keys, their
// removal, creation by class identifier as a view does it, and what each answers to
// QueryInterface.
#include "frames/tests/frames_test_support.h"
#include "interfaces/zctldgm/zgraphic_classes.h"
#include "platform/registry/registry.h"

namespace zgraphic_test {
namespace {

// The expectations for one class. Besides the texts the registry must hold, tree and matrix say
// whether its frames answer IZGraphicTree and IZMatrixFrame.
struct FrameClass {
  const CLSID* clsid;
  const char16_t* prog_id;
  const char16_t* text;
  bool tree, matrix;
};
const FrameClass kFrameClasses[] = {
    {&CLSID_ZFrameList, u"ZGRAPHIC.ZFrameList", u"Zelvo List Frame", false, false},
    {&CLSID_ZFrameMatrix, u"ZGRAPHIC.ZFrameMatrix", u"Zelvo Matrix Frame", false, true},
    {&CLSID_ZFrameHierarchical, u"ZGRAPHIC.ZFrameHierarchical", u"Zelvo Hierarchical Frame", true, false},
    {&CLSID_ZFrameActivity, u"ZGRAPHIC.ZFrameActivity", u"Zelvo Activity Frame", true, false},
};

using zelvo::testing::ClassesRootKeyExists;
using zelvo::testing::GuidText;

// A null name reads the key's default value, which is where the class texts, the ProgIDs and the
// class identifiers are expected.
std::string Value(const std::u16string& key, const char16_t* name = nullptr) {
  return zelvo::testing::ClassesRootText(key, name);
}

class FrameClassesTest : public FramesTest {
 protected:
  // COM is initialised once the base fixture has set up, and TearDown gives that initialisation
  // back; the tests call CoCreateInstance between the two.
  void SetUp() override {
    FramesTest::SetUp();
    CoInitialize(nullptr);
  }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(FrameClassesTest, RegistrationWritesEachClassAndUnregistrationRemovesItWhole) {
  ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZGRAPHIC_PATH));
  // Read before the unregistration so that the last check can compare it: taking the frame classes
  // out must leave the server path of a class from another library as it was.
  const std::string library = Value(u"CLSID\\" + GuidText(CLSID_ZXMLDGM) + u"\\InprocServer32");
  for (const FrameClass& c : kFrameClasses) {
    const std::string text = Utf16ToUtf8(c.text);
    SCOPED_TRACE(text);
    const std::u16string key = u"CLSID\\" + GuidText(*c.clsid);
    const std::u16string versioned = std::u16string(c.prog_id) + u".1";
    struct Expected {
      std::u16string key;
      const char16_t* name;
      std::string value;
    };
    // The keys must lead both ways. The class identifier names the versioned ProgID,
    // ZGRAPHIC.ZFrameList.1 for the list; the CLSID key below that leads back, and the plain
    // ProgID reaches the version through CurVer.
    const Expected kValues[] = {
        {key, nullptr, text},
        {key + u"\\ProgID", nullptr, Utf16ToUtf8(versioned)},
        {key + u"\\VersionIndependentProgID", nullptr, Utf16ToUtf8(c.prog_id)},
        {key + u"\\InprocServer32", u"ThreadingModel", "Apartment"},
        {key + u"\\TypeLib", nullptr, "{44E37A11-B7AC-11D3-BF22-000021A36794}"},
        {versioned, nullptr, text},
        {versioned + u"\\CLSID", nullptr, Utf16ToUtf8(GuidText(*c.clsid))},
        {c.prog_id, nullptr, text},
        {std::u16string(c.prog_id) + u"\\CLSID", nullptr, Utf16ToUtf8(GuidText(*c.clsid))},
        {std::u16string(c.prog_id) + u"\\CurVer", nullptr, Utf16ToUtf8(versioned)},
    };
    for (const Expected& expected : kValues) {
      EXPECT_EQ(expected.value, Value(expected.key, expected.name)) << Utf16ToUtf8(expected.key);
    }
    EXPECT_TRUE(ClassesRootKeyExists(key + u"\\Programmable"));
    const std::string server = Value(key + u"\\InprocServer32");
    // Just the file name is looked for, so the test does not depend on the folder the library lies
    // in.
    EXPECT_NE(std::string::npos, server.find("libZGRAPHIC.so")) << server;
  }

  ASSERT_HR(S_OK, sandbox_.UnregisterLibrary(ZGRAPHIC_PATH));
  for (const FrameClass& c : kFrameClasses) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    // A subkey cannot outlive its key, so the three top keys of a class stand for all the values
    // and subkeys read above.
    EXPECT_FALSE(ClassesRootKeyExists(u"CLSID\\" + GuidText(*c.clsid)));
    EXPECT_FALSE(ClassesRootKeyExists(c.prog_id));
    EXPECT_FALSE(ClassesRootKeyExists(std::u16string(c.prog_id) + u".1"));
  }
  // The other libraries' classes, and CLSID itself, stay.
  EXPECT_TRUE(ClassesRootKeyExists(u"CLSID"));
  EXPECT_EQ(library, Value(u"CLSID\\" + GuidText(CLSID_ZXMLDGM) + u"\\InprocServer32"));
}

TEST_F(FrameClassesTest, ViewsCreateEachFrameByClassIdentifier) {
  ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZGRAPHIC_PATH));
  for (const FrameClass& c : kFrameClasses) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    ComPtr<IZFrame> frame;
    ASSERT_HR(S_OK,
              CoCreateInstance(*c.clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZFrame>(), frame.OutVoid()));
    ComPtr<IZFrame> other;
    ASSERT_HR(S_OK,
              CoCreateInstance(*c.clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZFrame>(), other.OutVoid()));
    // A class that handed out one shared frame would mix the objects of two views, so two
    // creations must give two pointers.
    EXPECT_NE(frame.Get(), other.Get());
    LONG style = 0;
    EXPECT_HR(S_OK, frame->get_Style(&style));
    // A new frame has style 3 until put_Style changes it.
    EXPECT_EQ(3, style);

    struct Answer {
      const char* name;
      IID iid;
      bool answered;
    };
    // The table is built inside the loop because two of its answers depend on the class at hand;
    // the others hold for all four.
    const Answer kAnswers[] = {
        {"IZFrame", IidOf<IZFrame>(), true},
        {"IZGraphicObjects", IidOf<IZGraphicObjects>(), true},
        {"IZGrid", IidOf<IZGrid>(), true},
        {"IZDgmObjects", IidOf<IZDgmObjects>(), true},
        {"IZGraphicFactory", IidOf<IZGraphicFactory>(), true},
        {"IZGraphicTree", IidOf<IZGraphicTree>(), c.tree},
        {"IZMatrixFrame", IidOf<IZMatrixFrame>(), c.matrix},
        {"IZGraphicObject", IidOf<IZGraphicObject>(), false},
        // The cell size is the grid's: asked of the grid the frame hands out.
        {"IZCellSize", IidOf<IZCellSize>(), false},
    };
    for (const Answer& answer : kAnswers) {
      ComPtr<IUnknown> part;
      EXPECT_EQ(answer.answered ? S_OK : E_NOINTERFACE, frame->QueryInterface(answer.iid, part.OutVoid()))
          << answer.name;
    }
    // The grid, the collapsed set and the factory are the frame's own, the same at each call.
    ComPtr<IZGrid> grid, again;
    ASSERT_HR(S_OK, frame->QueryInterface(IidOf<IZGrid>(), grid.OutVoid()));
    ASSERT_HR(S_OK, frame->QueryInterface(IidOf<IZGrid>(), again.OutVoid()));
    EXPECT_EQ(grid.Get(), again.Get());
    ComPtr<IZCellSize> cell_size;
    EXPECT_HR(S_OK, grid->QueryInterface(IidOf<IZCellSize>(), cell_size.OutVoid()));
    ComPtr<IZDgmObjects> collapsed;
    ASSERT_HR(S_OK, frame->QueryInterface(IidOf<IZDgmObjects>(), collapsed.OutVoid()));
    // Starting at -1 keeps a call that answers S_OK without writing the count from passing for an
    // empty set.
    LONG count = -1;
    EXPECT_HR(S_OK, collapsed->get_Count(&count));
    EXPECT_EQ(0, count);
  }
}

}  // namespace
}  // namespace zgraphic_test
