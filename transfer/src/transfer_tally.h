// What the library's own import plug-ins tell their manager of the objects a run did not move:
// a log line naming each, and its count through IZTransferTally when the manager answers it
// (a manager that does not only hears the line).
#pragma once

#include <string>
#include <string_view>

#include "interfaces/zimport/zimport.h"

namespace zelvo::zimport {

/// One object the run was asked to move and did not: line goes to the log, the count up by one.
void ReportLeftOut(IZTransferManager* manager, std::u16string_view line);
/// One file of a kind the plug-in does not take: line goes to the log, the omitted count up.
void ReportOmitted(IZTransferManager* manager, std::u16string_view line);

/// "0x" and the eight hexadecimal digits of code, for a log line that names a failure.
std::u16string CodeText(HRESULT code);
/// line, and ": " with the description of the thread's error information when it has one (the
/// words of a refusal, for a log line that names it).
std::u16string WithErrorDescription(std::u16string line);

}  // namespace zelvo::zimport
