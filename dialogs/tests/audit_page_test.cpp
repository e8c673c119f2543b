// The Audit page: the text of an audit (a table of entries of the test's own), and the page in
// the property sheet over an object changed and flushed to the stand-in, with repeated entries
// shown on request and the text exported.
#include "dialogs/src/audit_page.h"

#include <fstream>
#include <regex>
#include <sstream>

#include "dialogs/src/dialog_helpers.h"
#include "dialogs/tests/property_page_test_support.h"
#include "interfaces/zxmldgm/zdgm_node.h"
#include "platform/ui/common_dialogs.h"

namespace zcontrol_test {
namespace {

using zelvo::zcontrol::CZAuditPage;
using zelvo::zcontrol::ZAuditFileName;
using zelvo::zcontrol::ZAuditText;

// The parts of one audit entry as the test writes them. A null part is left out of the property
// bag, while an empty string is stored as an empty value.
struct Entry {
  const char16_t* date;
  const char16_t* operation;
  const char16_t* user;
  const char16_t* fields;
  const char16_t* state;
};

/// An audit of the test's own over property bags of the common object model.
class ListedAudit final : public ComObject<ListedAudit, IZObjectAudit> {
 public:
  std::vector<ComPtr<IZProperties>> entries;
  HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override {
    *count = static_cast<LONG>(entries.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Item(LONG index, IZProperties** entry) override {
    *entry = nullptr;
    // Indexes start at 0, so with two entries 0 and 1 are valid and 2 is refused. The out pointer
    // is already null by then, so a refused call leaves no stale pointer behind.
    if (index < 0 || index >= static_cast<LONG>(entries.size())) return E_INVALIDARG;
    return entries[static_cast<size_t>(index)].CopyTo(entry);
  }
  // Succeeds without removing anything, so the text is built from the entries exactly as a case
  // lists them.
  HRESULT STDMETHODCALLTYPE FilterDuplicateItems() override { return S_OK; }
};

class AuditTextTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    // Must come before Audit is called, since the property bags are created through their class id
    // from this library.
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZCOMMON_PATH));
  }
  ComPtr<IZObjectAudit> Audit(const std::vector<Entry>& entries) {
    ComPtr<ListedAudit> audit;
    EXPECT_HR(S_OK, ListedAudit::Create(&audit));
    for (const Entry& e : entries) {
      ComPtr<IZProperties> bag;
      EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZProperties, nullptr, CLSCTX_INPROC_SERVER,
                                       IidOf<IZProperties>(), bag.OutVoid()));
      const std::pair<const char16_t*, const char16_t*> kParts[] = {{u"DateTime", e.date},
                                                                    {u"Operation", e.operation},
                                                                    {u"UserName", e.user},
                                                                    {u"Fields", e.fields},
                                                                    {u"State", e.state}};
      for (const auto& [name, value] : kParts) {
        if (value) {
          EXPECT_HR(S_OK, bag->put_Property(Bstr(name).Get(), Variant(value)));
        }
      }
      audit->entries.push_back(bag);
    }
    // The returned pointer holds its own reference, which keeps the audit alive once the local one
    // is released.
    return ComPtr<IZObjectAudit>(audit.Get());
  }
};

// ZAuditText gives its text in the ANSI code page, so expected text written as UTF-8 has to be
// converted before the two are compared.
std::string Ansi(const char* utf8) {
  return zelvo::zcontrol::ZToAnsi(Utf8ToUtf16(utf8));
}

TEST_F(AuditTextTest, EntriesBecomeLinesGroupedByState) {
  const char16_t* kDate = u"10/03/2005 14:30:00";
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    const char* text;  // UTF-8; compared in the ANSI code page
  };
  // The fields may be a number or a list of names: 192, which is 128 + 64, gives the same two
  // names as "Name,Description". Operation codes match in either case, as "upd" shows. With 736239
  // no field is named, and 16384 reads as a deletion or restoration although the operation is UPD.
  // An unknown operation gets a line without tab, user or date.
  const Case cases[] = {
      {"no entries", {}, "No hay datos de auditoría."},
      {"created, then name and description changed",
       {{kDate, u"INS", u"ana", u"", u"Borrador"}, {kDate, u"upd", u"luis", u"192", u"Borrador"}},
       "Borrador\r\n\tCreado por ana el 10/03/2005 14:30:00\r\n"
       "\tNombre, Descripción modificado(s) por luis el 10/03/2005 14:30:00\r\n"},
      {"field names as the server writes them",
       {{kDate, u"UPD", u"ana", u"Name,Description", u"Borrador"}},
       "Borrador\r\n\tNombre, Descripción modificado(s) por ana el 10/03/2005 14:30:00\r\n"},
      {"one state line for the same state in another case",
       {{kDate, u"SOR", u"ana", u"", u"Borrador"}, {kDate, u"LOC", u"ana", u"", u"BORRADOR"}},
       "Borrador\r\n\tOrdenado por ana el 10/03/2005 14:30:00\r\n\tBloqueado por ana el 10/03/2005 "
       "14:30:00\r\n"},
      {"APP has no tab and starts no group",
       {{kDate, u"APP", u"ana", u"", u"Vigente"}, {kDate, u"DEL", u"ana", u"", u"Vigente"}},
       "Aplicado a Vigente por ana el 10/03/2005 14:30:00\r\n"
       "Vigente\r\n\tEliminado/restaurado por ana el 10/03/2005 14:30:00\r\n"},
      {"a whole update, a deletion date, an unknown operation",
       {{kDate, u"UPD", u"ana", u"736239", u"S"},
        {kDate, u"UPD", u"ana", u"16384", u"S"},
        {kDate, u"XYZ", u"ana", u"", u"S"}},
       "S\r\n\tModificado por ana el 10/03/2005 14:30:00\r\n\tEliminado/restaurado por ana el 10/03/2005 "
       "14:30:00\r\n"
       "Unknown operation: 'XYZ'\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    ASSERT_HR(S_OK, ZAuditText(Audit(c.entries).Get(), &text));
    EXPECT_EQ(Ansi(c.text), text);
  }
}

TEST(AuditFileNameTest, TheObjectsNameCannotChooseAnotherFolder) {
  // Slashes and control characters each become one underscore while dots and accented letters
  // stay, so "../../etc/passwd" turns into ".._.._etc_passwd", a single name with no folder in it.
  const struct {
    const char16_t* name;
    const char16_t* file;
  } kCases[] = {
      {u"Manual de Calidad", u"Auditoría de Manual de Calidad.txt"},
      {u"../../etc/passwd", u"Auditoría de .._.._etc_passwd.txt"},
      {u"línea\nnueva\t", u"Auditoría de línea_nueva_.txt"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.name));
    EXPECT_EQ(std::u16string(c.file), ZAuditFileName(c.name));
  }
  // The prefix and the extension add 17 characters to the 400 of the name; the 417 are cut to 259.
  EXPECT_EQ(259u, ZAuditFileName(std::u16string(400, u'x')).size());
}

class AuditPageTest : public PropertyPageTest {
 protected:
  /// Changes the sample object key through its update object and flushes.
  void Change(IZDgmObject* object, std::function<HRESULT(IZUpdateObject*)> change) {
    ComPtr<IZDgmNode> node;
    ASSERT_HR(S_OK, object->QueryInterface(IidOf<IZDgmNode>(), node.OutVoid()));
    ComPtr<IZUpdateObject> update;
    ASSERT_HR(S_OK, node->GetUserUpdateObject(update.Out()));
    ASSERT_HR(S_OK, change(update.Get()));
    // Each call flushes once, so the properties set within one call reach the server together and
    // two calls give two entries.
    ASSERT_HR(S_OK, ws_->Flush());
  }
};

// Replaces what differs from run to run. "10/03/2005 14:30:00" becomes "<fecha>", as does a date
// without a time, and a run of 32 uppercase hexadecimal digits becomes "<id>".
std::string WithoutDates(const std::string& text) {
  static const std::regex kDate("[0-9]{2}/[0-9]{2}/[0-9]{4}( [0-9]{2}:[0-9]{2}:[0-9]{2})?");
  static const std::regex kId("[0-9A-F]{32}");
  return std::regex_replace(std::regex_replace(text, kDate, "<fecha>"), kId, "<id>");
}

TEST_F(AuditPageTest, ChangesFlushedToTheServerAreListedAndExported) {
  ComPtr<IZDgmObject> purchases = Node("dc.proc.compras");
  ASSERT_TRUE(purchases);
  Change(purchases.Get(), [](IZUpdateObject* update) {
    // Name and description are set in one change, so the audit lists them on one line.
    HRESULT hr = update->SetName(Bstr(u"Compras y contrataciones").Get());
    if (SUCCEEDED(hr)) hr = update->SetDescription(Bstr(u"Cómo se compra").Get());
    return hr;
  });
  // Two separate flushes change the same field and give two entries that differ in nothing but
  // their dates and are thus the repeated ones.
  for (const char16_t* keywords : {u"compra", u"compra proveedor"}) {
    Change(purchases.Get(),
           [&](IZUpdateObject* update) { return update->SetKeywords(Bstr(keywords).Get()); });
  }
  const std::string path = sandbox_.folder() + "/auditoria.txt";
  std::string proposed;
  RespondToDialog(kSaveFileDialogId, [&](HWND chooser) {
    // The proposed name is read before the test's own path replaces it, because the export then
    // uses the path typed here.
    proposed = ItemText(chooser, kFileNameEdit);
    SetDlgItemTextW(chooser, kFileNameEdit, Utf8ToUtf16(path).c_str());
    // Posted, not sent, so this responder returns before the chooser handles OK and closes.
    PostMessageW(chooser, WM_COMMAND, IDOK, 0);
  });
  int errors = 0;
  RespondToDialog(247, [&](HWND dialog) {
    ++errors;
    EndDialog(dialog, IDOK);
  });
  // The object is fetched again after the changes, and the sheet is opened over this node.
  ComPtr<IZDgmObject> node = Node("dc.proc.compras");
  ComPtr<IZDgmObjects> collection = Collection({node.Get()});
  std::string filtered, repeated;
  EXPECT_HR(S_OK, ShowSheet(collection.Get(), [&](HWND frame) {
              PumpUntilIdle();
              ASSERT_TRUE(SelectTabTitled(frame, "Auditoría"));
              HWND page = PageHolding(frame, CZAuditPage::kText);
              ASSERT_TRUE(page);
              filtered = ItemText(page, CZAuditPage::kText);
              // Setting the check mark does not notify the page. The press that follows does, and
              // the page then reads the box and shows its text again.
              CheckDlgButton(page, CZAuditPage::kRepeated, BST_CHECKED);
              Press(page, CZAuditPage::kRepeated);
              repeated = ItemText(page, CZAuditPage::kText);
              const std::string png = UiTestOutputDir() + "/audit_page.png";
              EXPECT_TRUE(SaveWindowScreenPng(frame, png.c_str()));
              // Pressed while repeated entries are shown, so the exported file is expected to hold
              // both keyword lines.
              Press(page, CZAuditPage::kExport);
              Press(frame, IDCANCEL);
            }));
  EXPECT_EQ(0, errors);
  EXPECT_EQ(
      "<id>\r\n\tCreado por Sistema el <fecha>\r\n"
      "\tNombre, Descripción modificado(s) por Invitado el <fecha>\r\n"
      "\tPalabras clave modificado(s) por Invitado el <fecha>\r\n",
      WithoutDates(filtered));
  // Differs from the filtered text by the second keyword line alone; the state line and the other
  // entries are the same.
  EXPECT_EQ(
      "<id>\r\n\tCreado por Sistema el <fecha>\r\n"
      "\tNombre, Descripción modificado(s) por Invitado el <fecha>\r\n"
      "\tPalabras clave modificado(s) por Invitado el <fecha>\r\n"
      "\tPalabras clave modificado(s) por Invitado el <fecha>\r\n",
      WithoutDates(repeated));
  EXPECT_EQ("Auditoría de __Andina Servicios S.A._Documentos_Compras y contrataciones.txt", proposed)
      << "the path an explorer's root shows cannot choose the folder";
  // Opened in binary mode so that the line ends are compared as they were written.
  std::ifstream file(path, std::ios::binary);
  std::stringstream saved;
  saved << file.rdbuf();
  // The file is in the ANSI code page and the page's text is UTF-8, so the latter is converted.
  // The report has a heading with the object and its folder, the description between blank lines,
  // and then the audit as the page showed it.
  EXPECT_EQ(Ansi("Reporte generado el <fecha>\r\n\r\n"
                 "Documento: //Andina Servicios S.A./Documentos/Compras y contrataciones\r\nId: <id>\r\n"
                 "Carpeta: //Andina Servicios S.A./Documentos\r\n\r\n"
                 "\r\nCómo se compra\r\n\r\n") +
                Ansi(WithoutDates(repeated).c_str()),
            WithoutDates(saved.str()));
}

}  // namespace
}  // namespace zcontrol_test
