// ZKBPPS: the property page of knowledge base shortcut files (".zkb"). The shell (here the
// zpropsheet host, which finds it through the registry) creates ZKnowledgeBasePage for the one
// file whose properties are asked, and the page edits the connection settings that the
// knowledge base object (ZKnowledgeBase of ZIO) reads from the file and writes back to it.
//
// Registration: the class (no program identifier, Apartment) and the file type:
//   HKEY_CLASSES_ROOT\.zkb                  (default) = "ZELVO.KnowledgeBase"
//   HKEY_CLASSES_ROOT\ZELVO.KnowledgeBase   (default) = "ZELVO Knowledge Base"
//     shellex\PropertySheetHandlers\{11F99A26-9CAC-4EB2-B3A8-F1D00A068501}
#pragma once

#include "platform/com/guid.h"

constexpr CLSID CLSID_ZKnowledgeBasePage = MakeGuid("11F99A26-9CAC-4EB2-B3A8-F1D00A068501");

namespace zelvo::zkbpps {

/// The file type the library registers, and its display name.
inline constexpr char16_t kFileExtension[] = u".zkb";
inline constexpr char16_t kFileType[] = u"ZELVO.KnowledgeBase";
inline constexpr char16_t kFileTypeName[] = u"ZELVO Knowledge Base";

// The page (dialog 198) and its controls.
constexpr int kPageDialog = 198;
constexpr int kServerEdit = 201;
constexpr int kTimeoutEdit = 210;
constexpr int kTimeoutUpDown = 212;
constexpr int kMethodList = 215;
constexpr int kUseProxyCheck = 202;
constexpr int kProxySettingsButton = 218;
constexpr int kProxySecurityButton = 217;
constexpr int kServerSecurityButton = 214;
constexpr int kTestButton = 216;

// The security dialog (201): one realm's authentication.
constexpr int kSecurityDialog = 201;
constexpr int kAnonymousRadio = 211;
constexpr int kIntegratedRadio = 205;
constexpr int kBasicRadio = 206;
constexpr int kUserEdit = 207;
constexpr int kPasswordEdit = 208;
constexpr int kDomainEdit = 209;

// The proxy dialog (202).
constexpr int kProxyDialog = 202;
constexpr int kProxyServerEdit = 203;
constexpr int kProxyPortEdit = 204;

// Strings: the caption of the page's message boxes, the connection test's success, and why a
// file was not written.
constexpr int kCaptionString = 32801;
constexpr int kConnectedString = 32802;
constexpr int kPartsNotKeptString = 32803;

/// Raised by Apply and the connection test when the file could not be loaded (no object).
constexpr HRESULT ZKBPPS_E_NO_KNOWLEDGE_BASE = static_cast<HRESULT>(0xC0400041u);

}  // namespace zelvo::zkbpps
