// Configuration sections of the sample knowledge base: folders below the global, local and
// custom configuration parents, loaded, created, saved and read back by a fresh workspace,
// without touching the user's own pending edits.
#include <gtest/gtest.h>

#include "common/shared/zshared.h"
#include "interfaces/zio/zconfig.h"
#include "interfaces/zio/zupdate_object.h"
#include "kbclient_test_support.h"
#include "platform/com/variant.h"
#include "testing/kbserver/src/sample.h"

namespace {

using kbclient_test::CallsOf;
using kbclient_test::TakeRaised;
using kbclient_test::Utf8;
using zelvo::kbserver::Fault;
using zelvo::kbserver::ObjectRecord;
using zelvo::kbserver::SampleId;

// Stored objects are looked up in this state when a test compares them with what the workspace has
// pending.
constexpr ZID kAdmin = zelvo::kbserver::kAdminStateId;

// The fixture keeps the global configuration and the id of its parent folder, so tests can look on
// the server for the section folders that calls through config_ leave there.
class ConfigTest : public kbclient_test::SampleWorkspaceTest {
 protected:
  // The base SetUp comes first because it supplies ws_. The parent's id is read once here and
  // serves as the filter in Sections.
  void SetUp() override {
    SampleWorkspaceTest::SetUp();
    ASSERT_HR(S_OK, ws_->get_GlobalConfig(config_.Out()));
    ComPtr<IZObject> parent;
    ASSERT_HR(S_OK, config_->get_Parent(parent.Out()));
    ASSERT_HR(S_OK, parent->GetId(ZMASK_ID, &parent_id_));
  }
  // The configuration is released before the base fixture takes the workspace down.
  void TearDown() override {
    config_.Reset();
    SampleWorkspaceTest::TearDown();
  }

  /// The server's section folders of that name below the configuration's parent.
  std::vector<ObjectRecord> Sections(const std::string& name) {
    std::vector<ObjectRecord> found;
    for (const ObjectRecord& record : server_.Objects()) {
      // The name is compared exactly, letter case included, although Load accepts a section name
      // in another case. Tests must pass the name as the folder was created.
      if (InlineIsEqualZID(record.parent, parent_id_) && record.Utf8(ZPart::kName) == name)
        found.push_back(record);
    }
    return found;
  }

  // Builds a property bag that stands apart from any section; it reaches the server only when a
  // test hands it to putref_Properties.
  static ComPtr<IZObjectProperties> Settings(
      std::initializer_list<std::pair<const char16_t*, const char16_t*>> values) {
    ComPtr<IZObjectProperties> bag;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZObjectProperties, nullptr, CLSCTX_INPROC_SERVER,
                                     IidOf<IZObjectProperties>(), bag.OutVoid()));
    for (const auto& [name, value] : values) {
      ComPtr<IZObjectProperty> property;
      EXPECT_HR(S_OK, bag->CreateProperty(Bstr(name).Get(), property.Out()));
      EXPECT_HR(S_OK, property->put_Value(Variant(value)));
    }
    return bag;
  }

  // The two bracketed results mark a missing property and a value that is not text, so a failed
  // comparison shows which of the two happened.
  static std::string ValueOf(IZObjectProperties* bag, const char16_t* name) {
    ComPtr<IZObjectProperty> property;
    if (!bag || FAILED(bag->get_Property(Bstr(name).Get(), property.Out()))) return "(none)";
    Variant value;
    property->get_Value(&value);
    return value.vt == VT_BSTR ? Utf8(value.bstrVal) : "(not text)";
  }

  ComPtr<IZConfig> config_;
  ZID parent_id_{};
};

// Load takes the section name, a reload flag and a create flag. The test goes from a missing
// section, through create requests that must be refused, to one that succeeds, and counts server
// calls to see what was really sent.
TEST_F(ConfigTest, ASectionIsLoadedOnceAndCreatedOnlyWhenAsked) {
  // Missing, not created: the load fails and says why.
  EXPECT_HR(ZIO_E_CONFIG_LOAD, config_->Load(Bstr(u"Informes").Get(), 0, 0));
  EXPECT_HR(ZIO_E_CONFIG_LOAD, TakeRaised().code);
  // Create given as 1 is no VARIANT_TRUE: nothing is made and nothing flushed.
  server_.ClearCalls();
  // VARIANT_TRUE is -1, so a C-style 1 does not count as a request to create.
  EXPECT_HR(ZIO_E_CONFIG_LOAD, config_->Load(Bstr(u"Informes").Get(), 0, 1));
  EXPECT_EQ(0u, CallsOf(server_, "Flush"));
  // A path of two levels is never made.
  EXPECT_HR(ZIO_E_CONFIG_LOAD, config_->Load(Bstr(u"Informes/Mensual").Get(), 0, VARIANT_TRUE));
  // The backslash separates levels just as the slash does, so this is also a path of two levels
  // and not a section with an odd name.
  EXPECT_HR(ZIO_E_CONFIG_LOAD, config_->Load(Bstr(u"Informes\\Mensual").Get(), 0, VARIANT_TRUE));
  EXPECT_EQ(0u, CallsOf(server_, "Flush"));

  ASSERT_HR(S_OK, config_->Load(Bstr(u"Informes").Get(), 0, VARIANT_TRUE));
  const std::vector<ObjectRecord> made = Sections("Informes");
  // Load with the create flag sends the new folder itself: it is on the server without a Flush
  // from the test.
  ASSERT_EQ(1u, made.size());
  EXPECT_TRUE(InlineIsEqualZID(ZKEY_FLD, made[0].cls));
  // Masking first lets the folder carry other attribute bits without failing the check.
  EXPECT_EQ(static_cast<uint32_t>(ZATTRIBUTES_SYSTEM), made[0].attributes & ZATTRIBUTES_SYSTEM);

  // Loaded: asked again, it is not read again, whatever the letter case; a reload reads it.
  server_.ClearCalls();
  ASSERT_HR(S_OK, config_->Load(Bstr(u"Informes").Get(), 0, 0));
  ASSERT_HR(S_OK, config_->Load(Bstr(u"INFORMES").Get(), 0, 0));
  // Two loads, one of them in capitals, cause no lookup at all: the section loaded earlier answers
  // for both.
  EXPECT_EQ(0u, CallsOf(server_, "FindObjectFullName"));
  ASSERT_HR(S_OK, config_->Load(Bstr(u"informes").Get(), VARIANT_TRUE, VARIANT_TRUE));
  // The reload flag forces exactly one lookup. The create flag is set as well, but it only matters
  // when the lookup finds nothing.
  EXPECT_EQ(1u, CallsOf(server_, "FindObjectFullName"));
  EXPECT_EQ(1u, Sections("Informes").size());  // found, not made again

  // An empty name and a null one are refused alike. The cast gives both list elements the same
  // type, without which the loop's list could not be deduced.
  for (const char16_t* empty : {u"", static_cast<const char16_t*>(nullptr)}) {
    ComPtr<IZObjectProperties> none;
    EXPECT_HR(E_INVALIDARG, config_->Load(Bstr(empty).Get(), 0, 0));
    EXPECT_HR(E_INVALIDARG, config_->get_Properties(Bstr(empty).Get(), none.Out()));
    EXPECT_HR(E_INVALIDARG, config_->putref_Properties(Bstr(empty).Get(), none.Get()));
  }
}

// Settings are written through one workspace and read through another, so the values can only have
// come by way of the server.
TEST_F(ConfigTest, SavedSettingsAreReadBackByAFreshWorkspace) {
  ASSERT_HR(S_OK, config_->putref_Properties(
                      Bstr(u"Lumeron").Get(),
                      Settings({{u"Portal", u"http://intranet/"}, {u"Tema", u"claro"}}).Get()));
  // Saving to a section that does not exist creates its folder, with no Load before it.
  ASSERT_EQ(1u, Sections("Lumeron").size());
  ComPtr<IZObjectProperties> mine;
  ASSERT_HR(S_OK, config_->get_Properties(Bstr(u"Lumeron").Get(), mine.Out()));
  EXPECT_EQ("claro", ValueOf(mine.Get(), u"Tema"));

  ComPtr<IZWorkspace> fresh;
  ASSERT_HR(S_OK, knowledge_base_->CreateWorkspace(nullptr, 0, nullptr, fresh.Out()));
  ComPtr<IZConfig> global;
  ASSERT_HR(S_OK, fresh->get_GlobalConfig(global.Out()));
  ComPtr<IZObjectProperties> read;
  // The section is asked for in lower case although it was saved as Lumeron.
  ASSERT_HR(S_OK, global->get_Properties(Bstr(u"lumeron").Get(), read.Out()));
  EXPECT_EQ("http://intranet/", ValueOf(read.Get(), u"Portal"));
  EXPECT_EQ("claro", ValueOf(read.Get(), u"Tema"));

  // Saved again: the same folder gets the new settings.
  ASSERT_HR(S_OK, global->putref_Properties(Bstr(u"Lumeron").Get(), Settings({{u"Tema", u"oscuro"}}).Get()));
  // The second save comes from the other workspace and must find the existing folder instead of
  // adding one beside it.
  EXPECT_EQ(1u, Sections("Lumeron").size());
  ComPtr<IZObjectProperties> reread;
  // This configuration already holds the section from before the other workspace saved, so it
  // needs the reload flag to see the new settings.
  ASSERT_HR(S_OK, config_->Load(Bstr(u"Lumeron").Get(), VARIANT_TRUE, 0));
  ASSERT_HR(S_OK, config_->get_Properties(Bstr(u"Lumeron").Get(), reread.Out()));
  EXPECT_EQ("oscuro", ValueOf(reread.Get(), u"Tema"));
  // A save replaces the whole set of properties: Portal was not in the second bag, so it is gone
  // and not merged in.
  EXPECT_EQ("(none)", ValueOf(reread.Get(), u"Portal"));

  // A section that does not exist gives no properties.
  ComPtr<IZObjectProperties> none;
  EXPECT_HR(ZIO_E_CONFIG_LOAD, config_->get_Properties(Bstr(u"Nada").Get(), none.Out()));
  EXPECT_EQ(nullptr, none.Get());
}

// Saving a section sends changes to the server by itself. If it did so through the user's own
// pending batch, the unfinished rename would go out with it.
TEST_F(ConfigTest, SavingASectionLeavesTheUsersEditsPending) {
  ComPtr<IZObject> catalogue;
  ASSERT_HR(S_OK, ws_->GetCachedObject(SampleId("dc.catalogo"), catalogue.Out()));
  ComPtr<IZUpdateObject> edit;
  ASSERT_HR(S_OK, ws_->UpdateObject(catalogue.Get(), edit.Out()));
  // The rename is left pending on purpose, with no flush, before the configuration is used.
  ASSERT_HR(S_OK, edit->SetName(Bstr(u"Catálogo sin guardar").Get()));

  ASSERT_HR(S_OK, config_->putref_Properties(Bstr(u"Reports").Get(), Settings({{u"Formato", u"pdf"}}).Get()));
  // Creating an empty section is the second way a configuration writes, so it is tried along with
  // the save.
  ASSERT_HR(S_OK, config_->Load(Bstr(u"Otra").Get(), 0, VARIANT_TRUE));
  auto stored = server_.Find(SampleId("dc.catalogo"), kAdmin);
  ASSERT_TRUE(stored.has_value());
  // The server still has the old name after both writes.
  EXPECT_EQ("Catálogo de Productos", stored->Utf8(ZPart::kName));

  // The user's flush still sends the edit.
  ASSERT_HR(S_OK, ws_->Flush());
  stored = server_.Find(SampleId("dc.catalogo"), kAdmin);
  EXPECT_EQ("Catálogo sin guardar", stored->Utf8(ZPart::kName));
}

// A lookup that fails is not the same as a section that is missing. Creating one after a failure
// could leave a second folder beside an existing one.
TEST_F(ConfigTest, AFailedLookupCreatesNothing) {
  Fault fault = Fault::Soap(0xC1000042, "Sin lugar", "FindObjectFullName");
  // With -1 the fault is not used up by the first call; it stays until ClearFaults, so both
  // requests below meet it.
  fault.times = -1;
  server_.InjectFault(fault);
  server_.ClearCalls();
  EXPECT_HR(ZIO_E_CONFIG_LOAD, config_->Load(Bstr(u"Informes").Get(), 0, VARIANT_TRUE));
  // The save must fail too, since it needs the same lookup to know whether the folder exists.
  EXPECT_TRUE(FAILED(config_->putref_Properties(Bstr(u"Informes").Get(), Settings({{u"A", u"b"}}).Get())));
  server_.ClearFaults();
  EXPECT_EQ(0u, CallsOf(server_, "Flush"));
  EXPECT_TRUE(Sections("Informes").empty());
  // Once the server answers again the section is made once.
  ASSERT_HR(S_OK, config_->Load(Bstr(u"Informes").Get(), 0, VARIANT_TRUE));
  EXPECT_EQ(1u, Sections("Informes").size());
}

// The global configuration is one object per workspace, while each request for a custom one makes
// a new object, even for the same path.
TEST_F(ConfigTest, TheWorkspaceKeepsItsGlobalConfigAndMakesCustomOnes) {
  server_.ClearCalls();
  ComPtr<IZConfig> again;
  ASSERT_HR(S_OK, ws_->get_GlobalConfig(again.Out()));
  EXPECT_EQ(config_.Get(), again.Get());
  // The second request is answered without asking the server for the parent folder again.
  EXPECT_EQ(0u, CallsOf(server_, "SystemObject"));

  ComPtr<IZConfig> custom, other;
  const Bstr path(u"Andina Servicios S.A./Documentos");
  ASSERT_HR(S_OK, ws_->get_CustomConfig(path.Get(), custom.Out()));
  ASSERT_HR(S_OK, ws_->get_CustomConfig(path.Get(), other.Out()));
  EXPECT_NE(custom.Get(), other.Get());
  ComPtr<IZObject> parent;
  ASSERT_HR(S_OK, custom->get_Parent(parent.Out()));
  ZID id{};
  parent->GetId(ZMASK_ID, &id);
  // The path is resolved level by level to an existing folder, and that folder becomes the parent
  // of the custom sections.
  EXPECT_TRUE(InlineIsEqualZID(SampleId("carpeta.documentos"), id));
  ASSERT_HR(S_OK, custom->Load(Bstr(u"Plantillas").Get(), 0, VARIANT_TRUE));
  size_t below = 0;
  // Both the name and the parent are checked, since a section made below the global parent would
  // have the right name in the wrong place.
  for (const ObjectRecord& record : server_.Objects())
    below += record.Utf8(ZPart::kName) == "Plantillas" &&
             InlineIsEqualZID(record.parent, SampleId("carpeta.documentos"));
  EXPECT_EQ(1u, below);

  ComPtr<IZConfig> none;
  EXPECT_HR(E_INVALIDARG, ws_->get_CustomConfig(Bstr(u"").Get(), none.Out()));
  // An empty path is a bad argument, while a well-formed path that leads nowhere has its own code.
  EXPECT_HR(ZIO_E_PATH_NOT_FOUND, ws_->get_CustomConfig(Bstr(u"No/Existe").Get(), none.Out()));
  EXPECT_EQ(nullptr, none.Get());
}

// The credentials are set on the knowledge base before the workspace is created, so that its calls
// go out as this user and the local settings are this user's.
TEST_F(ConfigTest, EachUserHasLocalSettings) {
  server_.AddUser(zelvo::kbserver::kServiceRealm, "ana", "secreto");
  ASSERT_HR(S_OK, knowledge_base_->put_Username(nullptr, Bstr(u"ana").Get()));
  ASSERT_HR(S_OK, knowledge_base_->put_Password(nullptr, Bstr(u"secreto").Get()));
  ComPtr<IZWorkspace> ws;
  ASSERT_HR(S_OK, knowledge_base_->CreateWorkspace(nullptr, 0, nullptr, ws.Out()));
  ComPtr<IZConfig> local, again;
  ASSERT_HR(S_OK, ws->get_LocalConfig(local.Out()));
  ASSERT_HR(S_OK, ws->get_LocalConfig(again.Out()));
  // Like the global configuration, the local one is made once and then handed out again.
  EXPECT_EQ(local.Get(), again.Get());
  ComPtr<IZObject> settings;
  ASSERT_HR(S_OK, local->get_Parent(settings.Out()));
  ZID settings_id{};
  settings->GetId(ZMASK_ID, &settings_id);
  EXPECT_FALSE(InlineIsEqualZID(parent_id_, settings_id));  // not the global parent

  ASSERT_HR(S_OK, local->putref_Properties(Bstr(u"Vistas").Get(), Settings({{u"Zoom", u"120"}}).Get()));
  // Counting below the local parent's id shows that the section went to the user's own folder.
  size_t below = 0;
  for (const ObjectRecord& record : server_.Objects())
    below += record.Utf8(ZPart::kName) == "Vistas" && InlineIsEqualZID(record.parent, settings_id);
  EXPECT_EQ(1u, below);
}

// Dropping the fixture's reference to the workspace must not disable the configuration: it can
// still create a section, save it and read it back.
TEST_F(ConfigTest, AConfigurationOutlivesTheWorkspaceThatMadeIt) {
  ws_.Reset();
  ASSERT_HR(S_OK, config_->putref_Properties(Bstr(u"Reports").Get(), Settings({{u"Formato", u"pdf"}}).Get()));
  ComPtr<IZObjectProperties> read;
  ASSERT_HR(S_OK, config_->get_Properties(Bstr(u"Reports").Get(), read.Out()));
  EXPECT_EQ("pdf", ValueOf(read.Get(), u"Formato"));
}

}  // namespace
