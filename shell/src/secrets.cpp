#include "shell/src/secrets.h"

#include <vector>

#include "shell/src/shell.h"
#include "shell/src/shell_text.h"

namespace zelvo::shell {
namespace {

// Commands run inside arguments of commands (IF, FOR, ...) are looked into this deep.
constexpr int kMaxNesting = 8;

struct Replacement {
  size_t begin, end;
  std::string text;
};

// The commands that take a secret, and which of their arguments (neither a switch nor
// bracketed) it is.
struct SecretArgument {
  const char* command;
  int argument;
};
constexpr SecretArgument kSecretArguments[] = {
    {"CONNECT", 3},  // the password
    {"ENCRYPT", 2},  // the pass phrase
};

// The number of the secret argument of the command typed; 0 for a command without one.
int SecretArgumentOf(const std::string& typed, const CZShell& shell) {
  const std::string name = UpperName(typed);
  const std::string target = shell.GetAlias(name);
  for (const SecretArgument& secret : kSecretArguments)
    if (NamesEqual(target.empty() ? name : target, secret.command)) return secret.argument;
  return 0;
}

std::string MaskLine(const std::string& line, const CZShell& shell, int depth, bool* mask_found);

// *mask_found is set when a secret argument's text is the mask itself.
std::string MaskPiece(const std::string& piece, const CZShell& shell, int depth, bool* mask_found) {
  const std::vector<TextPiece> tokens = SplitPieces(piece, ' ');
  if (tokens.empty()) return piece;
  std::vector<Replacement> replacements;
  if (const int secret = SecretArgumentOf(tokens[0].text, shell)) {
    int argument = 0;
    for (size_t i = 1; i < tokens.size(); ++i) {
      const std::string& text = tokens[i].text;
      if (!text.empty() && (text[0] == '-' || text[0] == '[')) continue;
      if (++argument == secret) {
        if (text == kPasswordMask) *mask_found = true;
        replacements.push_back({tokens[i].begin, tokens[i].end, kPasswordMask});
        break;
      }
    }
  } else if (depth < kMaxNesting) {
    for (size_t i = 1; i < tokens.size(); ++i) {
      const std::string masked = MaskLine(tokens[i].text, shell, depth + 1, mask_found);
      if (masked == tokens[i].text) continue;
      const bool quoted = piece[tokens[i].begin] == '"';
      replacements.push_back({tokens[i].begin, tokens[i].end, quoted ? "\"" + masked + "\"" : masked});
    }
  }
  std::string result = piece;
  for (auto it = replacements.rbegin(); it != replacements.rend(); ++it)
    result.replace(it->begin, it->end - it->begin, it->text);
  return result;
}

std::string MaskLine(const std::string& line, const CZShell& shell, int depth, bool* mask_found) {
  const std::vector<TextPiece> pieces = SplitPieces(line, '\\');
  std::string result = line;
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
    const std::string raw = line.substr(it->begin, it->end - it->begin);
    const std::string masked = MaskPiece(raw, shell, depth, mask_found);
    if (masked != raw) result.replace(it->begin, it->end - it->begin, masked);
  }
  return result;
}

}  // namespace

std::string MaskPasswords(const std::string& line, const CZShell& shell) {
  bool mask_found = false;
  return MaskLine(line, shell, 0, &mask_found);
}

bool HoldsMaskedSecret(const std::string& line, const CZShell& shell) {
  bool mask_found = false;
  MaskLine(line, shell, 0, &mask_found);
  return mask_found;
}

}  // namespace zelvo::shell
