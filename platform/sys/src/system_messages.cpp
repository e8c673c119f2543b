// The texts the platform gives for system codes (English).
#include <cstdint>
#include <iterator>

#include "platform/sys/message_file.h"

namespace {

struct SystemText {
  uint32_t code;
  const char16_t* text;
};

// Win32 error codes; HRESULT_FROM_WIN32 of a code has the same text.
constexpr SystemText kWin32Texts[] = {
    {0, u"The operation completed successfully."},
    {1, u"Incorrect function."},
    {2, u"The system cannot find the file specified."},
    {3, u"The system cannot find the path specified."},
    {4, u"The system cannot open the file."},
    {5, u"Access is denied."},
    {6, u"The handle is invalid."},
    {8, u"Not enough memory resources are available to process this command."},
    {11, u"An attempt was made to load a program with an incorrect format."},
    {12, u"The access code is invalid."},
    {13, u"The data is invalid."},
    {14, u"Not enough memory resources are available to complete this operation."},
    {15, u"The system cannot find the drive specified."},
    {16, u"The directory cannot be removed."},
    {17, u"The system cannot move the file to a different disk drive."},
    {18, u"There are no more files."},
    {19, u"The media is write protected."},
    {21, u"The device is not ready."},
    {23, u"Data error (cyclic redundancy check)."},
    {25, u"The drive cannot locate a specific area or track on the disk."},
    {29, u"The system cannot write to the specified device."},
    {30, u"The system cannot read from the specified device."},
    {31, u"A device attached to the system is not functioning."},
    {32, u"The process cannot access the file because it is being used by another process."},
    {33, u"The process cannot access the file because another process has locked a portion of the file."},
    {38, u"Reached the end of the file."},
    {39, u"The disk is full."},
    {50, u"The request is not supported."},
    {53, u"The network path was not found."},
    {59, u"An unexpected network error occurred."},
    {64, u"The specified network name is no longer available."},
    {65, u"Network access is denied."},
    {80, u"The file exists."},
    {86, u"The specified network password is not correct."},
    {87, u"The parameter is incorrect."},
    {109, u"The pipe has been ended."},
    {111, u"The file name is too long."},
    {112, u"There is not enough space on the disk."},
    {120, u"This function is not supported on this system."},
    {121, u"The semaphore timeout period has expired."},
    {122, u"The data area passed to a system call is too small."},
    {123, u"The filename, directory name, or volume label syntax is incorrect."},
    {126, u"The specified module could not be found."},
    {127, u"The specified procedure could not be found."},
    {131, u"An attempt was made to move the file pointer before the beginning of the file."},
    {145, u"The directory is not empty."},
    {160, u"One or more arguments are not correct."},
    {161, u"The specified path is invalid."},
    {183, u"Cannot create a file when that file already exists."},
    {203, u"The system could not find the environment option that was entered."},
    {206, u"The filename or extension is too long."},
    {223, u"The file size exceeds the limit allowed and cannot be saved."},
    {232, u"The pipe is being closed."},
    {234, u"More data is available."},
    {258, u"The wait operation timed out."},
    {259, u"No more data is available."},
    {267, u"The directory name is invalid."},
    {288, u"Attempt to release mutex not owned by caller."},
    {299, u"Only part of a ReadProcessMemory or WriteProcessMemory request was completed."},
    {317, u"The system cannot find message text for message number 0x%1 in the message file for %2."},
    {487, u"Attempt to access invalid address."},
    {534, u"Arithmetic result exceeded 32 bits."},
    {995, u"The I/O operation has been aborted because of either a thread exit or an application request."},
    {997, u"Overlapped I/O operation is in progress."},
    {998, u"Invalid access to memory location."},
    {1004, u"Invalid flags."},
    {1008, u"An attempt was made to reference a token that does not exist."},
    {1009, u"The configuration registry database is corrupt."},
    {1010, u"The configuration registry key is invalid."},
    {1011, u"The configuration registry key could not be opened."},
    {1012, u"The configuration registry key could not be read."},
    {1013, u"The configuration registry key could not be written."},
    {1016,
     u"An I/O operation initiated by the registry failed unrecoverably. The registry could not read in, or "
     u"write "
     u"out, or flush, one of the files that contain the system's image of the registry."},
    {1018, u"Illegal operation attempted on a registry key that has been marked for deletion."},
    {1113, u"No mapping for the Unicode character exists in the target multi-byte code page."},
    {1114, u"A dynamic link library (DLL) initialization routine failed."},
    {1168, u"Element not found."},
    {1223, u"The operation was canceled by the user."},
    {1225, u"The remote computer refused the network connection."},
    {1236, u"The network connection was aborted by the local system."},
    {1314, u"A required privilege is not held by the client."},
    {1326, u"The user name or password is incorrect."},
    {1359, u"An internal error occurred."},
    {1400, u"Invalid window handle."},
    {1410, u"Class already exists."},
    {1460, u"This operation returned because the timeout period expired."},
    {1722, u"The RPC server is unavailable."},
    {1813, u"The specified resource type cannot be found in the image file."},
    {1816, u"Not enough quota is available to process this command."},
    {10054, u"An existing connection was forcibly closed by the remote host."},
    {10060,
     u"A connection attempt failed because the connected party did not properly respond after a period of "
     u"time, or "
     u"established connection failed because connected host has failed to respond."},
    {10061, u"No connection could be made because the target machine actively refused it."},
    {11001, u"No such host is known."},
    {15100, u"The specified resource language ID cannot be found in the image file."},
};

// HRESULTs of the other facilities.
constexpr SystemText kHResultTexts[] = {
    {0x8000FFFF, u"Catastrophic failure"},
    {0x8000000A, u"The data necessary to complete this operation is not yet available."},
    {0x80004001, u"Not implemented"},
    {0x80004002, u"No such interface supported"},
    {0x80004003, u"Invalid pointer"},
    {0x80004004, u"Operation aborted"},
    {0x80004005, u"Unspecified error"},
    {0x80010106, u"Cannot change thread mode after it is set."},
    {0x80010108, u"The object invoked has disconnected from its clients."},
    {0x8001010E, u"The application called an interface that was marshalled for a different thread."},
    // OLE Automation
    {0x80020001, u"Unknown interface."},
    {0x80020003, u"Member not found."},
    {0x80020004, u"Parameter not found."},
    {0x80020005, u"Type mismatch."},
    {0x80020006, u"Unknown name."},
    {0x80020007, u"No named arguments."},
    {0x80020008, u"Bad variable type."},
    {0x80020009, u"Exception occurred."},
    {0x8002000A, u"Out of present range."},
    {0x8002000B, u"Invalid index."},
    {0x8002000C, u"Unknown language."},
    {0x8002000D, u"Memory is locked."},
    {0x8002000E, u"Invalid number of parameters."},
    {0x8002000F, u"Parameter not optional."},
    {0x80020010, u"Invalid callee."},
    {0x80020011, u"Does not support a collection."},
    {0x80020012, u"Division by zero."},
    {0x80020013, u"Buffer too small"},
    {0x8002801D, u"Library not registered."},
    {0x8002802B, u"Element not found."},
    {0x80028CA0, u"Type mismatch."},
    // Structured storage
    {0x80030001, u"Unable to perform requested operation."},
    {0x80030002, u"%1 could not be found."},
    {0x80030003, u"The path %1 could not be found."},
    {0x80030004, u"There are insufficient resources to open another file."},
    {0x80030005, u"Access Denied."},
    {0x80030006, u"Attempted an operation on an invalid object."},
    {0x80030008, u"There is insufficient memory available to complete operation."},
    {0x80030009, u"Invalid pointer error."},
    {0x80030012, u"There are no more entries to return."},
    {0x80030013, u"Disk is write-protected."},
    {0x80030019, u"An error occurred during a seek operation."},
    {0x8003001D, u"A disk error occurred during a write operation."},
    {0x8003001E, u"A disk error occurred during a read operation."},
    {0x80030020, u"A share violation has occurred."},
    {0x80030021, u"A lock violation has occurred."},
    {0x80030050, u"%1 already exists."},
    {0x80030057, u"Invalid parameter error."},
    {0x80030070, u"There is insufficient disk space to complete operation."},
    {0x800300F0, u"Illegal write of non-simple property to simple property set."},
    {0x800300FA, u"An API call exited abnormally."},
    {0x800300FB, u"The file %1 is not a valid compound file."},
    {0x800300FC, u"The name %1 is not valid."},
    {0x800300FD, u"An unexpected error occurred."},
    {0x800300FE, u"That function is not implemented."},
    {0x800300FF, u"Invalid flag error."},
    {0x80030100, u"Attempted to use an object that is busy."},
    {0x80030101, u"The storage has been changed since the last commit."},
    {0x80030102, u"Attempted to use an object that has ceased to exist."},
    {0x80030103, u"Can't save."},
    {0x80030104, u"The compound file %1 was produced with an incompatible version of storage."},
    {0x80030105, u"The compound file %1 was produced with a newer version of storage."},
    {0x80030106, u"Share.exe or equivalent is required for operation."},
    {0x80030107, u"Illegal operation called on non-file based storage."},
    {0x80030108, u"Illegal operation called on object with extant marshallings."},
    {0x80030109, u"The docfile has been corrupted."},
    {0x80030110, u"OLE32.DLL has been loaded at the wrong address."},
    {0x80030201, u"The file download was aborted abnormally.  The file is incomplete."},
    {0x80030202, u"The file download has been terminated."},
    // COM and OLE
    {0x80040007, u"Uninitialized object"},
    {0x80040064, u"Invalid FORMATETC structure"},
    {0x80040110, u"Class does not support aggregation (or class object is remote)"},
    {0x80040111, u"ClassFactory cannot supply requested class"},
    {0x80040150, u"Could not read key from registry"},
    {0x80040151, u"Could not write key to registry"},
    {0x80040152, u"Could not find the key in the registry"},
    {0x80040153, u"Invalid value for registry"},
    {0x80040154, u"Class not registered"},
    {0x80040155, u"Interface not registered"},
    {0x800401E3, u"Operation unavailable"},
    {0x800401E4, u"Invalid syntax"},
    {0x800401F0, u"CoInitialize has not been called."},
    {0x800401F3, u"Invalid class string"},
    {0x800401F5, u"Application not found"},
    {0x800401F8, u"DLL for class not found"},
    {0x800401F9, u"Error in the DLL"},
};

const char16_t* Lookup(const SystemText* begin, const SystemText* end, uint32_t code) {
  for (const SystemText* t = begin; t != end; ++t)
    if (t->code == code) return t->text;
  return nullptr;
}

}  // namespace

bool SystemMessageText(HRESULT code, LANGID /*language*/, std::u16string* text) {
  const uint32_t value = static_cast<uint32_t>(code);
  const char16_t* found = nullptr;
  if (value <= 0xFFFF) {
    found = Lookup(std::begin(kWin32Texts), std::end(kWin32Texts), value);
  } else if ((value & 0xFFFF0000u) == 0x80070000u) {
    found = Lookup(std::begin(kWin32Texts), std::end(kWin32Texts), value & 0xFFFF);
  } else {
    found = Lookup(std::begin(kHResultTexts), std::end(kHResultTexts), value);
  }
  if (!found) return false;
  *text = found;
  *text += u"\r\n";
  return true;
}
