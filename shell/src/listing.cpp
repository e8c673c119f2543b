/*
 * Turns objects, property values and collections into console text, with columns counted on
 * decoded UTF-8 characters instead of bytes. Measuring, cutting and padding share one decoder and
 * two range tables, so they agree on where a character ends and how wide it is. Lists fetch,
 * format and print one entry at a time, so a failure part way leaves the earlier rows on the
 * screen. Property values go both ways: typed text becomes a font or an object identifier before
 * it is stored, and a stored identifier is looked up again when its bag is listed.
 */
#include "shell/src/listing.h"

#include <cctype>
#include <cstdio>

#include "interfaces/zio/zworkspace.h"
#include "platform/com/com_ptr.h"
#include "platform/com/font.h"
#include "platform/com/oledate.h"
#include "platform/com/variant.h"
#include "platform/console/console.h"
#include "shell/src/shell.h"
#include "platform/sys/text.h"
#include "shell/src/shell_text.h"

namespace zelvo::shell {
namespace {

// Decodes one UTF-8 character at text[*at]; a byte that starts no valid sequence is returned
// as itself (as if it were Latin-1) and counts one column.
char32_t NextCharacter(std::string_view text, size_t* at) {
  const unsigned char lead = static_cast<unsigned char>(text[*at]);
  // The high bits of the lead byte give the length: 0xE2 >> 4 is 14, so three bytes. A
  // continuation byte (0x80 to 0xBF) matches no pattern and gets 0, which the next test treats as
  // invalid.
  size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
  if (length == 0 || *at + length > text.size()) {
    ++*at;
    return lead;
  }
  // Keeps the payload bits of the lead: for length 3 the mask is 0x7F >> 3 = 0x0F, so 0xE2 leaves
  // 2. The bytes E2 82 AC then build 2, 0x82 and finally 0x20AC.
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[*at + i]);
    if ((next & 0xC0) != 0x80) {
      // Only the lead is consumed, so the byte that broke the sequence is decoded afresh by the
      // next call and a valid character there is not lost.
      ++*at;
      return lead;
    }
    c = (c << 6) | (next & 0x3F);
  }
  *at += length;
  return c;
}

// Both ends belong to the range; a single character is written with first equal to last.
struct Range {
  char32_t first, last;
};

// Characters that take no column: combining marks, zero-width spaces and joiners, variation
// selectors.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
    {0x2028, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
    {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};
// Characters that take two columns: East Asian wide and full-width forms, emoji.
constexpr Range kWide[] = {
    {0x1100, 0x115F},  {0x2E80, 0x303E},  {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF},  {0xAC00, 0xD7A3},  {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},  {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Scans the whole table, so the order of its entries does not matter; end points one past the last
// entry.
bool InRanges(char32_t c, const Range* begin, const Range* end) {
  for (const Range* range = begin; range != end; ++range)
    if (c >= range->first && c <= range->last) return true;
  return false;
}

// A character in neither table counts one column, and that includes control characters such as
// tab.
size_t CharacterWidth(char32_t c) {
  if (InRanges(c, std::begin(kZeroWidth), std::end(kZeroWidth))) return 0;
  if (InRanges(c, std::begin(kWide), std::end(kWide))) return 2;
  return 1;
}

// Drops the result code: a field that cannot be read comes back empty, because GetFieldText clears
// the text before it tries, and the rest of the line is still printed.
std::string TextOf(IZObject* object, ULONG mask) {
  std::string text;
  GetFieldText(object, mask, &text);
  return text;
}

// "dd-MM-yyyy HH:mm:ss " of a date of the object; nothing when it has none.
std::string DateText(IZObject* object, ULONG mask) {
  DATE date = 0;
  SYSTEMTIME parts{};
  // Date 0 stands for "no date" here, although as an OLE date it is also midnight of 30 December
  // 1899.
  if (FAILED(object->GetDate(mask, &date)) || date == 0 || !VariantTimeToSystemTime(date, &parts)) return {};
  // Each part is a 16-bit number, so even five digits in all six with the six separators make 36
  // characters and fit.
  char text[48];
  snprintf(text, sizeof(text), "%02u-%02u-%04u %02u:%02u:%02u ", parts.wDay, parts.wMonth, parts.wYear, parts.wHour,
           parts.wMinute, parts.wSecond);
  return text;
}

}  // namespace

// Asks for the text form first and falls back to a number for the three fields named below. The
// text is empty whenever a failure is returned.
HRESULT GetFieldText(IZObject* object, ULONG bit, std::string* text) {
  text->clear();
  Bstr value;
  HRESULT hr = object->GetString(bit, value.Out());
  if (SUCCEEDED(hr)) {
    *text = ToConsole(value);
    return hr;
  }
  if (bit != ZMASK_ATTRIBUTES && bit != ZMASK_CONTENTLEN && bit != ZMASK_PROPERTIESLEN) return hr;
  ULONG_PTR number = 0;
  const HRESULT read = object->GetLong(bit, &number);
  // When the number cannot be read either, the caller gets the error of the text attempt, not this
  // one.
  if (FAILED(read)) return hr;
  *text = std::to_string(static_cast<unsigned long>(number));
  return S_OK;
}

size_t DisplayWidth(std::string_view text) {
  size_t width = 0;
  // Terminates because NextCharacter moves at forward by at least one byte, also on invalid input.
  for (size_t at = 0; at < text.size();) width += CharacterWidth(NextCharacter(text, &at));
  return width;
}

// Stops at the first character that does not fit, so the result can be narrower than asked: two
// wide characters cut to 3 columns leave one, 2 columns wide.
std::string CutToWidth(std::string_view text, size_t columns) {
  size_t width = 0, at = 0;
  while (at < text.size()) {
    size_t next = at;
    const size_t w = CharacterWidth(NextCharacter(text, &next));
    // A zero-width mark passes this test even when all columns are used, since it adds nothing,
    // and so stays with its base character.
    if (width + w > columns) break;
    width += w;
    at = next;
  }
  // Marks that follow the last character kept belong to it.
  while (at < text.size()) {
    size_t next = at;
    if (CharacterWidth(NextCharacter(text, &next)) != 0) break;
    at = next;
  }
  return std::string(text.substr(0, at));
}

// Never shortens: text already as wide as columns, or wider, is returned whole. Callers that need
// an exact width cut first.
std::string PadToWidth(std::string_view text, size_t columns) {
  std::string padded(text);
  const size_t width = DisplayWidth(text);
  if (width < columns) padded.append(columns - width, ' ');
  return padded;
}

void PauseScreen() {
  printf("Press any key to continue . . .");
  // The prompt ends without a line feed, so a line-buffered stdout could hold it back while the
  // program already waits for the key.
  fflush(stdout);
  console::ReadKey(false);
  printf("\n");
}

// A missing object, an empty text and a text the object cannot turn all give 0, so callers need to
// test for 0 alone.
ULONG MaskFromText(IZObject* format_object, const std::string& text) {
  ULONG mask = 0;
  if (!format_object || text.empty()) return 0;
  Bstr fields = ToBstr(text);
  if (FAILED(format_object->BuildMaskFromString(fields.Get(), &mask))) return 0;
  return mask;
}

// The fallback covers an unset variable, a current folder that cannot be had, and a text that
// names no field, so the result is never 0.
ULONG DefaultListMask(const CZShell& shell) {
  constexpr ULONG kFallback = ZMASK_CLASS | ZMASK_FORMAT | ZMASK_NAME;
  const std::string fields = shell.GetVariable("READ_DEFAULT");
  ComPtr<IZObject> folder;
  if (fields.empty() || FAILED(shell.GetCurrentFolder(folder.Out()))) return kFallback;
  const ULONG mask = MaskFromText(folder.Get(), fields);
  return mask ? mask : kFallback;
}

// The line is built completely before it is written, so a failing identifier prints nothing. The
// order of the fields comes from the tables below, not from the mask. Fields other than the
// identifier cannot make the call fail.
HRESULT PrintObjectLine(IZObject* object, ULONG mask) {
  std::string line;
  if (mask & ZMASK_ID) {
    ZID id{};
    HRESULT hr = object->GetId(ZMASK_ID, &id);
    if (FAILED(hr)) return hr;
    char hex[33];
    // Each call writes two digits and a terminator that the next call overwrites; the last one
    // starts at offset 30 and ends at hex[32]. The bytes appear in memory order.
    for (size_t i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02X", reinterpret_cast<const unsigned char*>(&id)[i]);
    line += hex;
    if (mask & ~static_cast<ULONG>(ZMASK_ID)) line += ' ';
  }
  static constexpr std::pair<ULONG, bool> kAudit[] = {
      {ZMASK_CREATEDATE, true}, {ZMASK_CREATEUSER, false}, {ZMASK_UPDATEDATE, true},
      {ZMASK_UPDATEUSER, false}, {ZMASK_DELETEDATE, true}, {ZMASK_DELETEUSER, false},
  };
  for (const auto& [bit, date] : kAudit) {
    if (!(mask & bit)) continue;
    // DateText brings its own trailing blank, so a missing date leaves no gap, while a missing
    // user still leaves one blank.
    line += date ? DateText(object, bit) : TextOf(object, bit) + " ";
  }
  static constexpr ULONG kTexts[] = {ZMASK_ATTRIBUTES, ZMASK_STATE,       ZMASK_NAME,    ZMASK_CLASS,
                                     ZMASK_FORMAT,     ZMASK_DESCRIPTION, ZMASK_KEYWORDS};
  for (ULONG bit : kTexts) {
    if (!(mask & bit)) continue;
    // The asterisk marks a deleted object. The comparison is with S_OK itself because S_FALSE, the
    // usual "no", is a success code too.
    if (bit == ZMASK_NAME && object->IsDeleted() == S_OK) line += '*';
    line += TextOf(object, bit);
  }
  line += '\n';
  // Written with fputs, so a percent sign in a name is not taken for a format.
  fputs(line.c_str(), stdout);
  return S_OK;
}

HRESULT PrintObjectList(CZShell&, IZObjects* objects, ULONG mask, bool pause, bool wide) {
  constexpr size_t kColumn = 25;
  LONG count = 0;
  HRESULT hr = objects->get_Count(&count);
  if (FAILED(hr)) return hr;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZObject> object;
    hr = objects->get_Item(i, object.Out());
    if (FAILED(hr)) return hr;
    // A success code without an object would otherwise lead to a null pointer being used in the
    // calls below.
    if (!object) return E_UNEXPECTED;
    if (!wide) {
      hr = PrintObjectLine(object.Get(), mask);
      if (FAILED(hr)) return hr;
      // Stops after rows 24, 48 and so on (i is 23, 47). The wide layouts do not pause.
      if (pause && i % 24 == 23) PauseScreen();
    } else if (mask & ZMASK_ID) {
      // In wide mode the identifier replaces the other fields, two to a row: the line feed follows
      // each odd i.
      Bstr id;
      hr = object->GetString(ZMASK_ID, id.Out());
      if (FAILED(hr)) return hr;
      printf("%s%s", ToConsole(id).c_str(), i % 2 == 1 ? "\n" : " ");
    } else {
      std::string column;
      if (mask & ZMASK_NAME) column += TextOf(object.Get(), ZMASK_NAME);
      if (mask & ZMASK_CLASS) column += TextOf(object.Get(), ZMASK_CLASS);
      if (mask & ZMASK_FORMAT) column += TextOf(object.Get(), ZMASK_FORMAT);
      // A text wider than 25 columns keeps at most 22, and the three dots bring it to 25 at most.
      if (DisplayWidth(column) > kColumn) column = CutToWidth(column, kColumn - 3) + "...";
      // Three columns of 25 with two blanks between them take 77 positions, which fits an
      // 80-column terminal.
      printf("%s%s", PadToWidth(column, kColumn).c_str(), i % 3 == 2 ? "\n" : " ");
    }
  }
  // The leading line feed ends a wide row that was not filled.
  printf("\n\t\t%i Object(s) listed.\n", static_cast<int>(count));
  return S_OK;
}

namespace {

// 32 hexadecimal digits.
bool IsIdentifierText(const std::string& text) {
  if (text.size() != 32) return false;
  // The cast matters: isxdigit is undefined for a negative char other than EOF, and bytes of UTF-8
  // text can be negative.
  for (char c : text)
    if (!isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

// Kinds with a special form are tried first. A dispatch pointer that is no font and an unknown
// pointer that is no object fall through to the general string conversion at the end.
HRESULT FormatPropertyValue(const VARIANT& value, std::string* text) {
  text->clear();
  if (value.vt == VT_BOOL) {
    *text = value.boolVal ? "True" : "False";
    return S_OK;
  }
  if (value.vt == VT_UI4) {
    char hex[16];
    snprintf(hex, sizeof(hex), "%x", static_cast<unsigned>(value.ulVal));
    *text = hex;
    return S_OK;
  }
  // A font or an object is shown in parts or by its full name whatever the property is called.
  if (value.vt == VT_DISPATCH && value.pdispVal) {
    ComPtr<IFont> font;
    if (SUCCEEDED(value.pdispVal->QueryInterface(IidOf<IFont>(), font.OutVoid()))) {
      Bstr face;
      CY size{};
      SHORT weight = 0;
      BOOL bold = FALSE, italic = FALSE, strike = FALSE, underline = FALSE;
      HRESULT hr = font->get_Name(face.Out());
      if (SUCCEEDED(hr)) hr = font->get_Size(&size);
      if (SUCCEEDED(hr)) hr = font->get_Bold(&bold);
      if (SUCCEEDED(hr)) hr = font->get_Italic(&italic);
      if (SUCCEEDED(hr)) hr = font->get_Strikethrough(&strike);
      if (SUCCEEDED(hr)) hr = font->get_Underline(&underline);
      if (SUCCEEDED(hr)) hr = font->get_Weight(&weight);
      if (FAILED(hr)) return hr;
      Variant cy, size_text;
      // A currency value counts ten-thousandths, so 12 points are held as 120000; the conversion
      // turns that into "12".
      cy.vt = VT_CY;
      cy.cyVal = size;
      hr = VariantChangeType(&size_text, &cy, 0, VT_BSTR);
      if (FAILED(hr)) return hr;
      // One style word is shown, the first that applies in this order: a font both bold and italic
      // reads "Bold".
      const char* style = bold ? "Bold" : italic ? "Italic" : strike ? "Strikethrough" : underline ? "Underline" : "Normal";
      *text = ToConsole(face) + ";" + ToConsole(size_text.bstrVal) + ";" + style + ";" + std::to_string(weight);
      return S_OK;
    }
  }
  if (value.vt == VT_UNKNOWN && value.punkVal) {
    ComPtr<IZObject> object;
    if (SUCCEEDED(value.punkVal->QueryInterface(IidOf<IZObject>(), object.OutVoid()))) {
      Bstr full;
      HRESULT hr = object->GetName(ZMASK_ID, ZDISPNAME_FULL, full.Out());
      if (FAILED(hr)) return hr;
      *text = ToConsole(full);
      return S_OK;
    }
  }
  // A value with no string form leaves the text empty and still succeeds, so one such property
  // does not end a listing.
  Variant converted;
  if (SUCCEEDED(VariantChangeType(&converted, &value, 0, VT_BSTR))) *text = ToConsole(converted.bstrVal);
  return S_OK;
}

// Changes the value in place, and only after every step that can fail has succeeded; on an error
// the caller still has its original text.
HRESULT ConvertPropertyValue(const std::string& type, VARIANT* value, const CZShell& shell) {
  if (NamesEqual(type, "font") && value->vt == VT_BSTR) {
    // "name;size;style": a standard font of that face, size in points and style.
    const std::vector<std::string> parts = SplitText(ToConsole(value->bstrVal), ';');
    const std::string face = parts.size() > 0 ? parts[0] : "", style = parts.size() > 2 ? parts[2] : "";
    Variant size_text(ToBstr(parts.size() > 1 ? parts[1] : "").Get()), size;
    HRESULT hr = VariantChangeType(&size, &size_text, 0, VT_CY);
    if (FAILED(hr)) return hr;
    const std::u16string wide_face = Utf8ToUtf16(face);
    // The descriptor takes a writable pointer and does not own the name, so this copy has to live
    // until the font is created.
    std::u16string face_text = wide_face;
    FONTDESC desc{};
    desc.cbSizeofstruct = sizeof(desc);
    desc.lpstrName = face_text.data();
    desc.cySize = size.cyVal;
    desc.sCharset = 1;
    desc.sWeight = style == "Bold" || style == "bold" ? 700 : 400;
    desc.fItalic = style == "Italic" || style == "italic";
    desc.fUnderline = style == "Underline" || style == "underline";
    desc.fStrikethrough = style == "Strikethrough" || style == "strikethrough";
    ComPtr<IFontDisp> font;
    hr = OleCreateFontIndirect(&desc, IidOf<IFontDisp>(), font.OutVoid());
    if (FAILED(hr)) return hr;
    // The old string is released before its slot is overwritten; Detach then passes the font's
    // reference to the variant, which releases it when cleared.
    VariantClear(value);
    value->vt = VT_DISPATCH;
    value->pdispVal = font.Detach();
    return S_OK;
  }
  if (!NamesEqual(type, "ZObject") || value->vt != VT_BSTR) return S_OK;
  ComPtr<IZObject> object;
  HRESULT hr = shell.ResolveObject(ToConsole(value->bstrVal), object.Out());
  if (FAILED(hr)) return hr;
  // A property bag stores an object as its identifier's text (an object itself has no text to
  // be stored as); the workspace turns the text back into the object when the bag is listed.
  Bstr id;
  hr = object->GetString(ZMASK_ID, id.Out());
  if (FAILED(hr)) return hr;
  VariantClear(value);
  value->vt = VT_BSTR;
  value->bstrVal = id.Detach();
  return S_OK;
}

HRESULT PrintPropertyList(CZShell& shell, IZObjectProperties* properties, bool pause) {
  ComPtr<IZWorkspace> workspace;
  // Without a workspace the listing goes on, and values are shown as they are stored.
  shell.GetWorkspace(workspace.Out());
  if (workspace) workspace->LoadZObjectTypes(properties);
  LONG count = 0;
  // The count feeds the closing line only; the loop ends when the enumerator has no more items.
  HRESULT hr = properties->get_Count(&count);
  if (FAILED(hr)) return hr;
  ComPtr<IEnumUnknown> items;
  hr = properties->GetEnum(items.Out());
  if (FAILED(hr)) return hr;
  items->Reset();
  for (int i = 0;; ++i) {
    ComPtr<IUnknown> item;
    ULONG fetched = 0;
    hr = items->Next(1, item.Out(), &fetched);
    if (FAILED(hr)) return hr;
    if (hr != S_OK || fetched == 0 || !item) break;
    ComPtr<IZObjectProperty> property;
    hr = item.As(&property);
    if (FAILED(hr)) return hr;
    Bstr name, type;
    Variant value;
    hr = property->get_Name(name.Out());
    if (SUCCEEDED(hr)) hr = property->get_Value(&value);
    if (SUCCEEDED(hr)) hr = property->GetTypeValue(value, type.Out());
    if (FAILED(hr)) return hr;
    std::string text;
    // An object is stored as its identifier's text, which the workspace turns back into the
    // object only when the object is in its cache.
    if (value.vt == VT_BSTR && IsIdentifierText(ToConsole(value.bstrVal))) {
      ComPtr<IZObject> object;
      if (SUCCEEDED(shell.ResolveObjectById(ToConsole(value.bstrVal), object.Out())) && object) {
        // Wrapped as an unknown pointer, the object reaches the branch of FormatPropertyValue that
        // prints its full name. When the lookup fails, the 32 digits are shown instead.
        Variant found(static_cast<IUnknown*>(object.Get()));
        value = std::move(found);
      }
      // A failed lookup is expected here, and its error must not stay on the thread to describe a
      // later one.
      SetErrorInfo(0, nullptr);
    }
    hr = FormatPropertyValue(value, &text);
    if (FAILED(hr)) return hr;
    printf("%s:\t\t\t%s\t\t\t%s\n", ToConsole(name).c_str(), text.c_str(), ToConsole(type).c_str());
    if (pause && i % 24 == 23) PauseScreen();
  }
  printf("%i properties.\n", static_cast<int>(count));
  return S_OK;
}

}  // namespace zelvo::shell
