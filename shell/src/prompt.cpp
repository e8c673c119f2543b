// The prompt codes ($P, $G, ...).
#include <ctime>

#include "common/shared/zshared.h"
#include "shell/src/shell.h"
#include "shell/src/version.h"

namespace zelvo::shell {
namespace {

// Turns a template with $ codes into prompt text. ExpandPrompt walks the template once and appends
// to the output, and the helpers above it supply the state, folder, server version and clock
// texts. A workspace call that fails costs only its own piece of the text, shown as "?" or left
// out, so the expansion itself fails only on a malformed template. The workspace helpers need a
// non-null pointer, which is why ExpandPrompt picks a fixed text when it has none.
constexpr size_t kMaxPromptBytes = 1023;

std::string StateName(IZWorkspace* workspace) {
  ComPtr<IZObject> state;
  Bstr name;
  if (FAILED(workspace->get_State(state.Out())) || !state ||
      FAILED(state->GetName(ZMASK_ID, ZDISPNAME_NORMAL, name.Out())))
    return "?";
  return ToConsole(name);
}

// Joins the state name, a colon and the full name of the current folder. If the folder cannot be
// fetched, "?" follows the colon; if only its name or class cannot be read, that part is missing.
std::string StateAndFolder(IZWorkspace* workspace) {
  std::string text = StateName(workspace) + ":";
  ComPtr<IZSystemObjects> system_objects;
  ComPtr<IZObject> folder;
  Bstr current(u"Current");
  if (FAILED(workspace->get_SystemObjects(system_objects.Out())) ||
      FAILED(system_objects->GetObject(current.Get(), FALSE, FALSE, folder.Out())) || !folder)
    return text + "?";
  Bstr name;
  if (SUCCEEDED(folder->GetName(ZMASK_ID, ZDISPNAME_FULL, name.Out()))) text += ToConsole(name);
  ComPtr<IZObject> class_object;
  if (SUCCEEDED(folder->GetObject(ZMASK_CLASS, class_object.Out())) && class_object) {
    Bstr class_id;
    ZID id{};
    if (SUCCEEDED(class_object->GetString(ZMASK_ID, class_id.Out()))) {
      ZIdFromText(class_id.Get(), &id);
      // The class name is appended only when the current object is of another class than ZKEY_FLD.
      if (!InlineIsEqualZID(id, ZKEY_FLD)) {
        Bstr class_name;
        if (SUCCEEDED(class_object->GetName(ZMASK_ID, ZDISPNAME_NORMAL, class_name.Out())))
          text += " " + ToConsole(class_name);
      }
    }
  }
  return text;
}

// Unpacks one number: the top byte, the next byte and the low 16 bits. For example 0x0A020103
// gives "10.2.259".
std::string ServerVersion(IZWorkspace* workspace) {
  ComPtr<IZKnowledgeBase> kb;
  LONG version = 0;
  if (FAILED(workspace->get_KnowledgeBase(kb.Out())) || !kb || FAILED(kb->get_Version(&version))) return "?";
  const ULONG v = static_cast<ULONG>(version);
  char text[48];
  snprintf(text, sizeof(text), "%u.%u.%u", (v >> 24) & 0xFF, (v >> 16) & 0xFF, v & 0xFFFF);
  return text;
}

std::string Now(const char* format) {
  const time_t now = time(nullptr);
  struct tm parts {};
  localtime_r(&now, &parts);
  char text[32];
  strftime(text, sizeof(text), format, &parts);
  return text;
}

// Drops the last character (a whole UTF-8 sequence).
void DropLastCharacter(std::string* text) {
  // Pops continuation bytes (10xxxxxx) until one other byte has gone too: for C3 A9 it removes A9,
  // goes on, removes C3 and stops.
  while (!text->empty()) {
    const unsigned char c = static_cast<unsigned char>(text->back());
    text->pop_back();
    if ((c & 0xC0) != 0x80) break;
  }
}

}  // namespace

// An empty template counts as "$P$G". On E_INVALIDARG the output still holds what was expanded up
// to the bad code, so callers must go by the result.
HRESULT ExpandPrompt(IZWorkspace* workspace, const std::string& text, std::string* out) {
  out->clear();
  const std::string source = text.empty() ? "$P$G" : text;
  // The size is tested before a code is expanded, so the last one may overshoot: at 1022 bytes, $T
  // adds 8 and gives 1030. Whatever follows in the template is then not looked at, bad codes
  // included.
  for (size_t i = 0; i < source.size() && out->size() < kMaxPromptBytes; ++i) {
    if (source[i] != '$') {
      *out += source[i];
      continue;
    }
    // Steps on to the code letter; a lone $ at the end has none and is refused.
    if (++i == source.size()) return E_INVALIDARG;
    switch (source[i]) {
      case 'A':
      case 'a':
        *out += "&";
        break;
      case '$':
        *out += "$";
        break;
      case 'B':
      case 'b':
        *out += "|";
        break;
      case 'C':
      case 'c':
        *out += "(";
        break;
      case 'D':
      case 'd':
        *out += Now("%d-%m-%Y");
        break;
      case 'E':
      case 'e':
        *out += "\x1b";
        break;
      case 'F':
      case 'f':
        *out += ")";
        break;
      case 'G':
      case 'g':
        *out += ">";
        break;
      case 'H':
      case 'h':
        // Works on the expanded text, not on the template: "ab$Hc" gives "ac", and after $P it
        // takes the last character of what $P produced.
        DropLastCharacter(out);
        break;
      case 'L':
      case 'l':
        *out += "<";
        break;
      case 'N':
      case 'n':
        *out += workspace ? StateName(workspace) : "none";
        break;
      case 'P':
      case 'p':
        *out += workspace ? StateAndFolder(workspace) : "ZCLI";
        break;
      case 'Q':
      case 'q':
        *out += "=";
        break;
      case 'S':
      case 's':
        *out += " ";
        break;
      case 'T':
      case 't':
        *out += Now("%H:%M:%S");
        break;
      case 'V':
      case 'v':
        if (workspace) {
          *out += ServerVersion(workspace);
        } else {
          *out += std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." +
                  std::to_string(kVersionServicePack) + "." + std::to_string(kVersionBuild);
        }
        break;
      case '_':
        *out += "\n";
        break;
      default:
        return E_INVALIDARG;
    }
  }
  if (out->size() > kMaxPromptBytes) {
    // The cut may fall inside a UTF-8 sequence, so trailing continuation bytes are removed and
    // then their lead byte.
    out->resize(kMaxPromptBytes);
    while (!out->empty() && (static_cast<unsigned char>(out->back()) & 0xC0) == 0x80) out->pop_back();
    if (!out->empty() && static_cast<unsigned char>(out->back()) >= 0xC0) out->pop_back();
  }
  return S_OK;
}

}  // namespace zelvo::shell
